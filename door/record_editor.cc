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

#include "door/caller_info.h"
#include "door/main_screen.h"
#include "door/messages.h"
#include "door/owner_key.h"
#include "door/record_ops.h"
#include "door/record_text.h"
#include "door/record_view.h"
#include "door/session.h"
#include "door/startup.h"
#include "door/text_import.h"
#include "screenkit/kit.h"
#include "storage/dbt_memo.h"
#include "storage/status.h"

namespace ravlet {

RecordEditorState Editor;
std::array<char, kMemoBufferSize> TextAreaBuffer{};

namespace {

constexpr int kFieldCount = 8;
constexpr std::string_view kDatePicture = "mm/dd/yy";
constexpr std::string_view kNewRecordNumber = "#####";
constexpr std::size_t kConfirmationWidth = 30;

constexpr int kDividerRow = 10;
constexpr int kBottomDividerRow = 21;
constexpr int kPromptRow = 22;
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
std::string& FieldValue(int field) { return EditBuffer.*kRecordFields[field - 1].member; }
int FieldWidth(int field) { return static_cast<int>(kRecordFields[field - 1].width); }

int StartField() { return Session.DoorMode ? 8 : 3; }

std::string Cut(std::string_view text, std::size_t width) {
  return std::string(text.substr(0, std::min(text.size(), width)));
}

void WriteKeyHint(int column) {
  PutText(Session.DoorMode ? kDoorKeyHint : kLocalKeyHint, kPromptRow, column, Colors.Bright);
}

void Leave() {
  Session.AddLamp = false;
  Session.RewriteMode = false;
}

// The editing start: the picked record's values without their fill, its text read.
void StartEditing() {
  Session.EditRequest = false;
  Session.AddLamp = true;
  ShowReturning(Session.BrowseLamp ? kBrowseToEditMessage : kSearchToEditMessage);
  PutText(std::string(kReturningBlanks, ' '), 6, kReturningBlankColumn, Colors.Dim);
  for (int field = 1; field <= kFieldCount; ++field) {
    std::string& value = FieldValue(field);
    value = std::string(TrimTrailingBlanks(value));
  }
  ShowFieldLabels();
  ShowFieldValues();
  ShowTextPreview();
  // A stored text without an end mark in the bytes read is cut to the buffer here, so
  // what the text area shows and what a save writes are the same text.
  EndText(MemoBuffer);
  Editor.LoadedBlocks = CountTextBlocks();
}

// The adding start: a new record with the caller's data, numbered when it is appended.
void StartAdding() {
  ClearPromptLine();
  EditBuffer = RecordFields{};
  const char* net_name = std::getenv("NETNAME");
  EditBuffer.FN03 = Cut(net_name != nullptr ? net_name : "", 20);
  EditBuffer.FN02 = DateToText(kDatePicture, NewRecordDay);
  EditBuffer.FN01 = kNewRecordNumber;
  if (Session.DoorMode) {
    EditBuffer.FN03 = Cut(Caller.CallerName, 20);
    EditBuffer.FN04 = Cut(Caller.CallerFrom, 20);
    EditBuffer.FN05 = Cut(TrimTrailingBlanks(Caller.DataPhone), 20);
    EditBuffer.FN06 = Cut(TrimTrailingBlanks(Caller.HomePhone), 20);
    EditBuffer.FN07 = Cut(Caller.CallerComment, 30);
  }
  // The key holds a password: the record keeps only its hashed form (an empty key
  // gives an empty field).
  EditBuffer.FN17 = OwnerKeyStoredForm(OwnerKey);
  ShowFieldLabels();
  ShowFieldValues();
}

// Ctrl-P: the text area, then back to the first field to edit.
void TextAreaStep() {
  Editor.TextSaveRequested = false;
  PutText(kTextAreaHint, kPromptRow, 3, Colors.Bright);
  RunTextArea();
  Pause(kTextAreaPauseMs);
  WriteKeyHint(3);
  Editor.CurrentField = StartField();
  if (Editor.TextSaveRequested) Editor.SaveRequested = true;
}

// Edits field `field` and acts on the key that ended it. An Esc leaves the field where
// it is; the loop asks the escape question.
void EditField(int field) {
  const std::string& label = DoorConfig.FieldLabels[static_cast<std::size_t>(field - 1)];
  const ScreenPlace place = kFieldLabelPlaces[static_cast<std::size_t>(field - 1)];
  bool escaped = false;
  EditLine(label, place.row, place.col, FieldWidth(field), Colors.Bright, Colors.Dim,
           Colors.Dim, escaped, FieldValue(field));
  Editor.LineEscaped = escaped;
  if (escaped) return;
  int& current = Editor.CurrentField;
  switch (EditCommand()) {
    case kCmdFieldUp: current = field == 1 ? 8 : field - 1; break;
    case kCmdFieldDown: current = field + 1; break;
    case kCmdFieldFirst: current = 1; break;
    case kCmdFieldLast: current = 8; break;
    case kCmdFieldSave: Editor.SaveRequested = true; break;
    case kCmdFieldImport:
      ImportTextFile();
      if (Editor.ImportDone) TextAreaStep();
      break;
    case kCmdFieldText: TextAreaStep(); break;
    case kCmdFieldStay: break;
    default: current = field + 1; break;  // Enter and the like
  }
}

// The escape question. Returns true when the caller leaves without saving.
bool AskEscape() {
  Editor.Escaped = true;
  char answer = 0;
  AskChar(kEscapeQuestion, kDividerRow, kEscapeColumn, Colors.Bright2, "\r\x1BNY", answer);
  PutText(kEscapeStretch, kDividerRow, kEscapeColumn, Colors.Dim);
  if (answer == 'N' || answer == '\r') return true;
  if (answer == 'Y') {
    Editor.SaveRequested = true;
  } else {  // Esc: back to the same field
    Editor.SaveRequested = false;
    Editor.Escaped = false;
    Editor.LineEscaped = false;
  }
  return false;
}

// The R/N question for an existing record. N clears RewriteMode (the record is saved as
// a new one). Returns false when the caller abandons the record.
bool AskRewriteOrNew() {
  for (;;) {
    ClearPromptLine();
    PutText(kTopLeft, kBottomDividerRow, kBoxLeft, Colors.Dim);
    PutText(kTopRight, kBottomDividerRow, kBoxRight, Colors.Dim);
    PutText(kSide, kPromptRow, kBoxLeft, Colors.Dim);
    PutText(kSide, kPromptRow, kBoxRight, Colors.Dim);
    PutText(kRewriteQuestion, kPromptRow, kRewriteColumn, Colors.Bright2);
    MoveCursor(kRewriteCursorColumn, kPromptRow);
    SetCursorShape(CursorShape::Normal);
    std::uint8_t key = KeyChar(WaitKey());
    SetCursorShape(CursorShape::Hidden);
    if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
    if (key == 'N') Session.RewriteMode = false;
    if (key == 27 &&
        AskYesNo(kAbandonQuestion, kPromptRow, kAbandonColumn, Colors.Bright, 'N')) {
      ShowTimedMessage(kAbandonMessage);
      return false;
    }
    PutText(" ", kPromptRow, kRewriteCursorColumn, Colors.Dim);
    if (key == 'R' || key == 'N') return true;
  }
}

void ShowConfirmation(std::string_view outcome) {
  std::string text = "*** Post-It " + EditBuffer.FN01 + std::string(outcome);
  ShowTimedMessage(Cut(text, kConfirmationWidth));
}

// Files the record: re-written in place or as a new memo (RewriteMode), or appended.
void Save() {
  if (Session.RewriteMode && !AskRewriteOrNew()) return;
  ClearWorkArea();
  if (!Editor.TextAreaUsed && Editor.NewText) {
    // A new record whose text was never touched gets an empty text.
    TextAreaBuffer.fill(' ');
    MemoBuffer[0] = kTextEndMark;
  }
  if (Session.RewriteMode) {
    const int blocks = CountTextBlocks();
    // An empty text still occupies one block, so a first block of text fits it.
    Editor.MemoGrows =
        blocks > Editor.LoadedBlocks && !(Editor.LoadedBlocks == 0 && blocks == 1);
  }
  LogRecord = EditBuffer;
  PutFields();
  // A record image that could not be built in full is never written.
  if (DbStatus != kOk) return;
  if (Session.RewriteMode) {
    SaveRecord(Editor.MemoGrows);
    // A refused save (another node changed the record) has shown its box: no
    // confirmation, and the editor ends.
    if (DbStatus == kOk && RecordUnchanged) ShowConfirmation(" Revised ***");
  } else {
    AppendRecord();
    if (DbStatus == kOk) ShowConfirmation(" Added ***");
  }
}

}  // namespace

std::size_t EndText(std::span<char> text) {
  if (text.empty()) return 0;
  auto end = std::find_if(text.begin(), text.end(),
                          [](char c) { return c == 0 || c == kTextEndMark; });
  if (end == text.end()) end = text.end() - 1;
  *end = kTextEndMark;
  return static_cast<std::size_t>(end - text.begin());
}

int CountTextBlocks() {
  std::size_t length = 0;
  while (length < MemoBuffer.size() && MemoBuffer[length] != kTextEndMark &&
         MemoBuffer[length] != 0) {
    ++length;
  }
  if (length == 0) return 0;
  return static_cast<int>((length - 1) / kMemoBlockSize + 1);
}

void RunTextArea() {
  TextCursor = 0;
  if (Editor.NewText) {
    TextAreaBuffer.fill(' ');  // the text area starts with an empty text
    Editor.NewText = false;
  } else {
    const std::size_t length = EndText(MemoBuffer);
    std::copy_n(MemoBuffer.begin(), length + 1, TextAreaBuffer.begin());
  }
  (void)BindTextKey(kCmdTextSave, 1, kKeyCtrlEnter, 0);
  const int command = EditText(kTextAreaLeft, kTextAreaTop, kTextAreaRight, kTextAreaBottom,
                               Colors.Dim, Colors.Reverse, kTextAreaLineLength,
                               kTextAreaLineLimit, TextAreaBuffer);
  if (command == kCmdTextSave) Editor.TextSaveRequested = true;
  // The text area editor always leaves an end mark inside its buffer.
  const std::size_t length = EndText(TextAreaBuffer);
  std::copy_n(TextAreaBuffer.begin(), length, MemoBuffer.begin());
  MemoBuffer[length] = kTextEndMark;
  TextCursor = length + 1;
  Editor.TextAreaUsed = true;
}

void EditRecord() {
  Editor = RecordEditorState{};
  const bool editing = Session.EditRequest;
  if (editing) {
    StartEditing();
  } else {
    StartAdding();
  }
  Editor.CurrentField = StartField();
  // A handed-over record's text is in MemoBuffer; a new record's is not there yet.
  Editor.NewText = !editing;

  Session.SearchLamp = false;
  Session.BrowseLamp = false;
  Session.AddLamp = true;
  Session.AtMainMenu = false;
  DrawMenuBar();
  WriteKeyHint(Session.DoorMode ? 13 : 3);

  while (!Editor.SaveRequested) {
    Editor.LineEscaped = false;
    const int field = Editor.CurrentField;
    if (field >= 1 && field <= kFieldCount) {
      if (DoorConfig.FieldLabels[static_cast<std::size_t>(field - 1)].empty()) {
        ++Editor.CurrentField;  // never edited; moving up onto it lands below it again
        continue;
      }
      EditField(field);
    } else {
      TextAreaStep();
    }
    if (Editor.LineEscaped && AskEscape()) {
      Leave();
      return;
    }
  }
  Save();
  Leave();
}

}  // namespace ravlet
