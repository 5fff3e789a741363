// The kit's one instance: the screen model, the terminal in use, the key reader and
// the hang-up path, and the screen, cursor, teletype and key operations (kit.h).
// The editors live in line_editor.cc, pick_list.cc and text_editor.cc.
#include "screenkit/kit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "screenkit/key_bindings.h"
#include "screenkit/posix_terminal.h"

namespace ravlet {
namespace {

struct SavedCursor {
  int row = 1;
  int col = 1;
  CursorShape shape = CursorShape::Normal;
};

struct Kit {
  ScreenModel screen;
  Terminal* terminal = nullptr;
  std::unique_ptr<PosixTerminal> posix;  // the real terminal, when started
  KeyReader reader;
  std::function<void()> hangUpHook;
  bool hangUpRunning = false;
  SavedCursor savedCursor;
  bool biosVideo = false;
  int pendingScan = -1;  // ReadChar: scan code of an extended key, given next
  int64_t lastShowMs = 0;  // the terminal's clock when the screen was last shown
  // Bursts of keys (RingForRefusedKey): the count of keys read after a wait of
  // kKeyBurstGapMs or more, and its value when a refused key last rang.
  int64_t keyBurst = 0;
  int64_t refusalBellBurst = -1;
};

Kit& K() {
  static Kit* kit = new Kit;  // never destroyed: usable from exit handlers
  return *kit;
}

bool ValidRect(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= kScreenCols && bottom <= kScreenRows &&
         left <= right && top <= bottom;
}

// Brings the terminal in line with the model now.
void ShowScreen(Kit& k) {
  k.terminal->Show(k.screen);
  k.lastShowMs = k.terminal->NowMs();
}

// Ends input: the program's hook, then the terminal's last step.
[[noreturn]] void RunHangUpPath() {
  Kit& k = K();
  if (!k.hangUpRunning) {
    k.hangUpRunning = true;
    if (k.hangUpHook) k.hangUpHook();
  }
  if (k.terminal) k.terminal->EndAfterHangUp();
  std::exit(0);
}

// The region the teletype cursor moves in: the window when the cursor is inside
// it, otherwise the whole screen (a program may write outside its window, as the
// record indicator on the top line does).
ScreenRect TtyRegion(const ScreenModel& s) {
  const ScreenRect& w = s.window;
  if (s.cursor_row >= w.top && s.cursor_row <= w.bottom && s.cursor_col >= w.left &&
      s.cursor_col <= w.right)
    return w;
  return ScreenRect{};
}

// A character that TtyWrite puts on the screen as it is (the others move the cursor or
// ring the bell).
bool IsPlain(char c) { return c != '\a' && c != '\r' && c != '\n' && c != '\b'; }

void TtyNewLine(ScreenModel& s, const ScreenRect& region) {
  if (s.cursor_row >= region.bottom) {
    s.ScrollUp(region, s.text_attr);
    s.cursor_row = region.bottom;
  } else {
    ++s.cursor_row;
  }
}

}  // namespace

// ---- Start, stop, hang-up --------------------------------------------------------

bool StartTerminal(const TerminalOptions& options) {
  Kit& k = K();
  if (k.posix) return true;
  auto term = PosixTerminal::Open(options);
  if (!term) return false;
  k.posix = std::move(term);
  UseTerminal(k.posix.get());
  return true;
}

bool StartTerminal(CtrlC ctrl_c) {
  TerminalOptions options;
  options.ctrl_c = ctrl_c;
  return StartTerminal(options);
}

namespace {

enum class Kept { Nothing, TextToCursor, WholeScreen };

void StopPosixTerminal(Kept kept) {
  Kit& k = K();
  if (!k.posix) return;
  const bool current = k.terminal == k.posix.get();
  if (current) ShowScreen(k);
  if (current && kept == Kept::TextToCursor) {
    k.posix->RestoreKeepingRows(k.screen, k.screen.cursor_row, /*clearUserScreen=*/false);
  } else if (current && kept == Kept::WholeScreen) {
    k.posix->RestoreKeepingRows(k.screen, kScreenRows, /*clearUserScreen=*/true);
  } else {
    k.posix->Restore();
  }
  if (current) k.terminal = nullptr;
  k.posix.reset();
}

}  // namespace

void StopTerminal() { StopPosixTerminal(Kept::Nothing); }

void StopTerminalKeepingText() { StopPosixTerminal(Kept::TextToCursor); }

void StopTerminalKeepingScreen() { StopPosixTerminal(Kept::WholeScreen); }

void UseTerminal(Terminal* terminal) {
  Kit& k = K();
  k.terminal = terminal;
  k.screen = ScreenModel{};
  k.reader = nullptr;
  k.savedCursor = SavedCursor{};
  k.biosVideo = false;
  k.pendingScan = -1;
  k.lastShowMs = terminal ? terminal->NowMs() : 0;
  k.hangUpRunning = false;
  k.keyBurst = 0;
  k.refusalBellBurst = -1;
  ClearKeyBindings();
  ResetLineEditor();
  SetPickHook(nullptr);
}

const ScreenModel& KitScreen() { return K().screen; }

void UpdateScreen() {
  Kit& k = K();
  if (k.terminal) ShowScreen(k);
}

void SetHangUpHook(std::function<void()> hook) { K().hangUpHook = std::move(hook); }

bool EndRequested() {
  Kit& k = K();
  return k.terminal != nullptr && k.terminal->EndRequested();
}

void HangUpNow() { RunHangUpPath(); }

// ---- Writing to the screen -------------------------------------------------------

void PutText(std::string_view text, int row, int col, uint8_t attr) {
  K().screen.Put(row, col, text, attr);
}

void PutMarkedText(std::string_view text, int row, int col, std::span<const uint8_t> attrs) {
  ScreenModel& s = K().screen;
  const uint8_t base = attrs.empty() ? kDefaultAttr : attrs[0];
  uint8_t attr = base;
  int active = 0;  // the switch byte in force, 0 for none
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b >= 1 && b <= 3) {
      if (active == b) {
        active = 0;
        attr = base;
      } else {
        active = b;
        attr = b < attrs.size() ? attrs[b] : base;
      }
      continue;
    }
    s.Put(row, col, std::string_view(&c, 1), attr);
    ++col;
  }
}

