// Search on the scripted terminal, over a real log in a scratch directory: the choice
// line, both lists as whole rows with their colours, what a scan finds, the keys of the
// list, the keep-hits rule, the scan's progress, Esc and a hang-up during a scan, and
// records that change or cannot be read while Search runs.
#include "door/search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "config/colors.h"
#include "door/door.h"
#include "door/main_screen.h"
#include "door/printer.h"
#include "door/log_book.h"
#include "door/record_screen.h"
#include "door/startup.h"
#include "base/cp437.h"
#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "storage/error_messages.h"
#include "storage/locks.h"
#include "tests/door/record_fixture.h"

namespace ravlet::testing {
namespace {

constexpr std::uint8_t kReverse = 0x70, kDim = 0x07, kBright = 0x0F, kBright2 = 0x0E;
constexpr KeyCode kCtrlEnter = 0x1C0A;

// One entry of a test log.
struct Entry {
  std::string fn03 = "Caller";
  std::string text{};
  std::string fn17 = "me";
  bool deleted = false;
  std::string fn04{};
  std::string fn07{};
  std::string fn08{};
  std::string fn02 = "06/15/24";
};

// An 80-column row of code page 437 bytes with `pieces` put at their columns, as UTF-8.
std::string Row(const std::vector<std::pair<int, std::string>>& pieces, char fill = ' ') {
  std::string row(80, fill);
  for (const auto& [column, text] : pieces)
    row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  return Cp437ToUtf8(row);
}

// The frame's sides around an inside of blanks, with pieces put in it.
std::string Inside(std::vector<std::pair<int, std::string>> pieces = {}) {
  pieces.insert(pieces.begin(), {{1, "\xB3"}, {80, "\xB3"}});
  return Row(pieces);
}

// The field list's line of an entry.
std::string FieldLine(const std::string& fn01, const Entry& e) {
  auto column = [](std::string value, std::size_t width) {
    value.resize(width, ' ');
    return value;
  };
  return column(fn01, 5) + " \xBA" + column(e.fn02, 8) + "\xBA" + column(e.fn03, 12) + "\xBA" +
         column(e.fn04, 12) + "\xBA" + column(e.fn07, 12) + "\xBA" + column(e.fn08, 21);
}

// A printer that keeps what it is given.
class RecordingPrinter : public Printer {
 public:
  std::uint8_t Status() override { return kPrinterReady; }
  bool PrintRaw(std::string_view job) override {
    jobs.emplace_back(job);
    return true;
  }
  std::vector<std::string> jobs;
};

class SearchTest : public RecordFixture {
 protected:
  void SetUp() override {
    RecordFixture::SetUp();
    door_.DoorConfig.Title = "Harbour Log";
    door_.DoorConfig.FieldLabels = {"Entry #", "Date",    "Name",    "From",
                              "Phone",   "Phone 2", "Comment", "Subject"};
    door_.Colors = ScreenColors{kReverse, kDim, kBright, kBright2};
    door_.PickAttributes = PickColors(door_.Colors);
    door_.HighlightAttributes = HighlightPair(door_.Colors);
    door_.OwnerKey = "me";
    BindDoorKeys();
    // Search is checked on the door's own screen: the error box and the "Read"
    // indicator drawn as the door draws them.
    screen_.passOn = &kitScreen_;
  }

  void TearDown() override {
    SetHangUpHook(nullptr);
    RecordFixture::TearDown();
  }

  // Writes the entries (numbered from 1, FN01 with leading zeros) and opens the log.
  void WriteEntries(const std::vector<Entry>& entries) {
    {
      DbfTablePtr table;
      DbtMemoPtr memo;
      ASSERT_EQ(DbfOpen(door_.DbfName, kShareExclusive, table), kOk);
      ASSERT_EQ(DbtOpen(door_.DbtName, kShareExclusive, memo), kOk);
      for (const Entry& e : entries) {
        std::string block;
        if (!e.text.empty()) {
          std::vector<char> text(kLogTextSize, '\0');
          std::copy(e.text.begin(), e.text.end(), text.begin());
          ASSERT_EQ(DbtAppendMemo(memo.get(), text, block), kOk);
        }
        char number[16];
        std::snprintf(number, sizeof number, "%05d", DbfRecordCount(table.get()) + 1);
        RecordImage record;
        record.fill(' ');
        record[0] = e.deleted ? '*' : ' ';
        char type = ' ';
        const std::pair<const char*, std::string> fields[] = {
            {"FN01", number}, {"FN02", e.fn02}, {"FN03", e.fn03}, {"FN04", e.fn04},
            {"FN07", e.fn07}, {"FN08", e.fn08}, {"FN17", e.fn17}, {"MEMOFLD", block}};
        for (const auto& [name, value] : fields) {
          ASSERT_EQ(DbfPutField(table.get(), name, type, record, value), kOk);
        }
        ASSERT_EQ(DbfAddRecord(table.get(), AppendAtEnd, record), kOk);
      }
      ASSERT_EQ(DbfClose(table), kOk);
      ASSERT_EQ(DbtClose(memo), kOk);
    }
    OpenLog();
  }

