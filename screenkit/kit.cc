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
  int Row = 1;
  int Col = 1;
  CursorShape Shape = CursorShape::Normal;
};

struct Kit {
  ScreenModel Screen;
  Terminal* Term = nullptr;
  std::unique_ptr<PosixTerminal> Posix;  // the real terminal, when started
  KeyReader Reader;
  std::function<void()> HangUpHook;
  bool HangUpRunning = false;
  SavedCursor SavedPlace;
  bool BiosVideo = false;
  int PendingScan = -1;  // ReadChar: scan code of an extended key, given next
  int64_t LastShowMs = 0;  // the terminal's clock when the screen was last shown
  // Bursts of keys (RingForRefusedKey): the count of keys read after a wait of
  // kKeyBurstGapMs or more, and its value when a refused key last rang.
  int64_t KeyBurst = 0;
  int64_t RefusalBellBurst = -1;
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
  k.Term->Show(k.Screen);
  k.LastShowMs = k.Term->NowMs();
}

// Ends input: the program's hook, then the terminal's last step.
[[noreturn]] void RunHangUpPath() {
  Kit& k = K();
  if (!k.HangUpRunning) {
    k.HangUpRunning = true;
    if (k.HangUpHook) k.HangUpHook();
  }
  if (k.Term) k.Term->EndAfterHangUp();
  std::exit(0);
}

// The region the teletype cursor moves in: the window when the cursor is inside
// it, otherwise the whole screen (a program may write outside its window, as the
// record indicator on the top line does).
ScreenRect TtyRegion(const ScreenModel& s) {
  const ScreenRect& w = s.Window;
  if (s.CursorRow >= w.Top && s.CursorRow <= w.Bottom && s.CursorCol >= w.Left &&
      s.CursorCol <= w.Right)
    return w;
  return ScreenRect{};
}

// A character that TtyWrite puts on the screen as it is (the others move the cursor or
// ring the bell).
bool IsPlain(char c) { return c != '\a' && c != '\r' && c != '\n' && c != '\b'; }

void TtyNewLine(ScreenModel& s, const ScreenRect& region) {
  if (s.CursorRow >= region.Bottom) {
    s.ScrollUp(region, s.TextAttr);
    s.CursorRow = region.Bottom;
  } else {
    ++s.CursorRow;
  }
}

}  // namespace

// ---- Start, stop, hang-up --------------------------------------------------------

bool StartTerminal(const TerminalOptions& options) {
  Kit& k = K();
  if (k.Posix) return true;
  auto term = PosixTerminal::Open(options);
  if (!term) return false;
  k.Posix = std::move(term);
  UseTerminal(k.Posix.get());
  return true;
}

bool StartTerminal(CtrlC ctrlC) {
  TerminalOptions options;
  options.OnCtrlC = ctrlC;
  return StartTerminal(options);
}

namespace {

enum class Kept { Nothing, TextToCursor, WholeScreen };

void StopPosixTerminal(Kept kept) {
  Kit& k = K();
  if (!k.Posix) return;
  const bool current = k.Term == k.Posix.get();
  if (current) ShowScreen(k);
  if (current && kept == Kept::TextToCursor) {
    k.Posix->RestoreKeepingRows(k.Screen, k.Screen.CursorRow, /*clearUserScreen=*/false);
  } else if (current && kept == Kept::WholeScreen) {
    k.Posix->RestoreKeepingRows(k.Screen, kScreenRows, /*clearUserScreen=*/true);
  } else {
    k.Posix->Restore();
  }
  if (current) k.Term = nullptr;
  k.Posix.reset();
}

}  // namespace

void StopTerminal() { StopPosixTerminal(Kept::Nothing); }

void StopTerminalKeepingText() { StopPosixTerminal(Kept::TextToCursor); }

void StopTerminalKeepingScreen() { StopPosixTerminal(Kept::WholeScreen); }

void UseTerminal(Terminal* terminal) {
  Kit& k = K();
  k.Term = terminal;
  k.Screen = ScreenModel{};
  k.Reader = nullptr;
  k.SavedPlace = SavedCursor{};
  k.BiosVideo = false;
  k.PendingScan = -1;
  k.LastShowMs = terminal ? terminal->NowMs() : 0;
  k.HangUpRunning = false;
  k.KeyBurst = 0;
  k.RefusalBellBurst = -1;
  ClearKeyBindings();
  ResetLineEditor();
  SetPickHook(nullptr);
}

