// Search: the choice line, the field search loop, the two lists and the scan (see
// search.h).
#include "door/search.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

#include "door/call_log.h"
#include "door/door.h"
#include "door/door_keys.h"
#include "door/main_screen.h"
#include "door/messages.h"
#include "door/record_dialogs.h"
#include "door/record_view.h"
#include "door/startup.h"
#include "screenkit/kit.h"
#include "screenkit/program_notices.h"
#include "storage/log_format.h"
#include "storage/log_search.h"
#include "storage/status.h"
#include "storage/text_match.h"

namespace ravlet {

namespace {

constexpr int kTitleRow = kBottomDividerRow, kTitleColumn = 30;
constexpr std::string_view kTitle = "\xF9SEARCH FUNCTION\xF9";
constexpr int kChoiceCursorColumn = 78;
constexpr int kPromptColumn = 17;
constexpr std::size_t kPromptWidth = 44;
constexpr int kReturnPromptColumn = 25;

// The list's window and where its items go.
constexpr int kListLeft = 1, kListTop = 4, kListRight = 80, kListBottom = 22;
constexpr std::string_view kListHeader = " SEARCH LIST ";
// The header is centred on the frame's top line; the column marks put on that line
// stand above every column, the one at column 44 inside the header too.
constexpr int kHeadRow = 5, kHeadLineRow = 6;
constexpr int kItemsLeft = 3, kItemsTop = 7, kItemsRight = 78, kItemsBottom = 20;
constexpr int kHelpRow = kListBottom - 1;  // the line above the frame's bottom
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

// The prompt of each choice starts with its article; the field choices go on with the
// field's label.
constexpr std::string_view kChoiceArticles[kSearchChoiceCount] = {
    "Enter a ", "Enter a ", "Enter an ", "Enter a ",
    "Enter a ", "Enter an ", "Enter a Text string: ",
};

// The choice line: each mark with its label cut to a width, or a fixed text.
struct ChoiceMark {
  int Column;
  int Label;  // -1 for the text choice
  std::size_t Width;
};
constexpr ChoiceMark kChoiceMarks[kSearchChoiceCount] = {
    {3, 0, 7}, {15, 1, 4}, {24, 2, 6}, {35, 3, 7}, {47, 6, 6}, {58, 7, 7}, {70, -1, 0},
};
constexpr std::string_view kTextChoiceLabel = "Txt: ";

// The field list's heads: label, width, column.
struct Head {
  int Label;
  std::size_t Width;
  int Column;
};
constexpr Head kFieldHeads[] = {{0, 7, 2},  {1, 5, 11}, {2, 10, 20},
                                {3, 7, 33}, {6, 7, 46}, {7, 8, 59}};

// The field list's columns: the field and its width. A blank follows FN01; a bar
// stands between two columns.
struct ListColumn {
  std::string RecordFields::*Field;
  std::size_t Width;
};
constexpr ListColumn kListColumns[] = {
    {&RecordFields::FN01, 5},  {&RecordFields::FN02, 8},  {&RecordFields::FN03, 12},
    {&RecordFields::FN04, 12}, {&RecordFields::FN07, 12}, {&RecordFields::FN08, 21},
};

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

const std::string& Label(const Door& door, int index) {
  return door.DoorConfig.FieldLabels[static_cast<std::size_t>(index)];
}

std::string Prompt(const Door& door, int choice) {
  const SearchChoice& c = kSearchChoices[choice - 1];
  std::string prompt(kChoiceArticles[choice - 1]);
  if (c.LabelIndex >= 0) prompt += Label(door, c.LabelIndex);
  return Cut(prompt, kPromptWidth);
}

void WriteTitle(const Door& door) {
  PutText(kTitle, kTitleRow, kTitleColumn, door.Colors.Bright2);
}

void WriteChoiceLine(const Door& door) {
  PutText(std::string(76, ' '), kPromptRow, 3, door.Colors.Bright2);
  for (int i = 0; i < kSearchChoiceCount; ++i) {
    const ChoiceMark& m = kChoiceMarks[i];
    const std::string mark = "<" + std::to_string(i + 1) + ">";
    PutText(mark, kPromptRow, m.Column, door.Colors.Bright2);
    const std::string label =
        m.Label >= 0 ? Cut(Label(door, m.Label), m.Width) : std::string(kTextChoiceLabel);
    PutText(label, kPromptRow, m.Column + 4, door.Colors.Dim);
  }
}

// The list's frame, help line, head line and heads.
void DrawList(const Door& door, int choice) {
  const ScreenColors& colors = door.Colors;
  const bool text = choice == kTextChoice;
  SetWindow(kListLeft, kListTop, kListRight, kListBottom);
  ClearWindow();
  DrawFrame(kListLeft, kListTop, kListRight, kListBottom, colors.Dim, colors.Reverse, kListHeader);
  if (door.Session.DoorMode) {
    PutText(kDoorHelp, kHelpRow, kDoorHelpColumn, colors.Bright2);
  } else {
    PutText(kLocalHelp, kHelpRow, kLocalHelpColumn, colors.Bright2);
  }

  std::string head_line(kListRight, kDouble);
  head_line.front() = kLeftJoin;
  head_line.back() = kRightJoin;
  const std::span<const int> separators = text ? std::span<const int>(kTextSeparatorColumns)
                                               : std::span<const int>(kFieldSeparatorColumns);
  for (int column : separators) head_line[static_cast<std::size_t>(column - 1)] = kCross;
  PutText(head_line, kHeadLineRow, 1, colors.Dim);
  for (int row : {kListTop, kListBottom}) {
    PutText(std::string(1, kLeftJoin), row, kListLeft, colors.Dim);
    PutText(std::string(1, kRightJoin), row, kListRight, colors.Dim);
  }

  if (text) {
    PutText(Cut(Label(door, 0), 7), kHeadRow, 2, colors.Bright2);
    PutText(kTextHead, kHeadRow, 11, colors.Bright2);
  } else {
    for (const Head& h : kFieldHeads)
      PutText(Cut(Label(door, h.Label), h.Width), kHeadRow, h.Column, colors.Bright2);
  }
  for (int column : separators) {
    PutText(std::string(1, kTopTee), kListTop, column, colors.Dim);
    PutText(std::string(1, kDoubleBar), kHeadRow, column, colors.Dim);
  }
}

// A key typed during the scan: Esc stops it, any other key is dropped.
bool StopKeyTyped() {
  if (!KeyReady()) return false;
  return KeyChar(WaitKey()) == kCharEsc;
}

// Fetches the record of a hit into the log's LogRecord and door.EditBuffer. False when it
// could not be fetched, or was deleted since the scan and is not shown to this user:
// LogRecord then holds another record, and nothing may be done with it.
bool FetchHit(Door& door, const SearchHit& hit) {
  door.CurrentRecord = hit.Record;
  door.DbStatus = door.Log.FetchRecord(hit.Record);
  if (!door.Log.Loaded(door.DbStatus, door.Session.FullAccess)) return false;
  door.EditBuffer = door.Log.LogRecord;
  return true;
}

// The record of the hit viewed with Enter, on the main screen, until a key.
void ViewHit(Door& door) {
  SetWindow(kFrameLeft, kFrameTop, kFrameRight, kFrameBottom);
  ClearWindow();
  DrawMainScreen(door);
  ShowFieldLabels(door.DoorConfig, door.Colors);
  ShowFieldValues(door.EditBuffer, door.Colors);
  (void)ShowTextPreview(door.Log, door.EditBuffer, door.MemoBuffer, door.Colors);
  PutText(kReturnToSearchPrompt, kPromptRow, kReturnPromptColumn, door.Colors.Bright2);
  (void)WaitKey();
}

// Hands the record picked with Ctrl-Enter to the record editor through `picked`, if the
// caller may alter it. Returns false when Search is to end (handed over, or refused with
// its message), true when the record could no longer be fetched and the prompt comes
// again.
bool HandOverForEditing(Door& door, std::optional<PickedRecord>& picked) {
  LogBook& log = door.Log;
  if (!door.Session.FullAccess && !door.CallerOwns(log.LogRecord.FN17)) {
    ShowReturning(door.Colors, kNotYoursMessage);
    return false;
  }
  // Fetched again, so that FetchedCopy is the image the editor's save compares against.
  door.DbStatus = log.FetchRecord(door.CurrentRecord);
  if (!log.Loaded(door.DbStatus, door.Session.FullAccess)) return true;
  door.EditBuffer = log.LogRecord;
  picked = PickedRecord{door.CurrentRecord, log.LogRecord};
  return false;
}

}  // namespace

void Searcher::AddHit(std::int32_t record, std::string line, std::string listLine) {
  const auto at = static_cast<std::size_t>(Hits.Count++);
  Hits.Hits[at] = SearchHit{record, std::move(line)};
  Hits.Lines[at] = std::move(listLine);
}

// Examines record `record` for the choice, reading its text into `text` for the text
// choice. A record that could not be fetched, or whose text could not be read (the
// record operations have reported why), or that is deleted is no hit.
void Searcher::ExamineRecord(LogBook& log, int choice, std::int32_t record, std::string_view key,
                             std::span<char> text) {
  if (log.FetchRecord(record) != kOk || log.RecordDeleted) return;
  std::string_view field;
  if (choice == kTextChoice) {
    if (log.ReadMemo(log.LogRecord.MEMOFLD, text) != kOk) return;
  } else {
    const auto index = static_cast<std::size_t>(kSearchChoices[choice - 1].FieldIndex);
    field = log.LogRecord.*kRecordFields[index].Member;
  }
  std::optional<std::string> line = MatchRecord(choice, field, text, key);
  if (!line) return;
  std::string listLine = choice == kTextChoice ? TextListLine(log.LogRecord, *line)
                                               : FieldListLine(log.LogRecord);
  AddHit(record, std::move(*line), std::move(listLine));
}

// The hits in a pick list, and what the key that ended it asks for.
void Searcher::PickHit(Door& door) {
  SetPickHook([this](int item) {
    WriteReadIndicator(RecordNumberShown(Hits.Hits[static_cast<std::size_t>(item - 1)].Record,
                                         kReadIndicatorWidth));
  });
  const std::array<std::uint8_t, 6>& a = door.PickAttributes;
  const PickAttrs attrs{a[0], a[1], a[2], a[3], a[4], a[5]};
  const int command = PickFromList(
      [this](int item) { return Hits.Lines[static_cast<std::size_t>(item - 1)]; },
      Hits.Count, kItemsLeft, kItemsTop, kItemsRight, kItemsBottom, false, attrs, "",
      CurrentHit);
  SetPickHook(nullptr);

  const SearchHit& hit = Hits.Hits[static_cast<std::size_t>(CurrentHit - 1)];
  KeepHits = false;
  switch (command) {
    case kCmdEnter:
      if (FetchHit(door, hit)) {
        viewFlag_ = true;
        KeepHits = true;
      }
      break;
    case kCmdPickDelete:
    case kCmdPickDeleteLower:
      if (FetchHit(door, hit)) {
        const DialogCaller caller{door.OwnerKey, CallerNamed(door.Caller, door.Session.DoorMode)};
        (void)DeleteDialog(door.Log, door.CurrentRecord, door.EditBuffer, caller, door.Session,
                           door.Colors);
      }
      break;
    case kCmdPickPrint:
      if (FetchHit(door, hit)) {
        (void)PrintDialog(door.Log, door.CurrentRecord, door.EditBuffer, door.DoorConfig,
                          door.Session, door.Colors);
      }
      break;
    case kCmdPickEdit:
      if (FetchHit(door, hit)) editFlag_ = true;
      break;
    default:  // Esc
      break;
  }
}

// Shows the field list (choices 1-6) or the text list (choice 7), scanning first unless
// the hits are kept, and lets the user pick a hit.
void Searcher::ShowList(Door& door, int choice) {
  DrawList(door, choice);
  // A refresh that fails now gives no list (its box has said why); a failure an earlier
  // operation left has been shown already and keeps nobody out.
  if (!door.Session.NetworkMode || door.Log.RefreshFiles() == kOk) {
    if (!KeepHits) ScanForHits(door.Log, choice);
    if (Hits.Count > 0) {
      PickHit(door);
    } else {
      PutText(kNoMatchesMessage, kNoMatchesRow, kNoMatchesColumn, door.Colors.Bright);
      Pause(kNoMatchesPauseMs);
    }
  }
  SetWindow(kFrameLeft, kFrameTop, kFrameRight, kFrameBottom);
}

// The search of one choice: prompts for the text, lists the hits, repeats. Returns true
// when the prompt was left with Esc.
bool Searcher::FieldSearch(Door& door, int choice, std::optional<PickedRecord>& picked) {
  const ScreenColors& colors = door.Colors;
  const SearchChoice& c = kSearchChoices[choice - 1];
  std::string& key = SearchKey[static_cast<std::size_t>(choice - 1)];
  editFlag_ = false;
  for (;;) {
    PutText(std::string(78, ' '), kPromptRow, 2, colors.Dim);
    PutText(kSingleBar, kPromptRow, 1, colors.Dim);
    PutText(kSingleBar, kPromptRow, 80, colors.Dim);
    key.clear();
    const bool escaped = EditLine(Prompt(door, choice), kPromptRow, kPromptColumn,
                                  static_cast<int>(c.MaxKey), colors.Bright2, colors.Dim, colors.Dim,
                                  key) == kCmdEscape;
    if (!key.empty() && !escaped) {
      // A new text is always searched: kept hits belong to the list a view left.
      KeepHits = false;
      do {
        viewFlag_ = false;
        DrawMenuBar(door);
        ShowList(door, choice);
        if (viewFlag_) ViewHit(door);
        PutText(std::string(49, ' '), 3, 5, colors.Dim);
      } while (viewFlag_);
    }
    ClearPromptLine(colors);
    WriteTitle(door);
    if (escaped) {
      door.Session.SearchLamp = false;
      return true;
    }
    if (editFlag_ && !HandOverForEditing(door, picked)) return false;
    editFlag_ = false;
  }
}

std::string FieldListLine(const RecordFields& record) {
  std::string line;
  line.reserve(kHitLineWidth);
  for (const ListColumn& column : kListColumns) {
    if (!line.empty()) line += kDoubleBar;
    line += Column(record.*column.Field, column.Width);
    if (column.Field == &RecordFields::FN01) line += ' ';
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

void Searcher::ScanForHits(LogBook& log, int choice) {
  Hits.Count = 0;
  CurrentHit = 1;
  std::string& key = SearchKey[static_cast<std::size_t>(choice - 1)];
  UpperCase437(key);
  if (key.empty()) return;  // an empty key never matches
  const std::int32_t count = log.RecordCount();
  // The texts are read into a buffer of the scan's own: the record in hand stays.
  auto text = std::make_unique<MemoText>();
  // Read ahead in batches: the locks are taken once a batch, not for every record.
  log.StartScan(count, 1, choice == kTextChoice);
  for (std::int32_t record = count; record >= 1 && Hits.Count < kMaxSearchHits; --record) {
    if (StopKeyTyped()) break;
    ExamineRecord(log, choice, record, key, *text);
  }
  log.EndScan();
}

std::optional<PickedRecord> Searcher::Search(Door& door) {
  SessionFlags& session = door.Session;
  if (door.Log.RecordCount() == 0) {
    ShowReturning(door.Colors, kNoRecordsToSearchMessage);
    return std::nullopt;
  }
  std::optional<PickedRecord> picked;
  session.AtMainMenu = false;
  DrawMenuBar(door);
  for (;;) {
    session.SearchLamp = true;
    WriteTitle(door);
    WriteChoiceLine(door);
    MoveCursor(kPromptRow, kChoiceCursorColumn);
    SetCursorShape(CursorShape::Tall);
    const std::uint8_t ch = KeyChar(WaitKey());
    SetCursorShape(CursorShape::Hidden);
    if (ch == kCharEsc) break;
    if (ch < '1' || ch > '7') continue;
    if (!FieldSearch(door, ch - '0', picked)) break;
  }
  ClearWorkArea(door.Colors);
  DrawMainScreen(door);
  if (!picked) session.SearchLamp = false;
  return picked;
}

}  // namespace ravlet
