// The text screen in memory (see screen_model.h).
#include "screenkit/screen_model.h"

#include <algorithm>

namespace ravlet {
namespace {

bool Clip(const ScreenRect& in, ScreenRect& out) {
  out.Left = std::max(in.Left, 1);
  out.Top = std::max(in.Top, 1);
  out.Right = std::min(in.Right, kScreenCols);
  out.Bottom = std::min(in.Bottom, kScreenRows);
  return out.Left <= out.Right && out.Top <= out.Bottom;
}

}  // namespace

void ScreenModel::Put(int row, int col, std::string_view bytes, uint8_t attr) {
  if (row < 1 || row > kScreenRows) return;
  for (char c : bytes) {
    if (col > kScreenCols) break;
    if (col >= 1) At(row, col) = Cell{static_cast<uint8_t>(c), attr};
    ++col;
  }
}

void ScreenModel::Fill(const ScreenRect& rect, uint8_t attr) {
  ScreenRect r;
  if (!Clip(rect, r)) return;
  for (int row = r.Top; row <= r.Bottom; ++row)
    for (int col = r.Left; col <= r.Right; ++col) At(row, col) = Cell{' ', attr};
}

void ScreenModel::ScrollUp(const ScreenRect& rect, uint8_t attr) {
  ScreenRect r;
  if (!Clip(rect, r)) return;
  for (int row = r.Top; row < r.Bottom; ++row)
    for (int col = r.Left; col <= r.Right; ++col) At(row, col) = At(row + 1, col);
  Fill(ScreenRect{r.Left, r.Bottom, r.Right, r.Bottom}, attr);
}

std::string ScreenModel::RowBytes(int row) const {
  std::string out(kScreenCols, ' ');
  for (int col = 1; col <= kScreenCols; ++col) out[col - 1] = static_cast<char>(At(row, col).Ch);
  return out;
}

}  // namespace ravlet
