// The packed files equal, byte for byte, what removing the marked records in place
// one at a time would leave, and every kept record keeps its text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "packer/pack_pass.h"
#include "packer/pack_run.h"
#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "os/file_io.h"
#include "storage/status.h"
#include "tests/packer/pack_fixture.h"
#include "logcheck/log_check.h"

namespace ravlet::packtest {
namespace {

TestRecord Kept(std::string text) { return {false, std::move(text), std::nullopt}; }
TestRecord Gone(std::string text) { return {true, std::move(text), std::nullopt}; }
TestRecord KeptAt(std::string memoField) { return {false, "", std::move(memoField)}; }

struct Scenario {
  const char* name;
  std::vector<TestRecord> records;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

std::vector<Scenario> Scenarios() {
  return {
      {"Empty", {}},
      {"NoneDeleted", {Kept("one"), Kept("two"), Kept("three"), Kept("four")}},
      {"MiddleDeleted", {Kept("one"), Gone("two"), Gone("three"), Kept("four")}},
      {"LastDeleted", {Kept("one"), Kept("two"), Kept("three"), Gone("four")}},
      {"FirstDeleted", {Gone("one"), Kept("two"), Kept("three")}},
      {"TrailingRun", {Kept("a"), Kept("b"), Kept("c"), Gone("d"), Gone("e")}},
      {"MiddleAndLast", {Kept("a"), Gone("b"), Kept("c"), Kept("d"), Gone("e")}},
      {"AllDeleted", {Gone("a"), Gone("b"), Gone("c")}},
      {"OnlyRecordDeleted", {Gone("a")}},
      {"OnlyRecordKept", {Kept("a")}},
      {"SizesAroundBlocks",
       {Kept(""), Kept(std::string(510, 'a')), Gone(std::string(700, 'x')),
        Kept(std::string(511, 'b')), Kept(std::string(512, 'c')), Kept(std::string(1023, 'd')),
        Kept(std::string(8191, 'e')), Kept(std::string(9000, 'f'))}},
      // Records that share a memo or point back to an earlier one (as edits leave
      // them): each kept record gets a copy of its own.
      {"SharedAndBackwardMemos",
       {Kept("first"), Kept(std::string(900, 'm')), Gone("third"), KeptAt("         1"),
        KeptAt("         2"), Kept("last")}},
      // MEMOFLD that names no memo: the record stays with an empty text.
      {"DamagedMemoFields",
       {Kept("good"), KeptAt("          "), KeptAt("   12x    "), KeptAt("     99999"),
        KeptAt("         0"), Gone("gone"), KeptAt("  1       "), Kept("also good")}},
  };
}

class PackMatchesReference : public ::testing::TestWithParam<Scenario> {};

void ExpectSameBytes(const std::string& got, const std::string& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what << " length";
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], want[i]) << what << " differs first at byte " << i;
  }
}

// Packs the log in `dir` with the packer and a copy of it with the reference, and
// compares both files.
void PackAndCompare(const std::string& dir, RecordingScreen& screen) {
  ScratchDir ref;
  CopyFile(dir + "/R7vt.DBF", ref / "R7vt.DBF");
  CopyFile(dir + "/R7vt.DBT", ref / "R7vt.DBT");
  ReferencePack(ref.path());

  EXPECT_EQ(RunPacker(PackNames::In(dir), screen).Result, PackResult::Packed);
  EXPECT_EQ(screen.successes, 1);
  ExpectSameBytes(ReadBytes(dir + "/R7vt.DBF"), ReadBytes(ref / "R7vt.DBF"), "table");
  ExpectSameBytes(ReadBytes(dir + "/R7vt.DBT"), ReadBytes(ref / "R7vt.DBT"), "memo file");
  for (const char* left : {"Temp.DBT", "R7vtPack.DBF", "R7vtPack.SWP", "R7vt.BAK"}) {
    EXPECT_FALSE(FileExists(dir + "/" + left)) << left;
  }
}

TEST_P(PackMatchesReference, FilesAreByteIdentical) {
  const Scenario& s = GetParam();
  ScratchDir dir;
  WriteTestLog(dir.path(), s.records);
  RecordingScreen screen;
  PackAndCompare(dir.path(), screen);

  // One dot per record, and "Read" with the packed place of every kept record.
  EXPECT_EQ(screen.dots, static_cast<int>(s.records.size()));
  std::vector<int32_t> places;
  for (const TestRecord& r : s.records) {
    if (!r.deleted) places.push_back(static_cast<int32_t>(places.size()) + 1);
  }
  EXPECT_EQ(screen.reads, places);
}

