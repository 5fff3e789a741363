// A pack stopped at any point (killed, an I/O error, a full disk, a failed rename)
// leaves a log that the next run settles: afterwards the log is either exactly the
// old one or exactly the packed one, never a mix, and a full run then packs it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "packer/pack_run.h"
#include "packer/pack_swap.h"
#include "tests/support/faulty_file_system.h"
#include "os/file_io.h"
#include "storage/status.h"
#include "tests/packer/pack_fixture.h"

namespace ravlet::packtest {
namespace {

// A file system that kills the process at its nth changing call (a write, a
// truncation, a create, a rename or a delete). With `torn`, a write that is hit
// writes the first half of its bytes before the process dies.
class KillingFileSystem final : public ForwardingFileSystem {
 public:
  KillingFileSystem(int64_t nth, bool torn) : nth_(nth), torn_(torn) {}

  // Counts a changing call; at the chosen one the process ends here.
  void Step(File* file = nullptr, int64_t offset = 0, std::span<const char> data = {}) {
    if (++calls_ != nth_) return;
    if (torn_ && file != nullptr && data.size() > 1) {
      (void)file->WriteAt(offset, data.first(data.size() / 2));
    }
    ::raise(SIGKILL);
  }

  class KillingFile final : public ForwardingFile {
   public:
    KillingFile(KillingFileSystem& fs, std::unique_ptr<File> base)
        : ForwardingFile(std::move(base)), fs_(fs) {}
    uint16_t WriteAt(int64_t offset, std::span<const char> data) override {
      fs_.Step(&Base(), offset, data);
      return Base().WriteAt(offset, data);
    }
    uint16_t Truncate(int64_t length) override {
      fs_.Step();
      return Base().Truncate(length);
    }

   private:
    KillingFileSystem& fs_;
  };

  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>& file) override {
    if (mode == OpenMode::Create) Step();
    uint16_t status = Base().Open(name, mode, file);
    if (status == kOk) file = std::make_unique<KillingFile>(*this, std::move(file));
    return status;
  }
  uint16_t Rename(const std::string& from, const std::string& to) override {
    Step();
    return Base().Rename(from, to);
  }
  uint16_t Remove(const std::string& name) override {
    Step();
    return Base().Remove(name);
  }

 private:
  int64_t nth_;
  bool torn_;
  int64_t calls_ = 0;
};

// Reads of one file at or past an offset fail with an I/O error.
class ReadFailingFileSystem final : public ForwardingFileSystem {
 public:
  ReadFailingFileSystem(std::string suffix, int64_t from)
      : suffix_(std::move(suffix)), from_(from) {}

  class ReadFailingFile final : public ForwardingFile {
   public:
    ReadFailingFile(std::unique_ptr<File> base, int64_t from)
        : ForwardingFile(std::move(base)), from_(from) {}
    uint16_t ReadAt(int64_t offset, std::span<char> out, size_t& got) override {
      if (offset + static_cast<int64_t>(out.size()) > from_) {
        got = 0;
        return kIoError;
      }
      return Base().ReadAt(offset, out, got);
    }

   private:
    int64_t from_;
  };

  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>& file) override {
    uint16_t status = Base().Open(name, mode, file);
    const bool hit = name.size() >= suffix_.size() &&
                     name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) == 0;
    if (status == kOk && hit) file = std::make_unique<ReadFailingFile>(std::move(file), from_);
    return status;
  }

  static constexpr uint16_t kIoError = kOsErrorBase + 5;  // EIO

 private:
  std::string suffix_;
  int64_t from_;
};

// Stops the process at the dot of record `nth`.
class KillingScreen final : public PackScreen {
 public:
  explicit KillingScreen(int nth) : nth_(nth) {}
  void NotEnoughMemory() override {}
  void Title() override {}
  void Opened() override {}
  void InProgress() override {}
  void RecordRead(int32_t) override {}
  void RecordDone() override {
    if (++dots_ == nth_) ::raise(SIGKILL);
  }
  void ShowDbError(uint16_t, std::string_view) override {}
  void Success() override {}
  void Finish(bool) override {}

