// The main screen, its menu line and the main menu loop (see main_screen.h).
#include "door/main_screen.h"

#include <string>

#include "door/door.h"
#include "door/startup.h"
#include "screenkit/kit.h"

namespace ravlet {

namespace {

static_assert(kTextAreaDivider.size() == 80);
static_assert(kTextAreaDivider.substr(33, 13) == "< Text Area >");
static_assert(kNoticeStretch.substr(18, 13) == "< Text Area >");

constexpr int kMenuColumn = 11;
constexpr int kInnerWidth = 78;

// The row-21 divider.
const std::string kBottomDivider = "\xC6" + std::string(kInnerWidth, '\xCD') + "\xB5";
const std::string kInnerBlanks(kInnerWidth, ' ');

// The four menu lines, 50 characters shown; text between two 01h bytes is BRIGHT.
constexpr std::string_view kMainMenuLine =
    "[\1ESC\1] exit   \1A\1dd <   >  \1S\1earch <   >  \1B\1rowse <   >";
constexpr std::string_view kAddLine =
    "[\1ESC\1] exit   \1A\1dd <   >                            ";
constexpr std::string_view kSearchLine =
    "[\1ESC\1] exit              \1S\1earch <   >              ";
constexpr std::string_view kBrowseLine =
    "[\1ESC\1] exit                            \1B\1rowse <   >";

// Lamp columns: the "<" of each function's label.
constexpr int kAddLamp = 28, kSearchLamp = 42, kBrowseLamp = 56;
constexpr std::string_view kLampOn = "<ON >";

constexpr std::string_view kHelpHint = "Press the <H> key for help.";
constexpr int kHelpHintColumn = 26;

void PutMenuLine(const Door& door, std::string_view line) {
  PutMarkedText(line, kMenuRow, kMenuColumn, door.HighlightAttributes);
}

void LightLamp(const Door& door, std::string_view line, int lampColumn) {
  PutMenuLine(door, line);
  PutText(kLampOn, kMenuRow, lampColumn, door.Colors.Bright);
}

// Runs a menu function if the program gave one.
void Run(const std::function<void(Door&)>& function, Door& door) {
  if (function) function(door);
}

// Runs the editor, if the program gave one, adding or on the record picked.
void Edit(const MenuFunctions& functions, Door& door, const std::optional<PickedRecord>& picked) {
  if (functions.EditRecord) functions.EditRecord(door, picked);
}

// Runs Browse or Search, if the program gave it; returns the record picked for editing.
std::optional<PickedRecord> Pick(const std::function<std::optional<PickedRecord>(Door&)>& function,
                                 Door& door) {
  return function ? function(door) : std::nullopt;
}

}  // namespace

void DrawMainScreen(const Door& door) {
  const ScreenColors& colors = door.Colors;
  std::string header = " " + door.DoorConfig.Title + " ";
  DrawFrame(kFrameLeft, kFrameTop, kFrameRight, kFrameBottom, colors.Dim, colors.Reverse,
            header);
  PutText(kTextAreaDivider, kDividerRow, 1, colors.Dim);
  ClearPromptLine(colors);
  if (!door.Session.SearchLamp) PutMenuLine(door, kMainMenuLine);
}

void ClearWorkArea(const ScreenColors& colors) {
  for (int row = kDataFirstRow; row <= kDataLastRow; ++row) {
    PutText(kInnerBlanks, row, 2, colors.Dim);
  }
  for (int row = kTextFirstRow; row <= kBottomDividerRow; ++row) {
    PutText(kInnerBlanks, row, 2, colors.Dim);
  }
  ClearPromptLine(colors);
}

void ClearPromptLine(const ScreenColors& colors) {
  PutText(kBottomDivider, kBottomDividerRow, 1, colors.Dim);
  PutText(kInnerBlanks, kPromptRow, 2, colors.Dim);
}

void DrawMenuBar(const Door& door) {
  const SessionFlags& session = door.Session;
  if (session.AtMainMenu) {
    PutMenuLine(door, kMainMenuLine);
    return;
  }
  if (session.SearchLamp) LightLamp(door, kSearchLine, kSearchLamp);
  if (session.AddLamp) LightLamp(door, kAddLine, kAddLamp);
  if (session.BrowseLamp) LightLamp(door, kBrowseLine, kBrowseLamp);
}

void MainMenu(Door& door, const MenuFunctions& functions) {
  const ScreenColors& colors = door.Colors;
  SessionFlags& session = door.Session;
  SetCursorShape(CursorShape::Hidden);
  SetTextAttr(colors.Dim);
  SetWindow(kFrameLeft, kFrameTop, kFrameRight, kFrameBottom);
  ClearWindow();
  DrawMainScreen(door);
  bool clearFirst = true;
  std::uint8_t ch = 0;
  do {
    door.NewRecordDay = TodayDate();
    session.AtMainMenu = true;
    DrawMenuBar(door);
    if (clearFirst) ClearWorkArea(colors);
    if (session.NewRecordsNotice) {
      PutText(kNewRecordsNotice, kDividerRow, kNoticeColumn, colors.Bright2);
      session.NewRecordsNotice = false;
    }
    PutText(kHelpHint, kPromptRow, kHelpHintColumn, colors.Bright);

    KeyCode key = WaitKey();
    clearFirst = true;
    PutText(kNoticeStretch, kDividerRow, kNoticeColumn, colors.Dim);

    ch = KeyChar(key);
    std::optional<PickedRecord> picked;
    if (ch != 0) {
      switch (UpperCaseLetter(ch)) {
        case 'A': Edit(functions, door, std::nullopt); break;
        case 'B': picked = Pick(functions.Browse, door); break;
        case 'S': picked = Pick(functions.Search, door); break;
        case 'T': Run(functions.ExportText, door); break;
        case 'H': QuickHelp(door); break;
        default: clearFirst = false; break;
      }
    }
    if (picked) {
      ClearWorkArea(colors);
      Edit(functions, door, picked);
    }
  } while (ch != kCharEsc);
}

void QuickHelp(const Door& door) {
  struct HelpLine {
    int Row;
    int Column;
    bool Bright;
    bool LocalOnly;  // left out in door mode
    std::string_view Text;
  };
  static constexpr HelpLine kLines[] = {
      {22, 26, true, false, "                            "},
      {2, 3, true, false,
       "                                                            "},
      {3, 22, true, false, "* * * * QUICK HELP * * * *"},
      {4, 3, false, false, "While at the main screen, your option keys are:"},
      {5, 5, false, false, "the 'A' key begins and adds a new record to the database."},
      {6, 5, false, false,
       "the 'B' key allows browsing through existing records with the keypad keys."},
      {7, 5, false, false,
       "the 'S' key lets you search the data using one of seven fields for a match."},
      {8, 5, false, true,
       "the 'T' key creates a text file called 'DATALOG.TXT' of the database."},
      {9, 1, false, false,
       "\xB3   the 'ESC' key ceases any operation. If in edit, you're prompted to save.   "
       "\xB3"},
      {11, 3, false, false, "While reviewing the records in search or browse mode:"},
      {12, 5, false, false, "the 'ENTER' key  selects the record for additions or changes."},
      {13, 5, false, false,
       "the 'D' key will delete the record if you are the Originator of the record."},
      {14, 5, false, true, "the 'P' key will print the record if your printer is online."},
      {15, 3, false, false, "While you are using the add/edit mode:"},
      {16, 5, false, false, "the 'KEYPAD' keys will move you about the upper data area."},
      {17, 5, false, false, "the 'Ctrl-P' key will pop you down to the text area."},
      {18, 5, false, true, "the 'Ctrl-R' key will read a text file into the text area."},
      {19, 5, false, false,
       "the 'Ctrl-Enter' key saves your work and files the record away."},
      {20, 24, true, false, "<press any key to resume>"},
  };
  static_assert(kLines[0].Text.size() == 28 && kLines[1].Text.size() == 60);
  static_assert(kLines[8].Text.size() == 80);
  for (const HelpLine& line : kLines) {
    if (line.LocalOnly && door.Session.DoorMode) continue;
    PutText(line.Text, line.Row, line.Column,
            line.Bright ? door.Colors.Bright : door.Colors.Dim);
  }
  (void)WaitKey();
  PutText(kTextAreaDivider, kDividerRow, 1, door.Colors.Dim);
}

}  // namespace ravlet
