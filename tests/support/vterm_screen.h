// A terminal emulator for tests: feed it what a program wrote to its terminal and
// read the screen back as text, colours and cursor. Built on libvterm.
//
//   EmulatedScreen emu;            // 80 x 25, UTF-8
//   emu.Feed(bytes);
//   EXPECT_EQ(emu.Row(1), "...");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace ravlet::testing {

class EmulatedScreen {
 public:
  // `cp437`: the program writes raw CP437 bytes; each byte 80h-FFh is shown as its
  // CP437 glyph (as a BBS caller's terminal would), not as Latin-1.
  explicit EmulatedScreen(int rows = 25, int cols = 80, bool cp437 = false);
  ~EmulatedScreen();
  EmulatedScreen(const EmulatedScreen&) = delete;
  EmulatedScreen& operator=(const EmulatedScreen&) = delete;

  void Feed(std::string_view bytes);

  // Changes the size, as a terminal window made smaller or larger: cells outside the
  // new size are lost, and rows that come back come back blank.
  void Resize(int rows, int cols);

  // Row `row` (1-based) as UTF-8; cells never written read as blanks.
  std::string Row(int row) const;
  // Columns col .. col+len-1 of a row as UTF-8.
  std::string Text(int row, int col, int len) const;
  // All rows joined by '\n', trailing blanks removed from each.
  std::string Screen() const;
  // True if `text` appears on some row.
  bool Contains(std::string_view text) const;

  struct CellInfo {
    char32_t ch = ' ';
    int fg = -1;  // palette index 0-15, -1 for the default colour
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
  };
  CellInfo Cell(int row, int col) const;

  int CursorRow() const;  // 1-based
  int CursorCol() const;
  bool CursorVisible() const { return cursorVisible_; }
  int Bells() const { return bells_; }
  bool AltScreen() const { return altScreen_; }

  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  static int OnSetTermProp(int prop, void* value, void* user);
  static int OnBell(void* user);

  int rows_, cols_;
  bool cp437_;
  VTerm* vt_;
  VTermScreen* screen_;
  bool cursorVisible_ = true;
  bool altScreen_ = false;
  int bells_ = 0;
};

}  // namespace ravlet::testing
