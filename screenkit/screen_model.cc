// The text screen in memory (see screen_model.h).
#include "screenkit/screen_model.h"

#include <algorithm>

namespace ravlet {
namespace {

bool Clip(const ScreenRect& in, ScreenRect& out) {
  out.left = std::max(in.left, 1);
  out.top = std::max(in.top, 1);
  out.right = std::min(in.right, kScreenCols);
  out.bottom = std::min(in.bottom, kScreenRows);
  return out.left <= out.right && out.top <= out.bottom;
}

}  // namespace

void ScreenModel::Put(int row, int col, std::string_view bytes, uint8_t attr) {
  if (row < 1 || row > kScreenRows) return;
  for (char c : bytes) {
    if (col > kScreenCols) break;
    if (col >= 1) at(row, col) = Cell{static_cast<uint8_t>(c), attr};
    ++col;
  }
}

void ScreenModel::Fill(const ScreenRect& rect, uint8_t attr) {
  ScreenRect r;
  if (!Clip(rect, r)) return;
  for (int row = r.top; row <= r.bottom; ++row)
    for (int col = r.left; col <= r.right; ++col) at(row, col) = Cell{' ', attr};
}

void ScreenModel::ScrollUp(const ScreenRect& rect, uint8_t attr) {
  ScreenRect r;
  if (!Clip(rect, r)) return;
  for (int row = r.top; row < r.bottom; ++row)
    for (int col = r.left; col <= r.right; ++col) at(row, col) = at(row + 1, col);
  Fill(ScreenRect{r.left, r.bottom, r.right, r.bottom}, attr);
}

std::string ScreenModel::RowBytes(int row) const {
  std::string out(kScreenCols, ' ');
  for (int col = 1; col <= kScreenCols; ++col) out[col - 1] = static_cast<char>(at(row, col).ch);
  return out;
}

}  // namespace ravlet
