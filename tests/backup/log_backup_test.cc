// The backup against a log that another node changes while it copies: the copy is the
// log as it was at the snapshot (sound, every entry saved before whole, none half), and
// refusals and failures leave nothing under the final names.
#include "backup/log_backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "logcheck/log_check.h"
#include "storage/in_use_lock.h"
#include "storage/log_pair.h"
#include "storage/settings.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {
namespace {

using testing::NamesIn;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

constexpr uint32_t kSeed = 7;

// The text of version `version` of entry `number`: long enough, for some, to fill
// several blocks, so that a copy cut inside a text shows.
std::string VersionText(int32_t number, int version) {
  std::string text = "entry " + std::to_string(number) + " version " + std::to_string(version);
  const int repeats = (number * 37 + version * 11) % 90;
  for (int i = 0; i < repeats; ++i) text += " and so on " + std::to_string(i);
  return text;
}

// Another node writing the log as the door does: both locks, memo lock first, for the
// whole of an add or a save; a re-written text goes to new blocks.
class LogWriterNode {
 public:
  explicit LogWriterNode(const LogFiles& files) : session_(LogSession::Options{}) {
    LogSession::Refusal refusal;
    EXPECT_EQ(session_.Open(files, refusal), 0);
  }

  // Appends entry `number` with `text`, its other fields copied from record 1.
  void Append(int32_t number, const std::string& text) {
    Change(0, number, text);
  }
  // Gives record `record` the new text.
  void Rewrite(int32_t record, const std::string& text) { Change(record, 0, text); }

 private:
  void Change(int32_t record, int32_t number, const std::string& text) {
    {
      LogSession::LockHold hold(session_, LogSession::Locks::Both);
      ASSERT_EQ(hold.Status(), 0);
      DbfTable* table = session_.Table();
      ASSERT_EQ(DbfRereadHeader(table), 0);
      std::vector<char> image(kLogRecordLength);
      int16_t deleted = 0;
      ASSERT_EQ(DbfReadRecord(table, record == 0 ? 1 : record, image, deleted), 0);
      std::vector<char> buffer(kLogTextSize + 1, '\0');
      std::copy(text.begin(), text.end(), buffer.begin());
      std::string block;
      ASSERT_EQ(DbtAppendMemo(session_.Memo(), buffer, block), 0);
      const LogFieldPlaces& places = session_.Places();
      std::copy(block.begin(), block.end(), image.begin() + places[kMemoFieldIndex].Offset);
      if (record == 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(number));
        std::copy(digits, digits + 5, image.begin() + places[0].Offset);
        ASSERT_EQ(DbfAddRecord(table, AppendAtEnd, image), 0);
      } else {
        ASSERT_EQ(DbfWriteRecord(table, record, image), 0);
      }
      ASSERT_EQ(hold.Release(), 0);
    }
    ASSERT_EQ(session_.ReopenFiles(), 0);
  }

  LogSession session_;
};

// The entries of a log pair: number to text.
std::map<int32_t, std::string> ReadEntries(const std::string& dir) {
  std::map<int32_t, std::string> entries;
  LogSession session(LogSession::Options{.Locks = false, .ReadOnly = true});
  LogSession::Refusal refusal;
  const LogFiles files = LogFilesIn(dir + "/");
  EXPECT_EQ(session.Open(files, refusal), 0);
  if (!session.IsOpen()) return entries;
  std::vector<char> image(kLogRecordLength);
  std::vector<char> text(kLogTextSize + 1);
  for (int32_t r = 1; r <= session.RecordCount(); ++r) {
    bool deleted = false;
    EXPECT_EQ(session.ReadRecord(r, image, deleted), 0) << r;
    const LogRecordView view(r, image, session.Places());
    EXPECT_EQ(session.ReadText(view.MemoBlock(), text), 0) << r;
    entries[std::stoi(std::string(view.Field(0)))] =
        std::string(text.data(), MemoTextLength(text, text.size()));
  }
  return entries;
}

void ExpectSound(const std::string& dir) {
  LogCheckResult result;
  LogCheckFailure failure;
  ASSERT_TRUE(CheckLogFiles(dir + "/R7vt.DBF", dir + "/R7vt.DBT", LogCheckOptions{},
                            [](const std::string& line) { ADD_FAILURE() << line; }, result,
                            failure));
  EXPECT_TRUE(result.Sound());
}

class LogBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(logDir());
    std::filesystem::create_directory(destDir());
    ASSERT_EQ(WriteLog(logDir(), LogWriterOptions{.Records = 40, .DeletedEvery = 7, .Seed = kSeed}), 0);
  }
  std::string logDir() const { return root_ / "log"; }
  std::string destDir() const { return root_ / "dest"; }
  LogFiles files() const { return LogFilesIn(logDir() + "/"); }

  ScratchDir root_;
};