void DrawFrame(int left, int top, int right, int bottom, uint8_t frameAttr,
               uint8_t headerAttr, std::string_view header) {
  if (right - left < 1 || bottom - top < 1) return;
  ScreenModel& s = K().screen;
  const int inner = right - left - 1;
  std::string line(static_cast<size_t>(inner), '\xCD');
  s.Put(top, left, "\xD5", frameAttr);
  s.Put(top, left + 1, line, frameAttr);
  s.Put(top, right, "\xB8", frameAttr);
  for (int row = top + 1; row < bottom; ++row) {
    s.Put(row, left, "\xB3", frameAttr);
    s.Put(row, right, "\xB3", frameAttr);
  }
  s.Put(bottom, left, "\xD4", frameAttr);
  s.Put(bottom, left + 1, line, frameAttr);
  s.Put(bottom, right, "\xBE", frameAttr);
  if (!header.empty() && inner > 0) {
    std::string_view h = header.substr(0, static_cast<size_t>(inner));
    int start = left + 1 + (inner - static_cast<int>(h.size())) / 2;
    s.Put(top, start, h, headerAttr);
  }
}

void SetWindow(int left, int top, int right, int bottom) {
  ScreenModel& s = K().screen;
  ScreenRect r{std::max(left, 1), std::max(top, 1), std::min(right, kScreenCols),
               std::min(bottom, kScreenRows)};
  if (r.left > r.right || r.top > r.bottom) return;
  s.window = r;
  s.cursor_row = r.top;
  s.cursor_col = r.left;
}

ScreenRect CurrentWindow() { return K().screen.window; }

void ClearWindow() {
  ScreenModel& s = K().screen;
  s.Fill(s.window, s.text_attr);
  s.cursor_row = s.window.top;
  s.cursor_col = s.window.left;
}

size_t AreaSize(int left, int top, int right, int bottom) {
  if (!ValidRect(left, top, right, bottom)) return 0;
  return static_cast<size_t>(right - left + 1) * static_cast<size_t>(bottom - top + 1) * 2;
}

bool SaveArea(int left, int top, int right, int bottom, std::span<uint8_t> buffer) {
  size_t need = AreaSize(left, top, right, bottom);
  if (need == 0 || buffer.size() < need) return false;
  const ScreenModel& s = K().screen;
  size_t i = 0;
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      buffer[i++] = s.at(row, col).ch;
      buffer[i++] = s.at(row, col).attr;
    }
  }
  return true;
}

bool RestoreArea(int left, int top, int right, int bottom, std::span<const uint8_t> buffer) {
  size_t need = AreaSize(left, top, right, bottom);
  if (need == 0 || buffer.size() < need) return false;
  ScreenModel& s = K().screen;
  size_t i = 0;
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      s.at(row, col) = Cell{buffer[i], buffer[i + 1]};
      i += 2;
    }
  }
  return true;
}

// ---- Cursor ----------------------------------------------------------------------

void MoveCursor(int row, int col) {
  ScreenModel& s = K().screen;
  s.cursor_row = std::clamp(row, 1, kScreenRows);
  s.cursor_col = std::clamp(col, 1, kScreenCols);
}

CursorPlace CursorPos() {
  const ScreenModel& s = K().screen;
  return CursorPlace{s.cursor_row, s.cursor_col};
}

