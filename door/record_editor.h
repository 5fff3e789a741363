// The record editor: where a caller writes a log entry, its eight fields in the data
// area and its free text in the text area, and files it.
//
// It runs two ways. A on the main menu adds a new record. Browse and Search hand over a
// record picked for editing; the main menu then starts the editor on it, and the record
// is re-written in place (R) or saved as a new record (N).
//
// Hand-over from Browse or Search: the picking function returns the record to edit as a
// PickedRecord (log_record.h). It has applied the ownership rule (CallerOwns, unless
// Session.FullAccess), which the editor does not check again; its fetch of the record
// ended with status 0 and the record loaded, so that FetchedCopy is the image the save
// compares against (no other fetch may come between); and its own lamp,
// Session.BrowseLamp or Session.SearchLamp, is left on: it picks the message "changing
// from BROWSE (or SEARCH) to EDIT mode, returning...". The main menu then clears the
// work area and calls EditRecord with the record, which clears both lamps.
//
// Screen: fields at their label places (record_view.h), the text area editor in
// columns 3-78 of rows 11-20, hints on row 22, questions over the row-10 divider.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "door/door_keys.h"
#include "door/log_record.h"

namespace ravlet {

// CurrentField of the text area; fields 1 to 8 are FN01 to FN08.
inline constexpr int kTextAreaField = 9;

// The text area: its window, line length and limits.
inline constexpr int kTextAreaLeft = 3, kTextAreaTop = 11, kTextAreaRight = 78,
                     kTextAreaBottom = 20;
inline constexpr int kTextAreaLineLength = 76;
inline constexpr int kTextAreaLineLimit = 200;

// Texts of the editor, exactly as shown.
inline constexpr std::string_view kBrowseToEditMessage = "changing from BROWSE to EDIT mode";
inline constexpr std::string_view kSearchToEditMessage = "changing from SEARCH to EDIT mode";
inline constexpr std::string_view kLocalKeyHint =
    "Press <CTRL><P> for Text Area, <CTRL><R> for read, <CTRL><ENTER> for save.";
inline constexpr std::string_view kDoorKeyHint =
    "Press <CTRL><P> for Text Area, <CTRL><ENTER> for file/save.";
inline constexpr std::string_view kTextAreaHint =
    "Press <CTRL><ENTER> to save or, <ESC> to transfer back                    ";
inline constexpr std::string_view kEscapeQuestion = " ESCAPE FROM EDIT!  Save the record? [N]";
inline constexpr std::string_view kRewriteQuestion = "Press <R> for Re-Write or <N> for New: ";
inline constexpr std::string_view kAbandonQuestion = "Do you want to ABANDON your record?";
inline constexpr std::string_view kAbandonMessage = "*** ABANDONING THE POST-IT ***";

// The state of one run of the editor. EditRecord starts it afresh; the text area and
// ImportTextFile (text_import.h) work on it.
struct RecordEditorState {
  int CurrentField = 3;            // 1 to 8, or kTextAreaField
  bool NewText = false;            // MemoBuffer does not hold this record's text yet
  bool TextAreaUsed = false;       // the text area editor has run
  bool FirstImport = true;         // no file imported yet
  bool ImportDone = false;         // the last Ctrl-R imported a file
  bool TextSaveRequested = false;  // the text area was left with Ctrl-Enter
  std::size_t ImportCount = 0;     // running character count of an import
  bool SaveRequested = false;      // the save flag
  bool Escaped = false;            // the escape flag
  bool LineEscaped = false;        // the last field or import prompt ended with Esc
};

struct Door;

class RecordEditor {
 public:
  // The editor. Adding without `picked`; otherwise editing the record handed over as
  // described above (it becomes door.CurrentRecord and door.EditBuffer). On return the record has been appended, re-written,
  // or abandoned, and Session.AddLamp and Session.RewriteMode are clear. Storage
  // failures are reported by the record operations; a confirmation ("*** Post-It nnnnn
  // Added ***" or "... Revised ***") is shown only after a save that succeeded. Nothing
  // is written before the caller files the record, so a hang-up anywhere in the editor
  // leaves the log as it was.
  void EditRecord(Door& door, const std::optional<PickedRecord>& picked = std::nullopt);

  // The text area: loads door.MemoBuffer's text (an empty one for a new record's first
  // visit) into TextAreaBuffer, edits it in the window with Ctrl-Enter bound as
  // kCmdTextSave, and stores the result in door.MemoBuffer with one end mark. Sets
  // Editor.TextSaveRequested when the editor ended with Ctrl-Enter, and
  // Editor.TextAreaUsed.
  void RunTextArea(Door& door);

  // The state of the run of the editor.
  RecordEditorState Editor;
  // The text area editor's buffer: text ends at byte 26, lines end with CR LF.
  MemoText TextAreaBuffer{};

 private:
  void StartEditing(Door& door, const PickedRecord& picked);
  void StartAdding(Door& door);
  void TextAreaStep(Door& door);
  void EditField(Door& door, int field);
  bool AskEscape(const Door& door);
  void Save(Door& door);
};

// Ends the text in `text` at its first 0 or 26 byte, or, when it has neither, cuts it so
// that its last byte becomes the end mark. Returns the text's length.
std::size_t EndBufferText(std::span<char> text);


}  // namespace ravlet
