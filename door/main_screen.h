// The door's one screen and its main menu.
//
// The screen is drawn once when the main menu starts; every function of the door then
// writes into its fixed areas:
//
//   row  1      top of the frame, the title centred in it (REVERSE)
//   rows 3-9    data area: the eight labels and values of a record, messages at row 6
//   row 10      divider "╞═══…< Text Area >…═══╡"; notices are written over its middle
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
#include <string_view>

namespace ravlet {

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

// The day number the main menu last took as today: the date a new record gets.
extern std::int32_t NewRecordDay;

// The door functions behind the menu keys that live outside the main screen. Each is
// set once by the part of the door that provides it; while a member is empty its key
// does nothing (it still counts as a menu key).
struct MenuFunctions {
  std::function<void()> EditRecord;  // A, and a record picked in Browse or Search
  std::function<void()> Browse;      // B
  std::function<void()> Search;      // S
  std::function<void()> ExportText;  // T
};
extern MenuFunctions MainMenuFunctions;

// Draws the whole screen: frame with the title, the row-10 divider, the prompt line
// and, unless Search runs, the main menu line.
void DrawMainScreen();

// Blanks rows 3-9 and 11-21 inside the frame, then runs ClearPromptLine.
void ClearWorkArea();

// Writes the row-21 divider and blanks the prompt line (row 22).
void ClearPromptLine();

// Writes the menu line for the current state: the main menu when AtMainMenu is set,
// otherwise the line of each lit lamp (Search, Add, Browse) with "<ON >" at its lamp.
void DrawMenuBar();

// The main menu loop: draws the screen and acts on keys until Esc.
void MainMenu();

// The H key: the quick help over the work area, until a key is pressed. In door mode
// the lines of the keys that are off there (T, P, Ctrl-R) are left out.
void QuickHelp();

}  // namespace ravlet
