// The text-screen kit: every screen and keyboard operation of the three programs.
//
// There is one kit per process. Its operations are free functions that change the
// in-memory screen (screen_model.h) and read keys through the terminal in use
// (terminal.h). Nothing reaches the terminal until the kit waits for something (a
// key, a pause) or the program calls UpdateScreen: then the whole change goes out
// in one write, only the cells that changed.
//
// Rows and columns count from 1 on the 80 x 25 screen. Screen text is code page
// 437 bytes held in std::string; every byte, control bytes included, is shown as
// its glyph. Positions outside the screen are clipped, never an error.
//
// Start-up: a program calls StartTerminal() (the real terminal on standard input
// and output, or on a socket: terminal_options.h); a test puts its own terminal in
// place with UseTerminal() (the tests' scripted terminal, through
// tests/support/scripted_kit.h). Until either is
// done the kit draws into its model only; reading a key then is a program error.
//
// This header also brings in the editors (editors.h), dates (dates.h) and the
// path search (find_on_path.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/dates.h"
#include "screenkit/editors.h"
#include "os/find_on_path.h"
#include "screenkit/keys.h"
#include "screenkit/screen_model.h"
#include "screenkit/terminal.h"
#include "screenkit/terminal_options.h"

namespace ravlet {

// ---- Start, stop, hang-up --------------------------------------------------------

// Opens the real terminal as `options` say (terminal_options.h; by default standard
// input and output in the locale's character set) and makes it the kit's terminal:
// raw mode only when standard input is a terminal, the alternate screen. The
// terminal is put back by StopTerminal, at normal exit, on the hang-up path and on
// fatal signals. Returns false (and leaves the kit without a terminal) if standard
// output cannot be used, or the socket of the options is no open socket. Does
// nothing and returns true when the real terminal is already open.
//
// On a terminal smaller than 80x25 the screen is not drawn: one line says that the
// program needs 80x25, until the terminal is made large enough; Esc then ends the
// program as a hang-up does (posix_terminal.h).
bool StartTerminal(const TerminalOptions& options = {});
// The same with the defaults but for Ctrl-C.
bool StartTerminal(CtrlC ctrlC);

// Shows the last changes, restores the terminal and drops it. Safe to call twice.
void StopTerminal();

// As StopTerminal, then writes the screen's rows from the top down to the cursor's
// row, with their attributes, on the user's screen: what the program wrote last in
// teletype output (a banner, a parting line, a failure message) stays in view after it
// ends, as it does on a text screen that the program does not leave.
void StopTerminalKeepingText();

// As StopTerminal, then clears the user's screen and writes the whole screen on it,
// down to its last row that shows anything, with the attributes: for a program that
// clears the screen when it starts, its screen stays in view as it left it.
void StopTerminalKeepingScreen();

// Makes `terminal` the kit's terminal (not owned; it must outlive its use). Resets
// the screen model to a blank screen, the key reader to ReadKey and the editors'
// bindings and options to their defaults. nullptr detaches the terminal.
void UseTerminal(Terminal* terminal);

// The in-memory screen, for tests and for backends.
const ScreenModel& KitScreen();

// Sends the model's changes to the terminal now.
void UpdateScreen();

// `hook` runs once when input ends (end of file, a read error or a hang-up on the
// line): it should release locks and close files. After it the kit restores the
// terminal and ends the process with exit code 0. The hook must not read keys.
void SetHangUpHook(std::function<void()> hook);

// True once input has ended through a hang-up or an end signal (SIGHUP, SIGTERM,
// SIGINT), also while no key is being read: a program that waits for something else
// (a lock) or works without reading keys is to stop. False without a terminal.
bool EndRequested();

// Runs the hang-up path now, for a program that learns of the end other than through
// a key read (a lock wait given up because EndRequested): the hook, then the
// terminal's last step. Does not return.
[[noreturn]] void HangUpNow();

// ---- Writing to the screen -------------------------------------------------------

// Writes `text` at (row, col) in `attr`, cut at the right edge. The cursor does not
// move.
void PutText(std::string_view text, int row, int col, uint8_t attr);

// As PutText, with attribute switches: the text starts in attrs[0]; the bytes 1, 2
// and 3 are not shown: byte n switches to attrs[n], and the same byte again switches
// back to attrs[0]. A missing attribute (attrs shorter than n + 1) counts as
// attrs[0]; an empty `attrs` writes in attribute 07h.
void PutMarkedText(std::string_view text, int row, int col, std::span<const uint8_t> attrs);

// Draws a frame from (left, top) to (right, bottom) in `frameAttr`: CP437 single
// vertical and double horizontal lines (D5h CDh B8h B3h D4h BEh). A non-empty header
// is centred on the top line in `headerAttr`, cut to fit between the corners. The
// inside is not touched.
void DrawFrame(int left, int top, int right, int bottom, uint8_t frameAttr,
               uint8_t headerAttr, std::string_view header);

// Sets the current window (clipped to the screen; a rectangle with no cells leaves
// the window unchanged) and puts the cursor at its top left corner.
void SetWindow(int left, int top, int right, int bottom);
ScreenRect CurrentWindow();

// Blanks the current window in the text attribute and puts the cursor at its top
// left corner.
void ClearWindow();

// The number of bytes SaveArea needs for a rectangle: two per cell (character,
// attribute), row by row.
size_t AreaSize(int left, int top, int right, int bottom);

// Copies the cells of the rectangle into `buffer`. Returns false, copying nothing,
// if the buffer is smaller than AreaSize or the rectangle is not on the screen.
bool SaveArea(int left, int top, int right, int bottom, std::span<uint8_t> buffer);

// Puts back cells that SaveArea saved for the same rectangle. Returns false,
// changing nothing, if the buffer is too small or the rectangle is not on the screen.
bool RestoreArea(int left, int top, int right, int bottom, std::span<const uint8_t> buffer);

// ---- Cursor ----------------------------------------------------------------------

// Row first, then column, as every position of the kit is given.
void MoveCursor(int row, int col);
struct CursorPlace {
  int Row = 1;
  int Col = 1;
};
CursorPlace CursorPos();
void SetCursorShape(CursorShape shape);
CursorShape CurrentCursorShape();
// One saved position and shape; RestoreCursor puts back the last SaveCursor.
void SaveCursor();
void RestoreCursor();

// ---- Teletype output (the program's standard output) -----------------------------
//
// Writes at the cursor in the text attribute, inside the current window: the cursor
// moves on, wraps at the window's right edge, and the window scrolls up at its
// bottom. CR goes to the window's left edge, LF to the next line, BS one left, and
// the bell byte (7) rings the bell; every other byte is shown as its glyph.

void TtyWrite(std::string_view text);
void TtyWriteLine(std::string_view text);  // the text, then CR LF
void SetTextAttr(uint8_t attr);
uint8_t TextAttr();
void HighVideo();  // sets the intensity bit (bit 3) of the text attribute
void LowVideo();   // clears it

// Sends cursor handling and teletype output through the video BIOS. On this
// platform there is one way to the screen; the switch is kept and reported only.
void UseBiosVideo(bool on);
bool BiosVideo();

// The screen's text mode for the colour choice: 3 on a colour terminal, 7 on a
// monochrome one (NO_COLOR set, or a terminal without colours by its TERM and
// terminfo entry: see terminal_colors.h).
int ScreenMode();

// True when the terminal is sent UTF-8 (every CP437 byte as its glyph); false when it is
// sent CP437 bytes, and without a terminal.
bool ShowsUtf8();

// ---- Keys and time ---------------------------------------------------------------

// True if a key is waiting. Never waits: to wait for a key call ReadKey, which
// blocks without using the processor. (A loop that only polls KeyReady spins.)
// A program that works while it polls (a scan that shows its progress) has its
// screen shown at most every kPollShowIntervalMs: the user sees the work go on,
// and a slow line is not flooded with every change.
bool KeyReady();
inline constexpr int kPollShowIntervalMs = 100;

// Shows the screen, waits for the next key and returns its code (scan code high
// byte, character low byte; character 0 for an extended key). When input ends it
// runs the hang-up path and does not return. Reading a key with no terminal in use
// is a program error: it aborts.
KeyCode ReadKey();

// As ReadKey, but returns nothing once the terminal's clock (KitNowMs) reaches
// `deadlineMs` without a key.
std::optional<KeyCode> ReadKeyBefore(int64_t deadlineMs);

// Milliseconds of the terminal's clock, which only goes forward (virtual under the
// scripted terminal); 0 without a terminal.
int64_t KitNowMs();

// Reads a key as a character: an ordinary key gives its character; an extended key
// gives 0 and the next ReadChar gives its scan code.
uint8_t ReadChar();

// Shows the screen, then waits `ms` milliseconds (virtual time under the scripted
// terminal).
void Pause(int ms);

// Rings the bell.
void Bell();

// Rings the bell for a key the program refuses (a full field, a full text), at most
// once per burst of keys: keys that come one after another with no wait of
// kKeyBurstGapMs or more for any of them (a paste, a key held down) ring once for all
// of them, and the next key the user is waited for that long starts a new burst.
void RingForRefusedKey();
inline constexpr int kKeyBurstGapMs = 150;

// Today's date by the terminal's clock (the system clock without a terminal).
CivilDate KitToday();

// Today's day number (base/dates.h) by the same clock (virtual under the scripted
// terminal).
int32_t TodayDate();

// The key reader of the line editor (with AskChar, AskYesNo), the pick list and the
// text editor. ReadKey unless replaced; an empty function restores ReadKey.
using KeyReader = std::function<KeyCode()>;
void SetKeyReader(KeyReader reader);
KeyCode ReadEditorKey();  // reads a key through the current key reader

}  // namespace ravlet
