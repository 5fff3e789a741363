// The record editor (see record_editor.h).
//
// One pass of the field loop edits one field, or runs the text area, and acts on how
// it ended. Nothing touches the log until the caller files the record: the save at the
// end is the only writer, and it runs after the last key has been read.
#include "door/record_editor.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/call_log.h"
#include "door/door.h"
#include "door/main_screen.h"
#include "door/messages.h"
#include "door/owner_key.h"
#include "door/record_view.h"
#include "door/startup.h"
#include "door/text_import.h"
#include "screenkit/kit.h"
#include "storage/dbt_memo.h"
#include "storage/status.h"
#include "storage/text_end.h"

namespace ravlet {

// The editor leaves the text in the memo buffer as the log stores it.
static_assert(kEditedTextEnd == kTextEndMark);

namespace {

constexpr int kFieldCount = 8;
constexpr std::string_view kDatePicture = "mm/dd/yy";
constexpr std::string_view kNewRecordNumber = "#####";
constexpr std::size_t kConfirmationWidth = 30;

constexpr int kReturningBlankColumn = 13;
constexpr int kReturningBlanks = 49;
constexpr int kTextAreaPauseMs = 250;

// The escape question over the divider, and the stretch that is written back after it
// (columns 17 to 57).
constexpr int kEscapeColumn = 17;
constexpr std::string_view kEscapeStretch = kTextAreaDivider.substr(16, 41);
static_assert(kEscapeStretch.substr(17, 13) == "< Text Area >");

// The R/N box: its corners on the row-21 divider, its sides on the prompt line.
constexpr int kBoxLeft = 17, kBoxRight = 62;
constexpr int kRewriteColumn = 19;
constexpr int kRewriteCursorColumn = 58;
constexpr int kAbandonColumn = 18;

constexpr std::string_view kTopLeft = "\xD5";   // ╒
constexpr std::string_view kTopRight = "\xB8";  // ╕
constexpr std::string_view kSide = "\xB3";      // │

// The field of each record member shown in the data area, FN01 to FN08.
std::string& FieldValue(Door& door, int field) {
  return door.EditBuffer.*kRecordFields[field - 1].Member;
}
int FieldWidth(int field) { return static_cast<int>(kRecordFields[field - 1].Width); }

int StartField(const Door& door) { return door.Session.DoorMode ? 8 : 3; }

std::string Cut(std::string_view text, std::size_t width) {
  return std::string(text.substr(0, std::min(text.size(), width)));
}

void WriteKeyHint(const Door& door, int column) {
  PutText(door.Session.DoorMode ? kDoorKeyHint : kLocalKeyHint, kPromptRow, column,
          door.Colors.Bright);
}

void Leave(Door& door) {
  door.Session.AddLamp = false;
  door.Session.RewriteMode = false;
}

// The R/N question for an existing record. N clears RewriteMode (the record is saved as
// a new one). Returns false when the caller abandons the record.
bool AskRewriteOrNew(Door& door) {
  const ScreenColors& colors = door.Colors;
  for (;;) {
    ClearPromptLine(colors);
    PutText(kTopLeft, kBottomDividerRow, kBoxLeft, colors.Dim);
    PutText(kTopRight, kBottomDividerRow, kBoxRight, colors.Dim);
    PutText(kSide, kPromptRow, kBoxLeft, colors.Dim);
    PutText(kSide, kPromptRow, kBoxRight, colors.Dim);
    PutText(kRewriteQuestion, kPromptRow, kRewriteColumn, colors.Bright2);
    MoveCursor(kPromptRow, kRewriteCursorColumn);
    SetCursorShape(CursorShape::Normal);
    const std::uint8_t key = UpperCaseLetter(KeyChar(WaitKey()));
    SetCursorShape(CursorShape::Hidden);
    if (key == 'N') door.Session.RewriteMode = false;
    if (key == kCharEsc &&
        AskYesNo(kAbandonQuestion, kPromptRow, kAbandonColumn, colors.Bright, 'N')) {
      ShowTimedMessage(colors, kAbandonMessage);
      return false;
    }
    PutText(" ", kPromptRow, kRewriteCursorColumn, colors.Dim);
    if (key == 'R' || key == 'N') return true;
  }
}

void ShowConfirmation(const Door& door, std::string_view outcome) {
  std::string text = "*** Post-It " + door.EditBuffer.FN01 + std::string(outcome);
  ShowTimedMessage(door.Colors, Cut(text, kConfirmationWidth));
}

}  // namespace

// The editing start: the picked record's values without their fill, its text read.
void RecordEditor::StartEditing(Door& door, const PickedRecord& picked) {
  door.CurrentRecord = picked.Number;
  door.EditBuffer = picked.Fields;
  door.Session.RewriteMode = true;
  door.Session.AddLamp = true;
  ShowReturning(door.Colors,
                door.Session.BrowseLamp ? kBrowseToEditMessage : kSearchToEditMessage);
  PutText(std::string(kReturningBlanks, ' '), kMessageRow, kReturningBlankColumn,
          door.Colors.Dim);
  for (int field = 1; field <= kFieldCount; ++field) {
    std::string& value = FieldValue(door, field);
    value = std::string(TrimTrailingBlanks(value));
  }
  ShowFieldLabels(door.DoorConfig, door.Colors);
  ShowFieldValues(door.EditBuffer, door.Colors);
  (void)ShowTextPreview(door.Log, door.EditBuffer, door.MemoBuffer, door.Colors);
  // A stored text without an end mark in the bytes read is cut to the buffer here, so
  // what the text area shows and what a save writes are the same text.
  EndBufferText(door.MemoBuffer);
}

// The adding start: a new record with the caller's data, numbered when it is appended.
void RecordEditor::StartAdding(Door& door) {
  ClearPromptLine(door.Colors);
  RecordFields& edit = door.EditBuffer;
  edit = RecordFields{};
  const char* net_name = std::getenv("NETNAME");
  edit.FN03 = Cut(net_name != nullptr ? net_name : "", 20);
  edit.FN02 = DateToText(kDatePicture, door.NewRecordDay);
  edit.FN01 = kNewRecordNumber;
  if (door.Session.DoorMode) {
    const CallerInfo& caller = door.Caller;
    edit.FN03 = Cut(caller.CallerName, 20);
    edit.FN04 = Cut(caller.CallerFrom, 20);
    edit.FN05 = Cut(TrimTrailingBlanks(caller.DataPhone), 20);
    edit.FN06 = Cut(TrimTrailingBlanks(caller.HomePhone), 20);
    edit.FN07 = Cut(caller.CallerComment, 30);
  }
  // The key holds a password: the record keeps only its hashed form (an empty key
  // gives an empty field).
  edit.FN17 = OwnerKeyStoredForm(door.OwnerKey);
  ShowFieldLabels(door.DoorConfig, door.Colors);
  ShowFieldValues(door.EditBuffer, door.Colors);
}

// Ctrl-P: the text area, then back to the first field to edit.
void RecordEditor::TextAreaStep(Door& door) {
  Editor.TextSaveRequested = false;
  PutText(kTextAreaHint, kPromptRow, 3, door.Colors.Bright);
  RunTextArea(door);
  Pause(kTextAreaPauseMs);
  WriteKeyHint(door, 3);
  Editor.CurrentField = StartField(door);
  if (Editor.TextSaveRequested) Editor.SaveRequested = true;
}

// Edits field `field` and acts on the key that ended it. An Esc leaves the field where
// it is; the loop asks the escape question.
void RecordEditor::EditField(Door& door, int field) {
  const ScreenColors& colors = door.Colors;
  const std::string& label = door.DoorConfig.FieldLabels[static_cast<std::size_t>(field - 1)];
  const ScreenPlace place = kFieldLabelPlaces[static_cast<std::size_t>(field - 1)];
  const int command = EditLine(label, place.Row, place.Col, FieldWidth(field), colors.Bright,
                               colors.Dim, colors.Dim, FieldValue(door, field));
  Editor.LineEscaped = command == kCmdEscape;
  if (Editor.LineEscaped) return;
  int& current = Editor.CurrentField;
  switch (command) {
    case kCmdFieldUp: current = field == 1 ? 8 : field - 1; break;
    case kCmdFieldDown: current = field + 1; break;
    case kCmdFieldFirst: current = 1; break;
    case kCmdFieldLast: current = 8; break;
    case kCmdFieldSave: Editor.SaveRequested = true; break;
    case kCmdFieldImport:
      ImportTextFile(door, Editor);
      if (Editor.ImportDone) TextAreaStep(door);
      break;
    case kCmdFieldText: TextAreaStep(door); break;
    case kCmdFieldStay: break;
    default: current = field + 1; break;  // Enter and the like
  }
}

// The escape question. Returns true when the caller leaves without saving.
bool RecordEditor::AskEscape(const Door& door) {
  Editor.Escaped = true;
  char answer = 0;
  AskChar(kEscapeQuestion, kDividerRow, kEscapeColumn, door.Colors.Bright2, "\r\x1BNY",
          answer);
  PutText(kEscapeStretch, kDividerRow, kEscapeColumn, door.Colors.Dim);
  if (answer == 'N' || answer == kCharEnter) return true;
  if (answer == 'Y') {
    Editor.SaveRequested = true;
  } else {  // Esc: back to the same field
    Editor.SaveRequested = false;
    Editor.Escaped = false;
    Editor.LineEscaped = false;
  }
  return false;
}

// Files the record: re-written over the one picked (RewriteMode), or appended as a new
// record.
void RecordEditor::Save(Door& door) {
  SessionFlags& session = door.Session;
  LogBook& log = door.Log;
  if (session.RewriteMode && !AskRewriteOrNew(door)) return;
  ClearWorkArea(door.Colors);
  if (!Editor.TextAreaUsed && Editor.NewText) {
    // A new record whose text was never touched gets an empty text.
    TextAreaBuffer.fill(' ');
    door.MemoBuffer[0] = kTextEndMark;
  }
  log.LogRecord = door.EditBuffer;
  door.DbStatus = log.PutFields();
  // A record image that could not be built in full is never written.
  if (door.DbStatus != kOk) return;
  if (session.RewriteMode) {
    door.DbStatus = log.SaveRecord(door.CurrentRecord, door.MemoBuffer, door.EditBuffer);
    // A refused save (another node changed the record) has shown its box: no
    // confirmation, and the editor ends.
    if (door.DbStatus == kOk && log.RecordUnchanged) {
      LogEntryChange(CallerNamed(door.Caller, session.DoorMode), "re-wrote",
                     door.EditBuffer.FN01);
      ShowConfirmation(door, " Revised ***");
    }
  } else {
    door.DbStatus = log.AppendRecord(door.MemoBuffer, door.EditBuffer, door.CurrentRecord);
    if (door.DbStatus == kOk) {
      LogEntryChange(CallerNamed(door.Caller, session.DoorMode), "added",
                     door.EditBuffer.FN01);
      ShowConfirmation(door, " Added ***");
    }
  }
}

std::size_t EndBufferText(std::span<char> text) {
  if (text.empty()) return 0;
  auto end = std::find_if(text.begin(), text.end(),
                          [](char c) { return c == 0 || c == kTextEndMark; });
  if (end == text.end()) end = text.end() - 1;
  *end = kTextEndMark;
  return static_cast<std::size_t>(end - text.begin());
}

void RecordEditor::RunTextArea(Door& door) {
  if (Editor.NewText) {
    TextAreaBuffer.fill(' ');  // the text area starts with an empty text
    Editor.NewText = false;
  } else {
    const std::size_t length = EndBufferText(door.MemoBuffer);
    std::copy_n(door.MemoBuffer.begin(), length + 1, TextAreaBuffer.begin());
  }
  (void)BindTextKey(kCmdTextSave, 1, kKeyCtrlEnter, 0);
  const int command = EditText(kTextAreaLeft, kTextAreaTop, kTextAreaRight, kTextAreaBottom,
                               door.Colors.Dim, door.Colors.Reverse, kTextAreaLineLength,
                               kTextAreaLineLimit, TextAreaBuffer);
  if (command == kCmdTextSave) Editor.TextSaveRequested = true;
  // The text area editor always leaves an end mark inside its buffer.
  const std::size_t length = EndBufferText(TextAreaBuffer);
  std::copy_n(TextAreaBuffer.begin(), length, door.MemoBuffer.begin());
  door.MemoBuffer[length] = kTextEndMark;
  Editor.TextAreaUsed = true;
}

void RecordEditor::EditRecord(Door& door, const std::optional<PickedRecord>& picked) {
  SessionFlags& session = door.Session;
  Editor = RecordEditorState{};
  const bool editing = picked.has_value();
  if (editing) {
    StartEditing(door, *picked);
  } else {
    StartAdding(door);
  }
  Editor.CurrentField = StartField(door);
  // A handed-over record's text is in MemoBuffer; a new record's is not there yet.
  Editor.NewText = !editing;

  session.SearchLamp = false;
  session.BrowseLamp = false;
  session.AddLamp = true;
  session.AtMainMenu = false;
  DrawMenuBar(door);
  WriteKeyHint(door, session.DoorMode ? 13 : 3);

  while (!Editor.SaveRequested) {
    Editor.LineEscaped = false;
    const int field = Editor.CurrentField;
    if (field >= 1 && field <= kFieldCount) {
      if (door.DoorConfig.FieldLabels[static_cast<std::size_t>(field - 1)].empty()) {
        ++Editor.CurrentField;  // never edited; moving up onto it lands below it again
        continue;
      }
      EditField(door, field);
    } else {
      TextAreaStep(door);
    }
    if (Editor.LineEscaped && AskEscape(door)) {
      Leave(door);
      return;
    }
  }
  Save(door);
  Leave(door);
}

}  // namespace ravlet