 private:
  int nth_;
  int dots_ = 0;
};

class PackCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteGeneratedLog(original_.path(), 1500, 3);  // a memo file of a few megabytes
    ScratchDir packed;
    CopyFile(original_ / "R7vt.DBF", packed_ / "R7vt.DBF");
    CopyFile(original_ / "R7vt.DBT", packed_ / "R7vt.DBT");
    ReferencePack(packed_.path());
    oldTable_ = ReadBytes(original_ / "R7vt.DBF");
    oldMemo_ = ReadBytes(original_ / "R7vt.DBT");
    newTable_ = ReadBytes(packed_ / "R7vt.DBF");
    newMemo_ = ReadBytes(packed_ / "R7vt.DBT");
    ASSERT_NE(oldTable_, newTable_);
  }

  void FreshLog() {
    EmptyDirectory(dir_.path());
    CopyFile(original_ / "R7vt.DBF", dir_ / "R7vt.DBF");
    CopyFile(original_ / "R7vt.DBT", dir_ / "R7vt.DBT");
  }

  // Runs the packer in a child process that `arm` prepares; true when the child was
  // killed, false when it ran to its end.
  template <typename Arm>
  bool RunChild(Arm arm) {
    pid_t pid = fork();
    if (pid == 0) {
      arm();
      _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      return true;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return false;
  }

  // After settling, the log is the old one or the packed one, whole; a full run then
  // leaves the packed one and nothing else.
  void ExpectSettlesAndPacks(const std::string& when) {
    SCOPED_TRACE(when);
    const PackNames names = PackNames::In(dir_.path());
    ASSERT_EQ(FinishInterruptedPack(names), kOk);
    const std::string table = ReadBytes(dir_ / "R7vt.DBF");
    const std::string memo = ReadBytes(dir_ / "R7vt.DBT");
    const bool oldLog = table == oldTable_ && memo == oldMemo_;
    const bool newLog = table == newTable_ && memo == newMemo_;
    ASSERT_TRUE(oldLog || newLog) << "a mixed or damaged log";
    EXPECT_FALSE(FileExists(dir_ / "R7vtPack.SWP"));
    EXPECT_FALSE(FileExists(dir_ / "R7vtPack.DBF"));

    RecordingScreen screen;
    EXPECT_EQ(RunPacker(names, screen).Result, PackResult::Packed);
    EXPECT_EQ(screen.successes, 1);
    EXPECT_TRUE(screen.errors.empty());
    EXPECT_TRUE(ReadBytes(dir_ / "R7vt.DBF") == newTable_ &&
                ReadBytes(dir_ / "R7vt.DBT") == newMemo_);
    // No work file, marker or backup of any run is left: only the pair.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"R7vt.DBF", "R7vt.DBT"}));
  }

  ScratchDir original_, packed_, dir_;
  std::string oldTable_, oldMemo_, newTable_, newMemo_;
};

// The process is killed at every changing file call in turn, between calls and in
// the middle of a write.
TEST_F(PackCrashTest, KilledAtEveryFileChange) {
  for (bool torn : {false, true}) {
    int64_t nth = 1;
    for (; nth < 500; ++nth) {
      FreshLog();
      const bool killed = RunChild([&] {
        KillingFileSystem fs(nth, torn);
        ScopedFileSystem use(fs);
        RecordingScreen screen;
        (void)RunPacker(PackNames::In(dir_.path()), screen);
      });
      ExpectSettlesAndPacks((torn ? "torn write at call " : "killed at call ") +
                            std::to_string(nth));
      if (HasFatalFailure() || !killed) break;
    }
    EXPECT_GT(nth, 10);  // the pack makes at least this many changes, all of them covered
  }
}