// Changes made right after the snapshot (new entries, texts re-written, so the memo
// file grows while its bulk is copied) are not in the copy, and nothing of them is
// half there: the copy is the log at the snapshot.
TEST_F(LogBackupTest, CopyIsTheLogAtTheSnapshot) {
  const std::map<int32_t, std::string> before = ReadEntries(logDir());
  LogWriterNode writer(files());
  BackupOptions options;
  options.AfterSnapshot = [&] {
    for (int32_t n = 41; n <= 45; ++n) writer.Append(n, VersionText(n, 0));
    for (int32_t r = 1; r <= 40; r += 3) writer.Rewrite(r, VersionText(r, 1));
  };
  const BackupOutcome outcome = BackupLog(files(), destDir(), options);
  ASSERT_EQ(outcome.Result, BackupResult::Done) << outcome.Why;
  EXPECT_EQ(outcome.Records, 40);

  ExpectSound(destDir());
  EXPECT_EQ(ReadEntries(destDir()), before);
  EXPECT_EQ(ReadEntries(logDir()).size(), 45u);  // the writes did land in the log
  EXPECT_EQ(NamesIn(destDir()), (std::vector<std::string>{"R7vt.DBF", "R7vt.DBT"}));
}

// A writer appending and re-writing all the while: each copy is sound, holds every
// entry saved before it began, and each text whole, as one of its versions.
TEST_F(LogBackupTest, WriterWorkingThroughoutTheCopy) {
  std::atomic<int32_t> appended{40};  // entries 1..appended are saved
  std::atomic<bool> stop{false};
  std::map<int32_t, int> versions;  // written only by the writer until it is joined
  std::thread node([&] {
    LogWriterNode writer(files());
    for (int round = 0; !stop.load(); ++round) {
      const int32_t n = appended.load() + 1;
      writer.Append(n, VersionText(n, 0));
      appended.store(n);
      const int32_t r = 1 + (round * 13) % n;
      writer.Rewrite(r, VersionText(r, ++versions[r]));
    }
  });

  for (int copy = 0; copy < 5; ++copy) {
    const int32_t savedBefore = appended.load();
    const BackupOutcome outcome = BackupLog(files(), destDir());
    ASSERT_EQ(outcome.Result, BackupResult::Done) << outcome.Why;
    ExpectSound(destDir());
    const std::map<int32_t, std::string> copied = ReadEntries(destDir());
    for (int32_t n = 1; n <= savedBefore; ++n) EXPECT_TRUE(copied.count(n)) << n;
    stop.store(copy == 4);
    if (copy == 4) node.join();
    // Texts are compared once the writer has stopped and the versions are final.
    if (copy == 4) {
      const std::map<int32_t, std::string> original = [&] {
        std::map<int32_t, std::string> texts;
        for (int32_t n = 1; n <= 40; ++n) {
          std::string t = GeneratedLogText(kSeed, n);
          texts[n] = t.substr(0, MemoTextLength(t, t.size()));
        }
        return texts;
      }();
      for (const auto& [number, text] : copied) {
        bool known = number <= 40 && original.at(number) == text;
        for (int v = 0; v <= versions[number] && !known; ++v) {
          known = VersionText(number, v) == text;
        }
        EXPECT_TRUE(known) << "entry " << number << " holds " << text.substr(0, 60);
      }
    }
  }
}

// A pack running or left unfinished is refused, a destination that is no directory is
// a failure; either way nothing is left in the destination.
TEST_F(LogBackupTest, RefusalsAndFailuresLeaveNothing) {
  struct Case {
    const char* name;
    BackupResult result;
    bool packRunning;
    bool marker;
    bool destMissing;
  };
  for (const Case& c : {Case{"pack running", BackupResult::Refused, true, false, false},
                        Case{"pack unfinished", BackupResult::Refused, false, true, false},
                        Case{"no destination", BackupResult::Failed, false, false, true}}) {
    SCOPED_TRACE(c.name);
    InUseLock pack;
    if (c.packRunning) {
      ASSERT_EQ(pack.Take(files().Table, InUseLock::Mode::Exclusive), 0);
    }
    const std::string marker = SwapMarkerName(files().Table);
    if (c.marker) WriteBytes(marker, "");
    const std::string dest = c.destMissing ? destDir() + "/missing" : destDir();
    const BackupOutcome outcome = BackupLog(files(), dest);
    EXPECT_EQ(outcome.Result, c.result);
    EXPECT_FALSE(outcome.Why.empty());
    EXPECT_TRUE(NamesIn(destDir()).empty());
    if (c.marker) std::filesystem::remove(marker);
  }
}

// A part file left by a run cut short, even a link planted in its place, is replaced
// and not followed; an older copy under the final names is replaced whole.
TEST_F(LogBackupTest, StalePartsAndOlderCopyReplaced) {
  const std::string outside = root_ / "outside";
  WriteBytes(outside, "keep");
  ASSERT_EQ(::symlink(outside.c_str(), BackupPartName(destDir() + "/R7vt.DBF").c_str()), 0);
  WriteBytes(BackupPartName(destDir() + "/R7vt.DBT"), "half a memo file");
  WriteBytes(destDir() + "/R7vt.DBF", "an older copy");

  const BackupOutcome outcome = BackupLog(files(), destDir());
  ASSERT_EQ(outcome.Result, BackupResult::Done) << outcome.Why;
  EXPECT_EQ(ReadBytes(outside), "keep");
  EXPECT_EQ(NamesIn(destDir()), (std::vector<std::string>{"R7vt.DBF", "R7vt.DBT"}));
  EXPECT_EQ(ReadBytes(destDir() + "/R7vt.DBF"), ReadBytes(logDir() + "/R7vt.DBF"));
  EXPECT_EQ(ReadBytes(destDir() + "/R7vt.DBT"), ReadBytes(logDir() + "/R7vt.DBT"));
}

}  // namespace
}  // namespace ravlet