  // Entries numbered 1 to n with FN03 "Caller n".
  void WriteCallers(int n) {
    std::vector<Entry> entries(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      entries[static_cast<std::size_t>(i)].fn03 = "Caller " + std::to_string(i + 1);
    WriteEntries(entries);
  }

  // Search from the main screen, as the S key starts it.
  void RunSearch() {
    SetTextAttr(kDim);
    SetWindow(1, 1, 80, 24);
    ClearWindow();
    DrawMainScreen(door_);
    picked_ = searcher_.Search(door_);
  }

  // At the prompt: the text, Enter. What the script holds after it waits for the list
  // (keys typed ahead would be taken by the scan), unless `wait` is false.
  void List(const std::string& text, bool wait = true) {
    term_.Type(text).Key(kKeyEnter);
    if (wait) term_.WaitMark();
  }

  // Choice `choice` on the choice line, then the text as List does.
  void Choose(char choice, const std::string& text, bool wait = true) {
    term_.Key(KeyForChar(static_cast<std::uint8_t>(choice)));
    List(text, wait);
  }

  // Leaves the list, the prompt and the choice line.
  void EscThrice() { term_.Keys({kKeyEsc, kKeyEsc, kKeyEsc}); }

  // The record numbers of the hits.
  std::vector<int> HitRecords() const {
    std::vector<int> records;
    for (int i = 0; i < searcher_.Hits.Count; ++i)
      records.push_back(searcher_.Hits.Hits[static_cast<std::size_t>(i)].Record);
    return records;
  }

  void ExpectAttr(int row, int col, int len, std::uint8_t attr) {
    for (int c = col; c < col + len; ++c) {
      EXPECT_EQ(term_.AttrAt(row, c), attr) << "row " << row << " column " << c;
    }
  }

  // How many pauses began with `text` on the screen.
  int PausesWith(const std::string& text) const {
    int n = 0;
    for (const auto& pause : term_.Pauses()) n += pause.screen.find(text) != std::string::npos;
    return n;
  }

  KitRecordScreen kitScreen_{door_.Colors};
  Searcher searcher_;
  std::optional<PickedRecord> picked_;  // what the last Search returned
};

TEST_F(SearchTest, ChoiceLineTakesOnlyItsKeysAndEscEndsSearch) {
  WriteCallers(2);
  auto check_choice_line = [&] {
    EXPECT_EQ(term_.Text(21, 30, 17), "∙SEARCH FUNCTION∙");
    ExpectAttr(21, 30, 17, kBright2);
    EXPECT_EQ(term_.Row(22), Row({{1, "\xB3"},
                                  {3, "<1>"},
                                  {7, "Entry #"},
                                  {15, "<2>"},
                                  {19, "Date"},
                                  {24, "<3>"},
                                  {28, "Name"},
                                  {35, "<4>"},
                                  {39, "From"},
                                  {47, "<5>"},
                                  {51, "Commen"},
                                  {58, "<6>"},
                                  {62, "Subject"},
                                  {70, "<7>"},
                                  {74, "Txt: "},
                                  {80, "\xB3"}}));
    for (int col : {3, 15, 24, 35, 47, 58, 70}) ExpectAttr(22, col, 3, kBright2);
    ExpectAttr(22, 7, 7, kDim);
    ExpectAttr(22, 62, 7, kDim);
    ExpectAttr(22, 74, 5, kDim);
    EXPECT_EQ(CursorPos().Col, 78);
    EXPECT_EQ(CursorPos().Row, 22);
    EXPECT_EQ(CurrentCursorShape(), CursorShape::Tall);
    EXPECT_TRUE(door_.Session.SearchLamp);
  };
  term_.Then(check_choice_line).Type("x809").Key(kKeyF1).Then(check_choice_line).Key(kKeyEsc);
  RunSearch();
  EXPECT_EQ(term_.KeysLeft(), 0u);
  EXPECT_FALSE(door_.Session.SearchLamp);
  EXPECT_FALSE(picked_.has_value());
  EXPECT_EQ(term_.Row(22), Inside());
  EXPECT_EQ(term_.Text(21, 30, 17), "═════════════════");
}

TEST_F(SearchTest, FieldListShowsTheHitsNewestFirstUnderTheHeads) {
  const std::vector<Entry> entries = {
      {.fn03 = "Ann Abbott", .fn04 = "Springfield, IL", .fn07 = "Calls: 12", .fn08 = "first visit"},
      {.fn03 = "Bert Berger"},
      {.fn03 = "Joanna Longname-Hyph", .fn04 = "Leeds", .fn08 = std::string(55, 'w')},
      {.fn03 = "Dan Deleted", .deleted = true},
      {.fn03 = "ANDERS", .fn02 = "12/31/99"},
  };
  WriteEntries(entries);
  Choose('3', "an");
  term_.Then([&] {
    std::string top = "\xC6" + std::string(78, '\xCD') + "\xB5";
    top.replace(33, 13, " SEARCH LIST ");
    // The column mark at 44 stands on the header as on the frame line.
    for (int col : {9, 18, 31, 44, 57}) top[static_cast<std::size_t>(col - 1)] = '\xCB';
    std::string heads(80, ' ');
    std::string line6 = "\xC6" + std::string(78, '\xCD') + "\xB5";
    for (int col : {9, 18, 31, 44, 57}) line6[static_cast<std::size_t>(col - 1)] = '\xCE';
    std::string bottom = "\xC6" + std::string(78, '\xCD') + "\xB5";
    const std::vector<std::string> want = {
        Cp437ToUtf8(top),
        Inside({{2, "Entry #"},
                {9, "\xBA"},
                {11, "Date"},
                {18, "\xBA"},
                {20, "Name"},
                {31, "\xBA"},
                {33, "From"},
                {44, "\xBA"},
                {46, "Comment"},
                {57, "\xBA"},
                {59, "Subject"}}),
        Cp437ToUtf8(line6),
        Inside({{3, FieldLine("00005", entries[4])}}),
        Inside({{3, FieldLine("00003", entries[2])}}),
        Inside({{3, FieldLine("00001", entries[0])}}),
    };
    for (int row = 4; row <= 9; ++row) {
      EXPECT_EQ(term_.Row(row), want[static_cast<std::size_t>(row - 4)]) << "row " << row;
    }
    EXPECT_EQ(term_.Text(8, 3, 76), Cp437ToUtf8("00003 \xBA"
                                                "06/15/24\xBA"
                                                "Joanna Longn\xBA"
                                                "Leeds       \xBA"
                                                "            \xBA"
                                                "wwwwwwwwwwwwwwwwwwwww"));
    for (int row = 10; row <= 20; ++row) EXPECT_EQ(term_.Row(row), Inside()) << "row " << row;
    EXPECT_EQ(
        term_.Row(21),
        Inside({{7, "Use keypad to browse, <D> to delete, <P> to print, or <ENTER> to view."}}));
    EXPECT_EQ(term_.Row(22), Cp437ToUtf8(bottom));

    ExpectAttr(7, 3, 76, kReverse);  // the current hit
    ExpectAttr(8, 3, 76, kDim);
    ExpectAttr(5, 2, 7, kBright2);
    ExpectAttr(5, 59, 7, kBright2);
    ExpectAttr(5, 9, 1, kDim);
    ExpectAttr(4, 9, 1, kDim);
    ExpectAttr(4, 35, 9, kReverse);  // the header, but for the column mark at 44
    ExpectAttr(4, 44, 1, kDim);
    ExpectAttr(4, 45, 1, kReverse);
    ExpectAttr(6, 1, 80, kDim);
    ExpectAttr(21, 7, 70, kBright2);
    EXPECT_EQ(term_.Text(1, 71, 8), "Read   5");
    EXPECT_EQ(term_.Text(23, 11, 50), "[ESC] exit              Search <ON >              ");
  });
  term_.Key(kKeyDown).Then([&] { EXPECT_EQ(term_.Text(1, 71, 8), "Read   3"); });
  // Esc in the list: the prompt of the same choice again, empty.
  term_.Key(kKeyEsc).Then([&] {
    EXPECT_EQ(term_.Row(22), Inside({{17, "Enter an Name"}}));
    ExpectAttr(22, 17, 13, kBright2);
    EXPECT_EQ(term_.Text(21, 30, 17), "∙SEARCH FUNCTION∙");
  });
  term_.Keys({kKeyEsc, kKeyEsc});
  RunSearch();
  EXPECT_EQ(HitRecords(), (std::vector<int>{5, 3, 1}));
  EXPECT_EQ(term_.KeysLeft(), 0u);
}

TEST_F(SearchTest, TextListShowsEachHitsFirstMatchingLineInItsOwnCase) {
  WriteEntries({
      {.text = "first line\r\nthe ZEBRA crossing\r\nanother zebra"},
      {.text = std::string(80, 'x') + "zebra"},  // past column 76 of its line
      {.text = "zeb\r\nra"},                     // across a line end
      {.text = "zebra", .deleted = true},
      {.text = "nothing"},
      {.text = "a\r\nb\r\nthe zebra"},
      {.text = "Zebra " + std::string(80, 'y')},
  });
  Choose('7', "zebra");
  term_.Then([&] {
    std::string top = "\xC6" + std::string(78, '\xCD') + "\xB5";
    top.replace(33, 13, " SEARCH LIST ");
    top[8] = '\xCB';
    std::string line6 = "\xC6" + std::string(78, '\xCD') + "\xB5";
    line6[8] = '\xCE';
    EXPECT_EQ(term_.Row(4), Cp437ToUtf8(top));
    EXPECT_EQ(term_.Row(5),
              Inside({{2, "Entry #"}, {9, "\xBA"}, {11, "A matching line from the Text Area."}}));
    EXPECT_EQ(term_.Row(6), Cp437ToUtf8(line6));
    EXPECT_EQ(term_.Row(7), Inside({{3,
                                     "00007 \xBA"
                                     "Zebra " +
                                         std::string(63, 'y')}}));
    EXPECT_EQ(term_.Row(8), Inside({{3,
                                     "00006 \xBA"
                                     "the zebra"}}));
    EXPECT_EQ(term_.Row(9), Inside({{3,
                                     "00001 \xBA"
                                     "the ZEBRA crossing"}}));
    EXPECT_EQ(term_.Row(10), Inside());
    ExpectAttr(5, 11, 35, kBright2);
  });
  EscThrice();
  RunSearch();
  EXPECT_EQ(HitRecords(), (std::vector<int>{7, 6, 1}));
}

TEST_F(SearchTest, ScanFindsWhatEachChoiceHolds) {
  WriteEntries({
      {.fn03 = "Ann Abbott",
       .text = "hello\r\nworld",
       .fn04 = "Springfield",
       .fn07 = "Calls: 12",
       .fn08 = "modem dropped"},
      {.fn03 = "M\x81ller", .fn04 = "K\x94ln", .fn08 = std::string(48, '.') + "ENDWORD"},
      {.fn03 = "Jos\x90 Deleted", .deleted = true, .fn04 = "Madrid"},
      {.fn03 = "jos\x82 small", .fn02 = "12/31/99"},
  });
  struct Case {
    int choice;
    std::string key;
    std::vector<int> records;
  } cases[] = {
      {1, "2", {2}},         {1, "0000", {4, 2, 1}}, {2, "06/15", {2, 1}},
      {2, "12/31", {4}},     {3, "ann", {1}},        {3, "ANN ABB", {1}},
      {3, "m\x81ller", {2}},  // müller finds Müller
      {3, "M\x9ALLER", {2}},  // MÜLLER too
      {3, "JOS\x90", {4}},    // JOSÉ finds josé; the deleted José is never found
      {3, "Nobody", {}},     {4, "k\x94ln", {2}},    {4, "madrid", {}},
      {5, "calls: 12", {1}}, {6, "endword", {2}},  // the last characters of a full FN08
      {6, "DROPPED", {1}},   {7, "WORLD", {1}},      {7, "hello\r\nworld", {}},
  };
  for (const Case& c : cases) {
    searcher_.SearchKey[static_cast<std::size_t>(c.choice - 1)] = c.key;
    searcher_.ScanForHits(log_, c.choice);
    EXPECT_EQ(HitRecords(), c.records) << "choice " << c.choice << " [" << c.key << "]";
    EXPECT_EQ(searcher_.CurrentHit, 1);
  }
  // The key is kept upper-cased.
  EXPECT_EQ(searcher_.SearchKey[2], "NOBODY");
}

TEST_F(SearchTest, RecordNumbersKeepTheirZerosAndOnlyTheFiftyNewestAreListed) {
  WriteCallers(120);
  searcher_.SearchKey[0] = "12";
  searcher_.ScanForHits(log_, 1);
  EXPECT_EQ(HitRecords(), (std::vector<int>{120, 112, 12}));

  Choose('3', "caller");
  term_.Then([&] {
    EXPECT_EQ(term_.Text(7, 3, 7), "00120 ║");
    EXPECT_EQ(term_.Text(20, 3, 7), "00107 ║");
  });
  term_.Key(kKeyEnd).Then([&] {
    EXPECT_EQ(term_.Text(20, 3, 7), "00071 ║");
    EXPECT_EQ(term_.Text(1, 71, 8), "Read  71");
  });
  EscThrice();
  RunSearch();
  ASSERT_EQ(searcher_.Hits.Count, kMaxSearchHits);
  EXPECT_EQ(searcher_.Hits.Hits[0].Record, 120);
  EXPECT_EQ(searcher_.Hits.Hits[kMaxSearchHits - 1].Record, 71);
}

TEST_F(SearchTest, EnterViewsTheRecordAndOnlyThenTheHitsAreKept) {
  WriteEntries({{.fn03 = "Caller one", .text = "text of one"},
                {.fn03 = "Caller two", .text = "text of two\r\nline two"},
                {.fn03 = "Caller three"}});
  // Another node adds a matching entry while the first hits are in use.
  auto another_node_adds = [&] {
    DbfTablePtr table;
    ASSERT_EQ(DbfOpen(door_.DbfName, kShareNetwork, table), kOk);
    ASSERT_EQ(DbfLock(table.get(), LockWait), kOk);
    RecordImage record;
    record.fill(' ');
    char type = ' ';
    ASSERT_EQ(DbfPutField(table.get(), "FN01", type, record, "00004"), kOk);
    ASSERT_EQ(DbfPutField(table.get(), "FN03", type, record, "Caller four"), kOk);
    ASSERT_EQ(DbfAddRecord(table.get(), AppendAtEnd, record), kOk);
    ASSERT_EQ(DbfLock(table.get(), Unlock), kOk);
    ASSERT_EQ(DbfClose(table), kOk);
  };
  Choose('3', "caller");
  term_.Key(kKeyDown).Key(kKeyEnter).Then([&] {
    EXPECT_EQ(term_.Text(3, 5, 7), "Entry #");
    EXPECT_EQ(term_.Text(3, 15, 5), "00002");
    EXPECT_EQ(term_.Text(5, 15, 10), "Caller two");
    EXPECT_EQ(term_.Text(11, 3, 11), "text of two");
    EXPECT_EQ(term_.Text(12, 3, 8), "line two");
    EXPECT_EQ(term_.Text(22, 25, 34), "Press any key to Return to Search.");
    ExpectAttr(22, 25, 34, kBright2);
    EXPECT_TRUE(searcher_.KeepHits);
    another_node_adds();
  });
  // Any key: the same list, the same hit highlighted, no new scan.
  term_.Key(KeyForChar('q')).Then([&] {
    EXPECT_EQ(term_.Text(7, 3, 5), "00003");
    EXPECT_EQ(term_.Text(8, 3, 5), "00002");
    ExpectAttr(8, 3, 76, kReverse);
    EXPECT_EQ(term_.Text(3, 5, 49), std::string(49, ' '));
  });
  // Esc leaves the list; the same text then scans afresh.
  term_.Key(kKeyEsc);
  List("caller");
  term_.Then([&] {
    EXPECT_FALSE(searcher_.KeepHits);
    EXPECT_EQ(term_.Text(7, 3, 5), "00004");
    ExpectAttr(7, 3, 76, kReverse);
  });
  EscThrice();
  RunSearch();
  EXPECT_EQ(term_.KeysLeft(), 0u);
}

TEST_F(SearchTest, ANewTextIsAlwaysScanned) {
  WriteCallers(3);
  // Hits kept from an earlier list are not shown for a text typed now.
  searcher_.Hits.Count = 1;
  searcher_.Hits.Hits[0] = SearchHit{2, "stale"};
  searcher_.KeepHits = true;
  Choose('3', "nobody");
  term_.Then([&] { EXPECT_EQ(term_.Row(22), Inside({{17, "Enter an Name"}})); });
  // An empty entry asks again; Esc at the prompt goes back to the choice line.
  term_.Key(kKeyEnter).Then([&] { EXPECT_EQ(term_.Row(22), Inside({{17, "Enter an Name"}})); });
  term_.Key(kKeyEsc).Then([&] { EXPECT_EQ(term_.Text(22, 3, 3), "<1>"); });
  term_.Key(kKeyEsc);
  RunSearch();
  EXPECT_EQ(searcher_.Hits.Count, 0);
  EXPECT_EQ(PausesWith("No matches were found!"), 1);
  ASSERT_EQ(term_.Pauses().size(), 1u);
  EXPECT_EQ(term_.Pauses()[0].ms, 1500);
}

TEST_F(SearchTest, NoMatchesIsShownForASecondAndAHalf) {
  WriteCallers(2);
  Choose('6', "zzz");
  term_.Then([&] { EXPECT_EQ(term_.Row(22), Inside({{17, "Enter an Subject"}})); });
  term_.Keys({kKeyEsc, kKeyEsc});
  RunSearch();
  ASSERT_EQ(term_.Pauses().size(), 1u);
  EXPECT_EQ(term_.Pauses()[0].ms, 1500);
  EXPECT_NE(term_.Pauses()[0].screen.find("│ No matches were found!"), std::string::npos)
      << term_.Pauses()[0].screen;
  EXPECT_EQ(term_.AttrAt(7, 3), kDim);  // the message went with the list
}

TEST_F(SearchTest, AnEmptyLogIsNotSearched) {
  OpenLog();
  RunSearch();
  EXPECT_EQ(PausesWith("ERROR! There are no records to search, returning..."), 1);
  EXPECT_FALSE(door_.Session.SearchLamp);
}

TEST_F(SearchTest, DeleteFromTheListMarksOnlyTheCallersOwnRecord) {
  WriteEntries({{.fn03 = "Caller mine"}, {.fn03 = "Caller theirs", .fn17 = "someone else"}});
  Choose('3', "caller");
  // The first hit is the other caller's record: refused.
  term_.Type("D").Then([&] { EXPECT_EQ(term_.Row(22), Inside({{17, "Enter an Name"}})); });
  List("caller");
  term_.Key(kKeyDown).Type("d").Then(
      [&] { EXPECT_EQ(term_.Text(10, 16, 41), " Do you really want to DELETE the record?"); });
  term_.Type("y");
  List("caller");
  term_.Then([&] {
    EXPECT_EQ(term_.Text(7, 3, 5), "00002");
    EXPECT_EQ(term_.Text(8, 3, 5), "     ");
  });
  EscThrice();
  RunSearch();
  EXPECT_EQ(PausesWith("SORRY! You can't delete another person's record"), 1);
  EXPECT_EQ(FileRecord(1)[0], '*');
  EXPECT_EQ(FileRecord(2)[0], ' ');
}

TEST_F(SearchTest, PrintFromTheListButNotForABbsCaller) {
  WriteCallers(2);
  RecordingPrinter printer;
  ScopedPrinter scoped(printer);
  Choose('3', "caller");
  term_.Key(kKeyDown).Type("P").Type("y");
  term_.Keys({kKeyEsc, kKeyEsc});  // the prompt, the choice line
  RunSearch();
  ASSERT_EQ(printer.jobs.size(), 1u);
  EXPECT_NE(printer.jobs[0].find("Record Number:    1"), std::string::npos) << printer.jobs[0];
  EXPECT_NE(printer.jobs[0].find("Caller 1"), std::string::npos) << printer.jobs[0];

  // Under a BBS: the help line has no <P>, and P neither asks nor prints.
  door_.Session.DoorMode = true;
  Choose('3', "caller");
  term_.Then([&] {
    EXPECT_EQ(term_.Row(21),
              Inside({{15, "Use keypad to browse, <D> to delete, or <ENTER> to view."}}));
  });
  term_.Type("p").Then([&] { EXPECT_EQ(term_.Row(22), Inside({{17, "Enter an Name"}})); });
  term_.Keys({kKeyEsc, kKeyEsc});
  RunSearch();
  EXPECT_EQ(printer.jobs.size(), 1u);
  EXPECT_EQ(term_.KeysLeft(), 0u);
}

TEST_F(SearchTest, CtrlEnterHandsOverOnlyWhatTheCallerMayAlter) {
  struct Case {
    const char* what;
    std::string owner;
    bool full_access;
    bool handed_over;
  } cases[] = {
      {"the caller's own", "me", false, true},
      {"another's", "someone else", false, false},
      {"another's, with full access", "someone else", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (log_.IsOpen()) {
      ASSERT_EQ(log_.CloseLogFiles(), kOk) << LastError();
    }
    WriteBytes(door_.DbfName, TableImage(LogTableFields(), {}));
    WriteBytes(door_.DbtName, EmptyMemoBytes());
    WriteEntries(
        {{.fn03 = "Caller one"}, {.fn03 = "Caller two", .text = "its text", .fn17 = c.owner}});
    door_.Session = SessionFlags{};
    door_.Session.NetworkMode = true;
    door_.Session.FullAccess = c.full_access;
    const std::size_t pauses = term_.Pauses().size();
    Choose('3', "caller");
    term_.Key(kCtrlEnter);
    RunSearch();
    EXPECT_EQ(picked_.has_value(), c.handed_over);
    EXPECT_EQ(door_.Session.SearchLamp, c.handed_over);
    if (c.handed_over && picked_) {
      EXPECT_EQ(picked_->Number, 2);
      EXPECT_EQ(picked_->Fields, log_.LogRecord);
      EXPECT_EQ(door_.CurrentRecord, 2);
      EXPECT_EQ(door_.EditBuffer, log_.LogRecord);
      EXPECT_EQ(door_.EditBuffer.FN03.substr(0, 10), "Caller two");
      const std::string stored = FileRecord(2);
      EXPECT_EQ(std::string(log_.FetchedCopy.begin(), log_.FetchedCopy.end()), stored);
      EXPECT_EQ(term_.Pauses().size(), pauses);
    } else {
      ASSERT_EQ(term_.Pauses().size(), pauses + 1);
      EXPECT_NE(term_.Pauses().back().screen.find(
                    "SORRY! You can't alter another person's record, returning..."),
                std::string::npos);
    }
    EXPECT_EQ(term_.KeysLeft(), 0u);
  }
}

TEST_F(SearchTest, ScanShowsItsProgressAndStopsOnEscWithTheHitsSoFar) {
  // 400 entries; every 20th has the word looked for.
  std::vector<Entry> entries(400);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].fn07 = (i + 1) % 20 == 0 ? "marked" : "plain";
  }
  WriteEntries(entries);
  term_.SetPollCost(1);  // a millisecond of scanning per record