INSTANTIATE_TEST_SUITE_P(Logs, PackMatchesReference, ::testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

// Random logs: random deletions, text lengths across the block sizes, some records
// pointing at other records' memos.
TEST(PackMatchesReferenceRandom, RandomLogs) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<TestRecord> records;
    const int count = static_cast<int>(rng() % 120);
    for (int i = 0; i < count; ++i) {
      TestRecord r;
      r.deleted = rng() % 10 < 3;
      const uint32_t kind = rng() % 10;
      const size_t length = kind < 5 ? rng() % 600 : kind < 9 ? rng() % 3000 : 6000 + rng() % 3000;
      for (size_t k = 0; k < length; ++k) r.text.push_back(static_cast<char>('a' + rng() % 26));
      if (i > 0 && rng() % 8 == 0) {
        r.memoField = std::string(9, ' ') + std::to_string(1 + rng() % 3);
      }
      records.push_back(std::move(r));
    }
    ScratchDir dir;
    WriteTestLog(dir.path(), records);
    RecordingScreen screen;
    PackAndCompare(dir.path(), screen);
    if (HasFatalFailure()) return;
  }
}

TEST(PackMatchesReferenceRandom, GeneratedLog) {
  ScratchDir dir;
  WriteGeneratedLog(dir.path(), 700, 7);
  const std::vector<std::string> before = LiveTexts(dir.path());
  RecordingScreen screen;
  PackAndCompare(dir.path(), screen);
  EXPECT_TRUE(screen.errors.empty());
  EXPECT_EQ(LiveTexts(dir.path()), before);
}

// Two kept memos of 600 and 10 bytes (0x1A included): blocks 1 (taking 1-2) and 3,
// and the next free block is 4.
TEST(PackLayout, MemosOf600And10BytesTakeBlocks1And3) {
  ScratchDir dir;
  WriteTestLog(dir.path(),
               {Gone("old"), Kept(std::string(599, 'x')), Gone("old"), Kept(std::string(9, 'y'))});
  RecordingScreen screen;
  ASSERT_EQ(RunPacker(PackNames::In(dir.path()), screen).Result, PackResult::Packed);

  const std::string table = ReadBytes(dir / "R7vt.DBF");
  const std::string memo = ReadBytes(dir / "R7vt.DBT");
  const size_t header = Get16(table, 8);
  const size_t memofld = 229 - 10;  // MEMOFLD is the last field
  EXPECT_EQ(table[4], 2);
  EXPECT_EQ(table.substr(header + memofld, 10), "         1");
  EXPECT_EQ(table.substr(header + 229 + memofld, 10), "         3");
  EXPECT_EQ(table.size(), header + 2 * 229 + 1);  // one 0x1A after record 2
  EXPECT_EQ(table.back(), '\x1A');
  EXPECT_EQ(memo[0], 4);
  EXPECT_EQ(memo.substr(512, 600), std::string(599, 'x') + '\x1A');
  EXPECT_EQ(memo.substr(3 * 512), std::string(9, 'y') + '\x1A');
  EXPECT_EQ(memo.substr(1112, 1536 - 1112), std::string(1536 - 1112, '\0'));
}

TEST(PackLayout, EmptyTableGetsAFreshMemoFile) {
  ScratchDir dir;
  WriteTestLog(dir.path(), {});
  const std::string table_before = ReadBytes(dir / "R7vt.DBF");
  RecordingScreen screen;
  ASSERT_EQ(RunPacker(PackNames::In(dir.path()), screen).Result, PackResult::Packed);
  EXPECT_EQ(screen.dots, 0);
  EXPECT_EQ(screen.successes, 1);
  EXPECT_EQ(ReadBytes(dir / "R7vt.DBF"), table_before);
  std::string fresh(513, '\0');
  fresh[0] = 1;
  fresh[512] = '\x1A';
  EXPECT_EQ(ReadBytes(dir / "R7vt.DBT"), fresh);
}