// The pass is stopped after some records, as a user's kill would stop it.
TEST_F(PackCrashTest, KilledAfterSomeRecords) {
  for (int nth : {1, 2, 700, 1499, 1500}) {
    FreshLog();
    EXPECT_TRUE(RunChild([&] {
      KillingScreen screen(nth);
      (void)RunPacker(PackNames::In(dir_.path()), screen);
    }));
    ExpectSettlesAndPacks("after record " + std::to_string(nth));
    if (HasFatalFailure()) return;
  }
}

// A stop asked for (a hang-up, SIGTERM, Ctrl-C) before any record, part-way, or after
// the last record but before the swap: the pass ends quietly, the log is exactly the
// old one and no work file is left.
TEST_F(PackCrashTest, StoppedPartWayLeavesTheOldLog) {
  for (int dots : {0, 1, 700, 1500}) {
    SCOPED_TRACE("stopped after " + std::to_string(dots) + " records");
    FreshLog();
    RecordingScreen screen;
    screen.stopAfterDots = dots;
    EXPECT_EQ(RunPacker(PackNames::In(dir_.path()), screen).Result, PackResult::Stopped);
    EXPECT_EQ(screen.dots, dots);
    EXPECT_EQ(screen.successes, 0);
    EXPECT_TRUE(screen.errors.empty());
    EXPECT_EQ(screen.finishes, 1);
    EXPECT_TRUE(ReadBytes(dir_ / "R7vt.DBF") == oldTable_);
    EXPECT_TRUE(ReadBytes(dir_ / "R7vt.DBT") == oldMemo_);
    for (const char* left : {"Temp.DBT", "R7vtPack.DBF", "R7vtPack.SWP", "R7vt.BAK"}) {
      EXPECT_FALSE(FileExists(dir_ / left)) << left;
    }
  }
}

// A run that is itself killed while settling an earlier one is settled by the next.
TEST_F(PackCrashTest, KilledWhileSettling) {
  // Leave a swap half done: the marker is there and the table already renamed.
  int64_t renamesDone = 0;
  for (int64_t nth = 1; nth < 500 && renamesDone == 0; ++nth) {
    FreshLog();
    RunChild([&] {
      KillingFileSystem fs(nth, false);
      ScopedFileSystem use(fs);
      RecordingScreen screen;
      (void)RunPacker(PackNames::In(dir_.path()), screen);
    });
    if (FileExists(dir_ / "R7vtPack.SWP") && !FileExists(dir_ / "R7vtPack.DBF") &&
        FileExists(dir_ / "Temp.DBT")) {
      renamesDone = nth;
    }
  }
  ASSERT_GT(renamesDone, 0) << "no kill left the swap between its two renames";
  // The pair is mixed right now.
  EXPECT_TRUE(ReadBytes(dir_ / "R7vt.DBF") == newTable_);
  EXPECT_TRUE(ReadBytes(dir_ / "R7vt.DBT") == oldMemo_);

  // The next run dies at its first change (the memo file's rename); the one after
  // settles everything.
  EXPECT_TRUE(RunChild([&] {
    KillingFileSystem fs(1, false);
    ScopedFileSystem use(fs);
    RecordingScreen screen;
    (void)RunPacker(PackNames::In(dir_.path()), screen);
  }));
  ExpectSettlesAndPacks("settled after a killed settling");
}