  // A scan through: its progress reaches the terminal about ten times a second.
  Choose('5', "marked");
  term_.Keys({kKeyEsc, kKeyEsc, kKeyEsc});
  const std::size_t shown_before = term_.Shown().size();
  RunSearch();
  EXPECT_EQ(searcher_.Hits.Count, 20);
  std::vector<int> progress;
  for (std::size_t i = shown_before; i < term_.Shown().size(); ++i) {
    const std::string& screen = term_.Shown()[i].screen;
    const std::size_t at = screen.find("Read");
    if (at != std::string::npos && screen.find("SEARCH LI") != std::string::npos &&
        screen.find("00400 ║") == std::string::npos) {
      progress.push_back(std::stoi(screen.substr(at + 4, 4)));
    }
  }
  ASSERT_GE(progress.size(), 3u);
  ASSERT_LE(progress.size(), 5u);
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_LE(progress[i], progress[i - 1] - 90) << "shown at most every 100 ms";
  }

  // Esc typed during the next scan stops it at once; other keys typed are dropped.
  const std::int64_t start = term_.ElapsedMs();
  Choose('5', "marked", false);
  term_.TypedAt(start + 60).Type("x").TypedAt(start + 150).Key(kKeyEsc);
  term_.Then([&] {
    EXPECT_EQ(term_.Text(7, 3, 5), "00400");
    EXPECT_EQ(term_.Text(14, 3, 5), "00260");
    EXPECT_EQ(term_.Text(15, 3, 5), "     ");
  });
  EscThrice();
  RunSearch();
  EXPECT_EQ(HitRecords(), (std::vector<int>{400, 380, 360, 340, 320, 300, 280, 260}));
}

TEST_F(SearchTest, HangUpDuringAScanEndsWithNoLockHeld) {
  WriteCallers(300);
  term_.SetPollCost(1);
  bool hook_ran = false;
  SetHangUpHook([&] {
    hook_ran = true;
    (void)log_.CloseLogFilesQuietly();
  });
  Choose('3', "nobody", false);
  term_.TypedAt(100).HangUp();
  EXPECT_THROW(RunSearch(), ScriptedTerminal::HungUp);
  EXPECT_TRUE(hook_ran);
  // Another node can take both locks at once.
  DbfTablePtr table;
  DbtMemoPtr memo;
  ASSERT_EQ(DbfOpen(door_.DbfName, kShareNetwork, table), kOk);
  ASSERT_EQ(DbtOpen(door_.DbtName, kShareNetwork, memo), kOk);
  EXPECT_EQ(DbtLock(memo.get(), LockTry), kOk);
  EXPECT_EQ(DbfLock(table.get(), LockTry), kOk);
  (void)DbfLock(table.get(), Unlock);
  (void)DbtLock(memo.get(), Unlock);
  (void)DbfClose(table);
  (void)DbtClose(memo);
}

TEST_F(SearchTest, RecordsThatCannotBeReadAreNoHits) {
  WriteEntries({{.text = "zebra one"},
                {.text = "zebra two"},
                {.text = "zebra three"},
                {.text = "zebra four"},
                {.text = "zebra five"}});
  // A first search leaves record 1, a hit, as the last record fetched.
  searcher_.SearchKey[6] = "zebra";
  searcher_.ScanForHits(log_, 7);
  ASSERT_EQ(HitRecords(), (std::vector<int>{5, 4, 3, 2, 1}));

  // Then the files are damaged under the open log (without NetworkMode nothing reads
  // the header again): the table is cut short in record 4, so records 4 and 5 cannot
  // be read, and record 2 names a block far past the end of the memo file.
  door_.Session.NetworkMode = false;
  const std::string bytes = ReadBytes(door_.DbfName);
  const std::size_t header_length =
      static_cast<std::uint8_t>(bytes[8]) | (static_cast<std::uint8_t>(bytes[9]) << 8);
  const std::size_t memo_field = 1 + 40 + 5 + 8 + 20;  // after FN17, FN01, FN02, FN03
  std::string damaged = bytes.substr(0, header_length + 3 * kRecordImageSize + 100);
  damaged.replace(header_length + kRecordImageSize + memo_field, 10, "     99999");
  WriteBytes(door_.DbfName, damaged);
  searcher_.SearchKey[6] = "zebra";
  searcher_.ScanForHits(log_, 7);
  EXPECT_EQ(HitRecords(), (std::vector<int>{3, 1}));
  EXPECT_EQ(PausesWith("- Can`t Get the Record!"), 2);
  EXPECT_EQ(PausesWith("- Can`t Get the Memo Field!"), 1);
  // Each failure was reported once, from the newest record down.
  std::vector<std::string> reported;
  for (const RecordingScreen::Error& e : screen_.errors) reported.push_back(e.message);
  EXPECT_EQ(reported, (std::vector<std::string>{std::string(kFetchFailedMessage),
                                                std::string(kFetchFailedMessage),
                                                std::string(kMemoReadFailedMessage)}));
}

TEST_F(SearchTest, AFailedTextReadDoesNotKeepTheListFromShowingAgain) {
  WriteEntries({{.text = "zebra one"}, {.text = "zebra two"}, {.text = "zebra three"}});
  // Record 1 names a text past the end of the memo file: every scan ends on a failed
  // read. Without network mode no refresh runs before a list.
  door_.Session.NetworkMode = false;
  std::string bytes = ReadBytes(door_.DbfName);
  const std::size_t header_length =
      static_cast<std::uint8_t>(bytes[8]) | (static_cast<std::uint8_t>(bytes[9]) << 8);
  const std::size_t memo_field = 1 + 40 + 5 + 8 + 20;  // after FN17, FN01, FN02, FN03
  bytes.replace(header_length + memo_field, 10, "     99999");
  WriteBytes(door_.DbfName, bytes);

  // The text typed twice: both times the list shows the two readable hits.
  Choose('7', "zebra");
  term_.Then([&] { EXPECT_EQ(term_.Text(7, 3, 5), "00003"); });
  term_.Key(kKeyEsc);
  List("zebra");
  term_.Then([&] {
    EXPECT_EQ(term_.Text(7, 3, 5), "00003");
    EXPECT_EQ(term_.Text(8, 3, 5), "00002");
  });
  EscThrice();
  RunSearch();
  EXPECT_EQ(term_.KeysLeft(), 0u);
  EXPECT_EQ(HitRecords(), (std::vector<int>{3, 2}));
  EXPECT_EQ(PausesWith("- Can`t Get the Memo Field!"), 2);
}

TEST_F(SearchTest, AHitDeletedSinceTheScanIsNotActedOn) {
  WriteEntries({{.fn03 = "Caller one"}, {.fn03 = "Caller two"}});
  // Another node deletes a record while the list shows it.
  auto another_node_deletes = [&](int32_t n) {
    DbfTablePtr table;
    ASSERT_EQ(DbfOpen(door_.DbfName, kShareNetwork, table), kOk);
    ASSERT_EQ(DbfLock(table.get(), LockWait), kOk);
    ASSERT_EQ(DbfMarkDeleted(table.get(), n), kOk);
    ASSERT_EQ(DbfLock(table.get(), Unlock), kOk);
    ASSERT_EQ(DbfClose(table), kOk);
  };
  Choose('3', "caller");
  term_.Then([&] { another_node_deletes(2); });
  // Enter views nothing: the prompt comes again.
  term_.Key(kKeyEnter).Then([&] { EXPECT_EQ(term_.Row(22), Inside({{17, "Enter an Name"}})); });
  List("caller");
  term_.Then([&] {
    EXPECT_EQ(term_.Text(7, 3, 5), "00001");
    EXPECT_EQ(term_.Text(8, 3, 5), "     ");
    another_node_deletes(1);
  });
  // Ctrl-Enter hands nothing over.
  term_.Key(kCtrlEnter).Then([&] { EXPECT_EQ(term_.Row(22), Inside({{17, "Enter an Name"}})); });
  term_.Type("zz").Key(kKeyEsc).Key(kKeyEsc);
  RunSearch();
  EXPECT_FALSE(picked_.has_value());
  EXPECT_FALSE(searcher_.KeepHits);
  EXPECT_EQ(term_.KeysLeft(), 0u);
}

}  // namespace
}  // namespace ravlet::testing
