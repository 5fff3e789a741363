// The main screen, its menu line and the main menu loop (see main_screen.h).
#include "door/main_screen.h"

#include <string>

#include "door/session.h"
#include "door/startup.h"
#include "screenkit/kit.h"

namespace ravlet {

std::int32_t NewRecordDay = kBadDate;
MenuFunctions MainMenuFunctions;

namespace {

static_assert(kTextAreaDivider.size() == 80);
static_assert(kTextAreaDivider.substr(33, 13) == "< Text Area >");
static_assert(kNoticeStretch.substr(18, 13) == "< Text Area >");

constexpr int kFrameLeft = 1, kFrameTop = 1, kFrameRight = 80, kFrameBottom = 24;
constexpr int kDividerRow = 10;
constexpr int kBottomDividerRow = 21;
constexpr int kPromptRow = 22;
constexpr int kMenuRow = 23, kMenuColumn = 11;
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

void PutMenuLine(std::string_view line) {
  PutMarkedText(line, kMenuRow, kMenuColumn, HighlightAttributes);
}

void LightLamp(std::string_view line, int lampColumn) {
  PutMenuLine(line);
  PutText(kLampOn, kMenuRow, lampColumn, Colors.Bright);
}

// Runs a menu function if its part of the door provides one.
void Run(const std::function<void()>& function) {
  if (function) function();
}

}  // namespace

void DrawMainScreen() {
  std::string header = " " + DoorConfig.Title + " ";
  DrawFrame(kFrameLeft, kFrameTop, kFrameRight, kFrameBottom, Colors.Dim, Colors.Reverse,
            header);
  PutText(kTextAreaDivider, kDividerRow, 1, Colors.Dim);
  ClearPromptLine();
  if (!Session.SearchLamp) PutMenuLine(kMainMenuLine);
}

void ClearWorkArea() {
  for (int row = 3; row <= 9; ++row) PutText(kInnerBlanks, row, 2, Colors.Dim);
  for (int row = 11; row <= 21; ++row) PutText(kInnerBlanks, row, 2, Colors.Dim);
  ClearPromptLine();
}

void ClearPromptLine() {
  PutText(kBottomDivider, kBottomDividerRow, 1, Colors.Dim);
  PutText(kInnerBlanks, kPromptRow, 2, Colors.Dim);
}

void DrawMenuBar() {
  if (Session.AtMainMenu) {
    PutMenuLine(kMainMenuLine);
    return;
  }
  if (Session.SearchLamp) LightLamp(kSearchLine, kSearchLamp);
  if (Session.AddLamp) LightLamp(kAddLine, kAddLamp);
  if (Session.BrowseLamp) LightLamp(kBrowseLine, kBrowseLamp);
}

void MainMenu() {
  SetCursorShape(CursorShape::Hidden);
  SetTextAttr(Colors.Dim);
  SetWindow(kFrameLeft, kFrameTop, kFrameRight, kFrameBottom);
  ClearWindow();
  DrawMainScreen();
  bool clearFirst = true;
  std::uint8_t ch = 0;
  do {
    NewRecordDay = TodayDate();
    Session.AtMainMenu = true;
    DrawMenuBar();
    if (clearFirst) ClearWorkArea();
    if (Session.NewRecordsNotice) {
      PutText(kNewRecordsNotice, kDividerRow, kNoticeColumn, Colors.Bright2);
      Session.NewRecordsNotice = false;
    }
    PutText(kHelpHint, kPromptRow, kHelpHintColumn, Colors.Bright);

    KeyCode key = WaitKey();
    clearFirst = true;
    PutText(kNoticeStretch, kDividerRow, kNoticeColumn, Colors.Dim);

    ch = KeyChar(key);
    if (ch != 0) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<std::uint8_t>(ch - 'a' + 'A');
      switch (ch) {
        case 'A': Run(MainMenuFunctions.EditRecord); break;
        case 'B': Run(MainMenuFunctions.Browse); break;
        case 'S': Run(MainMenuFunctions.Search); break;
        case 'T': Run(MainMenuFunctions.ExportText); break;
        case 'H': QuickHelp(); break;
        default: clearFirst = false; break;
      }
    }
    if (Session.EditRequest) {
      ClearWorkArea();
      Run(MainMenuFunctions.EditRecord);
    }
  } while (ch != 27);
}

void QuickHelp() {
  struct HelpLine {
    int row;
    int column;
    bool bright;
    bool localOnly;  // left out in door mode
    std::string_view text;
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
  static_assert(kLines[0].text.size() == 28 && kLines[1].text.size() == 60);
  static_assert(kLines[8].text.size() == 80);
  for (const HelpLine& line : kLines) {
    if (line.localOnly && Session.DoorMode) continue;
    PutText(line.text, line.row, line.column, line.bright ? Colors.Bright : Colors.Dim);
  }
  (void)WaitKey();
  PutText(kTextAreaDivider, kDividerRow, 1, Colors.Dim);
}

}  // namespace ravlet
