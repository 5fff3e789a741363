// ANSI output of the screen model (see ansi_renderer.h).
//
// Invariant: when `known_` is set, `shown_` holds exactly the cells the terminal
// shows, `sgr_` (if set) the attribute it writes in, and termRow_/termCol_ (if
// not 0) where its cursor is. Autowrap is off on the terminal (the backend sets
// it), so writing column 80 leaves the cursor on column 80: the renderer then
// forgets the cursor column rather than guess.
#include "screenkit/ansi_renderer.h"

#include <algorithm>
#include <array>

#include "base/cp437.h"

namespace ravlet {
namespace {

// PC colour number (blue = 1, red = 4) to ANSI colour number (red = 1, blue = 4).
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// Printable look-alikes of the PC's symbol glyphs for terminals that take raw
// CP437 but act on control bytes.
constexpr std::array<uint8_t, 32> kStandIns = {
    ' ',  'o',  'o',  '*',  '*',  '*',  '*',  0xF9,  // 00-07: blank, faces, suits, bullet
    0xDB, 'o',  0xDB, 'o',  '+',  '*',  '*',  '*',   // 08-0F
    '>',  '<',  '|',  '!',  'P',  'S',  0xDC, '|',   // 10-17: triangles, arrows, marks
    '^',  'v',  '>',  '<',  0xC0, '-',  '^',  'v',   // 18-1F: arrows, triangles
};

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

}  // namespace

uint8_t ControlStandIn(uint8_t b) {
  if (b < 0x20) return kStandIns[b];
  if (b == 0x7F) return '^';
  return b;
}

void AnsiRenderer::AppendSgr(std::string& out, uint8_t attr) {
  if (sgr_ && *sgr_ == attr) return;
  const int fg = kPcToAnsi[attr & 0x07];
  const bool bright = attr & 0x08;
  const int bg = kPcToAnsi[(attr >> 4) & 0x07];
  const bool blink = attr & 0x80;
  out += "\x1b[0";
  if (charset_ == Charset::Cp437) {
    // BBS terminals show bold as the bright colour.
    if (bright) out += ";1";
    out += ";3";
    AppendNumber(out, fg);
  } else {
    out += bright ? ";9" : ";3";
    AppendNumber(out, fg);
  }
  if (blink) out += ";5";
  out += ";4";
  AppendNumber(out, bg);
  out += 'm';
  sgr_ = attr;
}

void AnsiRenderer::AppendMove(std::string& out, int row, int col) {
  if (termRow_ == row && termCol_ == col) return;
  if (termRow_ == row && termCol_ != 0 && col > termCol_) {
    // Forward on the same row: CUF is shorter than a full position.
    int n = col - termCol_;
    out += "\x1b[";
    if (n > 1) AppendNumber(out, n);
    out += 'C';
  } else if (col == 1 && row == 1) {
    out += "\x1b[H";
  } else {
    out += "\x1b[";
    AppendNumber(out, row);
    if (col != 1) {
      out += ';';
      AppendNumber(out, col);
    }
    out += 'H';
  }
  termRow_ = row;
  termCol_ = col;
}

void AnsiRenderer::AppendCell(std::string& out, const Cell& cell) {
  AppendSgr(out, cell.Attr);
  if (charset_ == Charset::Utf8) {
    AppendUtf8(out, Cp437ToUnicode(cell.Ch));
  } else {
    out += static_cast<char>(ControlStandIn(cell.Ch));
  }
  if (termCol_ >= kScreenCols) {
    termCol_ = 0;  // autowrap off: the cursor stays put, but do not rely on it
  } else if (termCol_ != 0) {
    ++termCol_;
  }
}

std::string AnsiRenderer::KeptSgr(uint8_t attr) const {
  const int fg = attr & 0x07;
  const bool bright = attr & 0x08;
  const int bg = (attr >> 4) & 0x07;
  std::string sgr = "\x1b[0";
  if (bg == 0 && fg == 7) {
    if (bright) sgr += ";1";
  } else if (charset_ == Charset::Cp437 || !bright) {
    if (bright) sgr += ";1";
    sgr += ";3";
    AppendNumber(sgr, kPcToAnsi[fg]);
  } else {
    sgr += ";9";
    AppendNumber(sgr, kPcToAnsi[fg]);
  }
  if (attr & 0x80) sgr += ";5";
  if (bg != 0) {
    sgr += ";4";
    AppendNumber(sgr, kPcToAnsi[bg]);
  }
  sgr += 'm';
  return sgr;
}

std::string AnsiRenderer::KeptRows(const ScreenModel& screen, int lastRow) const {
  static const std::string kReset = "\x1b[0m";
  // A blank on the black background shows nothing on the user's screen.
  auto invisible = [](const Cell& cell) {
    return (cell.Ch == ' ' || cell.Ch == 0x00 || cell.Ch == 0xFF) && (cell.Attr & 0x70) == 0;
  };
  std::string out;
  std::string pendingBlankRows;
  for (int row = 1; row <= std::min(lastRow, kScreenRows); ++row) {
    int end = kScreenCols;
    while (end >= 1 && invisible(screen.At(row, end))) --end;
    if (end == 0) {
      pendingBlankRows += "\r\n";
      continue;
    }
    out += pendingBlankRows;
    pendingBlankRows.clear();
    std::string inForce = kReset;  // every line starts in the user's own colours
    for (int col = 1; col <= end; ++col) {
      const Cell& cell = screen.At(row, col);
      std::string sgr = KeptSgr(cell.Attr);
      if (sgr != inForce) {
        out += sgr;
        inForce = std::move(sgr);
      }
      if (charset_ == Charset::Utf8) {
        AppendUtf8(out, Cp437ToUnicode(cell.Ch));
      } else {
        out += static_cast<char>(ControlStandIn(cell.Ch));
      }
    }
    if (inForce != kReset) out += kReset;
    out += "\r\n";
  }
  return out;
}

std::string AnsiRenderer::Update(const ScreenModel& screen) {
  std::string out;
  if (!known_) {
    sgr_.reset();
    termRow_ = termCol_ = 0;
    // Hide the cursor while drawing everything; it is shown again below.
    out += "\x1b[?25l";
    termShape_ = CursorShape::Hidden;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    int col = 1;
    while (col <= kScreenCols) {
      const Cell& cell = screen.At(row, col);
      if (known_ && shown_.At(row, col) == cell) {
        ++col;
        continue;
      }
      // Gaps of up to three unchanged cells in the current attribute are rewritten:
      // cheaper than a cursor move.
      if (termRow_ == row && termCol_ != 0 && col > termCol_ && col - termCol_ <= 3 &&
          sgr_) {
        bool cheap = true;
        for (int c = termCol_; c < col; ++c) {
          const Cell& gap = screen.At(row, c);
          if (gap.Attr != *sgr_ || (charset_ == Charset::Utf8 && gap.Ch >= 0x80) ||
              gap.Ch < 0x20 || gap.Ch == 0x7F)
            cheap = false;
        }
        if (cheap)
          for (int c = termCol_; c < col; ++c) AppendCell(out, screen.At(row, c));
      }
      AppendMove(out, row, col);
      AppendCell(out, cell);
      ++col;
    }
  }
  shown_ = screen;

  // The cursor: its place, then its shape.
  if (screen.CursorForm != CursorShape::Hidden) {
    AppendMove(out, screen.CursorRow, screen.CursorCol);
  }
  if (screen.CursorForm != termShape_ || !known_) {
    if (screen.CursorForm == CursorShape::Hidden) {
      if (known_) out += "\x1b[?25l";
    } else {
      if (charset_ == Charset::Utf8) {
        // DECSCUSR: underline for the normal cursor, block for the tall one.
        out += screen.CursorForm == CursorShape::Tall ? "\x1b[2 q" : "\x1b[4 q";
      }
      out += "\x1b[?25h";
    }
    termShape_ = screen.CursorForm;
  }
  known_ = true;
  updated_ = true;
  return out;
}

std::string AnsiRenderer::Repaint() {
  if (!updated_) return {};
  const ScreenModel last = shown_;
  return Redraw(last);
}

}  // namespace ravlet
