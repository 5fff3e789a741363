// The main screen, its menu line and lamps, the main menu's keys and the quick help,
// on the scripted terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/main_screen.h"
#include "screenkit/kit.h"
#include "tests/support/golden_screen.h"
#include "tests/support/scripted_kit.h"

namespace ravlet {
namespace {

using testing::AttrsAre;
using testing::RowsAre;

// The four colour roles get distinct attributes so that any checked cell shows which role painted
// it; SetUp hands them to the door in this order.
constexpr std::uint8_t kReverse = 0x70, kDim = 0x07, kBright = 0x0F, kBright2 = 0x0E;
// The letters of the attribute maps.
const std::map<char, std::uint8_t> kLegend = {
    {'r', kReverse}, {'d', kDim}, {'B', kBright}, {'b', kBright2}};

// A test queues keys and checks on `term` first, then calls RunMainMenu, which plays the queue;
// each check added with Then runs at its place among the keys.
class MainScreenTest : public ::testing::Test {
 protected:
  // A fixed title, fixed colours and fixed highlight attributes make the golden rows and the
  // attribute maps below hold for every test.
  void SetUp() override {
    door.DoorConfig.Title = "Harbour Log";
    door.Colors = ScreenColors{kReverse, kDim, kBright, kBright2};
    door.HighlightAttributes = {kDim, kBright};
  }

  // The menu runs until it reads Esc. Each entry of `functions` stays empty unless a test sets it.
  void RunMainMenu() { MainMenu(door, functions); }

  // Every cell of columns col..col+len-1 on `row` has `attr`.
  void ExpectAttr(int row, int col, int len, std::uint8_t attr) {
    for (int c = col; c < col + len; ++c) {
      EXPECT_EQ(term.AttrAt(row, c), attr) << "row " << row << " column " << c;
    }
  }

  // The text of rows 3-9 and 11-20 inside the frame is blank.
  bool WorkAreaBlank() {
    // Rows 10 and 21 are the dividers, so they are skipped. Columns 2 to 79 are the inside of the
    // frame sides.
    for (int row : {3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}) {
      if (term.Text(row, 2, 78) != std::string(78, ' ')) return false;
    }
    return true;
  }

