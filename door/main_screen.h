// The door's one screen and its main menu.
//
// The screen is drawn once when the main menu starts; every function of the door then
// writes into its fixed areas:
//
//   row  1      top of the frame, the title centred in it (REVERSE); "Read" and the
//               number of a record just read at columns 71-78 (the kit's read
//               indicator, kReadIndicatorRow and kReadIndicatorColumn)
//   rows 3-9    data area: the eight labels and values of a record, messages at row 6
//   row 10      divider "╞═══…< Text Area >…═══╡"; notices and questions are written
//               over its middle
//   rows 11-20  text area: the first lines of a record's text, or the text editor
//   row 21      divider "╞═══…═══╡"
//   row 22      prompt line: key hints and prompts
//   row 23      menu line with the lamps of Add, Search and Browse (columns 11-60)
//   row 24      bottom of the frame; row 25 is never written
//
// The frame and dividers are DIM, in code page 437 box characters.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "config/colors.h"
#include "door/log_record.h"

namespace ravlet {

struct Door;

// The rows of the layout above.
inline constexpr int kFrameLeft = 1, kFrameTop = 1, kFrameRight = 80, kFrameBottom = 24;
inline constexpr int kDataFirstRow = 3, kDataLastRow = 9;
inline constexpr int kMessageRow = 6;
inline constexpr int kDividerRow = 10;
inline constexpr int kTextFirstRow = 11, kTextLastRow = 20;
inline constexpr int kBottomDividerRow = 21;
inline constexpr int kPromptRow = 22;
inline constexpr int kMenuRow = 23;

// The row-10 divider (80 characters) and its stretch from column 16 to 64, which is
// written again over the place of a notice.
inline constexpr std::string_view kTextAreaDivider =
    "\xC6\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD< Text Area >\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xB5";
inline constexpr int kNoticeColumn = 16;
inline constexpr std::string_view kNoticeStretch = kTextAreaDivider.substr(15, 49);

// The new-records notice, written at row 10, column 16 in BRIGHT2.
inline constexpr std::string_view kNewRecordsNotice =
    " NEW records were ADDED since your last log on! ";

// The door functions behind the menu keys that live outside the main screen, given by
// the program's main. While a member is empty its key does nothing (it still counts as
// a menu key).
struct MenuFunctions {
  // A (adding), and a record picked in Browse or Search (editing it).
  std::function<void(Door&, const std::optional<PickedRecord>&)> EditRecord;
  // B and S: each returns the record picked for editing, if any.
  std::function<std::optional<PickedRecord>(Door&)> Browse;
  std::function<std::optional<PickedRecord>(Door&)> Search;
  std::function<void(Door&)> ExportText;  // T
};

// Draws the whole screen: frame with the title, the row-10 divider, the prompt line
// and, unless Search runs, the main menu line.
void DrawMainScreen(const Door& door);

// Blanks rows 3-9 and 11-21 inside the frame, then runs ClearPromptLine.
void ClearWorkArea(const ScreenColors& colors);

// Writes the row-21 divider and blanks the prompt line (row 22).
void ClearPromptLine(const ScreenColors& colors);

// Writes the menu line for the current state: the main menu when AtMainMenu is set,
// otherwise the line of each lit lamp (Search, Add, Browse) with "<ON >" at its lamp.
void DrawMenuBar(const Door& door);

// The main menu loop: draws the screen and acts on keys until Esc. Each pass takes
// today's date into door.NewRecordDay, the date a new record gets.
void MainMenu(Door& door, const MenuFunctions& functions);

// The H key: the quick help over the work area, until a key is pressed. In door mode
// the lines of the keys that are off there (T, P, Ctrl-R) are left out.
void QuickHelp(const Door& door);

}  // namespace ravlet
