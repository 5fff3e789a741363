// The libvterm-based screen for tests (see vterm_screen.h).
#include "tests/support/vterm_screen.h"

#include <vterm.h>

#include "base/cp437.h"

namespace ravlet::testing {

EmulatedScreen::EmulatedScreen(int rows, int cols, bool cp437)
    : rows_(rows), cols_(cols), cp437_(cp437) {
  // Input is always UTF-8 for libvterm; the CP437 option is met by translating in Feed instead.
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // One static table serves every instance; each instance passes itself as the user pointer, so
  // the callbacks update the right object.
  static VTermScreenCallbacks callbacks = {};
  // Adapts libvterm's typed callback signature to the private static, which takes plain int and
  // void pointers.
  callbacks.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
    return OnSetTermProp(prop, val, user);
  };
  callbacks.bell = &EmulatedScreen::OnBell;
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Lets programs switch to the alternate screen; the switch is then reported through
  // VTERM_PROP_ALTSCREEN.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

EmulatedScreen::~EmulatedScreen() { vterm_free(vt_); }

int EmulatedScreen::OnSetTermProp(int prop, void* value, void* user) {
  auto* self = static_cast<EmulatedScreen*>(user);
  auto* v = static_cast<VTermValue*>(value);
  // Other properties are ignored; returning 1 tells libvterm the callback handled them.
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = v->boolean;
  if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = v->boolean;
  return 1;
}

int EmulatedScreen::OnBell(void* user) {
  ++static_cast<EmulatedScreen*>(user)->bells_;
  return 1;
}

void EmulatedScreen::Feed(std::string_view bytes) {
  if (!cp437_) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    return;
  }
  // Bytes below 80h pass unchanged, so control characters and escape sequences still act; each
  // byte 80h-FFh becomes its glyph's UTF-8 encoding.
  std::string translated;
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      translated += c;
    } else {
      AppendUtf8(translated, Cp437ToUnicode(b));
    }
  }
  vterm_input_write(vt_, translated.data(), translated.size());
}

// The new size also bounds the loops in Text, Row and Screen.
void EmulatedScreen::Resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
}

EmulatedScreen::CellInfo EmulatedScreen::Cell(int row, int col) const {
  CellInfo info;
  VTermScreenCell cell;
  // The public interface is 1-based; libvterm's positions are 0-based.
  VTermPos pos{row - 1, col - 1};
  // A position off the screen yields the default CellInfo: a blank in default colours.
  if (!vterm_screen_get_cell(screen_, pos, &cell)) return info;
  info.ch = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  // Only palette colours are reported; a cell in a direct RGB colour keeps -1, like the default.
  if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg))
    info.fg = cell.fg.indexed.idx;
  if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg))
    info.bg = cell.bg.indexed.idx;
  info.bold = cell.attrs.bold;
  info.blink = cell.attrs.blink;
  info.reverse = cell.attrs.reverse;
  return info;
}

std::string EmulatedScreen::Text(int row, int col, int len) const {
  std::string out;
  // Clipped at the right edge: on 80 columns, Text(1, 78, 10) returns columns 78 to 80 only.
  for (int c = col; c < col + len && c <= cols_; ++c) AppendUtf8(out, Cell(row, c).ch);
  return out;
}

std::string EmulatedScreen::Row(int row) const { return Text(row, 1, cols_); }

std::string EmulatedScreen::Screen() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) {
    std::string line = Row(r);
    // An all-blank row becomes empty but is still joined, so 25 rows always give 24 newlines.
    size_t end = line.find_last_not_of(' ');
    line.resize(end == std::string::npos ? 0 : end + 1);
    out += line;
    if (r < rows_) out += '\n';
  }
  return out;
}

// Searches each row on its own, so text wrapped across two rows is not found.
bool EmulatedScreen::Contains(std::string_view text) const {
  for (int r = 1; r <= rows_; ++r)
    if (Row(r).find(text) != std::string::npos) return true;
  return false;
}

int EmulatedScreen::CursorRow() const {
  VTermPos pos;
  // The cursor comes from libvterm's state layer; converted to 1-based below.
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int EmulatedScreen::CursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

}  // namespace ravlet::testing
