// The log checker against a log written by the log writer and then damaged byte by
// byte: each damage gives exactly its fault lines, and the undamaged log (also as a
// pack leaves it) is sound. The check of the files on the disk gives the same lines in
// bounded memory, through its scratch file where the texts are many.
#include "logcheck/log_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/run_program.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {
namespace {

constexpr size_t kHeaderLength = 32 + 32 * kLogFields.size() + 1;
constexpr int kRecords = 6;

using testing::ReadBytes;
using testing::WriteBytes;

void PutLe(std::string& bytes, size_t at, uint32_t v, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The log pair as bytes, with helpers to find and change a record's fields.
struct Log {
  std::string table;
  std::string memo;

  static size_t FieldOffset(std::string_view name) {
    size_t offset = 1;
    for (const auto& f : kLogFields) {
      if (f.Name == name) return offset;
      offset += f.Length;
    }
    ADD_FAILURE() << "no field " << name;
    return 0;
  }
  static size_t FieldWidth(std::string_view name) {
    for (const auto& f : kLogFields) {
      if (f.Name == name) return f.Length;
    }
    return 0;
  }
  static size_t RecordAt(int n) { return kHeaderLength + (n - 1) * kLogRecordLength; }
  static size_t DescriptorAt(std::string_view name) {
    for (size_t i = 0; i < kLogFields.size(); ++i) {
      if (kLogFields[i].Name == name) return 32 + 32 * i;
    }
    return 0;
  }

  std::string Field(int n, std::string_view name) const {
    return table.substr(RecordAt(n) + FieldOffset(name), FieldWidth(name));
  }
  // Puts `value`, filled out to the field's width the way the door puts it.
  void SetField(int n, std::string_view name, std::string value) {
    value.resize(FieldWidth(name), ' ');
    table.replace(RecordAt(n) + FieldOffset(name), value.size(), value);
  }
  int Block(int n) const { return std::stoi(Field(n, "MEMOFLD")); }
  // The block of the last byte of record n's text, its end mark.
  int LastBlock(int n) const {
    return static_cast<int>(memo.find('\x1a', Block(n) * 512u) / 512);
  }
  size_t EndMarkAt(int n) const { return memo.find('\x1a', Block(n) * 512u); }
};

class LogCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ravlet-logcheck-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    LogWriterOptions options;
    options.Records = kRecords;
    options.DeletedEvery = 5;
    options.Seed = 3;
    ASSERT_EQ(WriteLog(dir_.string(), options), 0);
    log_.table = ReadBytes(dir_ / "R7vt.DBF");
    log_.memo = ReadBytes(dir_ / "R7vt.DBT");
    // The damages below need texts of one block and of several.
    bool short_text = false, long_text = false;
    for (int n = 1; n <= kRecords; ++n) {
      (log_.LastBlock(n) == log_.Block(n) ? short_text : long_text) = true;
    }
    ASSERT_TRUE(short_text && long_text);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  Log log_;
};

TEST_F(LogCheckTest, WrittenLogIsSound) {
  const LogCheckResult result = CheckLogBytes(log_.table, log_.memo);
  EXPECT_TRUE(result.Sound()) << ::testing::PrintToString(result.Faults);
  EXPECT_EQ(result.Records, kRecords);
  EXPECT_EQ(result.Deleted, 1);
  EXPECT_EQ(result.Texts, kRecords);
}

TEST_F(LogCheckTest, EachDamageGivesItsFaults) {
  struct Case {
    const char* what;
    // Damages the log and returns the fault lines the checker must give, in order.
    std::function<std::vector<std::string>(Log&)> damage;
  } cases[] = {
      // Sound shapes that are not damage.
      {"a blank MEMOFLD is a record without text",
       [](Log& log) {
         log.SetField(2, "MEMOFLD", "");
         return std::vector<std::string>{};
       }},
      {"the last record removed: its bytes stay behind the count, then the end mark",
       [](Log& log) {
         PutLe(log.table, 4, kRecords - 1, 4);
         return std::vector<std::string>{};
       }},
      {"numbers with gaps, and past 99,999 in the letter form, as packs and appends leave them",
       [](Log& log) {
         log.SetField(2, "FN01", "00007");
         log.SetField(3, "FN01", "99999");
         log.SetField(4, "FN01", "A0000");
         log.SetField(5, "FN01", "A000Z");
         log.SetField(6, "FN01", "B0000");
         return std::vector<std::string>{};
       }},
      {"header bytes after the descriptors' end mark, counted in the header length",
       [](Log& log) {
         log.table.insert(kHeaderLength, 1, '\0');
         PutLe(log.table, 8, kHeaderLength + 1, 2);
         return std::vector<std::string>{};
       }},
      {"a text rewritten shorter in place leaves its old tail after the end mark",
       [](Log& log) {
         log.memo.replace(log.Block(3) * 512u, 3, "ab\x1a");
         return std::vector<std::string>{};
       }},

      // The table's header and layout.
      {"header cut short",
       [](Log& log) {
         log.table.resize(20);
         return std::vector<std::string>{
             "table: header cut short: the file holds 20 bytes, a header needs 32"};
       }},
      {"not a dBase III version byte",
       [](Log& log) {
         log.table[0] = 0x04;
         return std::vector<std::string>{"table: version byte 0x04 is not a dBase III table's"};
       }},
      {"header length past the end of the file",
       [](Log& log) {
         PutLe(log.table, 8, 60000, 2);
         return std::vector<std::string>{
             "table: header length 60000 lies past the end of the file (" +
             std::to_string(log.table.size()) + " bytes)"};
       }},
      {"header length one byte off: the records begin after the descriptors",
       [](Log& log) {
         PutLe(log.table, 8, kHeaderLength + 1, 2);
         return std::vector<std::string>{
             "table: header length 354 is wrong: the records lie after the field descriptors, "
             "at byte 353"};
       }},
      {"header length a record off",
       [](Log& log) {
         PutLe(log.table, 8, kHeaderLength + kLogRecordLength, 2);
         return std::vector<std::string>{
             "table: header length 582 is wrong: the records lie after the field descriptors, "
             "at byte 353"};
       }},
      {"an empty table's header length one byte off",
       [](Log& log) {
         log.table.resize(kHeaderLength);
         log.table += '\x1a';
         PutLe(log.table, 4, 0, 4);
         PutLe(log.table, 8, kHeaderLength + 1, 2);
         return std::vector<std::string>{
             "table: header length 354 is wrong: the records lie after the field descriptors, "
             "at byte 353"};
       }},
      {"header count beyond the records in the file",
       [](Log& log) {
         PutLe(log.table, 4, kRecords + 2, 4);
         return std::vector<std::string>{"table: header counts 8 records, the file holds 6"};
       }},
      {"negative header count",
       [](Log& log) {
         PutLe(log.table, 4, 0xFFFFFFFF, 4);
         return std::vector<std::string>{"table: record count -1 is negative"};
       }},
      {"file cut right after the last record: no end mark",
       [](Log& log) {
         log.table.resize(Log::RecordAt(kRecords + 1));
         return std::vector<std::string>{"table: no end mark (0x1A) after record 6"};
       }},
      {"end mark overwritten",
       [](Log& log) {
         log.table.replace(Log::RecordAt(kRecords + 1), 5, "     ");
         return std::vector<std::string>{"table: no end mark (0x1A) after record 6"};
       }},
      {"record length other than 229",
       [](Log& log) {
         PutLe(log.table, 10, 230, 2);
         log.table += std::string(kRecords, '\x1a');  // the records still fit the file
         return std::vector<std::string>{"table: record length 230, a log record is 229"};
       }},
      {"a field missing",
       [](Log& log) {
         log.table[Log::DescriptorAt("FN05") + 2] = 'X';
         return std::vector<std::string>{"table: field FNX5 is not a field of the log",
                                         "table: field FN05 is missing"};
       }},
      {"a field twice",
       [](Log& log) {
         log.table.replace(Log::DescriptorAt("FN04"), 4, "FN03");
         return std::vector<std::string>{"table: field FN03 appears twice",
                                         "table: field FN04 is missing"};
       }},
      {"a field of another width",
       [](Log& log) {
         log.table[Log::DescriptorAt("FN08") + 16] = 56;
         return std::vector<std::string>{"table: field FN08 is 56 characters wide, not 55",
                                         "table: the fields need 230 bytes of a record of 229"};
       }},

      // Records.
      {"FN01 not an entry number as an append writes it",
       [](Log& log) {
         log.SetField(1, "FN01", "00000");
         log.SetField(2, "FN01", "#####");
         log.SetField(3, "FN01", "  3");
         log.SetField(4, "FN01", "a0004");
         log.SetField(5, "FN01", "A00-1");
         return std::vector<std::string>{"record 1: FN01 \"00000\" is not an entry number",
                                         "record 2: FN01 \"#####\" is not an entry number",
                                         "record 3: FN01 \"  3  \" is not an entry number",
                                         "record 4: FN01 \"a0004\" is not an entry number",
                                         "record 5: FN01 \"A00-1\" is not an entry number"};
       }},
      {"a number held twice, and one below the record before",
       [](Log& log) {
         log.SetField(3, "FN01", "00002");
         log.SetField(5, "FN01", "00001");
         return std::vector<std::string>{
             "record 3: FN01 00002 repeats record 2's",
             "record 5: FN01 00001 is below record 4's 00004; numbers grow along the file"};
       }},
      {"numbers across the letter form that fall back",
       [](Log& log) {
         log.SetField(4, "FN01", "A0000");
         log.SetField(5, "FN01", "99999");
         log.SetField(6, "FN01", "A0001");
         return std::vector<std::string>{
             "record 5: FN01 99999 is below record 4's A0000; numbers grow along the file"};
       }},
      {"a deletion mark that is neither blank nor '*'",
       [](Log& log) {
         log.table[Log::RecordAt(2)] = '\x1b';
         return std::vector<std::string>{
             "record 2: deletion mark 0x1B is neither a blank nor '*'"};
       }},

      // MEMOFLD and the texts.
      {"MEMOFLD that is not a block number",
       [](Log& log) {
         log.SetField(2, "MEMOFLD", "12ab");
         return std::vector<std::string>{"record 2: MEMOFLD \"12ab      \" is not a block number"};
       }},
      {"MEMOFLD naming the memo header",
       [](Log& log) {
         log.SetField(2, "MEMOFLD", "         0");
         return std::vector<std::string>{"record 2: MEMOFLD names block 0, the memo file's header"};
       }},
      {"MEMOFLD past the end of the memo file",
       [](Log& log) {
         log.SetField(2, "MEMOFLD", "      9999");
         return std::vector<std::string>{
             "record 2: MEMOFLD names block 9999, past the end of the memo file (" +
             std::to_string(log.memo.size()) + " bytes)"};
       }},
      {"the last text cut short: no end mark before the file ends",
       [](Log& log) {
         log.memo.resize(log.EndMarkAt(kRecords));
         return std::vector<std::string>{"record 6: text at block " +
                                         std::to_string(log.Block(kRecords)) +
                                         " has no end mark (the file ends first)"};
       }},
      {"a text whose end mark became NUL",
       [](Log& log) {
         log.memo[log.EndMarkAt(3)] = '\0';
         return std::vector<std::string>{"record 3: text at block " +
                                         std::to_string(log.Block(3)) +
                                         " has no end mark (a NUL byte comes first)"};
       }},
      {"a text without end mark within the largest memo",
       [](Log& log) {
         const size_t start = log.Block(kRecords) * 512u;
         log.memo.resize(start);
         log.memo += std::string(9000, 'x');
         PutLe(log.memo, 0, static_cast<uint32_t>(log.memo.size() / 512 + 1), 4);
         return std::vector<std::string>{"record 6: text at block " +
                                         std::to_string(log.Block(kRecords)) +
                                         " has no end mark (none within the largest memo)"};
       }},
      {"a lost end mark runs a text into the next one's blocks",
       [](Log& log) {
         // Record 1's text and the gap after it become text, up to record 2's.
         const size_t from = log.EndMarkAt(1);
         const size_t to = log.Block(2) * 512u;
         log.memo.replace(from, to - from, std::string(to - from, 'x'));
         return std::vector<std::string>{
             "record 2: text at blocks " + std::to_string(log.Block(2)) + "-" +
             std::to_string(log.LastBlock(2)) + " shares block " + std::to_string(log.Block(2)) +
             " with record 1's"};
       }},
      {"two records naming one text",
       [](Log& log) {
         const std::string first = log.Field(2, "MEMOFLD");
         log.SetField(5, "MEMOFLD", first);
         return std::vector<std::string>{
             "record 5: text at blocks " + std::to_string(log.Block(2)) + "-" +
             std::to_string(log.LastBlock(2)) + " shares block " + std::to_string(log.Block(2)) +
             " with record 2's"};
       }},

      // The memo header.
      {"next free block before the end of the last text",
       [](Log& log) {
         const int block = log.LastBlock(kRecords);
         PutLe(log.memo, 0, static_cast<uint32_t>(block), 4);
         return std::vector<std::string>{
             "memo: next free block " + std::to_string(block) +
             " lies before the end of record 6's text (blocks " +
             std::to_string(log.Block(kRecords)) + "-" + std::to_string(block) + ")"};
       }},
      {"next free block in the header",
       [](Log& log) {
         PutLe(log.memo, 0, 0, 4);
         return std::vector<std::string>{"memo: next free block 0 lies in the header"};
       }},
      {"next free block far past the end of the file",
       [](Log& log) {
         PutLe(log.memo, 0, 5000, 4);
         return std::vector<std::string>{"memo: next free block 5000 lies past the end of the file (" +
                                         std::to_string(log.memo.size()) + " bytes)"};
       }},
      {"memo header cut short: one line, not one for every text",
       [](Log& log) {
         log.memo.resize(100);
         return std::vector<std::string>{
             "memo: header cut short: the file holds 100 bytes, a header needs 512"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Log log = log_;
    const std::vector<std::string> expected = c.damage(log);
    EXPECT_EQ(CheckLogBytes(log.table, log.memo).Faults, expected);
  }
}

// A pack that removed record 2 moves the later records up with their numbers: the log
// is sound as it is. An append after it that numbered the new entry by the count, as
// an earlier version did, repeats a number; --no-numbers lets such a log pass.
TEST_F(LogCheckTest, PackedLogIsSoundAndOldNumberingPassesOnlyUnchecked) {
  Log packed = log_;
  packed.table.erase(Log::RecordAt(2), kLogRecordLength);
  PutLe(packed.table, 4, kRecords - 1, 4);
  const LogCheckResult result = CheckLogBytes(packed.table, packed.memo);
  EXPECT_TRUE(result.Sound()) << ::testing::PrintToString(result.Faults);
  EXPECT_EQ(result.Records, kRecords - 1);

  // The old append: record 6 again, numbered 00006 (the count 5 plus one) after 00006.
  Log appended = packed;
  const std::string record6 = appended.table.substr(Log::RecordAt(kRecords - 1), kLogRecordLength);
  appended.table.insert(Log::RecordAt(kRecords), record6);
  appended.SetField(kRecords, "MEMOFLD", "");
  PutLe(appended.table, 4, kRecords, 4);
  EXPECT_EQ(CheckLogBytes(appended.table, appended.memo).Faults,
            std::vector<std::string>{"record 6: FN01 00006 repeats record 5's"});
  LogCheckOptions unchecked;
  unchecked.CheckNumbers = false;
  const LogCheckResult old = CheckLogBytes(appended.table, appended.memo, unchecked);
  EXPECT_TRUE(old.Sound()) << ::testing::PrintToString(old.Faults);
}

// A header length that misplaces the records of a large table names itself once; the
// records read from it would otherwise each be a fault of their own.
TEST_F(LogCheckTest, WrongHeaderLengthOfALargeTableIsOneLine) {
  LogWriterOptions options;
  options.Records = 400;  // a table larger than the largest header length
  options.Seed = 2;
  ASSERT_EQ(WriteLog(dir_.string(), options), 0);
  Log log{ReadBytes(dir_ / "R7vt.DBF"), ReadBytes(dir_ / "R7vt.DBT")};
  ASSERT_GT(log.table.size(), 65535u);
  PutLe(log.table, 8, 65535, 2);
  WriteBytes(dir_ / "R7vt.DBF", log.table);
  const std::vector<std::string> expected = {
      "table: header length 65535 is wrong: the records lie after the field descriptors, "
      "at byte 353"};
  EXPECT_EQ(CheckLogBytes(log.table, log.memo).Faults, expected);
  LogCheckResult result;
  std::string unreadable;
  ASSERT_EQ(CheckLogFiles((dir_ / "R7vt.DBF").string(), (dir_ / "R7vt.DBT").string(), {}, result,
                          unreadable),
            0);
  EXPECT_EQ(result.Faults, expected);
}

// The check of the files keeps a bounded number of block ranges in memory and sorts
// the rest in runs on a scratch file, merged a few at a time: it must find what the
// check of the bytes finds, in the same order, however the texts lie in the memo file.
TEST_F(LogCheckTest, FilesCheckedThroughTheScratchFileGiveTheSameFaults) {
  constexpr int kMany = 300;
  LogWriterOptions options;
  options.Records = kMany;
  options.DeletedEvery = 7;
  options.Seed = 11;
  ASSERT_EQ(WriteLog(dir_.string(), options), 0);
  Log log{ReadBytes(dir_ / "R7vt.DBF"), ReadBytes(dir_ / "R7vt.DBT")};
  // Texts out of block order, as edits that append a text anew leave them: the block
  // numbers dealt out again at random. Then a few records sharing a text, and the next
  // free block set back into the texts.
  std::vector<std::string> blocks;
  for (int n = 1; n <= kMany; ++n) blocks.push_back(log.Field(n, "MEMOFLD"));
  std::shuffle(blocks.begin(), blocks.end(), std::mt19937(5));
  for (int n = 1; n <= kMany; ++n) log.SetField(n, "MEMOFLD", blocks[n - 1]);
  for (int n : {17, 150, 299}) log.SetField(n, "MEMOFLD", log.Field(n - 10, "MEMOFLD"));
  PutLe(log.memo, 0, static_cast<uint32_t>(log.Block(200)), 4);
  WriteBytes(dir_ / "R7vt.DBF", log.table);
  WriteBytes(dir_ / "R7vt.DBT", log.memo);

  const LogCheckResult expected = CheckLogBytes(log.table, log.memo);
  ASSERT_GE(expected.Faults.size(), 4u) << ::testing::PrintToString(expected.Faults);
  struct Case {
    int64_t inMemory;
    int64_t perMerge;
  } cases[] = {{int64_t{64} << 10, 32}, {50, 32}, {7, 3}, {1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.inMemory << " in memory, " << c.perMerge << " a merge");
    LogCheckOptions bounded;
    bounded.TextsInMemory = c.inMemory;
    bounded.RunsPerMerge = c.perMerge;
    LogCheckResult result;
    std::string unreadable;
    ASSERT_EQ(CheckLogFiles((dir_ / "R7vt.DBF").string(), (dir_ / "R7vt.DBT").string(), bounded,
                            result, unreadable),
              0)
        << unreadable;
    EXPECT_EQ(result.Faults, expected.Faults);
    EXPECT_EQ(result.FaultCount, expected.FaultCount);
    EXPECT_EQ(result.Records, kMany);
    EXPECT_EQ(result.Texts, kMany);
    EXPECT_EQ(result.Deleted, expected.Deleted);
  }
}

// A scratch file that cannot be made ends the check with the reason, never with a
// partial list passed off as the whole.
TEST_F(LogCheckTest, ScratchFileThatCannotBeMadeIsReported) {
  const char* before = std::getenv("TMPDIR");
  const std::string saved = before != nullptr ? before : "";
  const std::string nowhere = (dir_ / "no such directory").string();
  ::setenv("TMPDIR", nowhere.c_str(), 1);
  LogCheckOptions options;
  options.TextsInMemory = 2;
  LogCheckResult result;
  LogCheckFailure failure;
  int lines = 0;
  const bool checked = CheckLogFiles((dir_ / "R7vt.DBF").string(), (dir_ / "R7vt.DBT").string(),
                                     options, [&](const std::string&) { ++lines; }, result,
                                     failure);
  if (before != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_FALSE(checked);
  EXPECT_TRUE(failure.Scratch);
  EXPECT_EQ(failure.File, nowhere);
  EXPECT_EQ(failure.Error, ENOENT);
}

// Runs ravcheck with `arguments` (words split at blanks) in the log's directory; its
// exit status and output.
std::pair<int, std::string> RunRavcheck(const std::filesystem::path& dir,
                                        const std::string& arguments) {
  std::vector<std::string> args = {RAVCHECK_BINARY};
  std::istringstream words(arguments);
  for (std::string word; words >> word;) args.push_back(word);
  testing::ProgramRun run =
      testing::RunProgram(args, testing::Capture::OutputAndErrors, dir.string());
  return {run.exitCode, std::move(run.output)};
}

TEST_F(LogCheckTest, ProgramReportsAndOnlyReads) {
  // The files read-only, with names in another case as carried over from DOS.
  std::filesystem::rename(dir_ / "R7vt.DBF", dir_ / "R7VT.DBF");
  Log damaged = log_;
  damaged.SetField(3, "FN01", "00002");
  WriteBytes(dir_ / "R7vt.DBT", damaged.memo);
  WriteBytes(dir_ / "R7VT.DBF", damaged.table);
  ASSERT_EQ(::chmod((dir_ / "R7VT.DBF").c_str(), 0444), 0);
  ASSERT_EQ(::chmod((dir_ / "R7vt.DBT").c_str(), 0444), 0);

  struct Case {
    std::string arguments;
    int status;
    std::string output;
  } cases[] = {
      // Faults are always listed; a sound log is quiet unless asked.
      {"", 1, "record 3: FN01 00002 repeats record 2's\n"},
      {"-v", 1, "record 3: FN01 00002 repeats record 2's\n"},
      {"--no-numbers", 0, ""},
      {"--no-numbers -v .", 0, "./R7VT.DBF and ./R7vt.DBT: sound, 6 records (1 deleted), 6 texts\n"},
      {"--verbose --no-numbers r7vt.dbf R7VT.DBT", 0,
       "R7VT.DBF and R7vt.DBT: sound, 6 records (1 deleted), 6 texts\n"},
      {"nowhere", 2, "ravcheck: cannot read nowhere/R7vt.DBF: No such file or directory\n"},
      {"--frobnicate", 2, ""},
      {"a b c", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto [status, output] = RunRavcheck(dir_, c.arguments);
    EXPECT_EQ(status, c.status);
    if (c.status != 2 || !c.output.empty()) {
      EXPECT_EQ(output, c.output);
    }
  }
  const auto [status, usage] = RunRavcheck(dir_, "--help");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(usage.rfind("Usage: ravcheck", 0), 0u) << usage;

  EXPECT_EQ(ReadBytes(dir_ / "R7VT.DBF"), damaged.table);
  EXPECT_EQ(ReadBytes(dir_ / "R7vt.DBT"), damaged.memo);
}

// What ravcheck cannot read or write ends it with status 2 and the reason on standard
// error: a FIFO in place of either file (refused, never waited on: nothing writes to
// it here), and a report going to a full disk. The program runs under a time limit so
// that a hang fails the test instead of stopping it.
TEST_F(LogCheckTest, ProgramSaysWhyItCannotReadOrWrite) {
  Log damaged = log_;
  damaged.SetField(2, "FN01", "?????");
  struct Case {
    const char* what;
    std::string fifo;  // the file of the pair made a FIFO, if any
    bool damage;
    std::string arguments;
    std::string errors;
  } cases[] = {
      {"table a FIFO", "R7vt.DBF", false, "",
       "ravcheck: cannot read ./R7vt.DBF: it is a FIFO, not a regular file\n"},
      {"memo file a FIFO", "R7vt.DBT", false, ".",
       "ravcheck: cannot read ./R7vt.DBT: it is a FIFO, not a regular file\n"},
      {"faults to a full disk", "", true, " >/dev/full",
       "ravcheck: cannot write the report: No space left on device\n"},
      {"a sound log's counts to a full disk", "", false, "-v >/dev/full",
       "ravcheck: cannot write the report: No space left on device\n"},
      {"the usage to a full disk", "", false, "--help >/dev/full",
       "ravcheck: cannot write the report: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(dir_ / "R7vt.DBF", c.damage ? damaged.table : log_.table);
    WriteBytes(dir_ / "R7vt.DBT", log_.memo);
    if (!c.fifo.empty()) {
      std::filesystem::remove(dir_ / c.fifo);
      ASSERT_EQ(::mkfifo((dir_ / c.fifo).c_str(), 0600), 0);
    }
    const testing::ProgramRun run = testing::RunProgram(
        {"/bin/sh", "-c", "exec /usr/bin/timeout 60 \"$0\" " + c.arguments, RAVCHECK_BINARY},
        testing::Capture::OutputAndErrors, dir_.string());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, c.errors);
    std::filesystem::remove(dir_ / "R7vt.DBF");
    std::filesystem::remove(dir_ / "R7vt.DBT");
  }
}

// A pack stopped during its swap leaves the marker R7vtPack.SWP and a pair that is half
// the packed log and half the old one until the next ravpack run. The check names the
// marker and lists nothing else: the faults of two logs mixed would mislead.
TEST_F(LogCheckTest, UnfinishedPackIsNamedInsteadOfTheMixedPairsFaults) {
  // The packed table is in place, the old memo file not yet replaced.
  Log mixed = log_;
  mixed.table.erase(Log::RecordAt(2), kLogRecordLength);
  PutLe(mixed.table, 4, kRecords - 1, 4);
  for (int n = 1; n < kRecords; ++n) mixed.SetField(n, "MEMOFLD", std::to_string(n));
  WriteBytes(dir_ / "R7vt.DBF", mixed.table);
  WriteBytes(dir_ / "R7vtPack.SWP", "");
  ASSERT_FALSE(CheckLogBytes(mixed.table, mixed.memo).Sound());

  const auto [status, output] = RunRavcheck(dir_, "--no-numbers");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(output, "./R7vtPack.SWP: a pack of this log was left unfinished; ravpack finishes it\n");
  std::filesystem::remove(dir_ / "R7vtPack.SWP");
  const auto [unmarked, faults] = RunRavcheck(dir_, "--no-numbers");
  EXPECT_EQ(unmarked, 1) << faults;
  EXPECT_EQ(faults.find("R7vtPack.SWP"), std::string::npos) << faults;
}

// However large the log, the check needs a few MB: it reads both files in pieces and
// keeps a bounded part of what it has seen. Under an address-space limit far below
// the size of the files it still checks them.
TEST_F(LogCheckTest, LargeLogIsCheckedUnderAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
  constexpr int kLarge = 24000;  // about 45 MB of files, and more texts than fit in memory
  constexpr long kLimit = 16L << 20;
  LogWriterOptions options;
  options.Records = kLarge;
  options.DeletedEvery = 9;
  options.Seed = 4;
  ASSERT_EQ(WriteLog(dir_.string(), options), 0);
  ASSERT_GT(std::filesystem::file_size(dir_ / "R7vt.DBT") + std::filesystem::file_size(dir_ / "R7vt.DBF"),
            static_cast<uintmax_t>(2 * kLimit));
  const testing::ProgramRun run = testing::RunProgram(
      {"/usr/bin/prlimit", "--as=" + std::to_string(kLimit), RAVCHECK_BINARY, "-v", dir_.string()},
      testing::Capture::OutputAndErrors);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(": sound, 24000 records (2666 deleted), 24000 texts\n"),
            std::string::npos)
      << run.output;
#endif
}

}  // namespace
}  // namespace ravlet
