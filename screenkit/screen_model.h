// The text screen in memory: 80 x 25 cells of a code page 437 byte and a PC
// attribute byte, the cursor (position and shape), the current window and the
// teletype attribute.
//
// This is the whole truth about what the screen shows. Every kit operation changes
// only this model; a terminal backend later shows it (see terminal.h). The model
// knows nothing about terminals. Rows and columns count from 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ravlet {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

// PC attribute byte: foreground in bits 0-3 (bit 3 bright), background in bits
// 4-6, blink in bit 7.
inline constexpr uint8_t kDefaultAttr = 0x07;

struct Cell {
  uint8_t Ch = ' ';
  uint8_t Attr = kDefaultAttr;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape : uint8_t { Normal, Tall, Hidden };

// A rectangle of the screen by its corners, both included.
struct ScreenRect {
  int Left = 1;
  int Top = 1;
  int Right = kScreenCols;
  int Bottom = kScreenRows;
  bool operator==(const ScreenRect&) const = default;
};

struct ScreenModel {
  std::array<std::array<Cell, kScreenCols>, kScreenRows> Cells{};
  int CursorRow = 1;
  int CursorCol = 1;
  CursorShape CursorForm = CursorShape::Normal;
  ScreenRect Window{};          // where ClearWindow and teletype output work
  uint8_t TextAttr = kDefaultAttr;  // attribute of teletype output and ClearWindow

  Cell& At(int row, int col) { return Cells[row - 1][col - 1]; }
  const Cell& At(int row, int col) const { return Cells[row - 1][col - 1]; }

  // Writes bytes from (row, col) to the right, cut at the screen's right edge.
  // Rows or columns outside the screen write nothing.
  void Put(int row, int col, std::string_view bytes, uint8_t attr);
  // Fills the rectangle (clipped to the screen) with blanks in `attr`.
  void Fill(const ScreenRect& rect, uint8_t attr);
  // Moves the rows of `rect` up by one and blanks its last row in `attr`.
  void ScrollUp(const ScreenRect& rect, uint8_t attr);

  // The CP437 bytes of one row (80 of them).
  std::string RowBytes(int row) const;

  bool operator==(const ScreenModel&) const = default;
};

}  // namespace ravlet
