// The log writer and its command mklog: an empty log as the door expects it, and
// generated logs with numbered records, varied texts and deleted records.
#include "tools/mklog/log_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "storage/status.h"
#include "tests/support/file_bytes.h"
#include "tests/support/le_bytes.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace ravlet {
namespace {

using testing::Get32;
using testing::ReadBytes;

// scratch_ is declared before dir_, so members initialise in that order and the directory exists
// before its path is taken; every test gets a fresh one.
class LogWriterTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch_ / name; }

  testing::ScratchDir scratch_;
  const std::string dir_ = scratch_.path();
};

TEST_F(LogWriterTest, EmptyLog) {
  // An empty list of entries still writes both files.
  ASSERT_EQ(WriteLog(dir_, {}), kOk);
  std::string table = ReadBytes(Path("R7vt.DBF"));
  // Ten descriptors: 32 + 320 + the 0Dh terminator + one 1Ah end mark, and no record bytes.
  ASSERT_EQ(table.size(), 32u + 10 * 32 + 1 + 1);
  // 83h is the first header byte of a table with a memo file, kMemoTable in table_image.h.
  EXPECT_EQ(static_cast<uint8_t>(table[0]), 0x83);
  EXPECT_EQ(Get32(table, 4), 0u);
  EXPECT_EQ(table[32 + 10 * 32], '\x0D');
  std::string memo = ReadBytes(Path("R7vt.DBT"));
  // The memo header's first four bytes hold the next free block, 1 when nothing is stored.
  EXPECT_EQ(memo.size(), 513u);
  EXPECT_EQ(Get32(memo, 0), 1u);

  DbfTablePtr t;
  ASSERT_EQ(DbfOpen(Path("R7vt.DBF"), kShareNetwork, t), kOk);
  // Read back through the engine: 229 is 1 + the field lengths, and 353 = 32 + 10 * 32 + 1 matches
  // the byte count checked above.
  EXPECT_EQ(t->RecordLength, 229);
  EXPECT_EQ(t->HeaderLength, 353);
  ASSERT_EQ(t->Fields.FieldCount, 10);
  for (size_t i = 0; i < kLogFields.size(); ++i) {
    EXPECT_EQ(t->Fields.Descriptors[i].Name, kLogFields[i].Name);
    EXPECT_EQ(t->Fields.Descriptors[i].Type, kLogFields[i].Type);
    EXPECT_EQ(t->Fields.Descriptors[i].Length, kLogFields[i].Length);
  }
  ASSERT_EQ(DbfClose(t), kOk);
}

TEST_F(LogWriterTest, MklogWritesAFilledLog) {
  // The directory is single-quoted for the shell; a fixed seed lets GeneratedLogText(5, n)
  // reproduce every stored text.
  std::string command = std::string(RAVLET_MKLOG) + " '" + dir_ + "' --records 60 --deleted-every 7 --seed 5";
  ASSERT_EQ(std::system(command.c_str()), 0);
  DbfTablePtr t;
  DbtMemoPtr m;
  ASSERT_EQ(DbfOpen(Path("R7vt.DBF"), kShareNetwork, t), kOk);
  ASSERT_EQ(DbtOpen(Path("R7vt.DBT"), kShareNetwork, m), kOk);
  ASSERT_EQ(DbfRecordCount(t.get()), 60);
  std::vector<char> record(229);
  std::vector<char> text(8192);
  int longTexts = 0;
  for (int n = 1; n <= 60; ++n) {
    int16_t deleted;
    char type;
    std::string fn01, block;
    ASSERT_EQ(DbfReadRecord(t.get(), n, record, deleted), kOk);
    // --deleted-every 7 marks records 7, 14, ... 56: eight of the 60.
    EXPECT_EQ(deleted, n % 7 == 0 ? 1 : 0) << n;
    ASSERT_EQ(DbfGetField(t.get(), "FN01", type, record, fn01), kOk);
    char expected[6];
    // FN01 holds the record number padded to five digits, record 7 giving "00007"; six bytes leave
    // room for the terminator.
    std::snprintf(expected, sizeof expected, "%05d", n);
    EXPECT_EQ(fn01, expected);
    ASSERT_EQ(DbfGetField(t.get(), "MEMOFLD", type, record, block), kOk);
    ASSERT_EQ(DbtReadMemo(m.get(), text, block), kOk);
    // The text is cut just after its first 1Ah, which stays in the comparison.
    std::string stored(text.begin(), std::find(text.begin(), text.end(), '\x1A') + 1);
    EXPECT_EQ(stored, GeneratedLogText(5, n)) << n;
    // Texts over 512 bytes reach past one memo block; the checks after the loop require some long
    // texts and some short.
    if (stored.size() > 512) ++longTexts;
  }
  EXPECT_GT(longTexts, 0);
  EXPECT_LT(longTexts, 60);
  ASSERT_EQ(DbfClose(t), kOk);
  ASSERT_EQ(DbtClose(m), kOk);
}

// Bad arguments and the information requests write no log anywhere: not in a
// directory named after an option either.
TEST_F(LogWriterTest, MklogAnswersHelpAndRefusesBadArguments) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;  // the start of what it writes (standard output and error)
  } cases[] = {
      {{"--help"}, 0, "Usage: mklog "},
      {{"--version"}, 0, "mklog 1.09\n"},
      {{"out", "--help"}, 0, "Usage: mklog "},
      {{}, 2, "mklog: no directory named\nUsage: mklog "},
      {{"-x"}, 2, "mklog: unknown option -x\n"},
      {{"--color", "red", "out"}, 2, "mklog: unknown option --color\n"},
      {{"out", "--records"}, 2, "mklog: --records needs a number\n"},
      {{"out", "--records", "-3"}, 2, "mklog: --records: not a number from 0 to 2000000000: -3\n"},
      {{"out", "--records", "12x"}, 2, "mklog: --records: not a number from 0 to 2000000000: 12x\n"},
      {{"out", "other"}, 2, "mklog: more than one directory named\n"},
  };
  for (const Case& c : cases) {
    // Labels each failure with the case's argument list.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {RAVLET_MKLOG};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Run in the scratch directory, so a relative "out" would land there; it must stay empty after
    // every case.
    const testing::ProgramRun run = testing::RunProgram(args, testing::Capture::OutputAndErrors, dir_);
    EXPECT_EQ(run.exitCode, c.status);
    // Only the start of the output is compared, so the usage text can change without breaking
    // these cases.
    EXPECT_EQ(run.output.substr(0, c.output.size()), c.output);
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
  }
  // A directory whose name begins with a dash, after "--".
  std::filesystem::create_directory(Path("--help"));
  // "--" ends the options, so "--help" is taken as the directory and the log is written into it.
  const testing::ProgramRun run = testing::RunProgram({RAVLET_MKLOG, "--", "--help"},
                                                      testing::Capture::OutputAndErrors, dir_);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(std::filesystem::exists(Path("--help/R7vt.DBF")));
}

}  // namespace
}  // namespace ravlet
