// The kit's editors: the line editor, the yes/no and one-character questions, the
// pick list and the text area editor, with the key bindings that end them.
//
// All of them read keys through the kit's key reader (SetKeyReader in kit.h) and
// draw through the kit. A binding replaces the editor's own use of the same key.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "screenkit/keys.h"

namespace ravlet {

// Commands that end an editor. Bound keys end it with the command they were bound
// to (the programs use 14 and up).
inline constexpr int kCmdNone = 0;
inline constexpr int kCmdEscape = 8;  // Esc
inline constexpr int kCmdEnter = 9;   // Enter

// ---- Bindings --------------------------------------------------------------------
//
// Binds `keyCount` keys (1, or 2 for a two-key sequence: key1 then key2) to
// `command`. When the editor reads that key (sequence) it ends with the command;
// the binding wins over the editor's own use of the key. Binding the same keys
// again replaces the command. Returns false for a command of 0 or a key count
// other than 1 or 2, or when the table is full (64 bindings per editor).

bool BindEditKey(int command, int keyCount, KeyCode key1, KeyCode key2);
bool BindPickKey(int command, int keyCount, KeyCode key1, KeyCode key2);
bool BindTextKey(int command, int keyCount, KeyCode key1, KeyCode key2);
// Removes all bindings of every editor.
void ClearKeyBindings();

// ---- Line editor -----------------------------------------------------------------

struct EditLineOptions {
  bool ClearAtFirstKey = true;  // a printable first key replaces the whole text
  bool TrimBlanks = true;         // leading and trailing blanks removed on exit
  bool EscapeRestores = false;    // on Esc the text it had at the start comes back
};
void SetEditLineOptions(const EditLineOptions& options);
EditLineOptions GetEditLineOptions();

// Shows `prompt` at (row, col) in `promptAttr` and edits `text` in the field right
// after it, `maxLength` columns wide, in `textAttr` (control bytes in the text are
// shown in `ctrlAttr`). A longer `text` is cut to `maxLength` first.
//
// The cursor starts at the end of the text. Keys: printable characters (insert or
// overwrite; a full field refuses them with the bell), Left, Right, Home, End,
// Ctrl-Left/Ctrl-Right (word), Backspace, Del, Ins (toggles insert/overwrite for
// this and later edits; the cursor is tall in overwrite), Ctrl-Y (empty the field).
// Other keys are ignored; control characters are never typed into the text. Returns
// the command that ended it: kCmdEnter for Enter, kCmdEscape for Esc, or a bound key's
// command. On exit the field shows the resulting text and the cursor has its shape
// from before.
[[nodiscard]] int EditLine(std::string_view prompt, int row, int col, int maxLength,
                           uint8_t promptAttr, uint8_t textAttr, uint8_t ctrlAttr,
                           std::string& text);

// Shows prompt + " [" + default + "] " in `attr` at (row, col) and waits for Y, N
// (either case) or Enter (the default). Other keys are ignored. True for Y.
bool AskYesNo(std::string_view prompt, int row, int col, uint8_t attr, char defaultAnswer);

// Shows `prompt` in `attr` at (row, col) and waits for a key whose character,
// upper-cased (a-z only), is in `allowed` (which may hold Enter 0Dh and Esc 1Bh).
// The upper-cased character goes into `answer`.
void AskChar(std::string_view prompt, int row, int col, uint8_t attr, std::string_view allowed,
             char& answer);

// ---- Pick list -------------------------------------------------------------------

// The six attributes of a pick list.
struct PickAttrs {
  uint8_t Text = 0x07;      // items and the list's blank area
  uint8_t Frame = 0x07;     // the frame (framed lists)
  uint8_t Header = 0x07;    // the header (framed lists)
  uint8_t Selected = 0x70;  // the selection bar
  uint8_t Empty = 0x07;     // rows below the last item
  uint8_t More = 0x0F;      // the marks that show more items above or below
};

// The text of item `n` (1 to count).
using PickItemText = std::function<std::string(int item)>;

// Shows items 1..count in the rectangle (left, top)-(right, bottom), one per row,
// and lets the user move the selection bar: Up, Down, PgUp, PgDn, Home, End (also
// Ctrl-PgUp/Ctrl-PgDn to the ends). With `framed` the rectangle's border is a frame
// (DrawFrame) with `header`, and the items fill its inside. Letters do not search.
// Returns the command that ended it: kCmdEnter for Enter, kCmdEscape for Esc, or a
// bound key's command. `current` (1..count) is where the bar starts, corrected into
// range, and where it ended. With count 0 it returns kCmdEscape at once, showing
// nothing.
[[nodiscard]] int PickFromList(const PickItemText& itemText, int count, int left, int top,
                               int right, int bottom, bool framed, const PickAttrs& attrs,
                               std::string_view header, int& current);

// `hook` is called with the current item before every key the pick list reads (and
// after the list is drawn). An empty function removes it.
void SetPickHook(std::function<void(int item)> hook);

// ---- Text area editor ------------------------------------------------------------

// The byte that ends the text in the text area editor's buffer (1Ah): the end mark the
// log's texts carry, so that a text read from the log is edited in place.
inline constexpr char kEditedTextEnd = 0x1A;

// Edits the text in `buffer` inside the window (left, top)-(right, bottom) in
// `textAttr`; bytes the text shows as glyphs (control bytes other than the line
// ends) appear in `ctrlAttr`.
//
// The text is the bytes before the first end mark; lines end CR LF. A buffer with no
// end mark holds the text of its bytes without their trailing blanks, so a buffer of
// blanks is an empty text. On return the buffer holds the edited text, then the end
// mark; the bytes after that are left as they were.
//
// Lines hold at most `lineLength` characters: typing past the end wraps the last
// word to a new line. The text holds at most `lineLimit` lines and, with its end
// mark, `buffer.size()` bytes: a key that would break a limit is refused with the
// bell and changes nothing.
//
// Keys: characters, Enter (new line), Left, Right, Up, Down, Home, End, PgUp, PgDn,
// Ctrl-Home/Ctrl-End (start/end of text), Backspace, Del, Ins (insert/overwrite),
// Tab (to the next multiple of 8 with blanks), Ctrl-Y (delete the line). Ends on Esc
// (returns kCmdEscape) or a bound key (returns its command).
int EditText(int left, int top, int right, int bottom, uint8_t textAttr, uint8_t ctrlAttr,
             int lineLength, int lineLimit, std::span<char> buffer);

}  // namespace ravlet