// Every write in turn fails, and from then on every write fails (a full disk): the
// error box is shown, the old log is untouched and no work file is left.
TEST_F(PackCrashTest, WriteFailuresLeaveTheOldLog) {
  FreshLog();
  int64_t writes = 0;
  {
    FaultyFileSystem counting;
    ScopedFileSystem use(counting);
    RecordingScreen screen;
    ASSERT_EQ(RunPacker(PackNames::In(dir_.path()), screen).Result, PackResult::Packed);
    writes = counting.writes();
  }
  ASSERT_GT(writes, 3);
  for (int64_t nth = 1; nth <= writes; ++nth) {
    SCOPED_TRACE("write " + std::to_string(nth));
    FreshLog();
    FaultyFileSystem faulty;
    faulty.FailWrite(nth, kWriteFault, /*sticky=*/true);
    RecordingScreen screen;
    {
      ScopedFileSystem use(faulty);
      EXPECT_EQ(RunPacker(PackNames::In(dir_.path()), screen).Result, PackResult::Failed);
    }
    ASSERT_FALSE(screen.errors.empty());
    EXPECT_EQ(screen.errors.front().status, kWriteFault);
    EXPECT_EQ(screen.successes, 0);
    EXPECT_TRUE(ReadBytes(dir_ / "R7vt.DBF") == oldTable_);
    EXPECT_TRUE(ReadBytes(dir_ / "R7vt.DBT") == oldMemo_);
    EXPECT_FALSE(FileExists(dir_ / "Temp.DBT"));
    EXPECT_FALSE(FileExists(dir_ / "R7vtPack.DBF"));
    EXPECT_FALSE(FileExists(dir_ / "R7vtPack.SWP"));
  }
  ExpectSettlesAndPacks("after the failures");
}

// A record or a memo that cannot be read for an I/O error ends the pass with its box
// and keeps the old log: a text is never dropped for a read that might work next time.
TEST_F(PackCrashTest, ReadErrorsKeepTheOldLog) {
  const int64_t firstRecord = Get16(oldTable_, 8);
  struct Case {
    const char* file;
    int64_t from;
    const char* message;
  };
  for (const Case& c : {Case{"R7vt.DBF", firstRecord + 229 * 700, " - Can`t Get the Record!"},
                        Case{"R7vt.DBT", 512 * 50, " - Can`t Get the Memo Field! "}}) {
    SCOPED_TRACE(c.file);
    FreshLog();
    ReadFailingFileSystem failing(c.file, c.from);
    RecordingScreen screen;
    {
      ScopedFileSystem use(failing);
      EXPECT_EQ(RunPacker(PackNames::In(dir_.path()), screen).Result, PackResult::Failed);
    }
    ASSERT_EQ(screen.errors.size(), 1u);
    EXPECT_EQ(screen.errors[0].message, c.message);
    EXPECT_EQ(screen.errors[0].status, ReadFailingFileSystem::kIoError);
    EXPECT_EQ(screen.successes, 0);
    EXPECT_GT(screen.dots, 0);
    EXPECT_TRUE(ReadBytes(dir_ / "R7vt.DBF") == oldTable_);
    EXPECT_TRUE(ReadBytes(dir_ / "R7vt.DBT") == oldMemo_);
    for (const char* name : {"R7vtPack.DBF", "Temp.DBT", "R7vtPack.SWP"})
      EXPECT_FALSE(FileExists(dir_ / name)) << name;
  }
}

// Renames that fail leave the swap to the next run, which rolls it forward.
TEST_F(PackCrashTest, FailedRenamesAreRolledForwardByTheNextRun) {
  FreshLog();
  FaultyFileSystem faulty;
  faulty.FailRenames(kDosAccessDenied);
  RecordingScreen screen;
  {
    ScopedFileSystem use(faulty);
    EXPECT_EQ(RunPacker(PackNames::In(dir_.path()), screen).Result, PackResult::Failed);
  }
  ASSERT_EQ(screen.errors.size(), 1u);
  EXPECT_EQ(screen.errors[0].message, " Trouble on the Close Out! ");
  EXPECT_EQ(screen.errors[0].status, kDosAccessDenied);
  EXPECT_EQ(screen.successes, 0);
  EXPECT_TRUE(FileExists(dir_ / "R7vtPack.SWP"));
  ExpectSettlesAndPacks("after failed renames");
}

}  // namespace
}  // namespace ravlet::packtest