const ScreenModel& KitScreen() { return K().Screen; }

void UpdateScreen() {
  Kit& k = K();
  if (k.Term) ShowScreen(k);
}

void SetHangUpHook(std::function<void()> hook) { K().HangUpHook = std::move(hook); }

bool EndRequested() {
  Kit& k = K();
  return k.Term != nullptr && k.Term->EndRequested();
}

void HangUpNow() { RunHangUpPath(); }

// ---- Writing to the screen -------------------------------------------------------

void PutText(std::string_view text, int row, int col, uint8_t attr) {
  K().Screen.Put(row, col, text, attr);
}

void PutMarkedText(std::string_view text, int row, int col, std::span<const uint8_t> attrs) {
  ScreenModel& s = K().Screen;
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
  ScreenModel& s = K().Screen;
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
  ScreenModel& s = K().Screen;
  ScreenRect r{std::max(left, 1), std::max(top, 1), std::min(right, kScreenCols),
               std::min(bottom, kScreenRows)};
  if (r.Left > r.Right || r.Top > r.Bottom) return;
  s.Window = r;
  s.CursorRow = r.Top;
  s.CursorCol = r.Left;
}

ScreenRect CurrentWindow() { return K().Screen.Window; }

void ClearWindow() {
  ScreenModel& s = K().Screen;
  s.Fill(s.Window, s.TextAttr);
  s.CursorRow = s.Window.Top;
  s.CursorCol = s.Window.Left;
}

size_t AreaSize(int left, int top, int right, int bottom) {
  if (!ValidRect(left, top, right, bottom)) return 0;
  return static_cast<size_t>(right - left + 1) * static_cast<size_t>(bottom - top + 1) * 2;
}

bool SaveArea(int left, int top, int right, int bottom, std::span<uint8_t> buffer) {
  size_t need = AreaSize(left, top, right, bottom);
  if (need == 0 || buffer.size() < need) return false;
  const ScreenModel& s = K().Screen;
  size_t i = 0;
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      buffer[i++] = s.At(row, col).Ch;
      buffer[i++] = s.At(row, col).Attr;
    }
  }
  return true;
}

bool RestoreArea(int left, int top, int right, int bottom, std::span<const uint8_t> buffer) {
  size_t need = AreaSize(left, top, right, bottom);
  if (need == 0 || buffer.size() < need) return false;
  ScreenModel& s = K().Screen;
  size_t i = 0;
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      s.At(row, col) = Cell{buffer[i], buffer[i + 1]};
      i += 2;
    }
  }
  return true;
}

// ---- Cursor ----------------------------------------------------------------------

void MoveCursor(int row, int col) {
  ScreenModel& s = K().Screen;
  s.CursorRow = std::clamp(row, 1, kScreenRows);
  s.CursorCol = std::clamp(col, 1, kScreenCols);
}

CursorPlace CursorPos() {
  const ScreenModel& s = K().Screen;
  return CursorPlace{s.CursorRow, s.CursorCol};
}

void SetCursorShape(CursorShape shape) { K().Screen.CursorForm = shape; }
CursorShape CurrentCursorShape() { return K().Screen.CursorForm; }

void SaveCursor() {
  Kit& k = K();
  k.SavedPlace = SavedCursor{k.Screen.CursorRow, k.Screen.CursorCol, k.Screen.CursorForm};
}

void RestoreCursor() {
  Kit& k = K();
  k.Screen.CursorRow = k.SavedPlace.Row;
  k.Screen.CursorCol = k.SavedPlace.Col;
  k.Screen.CursorForm = k.SavedPlace.Shape;
}

// ---- Teletype output -------------------------------------------------------------

void TtyWrite(std::string_view text) {
  ScreenModel& s = K().Screen;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    ScreenRect region = TtyRegion(s);
    switch (c) {
      case '\a':
        Bell();
        break;
      case '\r':
        s.CursorCol = region.Left;
        break;
      case '\n':
        TtyNewLine(s, region);
        break;
      case '\b':
        if (s.CursorCol > region.Left) --s.CursorCol;
        break;
      default:
        if (region == s.Window) {
          // The cursor is in the window and stays in it up to the right edge: the plain
          // characters before that edge go straight into the row, with no new look at
          // the region for each (a scan writes its read indicator for every record).
          Cell* row = &s.At(s.CursorRow, 1);
          while (s.CursorCol < region.Right && i + 1 < text.size() && IsPlain(text[i + 1])) {
            row[s.CursorCol - 1] = Cell{static_cast<uint8_t>(text[i]), s.TextAttr};
            ++s.CursorCol;
            ++i;
          }
        }
        s.At(s.CursorRow, s.CursorCol) = Cell{static_cast<uint8_t>(text[i]), s.TextAttr};
        if (s.CursorCol >= region.Right) {
          s.CursorCol = region.Left;
          TtyNewLine(s, region);
        } else {
          ++s.CursorCol;
        }
        break;
    }
  }
}

