// Search: the choice line, the field search loop, the two lists and the scan (see
// search.h).
#include "door/search.h"

#include <algorithm>
#include <span>

#include "door/caller_info.h"
#include "door/main_screen.h"
#include "door/messages.h"
#include "door/record_actions.h"
#include "door/record_ops.h"
#include "door/record_text.h"
#include "door/record_view.h"
#include "storage/text_match.h"
#include "door/session.h"
#include "door/startup.h"
#include "screenkit/kit.h"
#include "storage/status.h"

namespace ravlet {

std::array<std::string, kSearchChoices> SearchKey;
HitList Hits;
int CurrentHit = 1;
bool KeepHits = false;

namespace {

// The pick list's commands bound at start-up.
constexpr int kPickDelete = 14;       // D
constexpr int kPickDeleteSmall = 15;  // d
constexpr int kPickEdit = 16;         // Ctrl-Enter
constexpr int kPickPrint = 17;        // P or p

constexpr std::uint8_t kEscChar = 27;

constexpr int kPromptRow = 22;
constexpr int kTitleRow = 21, kTitleColumn = 30;
constexpr std::string_view kTitle = "\xF9SEARCH FUNCTION\xF9";
constexpr int kChoiceCursorColumn = 78;
constexpr int kPromptColumn = 17;
constexpr std::size_t kPromptWidth = 44;
constexpr int kReturnPromptColumn = 25;

// The list's window and where its items go.
constexpr int kListLeft = 1, kListTop = 4, kListRight = 80, kListBottom = 22;
constexpr std::string_view kListHeader = " SEARCH LIST ";
// The header is centred on the frame's top line. The column marks put on that line go
// only where the frame line is, so none of them cuts into the header.
constexpr int kHeaderFirst =
    kListLeft + 1 + (kListRight - kListLeft - 1 - static_cast<int>(kListHeader.size())) / 2;
constexpr int kHeaderLast = kHeaderFirst + static_cast<int>(kListHeader.size()) - 1;
constexpr int kHeadRow = 5, kHeadLineRow = 6;
constexpr int kItemsLeft = 3, kItemsTop = 7, kItemsRight = 78, kItemsBottom = 20;
constexpr int kHelpRow = 21;
constexpr std::string_view kLocalHelp =
    "Use keypad to browse, <D> to delete, <P> to print, or <ENTER> to view.";
constexpr int kLocalHelpColumn = 7;
constexpr std::string_view kDoorHelp = "Use keypad to browse, <D> to delete, or <ENTER> to view.";
constexpr int kDoorHelpColumn = 15;
constexpr std::string_view kTextHead = "A matching line from the Text Area.";
constexpr int kNoMatchesRow = 7, kNoMatchesColumn = 3;
constexpr int kNoMatchesPauseMs = 1500;

// Box characters of code page 437.
constexpr char kDouble = '\xCD';                 // ═
constexpr char kLeftJoin = '\xC6';               // ╞
constexpr char kRightJoin = '\xB5';              // ╡
constexpr char kCross = '\xCE';                  // ╬
constexpr char kTopTee = '\xCB';                 // ╦
constexpr char kDoubleBar = '\xBA';              // ║
constexpr std::string_view kSingleBar = "\xB3";  // │

// Where the field list's columns meet: the separators of every line fall here.
constexpr int kFieldSeparatorColumns[] = {9, 18, 31, 44, 57};
constexpr int kTextSeparatorColumns[] = {9};

// Longest field value that is searched.
constexpr std::size_t kSearchedValueWidth = 55;

// One choice: its prompt, the longest text typed, and the field it searches (none for
// the text). `label` is the index of the configured label, or -1.
struct Choice {
  std::string_view article;
  int label;
  int max_length;
  std::string RecordFields::*field;
};
constexpr Choice kChoices[kSearchChoices] = {
    {"Enter a ", 0, 5, &RecordFields::FN01},    {"Enter a ", 1, 8, &RecordFields::FN02},
    {"Enter an ", 2, 25, &RecordFields::FN03},  {"Enter a ", 3, 25, &RecordFields::FN04},
    {"Enter a ", 6, 25, &RecordFields::FN07},   {"Enter an ", 7, 25, &RecordFields::FN08},
    {"Enter a Text string: ", -1, 25, nullptr},
};

// The choice line: each mark with its label cut to a width, or a fixed text.
struct ChoiceMark {
  int column;
  int label;  // -1 for the text choice
  std::size_t width;
};
constexpr ChoiceMark kChoiceMarks[kSearchChoices] = {
    {3, 0, 7}, {15, 1, 4}, {24, 2, 6}, {35, 3, 7}, {47, 6, 6}, {58, 7, 7}, {70, -1, 0},
};
constexpr std::string_view kTextChoiceLabel = "Txt: ";

// The field list's heads: label, width, column.
struct Head {
  int label;
  std::size_t width;
  int column;
};
constexpr Head kFieldHeads[] = {{0, 7, 2},  {1, 5, 11}, {2, 10, 20},
                                {3, 7, 33}, {6, 7, 46}, {7, 8, 59}};

// The field list's columns: the field and its width. A blank follows FN01; a bar
// stands between two columns.
struct ListColumn {
  std::string RecordFields::*field;
  std::size_t width;
};
constexpr ListColumn kListColumns[] = {
    {&RecordFields::FN01, 5},  {&RecordFields::FN02, 8},  {&RecordFields::FN03, 12},
    {&RecordFields::FN04, 12}, {&RecordFields::FN07, 12}, {&RecordFields::FN08, 21},
};

// The flags of one field search: a hit was chosen with Enter (view) or with
// Ctrl-Enter (edit).
bool view_flag = false;
bool edit_flag = false;

std::string Cut(std::string_view text, std::size_t width) {
  return std::string(text.substr(0, std::min(text.size(), width)));
}

// `value` without its trailing blanks, padded with blanks or cut to `width`.
std::string Column(std::string_view value, std::size_t width) {
  const std::size_t end = value.find_last_not_of(' ');
  value = end == std::string_view::npos ? std::string_view() : value.substr(0, end + 1);
  std::string column = Cut(value, width);
  column.resize(width, ' ');
  return column;
}

const std::string& Label(int index) {
  return DoorConfig.FieldLabels[static_cast<std::size_t>(index)];
}

std::string Prompt(int choice) {
  const Choice& c = kChoices[choice - 1];
  std::string prompt(c.article);
  if (c.label >= 0) prompt += Label(c.label);
  return Cut(prompt, kPromptWidth);
}

void WriteTitle() { PutText(kTitle, kTitleRow, kTitleColumn, Colors.Bright2); }

void WriteChoiceLine() {
  PutText(std::string(76, ' '), kPromptRow, 3, Colors.Bright2);
  for (int i = 0; i < kSearchChoices; ++i) {
    const ChoiceMark& m = kChoiceMarks[i];
    const std::string mark = "<" + std::to_string(i + 1) + ">";
    PutText(mark, kPromptRow, m.column, Colors.Bright2);
    const std::string label =
        m.label >= 0 ? Cut(Label(m.label), m.width) : std::string(kTextChoiceLabel);
    PutText(label, kPromptRow, m.column + 4, Colors.Dim);
  }
}

// The list's frame, help line, head line and heads.
void DrawList(int choice) {
  const bool text = choice == kTextChoice;
  SetWindow(kListLeft, kListTop, kListRight, kListBottom);
  ClearWindow();
  DrawFrame(kListLeft, kListTop, kListRight, kListBottom, Colors.Dim, Colors.Reverse, kListHeader);
  if (Session.DoorMode) {
    PutText(kDoorHelp, kHelpRow, kDoorHelpColumn, Colors.Bright2);
  } else {
    PutText(kLocalHelp, kHelpRow, kLocalHelpColumn, Colors.Bright2);
  }

  std::string head_line(kListRight, kDouble);
  head_line.front() = kLeftJoin;
  head_line.back() = kRightJoin;
  const std::span<const int> separators = text ? std::span<const int>(kTextSeparatorColumns)
                                               : std::span<const int>(kFieldSeparatorColumns);
  for (int column : separators) head_line[static_cast<std::size_t>(column - 1)] = kCross;
  PutText(head_line, kHeadLineRow, 1, Colors.Dim);
  for (int row : {kListTop, kListBottom}) {
    PutText(std::string(1, kLeftJoin), row, kListLeft, Colors.Dim);
    PutText(std::string(1, kRightJoin), row, kListRight, Colors.Dim);
  }

  if (text) {
    PutText(Cut(Label(0), 7), kHeadRow, 2, Colors.Bright2);
    PutText(kTextHead, kHeadRow, 11, Colors.Bright2);
  } else {
    for (const Head& h : kFieldHeads)
      PutText(Cut(Label(h.label), h.width), kHeadRow, h.column, Colors.Bright2);
  }
  for (int column : separators) {
    if (column < kHeaderFirst || column > kHeaderLast) {
      PutText(std::string(1, kTopTee), kListTop, column, Colors.Dim);
    }
    PutText(std::string(1, kDoubleBar), kHeadRow, column, Colors.Dim);
  }
}

// A key typed during the scan: Esc stops it, any other key is dropped.
bool StopKeyTyped() {
  if (!KeyReady()) return false;
  return KeyChar(WaitKey()) == kEscChar;
}

void AddHit(std::int32_t record, std::string line) {
  SearchHit& hit = Hits.hits[static_cast<std::size_t>(Hits.count++)];
  hit.record = record;
  hit.line = std::move(line);
}

// Looks for the key in the record's text, line by line; the first matching line is the
// hit's.
void ExamineText(std::int32_t record, std::string_view key) {
  EditBuffer.MEMOFLD = LogRecord.MEMOFLD;
  ReadMemo();
  // Most texts hold the key nowhere: their lines need not be walked.
  if (DbStatus != kOk || !TextContainsKey(MemoBuffer, key)) return;
  StartTextLines();
  do {
    TextLine.clear();
    NextTextLine();
    if (ContainsKey(TextLine, key)) {
      AddHit(record, TextListLine(LogRecord, TextLine));
      return;
    }
  } while (!TextEnded);
}

// Examines record `record` for the choice. A record that could not be fetched (the
// record operations have reported why) or is deleted is no hit: LogRecord then does
// not hold it.
void ExamineRecord(int choice, std::int32_t record, std::string_view key) {
  CurrentRecord = record;
  FetchRecord();
  if (DbStatus != kOk || RecordDeleted) return;
  if (choice == kTextChoice) {
    ExamineText(record, key);
    return;
  }
  const std::string& value = LogRecord.*kChoices[choice - 1].field;
  if (ContainsKey(std::string_view(value).substr(0, kSearchedValueWidth), key)) {
    AddHit(record, FieldListLine(LogRecord));
  }
}

// Fetches the record of a hit into LogRecord and EditBuffer. False when it could not be
// fetched, or was deleted since the scan and is not shown to this user: LogRecord then
// holds another record, and nothing may be done with it.
bool FetchHit(const SearchHit& hit) {
  CurrentRecord = hit.record;
  FetchRecord();
  if (DbStatus != kOk || (RecordDeleted && !Session.FullAccess)) return false;
  EditBuffer = LogRecord;
  return true;
}

// The hits in a pick list, and what the key that ended it asks for.
void PickHit() {
  SetPickHook(
      [](int item) { ShowReadIndicator(Hits.hits[static_cast<std::size_t>(item - 1)].record); });
  const PickAttrs attrs{PickAttributes[0], PickAttributes[1], PickAttributes[2],
                        PickAttributes[3], PickAttributes[4], PickAttributes[5]};
  PickFromList([](int item) { return Hits.hits[static_cast<std::size_t>(item - 1)].line; },
               Hits.count, kItemsLeft, kItemsTop, kItemsRight, kItemsBottom, false, attrs, "",
               CurrentHit);
  SetPickHook(nullptr);

  const SearchHit& hit = Hits.hits[static_cast<std::size_t>(CurrentHit - 1)];
  const int command = PickCommand();
  KeepHits = false;
  switch (command) {
    case kCmdEnter:
      if (FetchHit(hit)) {
        view_flag = true;
        KeepHits = true;
      }
      break;
    case kPickDelete:
    case kPickDeleteSmall:
      if (FetchHit(hit)) DeleteDialog();
      break;
    case kPickPrint:
      if (FetchHit(hit)) PrintDialog();
      break;
    case kPickEdit:
      if (FetchHit(hit)) edit_flag = true;
      break;
    default:  // Esc
      break;
  }
}

// Shows the field list (choices 1-6) or the text list (choice 7), scanning first unless
// the hits are kept, and lets the user pick a hit.
void ShowList(int choice) {
  DrawList(choice);
  if (Session.NetworkMode) RefreshFiles();
  // A failure now, or one an earlier operation left, has been reported: no list.
  if (DbStatus == kOk) {
    if (!KeepHits) ScanForHits(choice);
    if (Hits.count > 0) {
      PickHit();
    } else {
      PutText(kNoMatchesMessage, kNoMatchesRow, kNoMatchesColumn, Colors.Bright);
      Pause(kNoMatchesPauseMs);
    }
  }
  SetWindow(1, 1, 80, 24);
}

// The record of the hit viewed with Enter, on the main screen, until a key.
void ViewHit() {
  SetWindow(1, 1, 80, 24);
  ClearWindow();
  DrawMainScreen();
  ShowFieldLabels();
  ShowFieldValues();
  ShowTextPreview();
  PutText(kReturnToSearchPrompt, kPromptRow, kReturnPromptColumn, Colors.Bright2);
  (void)WaitKey();
}

// Hands the record picked with Ctrl-Enter to the record editor, if the caller may alter
// it. Returns false when Search is to end (handed over, or refused with its message),
// true when the record could no longer be fetched and the prompt comes again.
bool HandOverForEditing() {
  if (!Session.FullAccess && !CallerOwns(LogRecord.FN17)) {
    ShowReturning(kNotYoursMessage);
    return false;
  }
  // Fetched again, so that FetchedCopy is the image the editor's save compares against.
  FetchRecord();
  if (DbStatus != kOk || (RecordDeleted && !Session.FullAccess)) return true;
  EditBuffer = LogRecord;
  Session.EditRequest = true;
  Session.RewriteMode = true;
  return false;
}

// The search of one choice: prompts for the text, lists the hits, repeats. Returns true
// when the prompt was left with Esc.
bool FieldSearch(int choice) {
  const Choice& c = kChoices[choice - 1];
  std::string& key = SearchKey[static_cast<std::size_t>(choice - 1)];
  edit_flag = false;
  for (;;) {
    PutText(std::string(78, ' '), kPromptRow, 2, Colors.Dim);
    PutText(kSingleBar, kPromptRow, 1, Colors.Dim);
    PutText(kSingleBar, kPromptRow, 80, Colors.Dim);
    key.clear();
    bool escaped = false;
    EditLine(Prompt(choice), kPromptRow, kPromptColumn, c.max_length, Colors.Bright2, Colors.Dim,
             Colors.Dim, escaped, key);
    if (!key.empty() && !escaped) {
      // A new text is always searched: kept hits belong to the list a view left.
      KeepHits = false;
      do {
        view_flag = false;
        DrawMenuBar();
        ShowList(choice);
        if (view_flag) ViewHit();
        PutText(std::string(49, ' '), 3, 5, Colors.Dim);
      } while (view_flag);
    }
    ClearPromptLine();
    WriteTitle();
    if (escaped) {
      Session.SearchLamp = false;
      return true;
    }
    if (edit_flag && !HandOverForEditing()) return false;
    edit_flag = false;
  }
}

}  // namespace

std::string FieldListLine(const RecordFields& record) {
  std::string line;
  line.reserve(kHitLineWidth);
  for (const ListColumn& column : kListColumns) {
    if (!line.empty()) line += kDoubleBar;
    line += Column(record.*column.field, column.width);
    if (column.field == &RecordFields::FN01) line += ' ';
  }
  return line;
}

std::string TextListLine(const RecordFields& record, std::string_view textLine) {
  std::string line = record.FN01;
  line += ' ';
  line += kDoubleBar;
  line += textLine;
  return Cut(line, kHitLineWidth);
}

void ClearSearchState() {
  Hits.count = 0;
  CurrentHit = 1;
  KeepHits = false;
}

void ScanForHits(int choice) {
  Hits.count = 0;
  CurrentHit = 1;
  std::string& key = SearchKey[static_cast<std::size_t>(choice - 1)];
  UpperCase437(key);
  if (key.empty()) return;  // an empty key never matches
  const std::int32_t count = LogTable ? DbfRecordCount(LogTable.get()) : 0;
  for (std::int32_t record = count; record >= 1 && Hits.count < kMaxHits; --record) {
    if (StopKeyTyped()) break;
    ExamineRecord(choice, record, key);
  }
}

void Search() {
  if (!LogTable || DbfRecordCount(LogTable.get()) == 0) {
    ShowReturning(kNoRecordsToSearchMessage);
    return;
  }
  Session.AtMainMenu = false;
  DrawMenuBar();
  for (;;) {
    Session.SearchLamp = true;
    WriteTitle();
    WriteChoiceLine();
    MoveCursor(kChoiceCursorColumn, kPromptRow);
    SetCursorShape(CursorShape::Tall);
    const std::uint8_t ch = KeyChar(WaitKey());
    SetCursorShape(CursorShape::Hidden);
    if (ch == kEscChar) break;
    if (ch < '1' || ch > '7') continue;
    if (!FieldSearch(ch - '0')) break;
  }
  ClearWorkArea();
  DrawMainScreen();
  if (!Session.EditRequest) Session.SearchLamp = false;
}

}  // namespace ravlet
