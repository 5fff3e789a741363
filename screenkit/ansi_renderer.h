// Turns the screen model into ANSI terminal output.
//
// The renderer remembers what the terminal shows and sends only the cells that
// changed, moving the cursor the cheap way, as one string per update. PC
// attributes become SGR colours: foreground in the low four bits (bit 3 bright),
// background in bits 4-6, blink in bit 7.
//
// Content bytes never reach the terminal as control characters. In UTF-8 mode every
// CP437 byte is sent as its Unicode glyph. In CP437 mode (BBS callers' terminals)
// bytes 20h-FFh go out raw; the control bytes 00h-1Fh and 7Fh are sent as a
// printable byte of a similar look (ControlStandIn).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "screenkit/screen_model.h"

namespace ravlet {

enum class Charset : uint8_t { Utf8, Cp437 };

// The printable CP437 byte sent in CP437 mode for a control byte (00h-1Fh, 7Fh).
uint8_t ControlStandIn(uint8_t b);

class AnsiRenderer {
 public:
  explicit AnsiRenderer(Charset charset) : charset_(charset) {}

  // The bytes that bring the terminal from what it shows to `screen`. The first
  // update after construction or Invalidate() redraws every cell.
  std::string Update(const ScreenModel& screen);

  // Forgets what the terminal shows: the next update redraws everything.
  void Invalidate() { known_ = false; }

  // The bytes of a full redraw of `screen` (and the terminal then shows it).
  std::string Redraw(const ScreenModel& screen) {
    Invalidate();
    return Update(screen);
  }

  // The bytes of a full redraw of what the last update brought the terminal to, for
  // a terminal that lost what it showed (a window made smaller and larger again).
  // Empty before the first update.
  std::string Repaint();

  Charset OutputCharset() const { return charset_; }

  // Rows 1 to `lastRow` of `screen` as lines for the user's own screen, to stay in
  // view after the program has left it: each line ended by CR LF, empty rows at the end
  // left out, trailing blanks without a background cut. Cells keep their attributes,
  // with black as the user's own background: the PC's normal light grey is the user's
  // own colours and its bright form those colours in bold, other colours are sent as
  // the screen shows them; each line ends with the attributes reset. Control glyphs
  // are shown as in a screen update.
  std::string KeptRows(const ScreenModel& screen, int lastRow) const;

 private:
  void AppendCell(std::string& out, const Cell& cell);
  void AppendSgr(std::string& out, uint8_t attr);
  void AppendMove(std::string& out, int row, int col);
  // The attribute switch of KeptRows for `attr`.
  std::string KeptSgr(uint8_t attr) const;

  Charset charset_;
  bool known_ = false;       // `shown_` and the cursor state below are what the terminal has
  bool updated_ = false;     // an update has been made: `shown_` is the screen last sent
  ScreenModel shown_;
  std::optional<uint8_t> sgr_;  // the attribute the terminal writes in, if known
  int termRow_ = 0;          // the terminal's cursor, 0 when unknown
  int termCol_ = 0;
  CursorShape termShape_ = CursorShape::Normal;
};

}  // namespace ravlet