void TtyWriteLine(std::string_view text) {
  TtyWrite(text);
  TtyWrite("\r\n");
}

void SetTextAttr(uint8_t attr) { K().Screen.TextAttr = attr; }
uint8_t TextAttr() { return K().Screen.TextAttr; }
void HighVideo() { K().Screen.TextAttr |= 0x08; }
void LowVideo() { K().Screen.TextAttr &= static_cast<uint8_t>(~0x08); }

void UseBiosVideo(bool on) { K().BiosVideo = on; }
bool BiosVideo() { return K().BiosVideo; }

int ScreenMode() {
  Kit& k = K();
  return k.Term && k.Term->HasColor() ? 3 : 7;
}

bool ShowsUtf8() {
  Kit& k = K();
  return k.Term && k.Term->ShowsUtf8();
}

// ---- Keys and time ---------------------------------------------------------------

bool KeyReady() {
  Kit& k = K();
  if (k.PendingScan >= 0) return true;
  if (!k.Term) return false;
  if (k.Term->NowMs() - k.LastShowMs >= kPollShowIntervalMs) ShowScreen(k);
  return k.Term->KeyReady();
}

KeyCode ReadKey() {
  Kit& k = K();
  if (!k.Term) {
    // A program error, not an end of input: fail loudly rather than end quietly.
    std::fputs("screen kit: a key was read with no terminal in use\n", stderr);
    std::abort();
  }
  ShowScreen(k);
  const int64_t waitStart = k.Term->NowMs();
  std::optional<KeyCode> key = k.Term->ReadKey();
  if (!key) RunHangUpPath();
  if (k.Term->NowMs() - waitStart >= kKeyBurstGapMs) ++k.KeyBurst;
  return *key;
}

std::optional<KeyCode> ReadKeyBefore(int64_t deadlineMs) {
  Kit& k = K();
  if (!k.Term) return ReadKey();  // the program error ReadKey reports
  ShowScreen(k);
  const int64_t waitStart = k.Term->NowMs();
  const Terminal::TimedKey got = k.Term->ReadKeyBefore(deadlineMs);
  if (got.TimedOut) return std::nullopt;
  if (!got.Key) RunHangUpPath();
  if (k.Term->NowMs() - waitStart >= kKeyBurstGapMs) ++k.KeyBurst;
  return got.Key;
}

int64_t KitNowMs() {
  Kit& k = K();
  return k.Term ? k.Term->NowMs() : 0;
}

uint8_t ReadChar() {
  Kit& k = K();
  if (k.PendingScan >= 0) {
    uint8_t scan = static_cast<uint8_t>(k.PendingScan);
    k.PendingScan = -1;
    return scan;
  }
  KeyCode key = ReadKey();
  if (KeyChar(key) == 0) k.PendingScan = KeyScan(key);
  return KeyChar(key);
}

void Pause(int ms) {
  Kit& k = K();
  if (!k.Term) return;
  ShowScreen(k);
  if (ms > 0) k.Term->Sleep(ms);
}

void Bell() {
  Kit& k = K();
  if (k.Term) k.Term->Bell();
}

void RingForRefusedKey() {
  Kit& k = K();
  if (k.RefusalBellBurst == k.KeyBurst) return;
  k.RefusalBellBurst = k.KeyBurst;
  Bell();
}

CivilDate KitToday() {
  Kit& k = K();
  if (k.Term) return k.Term->Today();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

int32_t TodayDate() {
  CivilDate today = KitToday();
  return DayNumber(today.Year, today.Month, today.Day);
}

void SetKeyReader(KeyReader reader) { K().Reader = std::move(reader); }

KeyCode ReadEditorKey() {
  Kit& k = K();
  return k.Reader ? k.Reader() : ReadKey();
}

}  // namespace ravlet