  testing::ScriptedKit kit;
  // Members are built in declaration order, so `kit` exists before this reference binds to its
  // terminal.
  ScriptedTerminal& term = kit.term;
  Door door;
  MenuFunctions functions;
};

// Row 10 carries the "< Text Area >" label. Row 21, below, is plain. Every other empty row inside
// the frame is kFrameSides.
const std::string kDivider10 =
    "╞════════════════════════════════< Text Area >═════════════════════════════════╡";
const std::string kDivider21 =
    "╞══════════════════════════════════════════════════════════════════════════════╡";
const std::string kFrameSides =
    "│                                                                              │";

TEST_F(MainScreenTest, ScreenHasItsAreasAtTheirRowsAndColours) {
  term.Then([&] {
    // Rows 1 to 25: rows 2 to 9 and 11 to 20 are empty, row 22 holds the help hint, row 23 the
    // menu line and row 25 stays empty.
    EXPECT_TRUE(RowsAre(term, 1, {
        "╒════════════════════════════════ Harbour Log ═════════════════════════════════╕",
        kFrameSides, kFrameSides, kFrameSides, kFrameSides, kFrameSides, kFrameSides,
        kFrameSides, kFrameSides,
        kDivider10,
        kFrameSides, kFrameSides, kFrameSides, kFrameSides, kFrameSides, kFrameSides,
        kFrameSides, kFrameSides, kFrameSides, kFrameSides,
        kDivider21,
        "│                        Press the <H> key for help.                           │",
        "│         [ESC] exit   Add <   >  Search <   >  Browse <   >                   │",
        "╘══════════════════════════════════════════════════════════════════════════════╛",
        "",
    }));
    // The dividers are dim; on the menu line ESC, A, S and B are bright, the rest dim.
    const std::string dimRow(80, 'd');
    EXPECT_TRUE(AttrsAre(term, 10, {dimRow}, kLegend));
    // This map starts at row 21. On row 22 the 27 bright cells start at column 26 and cover
    // exactly the hint text. On row 23, column 11 is the dim '[' and columns 12 to 14 are the
    // bright ESC.
    EXPECT_TRUE(AttrsAre(term, 21, {
        dimRow,
        "                         BBBBBBBBBBBBBBBBBBBBBBBBBBB",
        "          dBBBdddddddddBddddddddddBdddddddddddddBddddddddddd",
    }, kLegend));
    // The cursor stays hidden while the menu waits for a key.
    EXPECT_EQ(KitScreen().CursorForm, CursorShape::Hidden);
  });
  // Esc is the only key, so the checks above see the screen as first drawn. KeysLeft of 0 then
  // shows the menu read that key.
  term.Key(kKeyEsc);
  RunMainMenu();
  EXPECT_EQ(term.KeysLeft(), 0u);
}

TEST_F(MainScreenTest, TitleOfFullWidthIsCentredWithItsBlanks) {
  door.DoorConfig.Title = std::string(35, 'T');
  term.Then([&] {
    // The 35-letter title and its two blanks fill 37 cells, leaving 43 border cells. They cannot
    // split evenly, so 21 on the left and 22 on the right (or the reverse) still pass.
    std::string header = " " + std::string(35, 'T') + " ";
    int col = 0;
    // The search stops at column 44 so that the 37 cells end no later than column 80.
    for (int c = 1; c <= 80 - 36; ++c) {
      if (term.Text(1, c, 37) == header) col = c;
    }
    ASSERT_NE(col, 0) << term.Row(1);
    int left = col - 1, right = 80 - (col + 36);
    EXPECT_LE(std::abs(left - right), 1);
    ExpectAttr(1, col, 37, kReverse);
  });
  term.Key(kKeyEsc);
  RunMainMenu();
}

TEST_F(MainScreenTest, LettersStartTheirFunctionsInEitherCase) {
  std::string calls;
  functions.EditRecord = [&](Door&, const std::optional<PickedRecord>&) { calls += 'A'; };
  // Browse and Search return no pick, so EditRecord runs only for the A keys. A pick would add an
  // extra 'A' to `calls`.
  functions.Browse = [&](Door&) -> std::optional<PickedRecord> {
    calls += 'B';
    return std::nullopt;
  };
  functions.Search = [&](Door&) -> std::optional<PickedRecord> {
    calls += 'S';
    return std::nullopt;
  };
  functions.ExportText = [&](Door&) { calls += 'T'; };
  // The keys give each letter in lower case and then in upper case. T calls ExportText.
  term.Type("abstABST").Key(kKeyEsc);
  RunMainMenu();
  EXPECT_EQ(calls, "ABSTABST");
}

TEST_F(MainScreenTest, MenuKeysWithoutTheirFunctionDoNothing) {
  // Until their parts are there, A, B, S and T are menu keys that do nothing.
  term.Type("abst").Then([&] {
    EXPECT_TRUE(WorkAreaBlank());
    EXPECT_EQ(term.Text(22, 26, 27), "Press the <H> key for help.");
  });
  term.Key(kKeyEsc);
  RunMainMenu();
}

TEST_F(MainScreenTest, OnlyMenuAndExtendedKeysClearTheWorkAreaOnTheNextPass) {
  auto mark = [&] { PutText("MARK", 5, 10, kDim); };
  // The mark is put on screen before each key, and the next check sees it after that key's pass.
  // 'X' and the key made with the character 'x' both leave the mark standing. Up, F1 and the menu
  // key 'b' blank it.
  term.Then(mark).Key('X');
  term.Then([&] { EXPECT_EQ(term.Text(5, 10, 4), "MARK"); }).Key(MakeKey(0x2D, 'x'));
  term.Then([&] { EXPECT_EQ(term.Text(5, 10, 4), "MARK"); }).Key(kKeyUp);
  term.Then([&] { EXPECT_EQ(term.Text(5, 10, 4), "    "); });
  term.Then(mark).Key(kKeyF1);
  term.Then([&] { EXPECT_EQ(term.Text(5, 10, 4), "    "); });
  term.Then(mark).Key('b');
  term.Then([&] { EXPECT_EQ(term.Text(5, 10, 4), "    "); });
  // Esc ends the menu at once: the work area is not cleared first.
  term.Then(mark).Key(kKeyEsc);
  RunMainMenu();
  EXPECT_EQ(term.Text(5, 10, 4), "MARK");
  EXPECT_EQ(term.KeysLeft(), 0u);
}

TEST_F(MainScreenTest, NewRecordsNoticeShowsOnceUntilTheFirstKey) {
  door.Session.NewRecordsNotice = true;
  // The notice covers the row-10 divider from column 16 for 48 cells. The flag is already cleared
  // while the notice still shows, so it is drawn only once.
  term.Then([&] {
    EXPECT_EQ(term.Text(10, 16, 48), " NEW records were ADDED since your last log on! ");
    ExpectAttr(10, 16, 48, kBright2);
    EXPECT_FALSE(door.Session.NewRecordsNotice);
  });
  term.Key(kKeyUp);
  // After the first key, row 10 is the dim divider again.
  term.Then([&] {
    EXPECT_EQ(term.Row(10), kDivider10);
    ExpectAttr(10, 1, 80, kDim);
  });
  term.Key(kKeyEsc);
  RunMainMenu();
}

TEST_F(MainScreenTest, PickedRecordGoesToTheEditorOnAClearedWorkArea) {
  int edits = 0;
  // Browse draws on the work area and leaves the main menu. The menu must clear the work area
  // before EditRecord runs, pass record 7 on, and be back at the main menu before the next key.
  functions.Browse = [&](Door& d) -> std::optional<PickedRecord> {
    PutText("PICKED", 5, 10, kDim);
    d.Session.AtMainMenu = false;
    return PickedRecord{7, {}};
  };
  functions.EditRecord = [&](Door&, const std::optional<PickedRecord>& picked) {
    ++edits;
    EXPECT_EQ(term.Text(5, 10, 6), "      ");
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->Number, 7);
  };
  term.Key('B').Then([&] { EXPECT_TRUE(door.Session.AtMainMenu); }).Key(kKeyEsc);
  RunMainMenu();
  EXPECT_EQ(edits, 1);
}

TEST_F(MainScreenTest, MenuBarLightsTheLampOfTheRunningFunction) {
  struct Case {
    bool add, search, browse;
    std::string line;
    int lamp;
  };
  // Only the running function's label and lamp show; the other two are blanked. The lamp column is
  // where '<' stands. For example, "[ESC] exit   Add " is 17 characters from column 11, so Add's
  // lamp starts at column 28.
  const Case cases[] = {
      {true, false, false, "[ESC] exit   Add <ON >                            ", 28},
      {false, true, false, "[ESC] exit              Search <ON >              ", 42},
      {false, false, true, "[ESC] exit                            Browse <ON >", 56},
  };
  for (const Case& c : cases) {
    // The session is reset so that each case has exactly one lamp set.
    door.Session = SessionFlags{};
    door.Session.AddLamp = c.add;
    door.Session.SearchLamp = c.search;
    door.Session.BrowseLamp = c.browse;
    DrawMenuBar(door);
    EXPECT_EQ(term.Text(23, 11, 50), c.line);
    // The five cells "<ON >" are bright, and the blank just before them stays dim.
    ExpectAttr(23, c.lamp, 5, kBright);
    ExpectAttr(23, c.lamp - 1, 1, kDim);
  }
  // At the main menu a lamp left on is not shown.
  door.Session.AtMainMenu = true;
  DrawMenuBar(door);
  EXPECT_EQ(term.Text(23, 11, 50), "[ESC] exit   Add <   >  Search <   >  Browse <   >");
}

TEST_F(MainScreenTest, MainScreenWhileSearchRunsHasNoMenuLine) {
  door.Session.SearchLamp = true;
  // While a search runs, the main screen is drawn with a blank menu line but still has the row-10
  // divider.
  DrawMainScreen(door);
  EXPECT_EQ(term.Text(23, 11, 50), std::string(50, ' '));
  EXPECT_EQ(term.Row(10), kDivider10);
}

TEST_F(MainScreenTest, ClearWorkAreaLeavesFrameAndTitle) {
  DrawMainScreen(door);
  // Every row from 2 to 24 is filled with 'x', so each row the clear skips still shows an 'x'.
  for (int row = 2; row <= 24; ++row) PutText(std::string(80, 'x'), row, 1, kBright);
  ClearWorkArea(door.Colors);
  // Cleared rows are blank and dim from column 2 to 79. The 'x' left in column 1 shows the frame
  // side is not redrawn.
  for (int row : {3, 9, 11, 20}) {
    EXPECT_EQ(term.Text(row, 2, 78), std::string(78, ' ')) << row;
    ExpectAttr(row, 2, 78, kDim);
    EXPECT_EQ(term.Text(row, 1, 1), "x");
  }
  // Row 21 now matches the divider, so the clear redrew it over the 'x' fill. Row 22, the prompt
  // line, is blanked with the work area.
  EXPECT_EQ(term.Row(21), kDivider21);
  EXPECT_EQ(term.Text(22, 2, 78), std::string(78, ' '));
  // Rows 2, 10 and 23 are not part of the work area.
  EXPECT_EQ(term.Text(2, 2, 3), "xxx");
  EXPECT_EQ(term.Text(10, 2, 3), "xxx");
  EXPECT_EQ(term.Text(23, 2, 3), "xxx");
  EXPECT_NE(term.Row(1).find(" Harbour Log "), std::string::npos);
}

// One quick-help line: the row and column where its text starts, its attribute, and whether it is
// left out under a BBS.
struct HelpRow {
  int row, col;
  std::uint8_t attr;
  bool localOnly;
  std::string text;
};

// Row 9's text starts at column 1 and carries the frame sides itself, because the line fills all
// 80 cells.
const std::vector<HelpRow> kHelpRows = {
    {3, 22, kBright, false, "* * * * QUICK HELP * * * *"},
    {4, 3, kDim, false, "While at the main screen, your option keys are:"},
    {5, 5, kDim, false, "the 'A' key begins and adds a new record to the database."},
    {6, 5, kDim, false, "the 'B' key allows browsing through existing records with the keypad keys."},
    {7, 5, kDim, false, "the 'S' key lets you search the data using one of seven fields for a match."},
    {8, 5, kDim, true, "the 'T' key creates a text file called 'DATALOG.TXT' of the database."},
    {9, 1, kDim, false, "│   the 'ESC' key ceases any operation. If in edit, you're prompted to save.   │"},
    {11, 3, kDim, false, "While reviewing the records in search or browse mode:"},
    {12, 5, kDim, false, "the 'ENTER' key  selects the record for additions or changes."},
    {13, 5, kDim, false, "the 'D' key will delete the record if you are the Originator of the record."},
    {14, 5, kDim, true, "the 'P' key will print the record if your printer is online."},
    {15, 3, kDim, false, "While you are using the add/edit mode:"},
    {16, 5, kDim, false, "the 'KEYPAD' keys will move you about the upper data area."},
    {17, 5, kDim, false, "the 'Ctrl-P' key will pop you down to the text area."},
    {18, 5, kDim, true, "the 'Ctrl-R' key will read a text file into the text area."},
    {19, 5, kDim, false, "the 'Ctrl-Enter' key saves your work and files the record away."},
    {20, 24, kBright, false, "<press any key to resume>"},
};

// The whole screen while the quick help stands, at the keyboard. Under a BBS rows 8, 14
// and 18 (the keys a caller does not have) stay empty.
const std::vector<std::string> kHelpScreen = {
    "╒════════════════════════════════ Harbour Log ═════════════════════════════════╕",
    kFrameSides,
    "│                    * * * * QUICK HELP * * * *                                │",
    "│ While at the main screen, your option keys are:                              │",
    "│   the 'A' key begins and adds a new record to the database.                  │",
    "│   the 'B' key allows browsing through existing records with the keypad keys. │",
    "│   the 'S' key lets you search the data using one of seven fields for a match.│",
    "│   the 'T' key creates a text file called 'DATALOG.TXT' of the database.      │",
    "│   the 'ESC' key ceases any operation. If in edit, you're prompted to save.   │",
    kDivider10,
    "│ While reviewing the records in search or browse mode:                        │",
    "│   the 'ENTER' key  selects the record for additions or changes.              │",
    "│   the 'D' key will delete the record if you are the Originator of the record.│",
    "│   the 'P' key will print the record if your printer is online.               │",
    "│ While you are using the add/edit mode:                                       │",
    "│   the 'KEYPAD' keys will move you about the upper data area.                 │",
    "│   the 'Ctrl-P' key will pop you down to the text area.                       │",
    "│   the 'Ctrl-R' key will read a text file into the text area.                 │",
    "│   the 'Ctrl-Enter' key saves your work and files the record away.            │",
    "│                      <press any key to resume>                               │",
    kDivider21,
    kFrameSides,  // the help hint is gone from the prompt line
    "│         [ESC] exit   Add <   >  Search <   >  Browse <   >                   │",
    "╘══════════════════════════════════════════════════════════════════════════════╛",
    "",
};

// The number of characters (not bytes) of a UTF-8 text.
int Glyphs(const std::string& utf8) {
  int n = 0;
  // A byte of the form 10xxxxxx continues a character, so only the other bytes are counted. For
  // example, "│" is three bytes and counts as one.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

TEST_F(MainScreenTest, QuickHelpShowsEveryLineLocallyAndLeavesOutDoorKeysUnderABbs) {
  // Both modes share the fixture's terminal and door. Only the session is reset, and each pass
  // queues its own keys and runs the menu again.
  for (bool doorMode : {false, true}) {
    SCOPED_TRACE(doorMode ? "door mode" : "local mode");
    door.Session = SessionFlags{};
    door.Session.DoorMode = doorMode;
    term.Key('h');
    term.Then([&] {
      std::vector<std::string> screen = kHelpScreen;
      for (const HelpRow& h : kHelpRows) {
        // Under a BBS a local-only row is expected as an empty frame row, and its attributes are
        // not checked.
        if (doorMode && h.localOnly) {
          screen[h.row - 1] = kFrameSides;
        } else {
          // The widths are counted with Glyphs because row 9 holds multi-byte frame characters.
          ExpectAttr(h.row, h.col, Glyphs(h.text), h.attr);
        }
      }
      EXPECT_TRUE(RowsAre(term, 1, screen));
    });
    // F5 is not a menu key, but it still dismisses the help. The work area is then blank and the
    // divider is back.
    term.Key(kKeyF5);  // any key resumes
    term.Then([&] {
      EXPECT_EQ(term.Row(10), kDivider10);
      EXPECT_TRUE(WorkAreaBlank());
    });
    term.Key(kKeyEsc);
    RunMainMenu();
    EXPECT_EQ(term.KeysLeft(), 0u);
  }
}

}  // namespace
}  // namespace ravlet