void SetCursorShape(CursorShape shape) { K().screen.cursor_shape = shape; }
CursorShape CurrentCursorShape() { return K().screen.cursor_shape; }

void SaveCursor() {
  Kit& k = K();
  k.savedCursor = SavedCursor{k.screen.cursor_row, k.screen.cursor_col, k.screen.cursor_shape};
}

void RestoreCursor() {
  Kit& k = K();
  k.screen.cursor_row = k.savedCursor.row;
  k.screen.cursor_col = k.savedCursor.col;
  k.screen.cursor_shape = k.savedCursor.shape;
}

// ---- Teletype output -------------------------------------------------------------

void TtyWrite(std::string_view text) {
  ScreenModel& s = K().screen;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    ScreenRect region = TtyRegion(s);
    switch (c) {
      case '\a':
        Bell();
        break;
      case '\r':
        s.cursor_col = region.left;
        break;
      case '\n':
        TtyNewLine(s, region);
        break;
      case '\b':
        if (s.cursor_col > region.left) --s.cursor_col;
        break;
      default:
        if (region == s.window) {
          // The cursor is in the window and stays in it up to the right edge: the plain
          // characters before that edge go straight into the row, with no new look at
          // the region for each (a scan writes its read indicator for every record).
          Cell* row = &s.at(s.cursor_row, 1);
          while (s.cursor_col < region.right && i + 1 < text.size() && IsPlain(text[i + 1])) {
            row[s.cursor_col - 1] = Cell{static_cast<uint8_t>(text[i]), s.text_attr};
            ++s.cursor_col;
            ++i;
          }
        }
        s.at(s.cursor_row, s.cursor_col) = Cell{static_cast<uint8_t>(text[i]), s.text_attr};
        if (s.cursor_col >= region.right) {
          s.cursor_col = region.left;
          TtyNewLine(s, region);
        } else {
          ++s.cursor_col;
        }
        break;
    }
  }
}

void TtyWriteLine(std::string_view text) {
  TtyWrite(text);
  TtyWrite("\r\n");
}

void SetTextAttr(uint8_t attr) { K().screen.text_attr = attr; }
uint8_t TextAttr() { return K().screen.text_attr; }
void HighVideo() { K().screen.text_attr |= 0x08; }
void LowVideo() { K().screen.text_attr &= static_cast<uint8_t>(~0x08); }

void UseBiosVideo(bool on) { K().biosVideo = on; }
bool BiosVideo() { return K().biosVideo; }

int ScreenMode() {
  Kit& k = K();
  return k.terminal && k.terminal->HasColor() ? 3 : 7;
}

bool ShowsUtf8() {
  Kit& k = K();
  return k.terminal && k.terminal->ShowsUtf8();
}

// ---- Keys and time ---------------------------------------------------------------

bool KeyReady() {
  Kit& k = K();
  if (k.pendingScan >= 0) return true;
  if (!k.terminal) return false;
  if (k.terminal->NowMs() - k.lastShowMs >= kPollShowIntervalMs) ShowScreen(k);
  return k.terminal->KeyReady();
}

KeyCode ReadKey() {
  Kit& k = K();
  if (!k.terminal) {
    // A program error, not an end of input: fail loudly rather than end quietly.
    std::fputs("screen kit: a key was read with no terminal in use\n", stderr);
    std::abort();
  }
  ShowScreen(k);
  const int64_t waitStart = k.terminal->NowMs();
  std::optional<KeyCode> key = k.terminal->ReadKey();
  if (!key) RunHangUpPath();
  if (k.terminal->NowMs() - waitStart >= kKeyBurstGapMs) ++k.keyBurst;
  return *key;
}

uint8_t ReadChar() {
  Kit& k = K();
  if (k.pendingScan >= 0) {
    uint8_t scan = static_cast<uint8_t>(k.pendingScan);
    k.pendingScan = -1;
    return scan;
  }
  KeyCode key = ReadKey();
  if (KeyChar(key) == 0) k.pendingScan = KeyScan(key);
  return KeyChar(key);
}

void Pause(int ms) {
  Kit& k = K();
  if (!k.terminal) return;
  ShowScreen(k);
  if (ms > 0) k.terminal->Sleep(ms);
}

void Bell() {
  Kit& k = K();
  if (k.terminal) k.terminal->Bell();
}

void RingForRefusedKey() {
  Kit& k = K();
  if (k.refusalBellBurst == k.keyBurst) return;
  k.refusalBellBurst = k.keyBurst;
  Bell();
}

CivilDate KitToday() {
  Kit& k = K();
  if (k.terminal) return k.terminal->Today();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void SetKeyReader(KeyReader reader) { K().reader = std::move(reader); }

KeyCode ReadEditorKey() {
  Kit& k = K();
  return k.reader ? k.reader() : ReadKey();
}

}  // namespace ravlet