// Only the records the header counts are the log: what lies past them is not copied,
// and the packed table ends with an end mark whatever the old one ended with, so that
// the packed log is sound.
TEST(PackLayout, TableEndsAfterItsCountedRecordsWithAnEndMark) {
  struct Case {
    const char* what;
    void (*change)(std::string& table, size_t end);  // `end`: right after the last record
  } cases[] = {
      {"an append stopped after its record, before its end mark and count",
       [](std::string& t, size_t end) {
         // A copy of record 2 (MEMOFLD naming its block in the old memo file) as the
         // uncounted record 4; the file ends with it.
         const size_t header = Get16(t, 8);
         t.resize(end);
         t += t.substr(header + 229, 229);
       }},
      {"the file cut right after the last record", [](std::string& t, size_t end) { t.resize(end); }},
      {"the last record removed in place, its bytes left behind the count",
       [](std::string& t, size_t) { t[4] = 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteTestLog(dir.path(), {Kept("one"), Kept(std::string(700, 't')), Kept("three")});
    std::string table = ReadBytes(dir / "R7vt.DBF");
    const size_t header = Get16(table, 8);
    c.change(table, header + 3 * 229);
    WriteBytes(dir / "R7vt.DBF", table);
    const int32_t counted = static_cast<int32_t>(Get32(table, 4));
    const std::vector<std::string> texts = LiveTexts(dir.path());

    RecordingScreen screen;
    ASSERT_EQ(RunPacker(PackNames::In(dir.path()), screen).Result, PackResult::Packed);
    EXPECT_EQ(screen.successes, 1);
    EXPECT_EQ(screen.dots, counted);
    const std::string packed = ReadBytes(dir / "R7vt.DBF");
    EXPECT_EQ(packed.size(), header + counted * 229 + 1);
    EXPECT_EQ(packed.back(), '\x1A');
    EXPECT_EQ(LiveTexts(dir.path()), texts);
    LogCheckResult check;
    std::string unreadable;
    ASSERT_EQ(CheckLogFiles(dir / "R7vt.DBF", dir / "R7vt.DBT", {}, check, unreadable), 0);
    EXPECT_TRUE(check.Sound()) << ::testing::PrintToString(check.Faults);
  }
}

// A memo file cut inside its last memo: that record keeps what is left of its text,
// never the tail of the memo read before it.
TEST(PackLayout, MemoCutShortByTheEndOfTheFile) {
  ScratchDir dir;
  WriteTestLog(dir.path(), {Kept(std::string(2000, 'L')), Kept("short and cut")});
  std::string memo = ReadBytes(dir / "R7vt.DBT");
  memo.resize(memo.size() - 5);  // " cut" and the 0x1A are gone
  WriteBytes(dir / "R7vt.DBT", memo);

  RecordingScreen screen;
  PackAndCompare(dir.path(), screen);
  EXPECT_EQ(LiveTexts(dir.path()), (std::vector<std::string>{std::string(2000, 'L'), "short and"}));
}

// A blank MEMOFLD is no text: no box (and no pause), and it stays blank. A number
// with blanks after it names its block. Only a MEMOFLD that names no memo gets the box
// and an empty text.
TEST(PackLayout, MemoFieldsThatNameNoMemo) {
  ScratchDir dir;
  WriteTestLog(dir.path(), {Kept("first"), KeptAt("          "), KeptAt("     99999"),
                            KeptAt("1         "), Gone("gone"), KeptAt("          "), Kept("last")});
  RecordingScreen screen;
  ASSERT_EQ(RunPacker(PackNames::In(dir.path()), screen).Result, PackResult::Packed);
  ASSERT_EQ(screen.errors.size(), 1u);
  EXPECT_EQ(screen.errors[0].message, " - Can`t Get the Memo Field! ");
  EXPECT_EQ(screen.errors[0].status, kNoSuchName);
  EXPECT_EQ(screen.successes, 1);
  EXPECT_EQ(LiveTexts(dir.path()),
            (std::vector<std::string>{"first", "", "", "first", "", "last"}));

  const std::string table = ReadBytes(dir / "R7vt.DBF");
  const size_t header = Get16(table, 8);
  const size_t memofld = 229 - 10;  // MEMOFLD is the last field
  const std::string fields[] = {"         1", "          ", "         2",
                                "         3", "          ", "         4"};
  for (size_t i = 0; i < std::size(fields); ++i) {
    EXPECT_EQ(table.substr(header + i * 229 + memofld, 10), fields[i]) << "record " << i + 1;
  }
}

// Sets the type letter and width of field `index` (0-based, in descriptor order) in a
// table image.
void SetDescriptor(std::string& table, size_t index, char type, uint8_t length) {
  const size_t at = 32 + 32 * index;
  table[at + 11] = type;
  table[at + 16] = static_cast<char>(length);
}

// Tables that are not the log's layout are refused at the open, before anything is
// written: a MEMOFLD of 9 would cut the new block numbers and tie records to the
// wrong texts.
TEST(PackLayout, TablesOfAnotherLayoutAreNotPacked) {
  struct Case {
    const char* what;
    void (*change)(std::string&);
    uint16_t status;
  } cases[] = {
      {"MEMOFLD 9 wide, FN08 56",
       [](std::string& t) {
         SetDescriptor(t, 7, 'C', 56);
         SetDescriptor(t, 9, 'M', 9);
       },
       kNotDbaseFile},
      {"MEMOFLD of type C", [](std::string& t) { SetDescriptor(t, 9, 'C', 10); }, kNotDbaseFile},
      {"FN01 6 wide, FN02 7",
       [](std::string& t) {
         SetDescriptor(t, 0, 'C', 6);
         SetDescriptor(t, 1, 'C', 7);
       },
       kNotDbaseFile},
      {"no MEMOFLD",
       [](std::string& t) { t.replace(t.find("MEMOFLD"), 7, "REMARKS"); },
       kNoSuchName},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteTestLog(dir.path(), {Kept("one"), Gone("two"), Kept(std::string(600, 'z'))});
    std::string table = ReadBytes(dir / "R7vt.DBF");
    c.change(table);
    WriteBytes(dir / "R7vt.DBF", table);
    const std::string memo = ReadBytes(dir / "R7vt.DBT");

    RecordingScreen screen;
    ASSERT_EQ(RunPacker(PackNames::In(dir.path()), screen).Result, PackResult::Failed) << c.what;
    ASSERT_EQ(screen.errors.size(), 1u) << c.what;
    EXPECT_EQ(screen.errors[0].message, "Problem Opening DBF's") << c.what;
    EXPECT_EQ(screen.errors[0].status, c.status) << c.what;
    EXPECT_EQ(screen.successes, 0) << c.what;
    EXPECT_TRUE(ReadBytes(dir / "R7vt.DBF") == table) << c.what;
    EXPECT_TRUE(ReadBytes(dir / "R7vt.DBT") == memo) << c.what;
    EXPECT_FALSE(FileExists(dir / "Temp.DBT")) << c.what;
    EXPECT_FALSE(FileExists(dir / "R7vtPack.DBF")) << c.what;
  }
}

// The pass itself never finishes a table whose MEMOFLD does not read back as the block
// its memo went to, whatever let the table through.
TEST(PackLayout, PassStopsWhenABlockNumberDoesNotReadBack) {
  ScratchDir dir;
  WriteTestLog(dir.path(), {Kept("one"), Kept("two")});
  std::string table = ReadBytes(dir / "R7vt.DBF");
  SetDescriptor(table, 7, 'C', 56);
  SetDescriptor(table, 9, 'M', 9);
  WriteBytes(dir / "R7vt.DBF", table);

  const PackNames names = PackNames::In(dir.path());
  DbfTablePtr oldTable;
  DbtMemoPtr oldMemo;
  ASSERT_EQ(DbfOpen(names.Table, kShareExclusive, oldTable), kOk);
  ASSERT_EQ(DbtOpen(names.Memo, kShareExclusive, oldMemo), kOk);
  ASSERT_EQ(DbtCreate(names.NewMemo), kOk);
  std::unique_ptr<File> newTable;
  std::unique_ptr<File> newMemo;
  FileSystem& fs = CurrentFileSystem();
  ASSERT_EQ(fs.Open(names.NewTable, FileSystem::OpenMode::Create, newTable), kOk);
  ASSERT_EQ(fs.Open(names.NewMemo, FileSystem::OpenMode::Existing, newMemo), kOk);

  RecordingScreen screen;
  EXPECT_EQ(CopyLiveRecords(oldTable.get(), oldMemo.get(), *newTable, *newMemo, screen),
            kNotDbaseFile);
  ASSERT_EQ(screen.errors.size(), 1u);
  EXPECT_EQ(screen.errors[0].message, " Values Not Put into Buffer! ");
  (void)newTable->Close();
  (void)newMemo->Close();
  ASSERT_EQ(DbtClose(oldMemo), kOk);
  ASSERT_EQ(DbfClose(oldTable), kOk);
}

}  // namespace
}  // namespace ravlet::packtest
