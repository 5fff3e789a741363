// Table and memo locks: the held-state rules, the exact regions, and a waiting lock
// that blocks in the kernel until another process or handle lets go.
#include "storage/locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "storage/in_use_lock.h"
#include "storage/log_format.h"
#include "storage/status.h"
#include "tests/storage/storage_fixture.h"
#include "tests/support/faulty_file_system.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {
namespace {

using testing::StorageTest;

// True once /proc/locks shows a lock request waiting on the file's inode.
bool WaiterShown(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

// Polls until a waiter shows up, for at most ten seconds.
bool AwaitWaiter(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (WaiterShown(path)) return true;
    std::this_thread::yield();
  }
  return false;
}

// Whether a plain descriptor may write-lock [offset, offset + length) right now.
bool RegionFree(const std::string& path, off_t offset, off_t length) {
  int fd = ::open(path.c_str(), O_RDWR);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  bool free = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK;
  ::close(fd);
  return free;
}

class LocksTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_EQ(WriteLog(dir_, {.Records = 2}), kOk);
    tablePath_ = Path(std::string(kLogTableName));
    memoPath_ = Path(std::string(kLogMemoName));
    ASSERT_EQ(DbfOpen(tablePath_, kShareNetwork, a_), kOk);
    ASSERT_EQ(DbfOpen(tablePath_, kShareNetwork2, b_), kOk);
    ASSERT_EQ(DbtOpen(memoPath_, kShareNetwork, ma_), kOk);
    ASSERT_EQ(DbtOpen(memoPath_, kShareNetwork, mb_), kOk);
  }
  void TearDown() override {
    for (auto* t : {&a_, &b_}) {
      if (*t) (void)DbfClose(*t);
    }
    for (auto* m : {&ma_, &mb_}) {
      if (*m) (void)DbtClose(*m);
    }
    StorageTest::TearDown();
  }

  std::string tablePath_, memoPath_;
  DbfTablePtr a_, b_;
  DbtMemoPtr ma_, mb_;
};

TEST_F(LocksTest, TableLockRules) {
  EXPECT_EQ(DbfLock(a_.get(), LockTest), kLockRegionFree);
  EXPECT_EQ(DbfLock(a_.get(), LockTry), kOk);
  EXPECT_EQ(a_->LockState, kTableLockHeld);
  EXPECT_EQ(DbfLock(a_.get(), LockTry), kLockAlreadyHeld);
  EXPECT_EQ(DbfLock(a_.get(), LockWait), kLockAlreadyHeld);
  EXPECT_EQ(DbfLock(a_.get(), LockTest), kLockHeldHere);
  EXPECT_EQ(DbfLock(a_.get(), 9), kLockHeldHere);  // the held check comes first
  // Another handle in the same process is kept out.
  EXPECT_EQ(DbfLock(b_.get(), LockTry), kLockRefused);
  EXPECT_EQ(b_->LockState, 0);
  EXPECT_EQ(DbfLock(b_.get(), LockTest), kLockRefused);
  EXPECT_EQ(DbfLock(b_.get(), Unlock), kLockNotHeld);
  EXPECT_EQ(DbfLock(b_.get(), 9), kBadLockRequest);
  EXPECT_EQ(DbfLock(a_.get(), Unlock), kOk);
  EXPECT_EQ(DbfLock(a_.get(), Unlock), kLockNotHeld);
  EXPECT_EQ(DbfLock(b_.get(), LockTest), kLockRegionFree);
  EXPECT_EQ(DbfLock(b_.get(), LockTry), kOk);  // the test left the region free
  EXPECT_EQ(DbfLock(b_.get(), Unlock), kOk);
}

TEST_F(LocksTest, MemoLockRules) {
  EXPECT_EQ(DbtLock(ma_.get(), LockTest), kLockRegionFree);
  EXPECT_EQ(DbtLock(ma_.get(), LockWait), kOk);
  EXPECT_EQ(ma_->LockState, kMemoLockHeld);
  for (LockRequest r : {LockWait, LockTry, LockTest}) EXPECT_EQ(DbtLock(ma_.get(), r), kLockAlreadyHeld);
  EXPECT_EQ(DbtLock(mb_.get(), LockTry), kLockRefused);
  EXPECT_EQ(DbtLock(mb_.get(), LockTest), kLockRefused);
  EXPECT_EQ(DbtLock(mb_.get(), 4), kBadLockRequest);
  EXPECT_EQ(DbtLock(ma_.get(), Unlock), kOk);
  EXPECT_EQ(DbtLock(ma_.get(), Unlock), kLockNotHeld);
  EXPECT_EQ(DbtLock(mb_.get(), LockTry), kOk);
  EXPECT_EQ(DbtLock(mb_.get(), Unlock), kOk);
}

TEST_F(LocksTest, LocksCoverExactlyTheirRegions) {
  ASSERT_EQ(DbfLock(a_.get(), LockTry), kOk);
  EXPECT_TRUE(RegionFree(tablePath_, 0, 4));
  EXPECT_FALSE(RegionFree(tablePath_, 4, 1));
  EXPECT_FALSE(RegionFree(tablePath_, 7, 1));
  EXPECT_TRUE(RegionFree(tablePath_, 8, 100));
  ASSERT_EQ(DbtLock(ma_.get(), LockTry), kOk);
  EXPECT_FALSE(RegionFree(memoPath_, 0, 1));
  EXPECT_FALSE(RegionFree(memoPath_, 2147483646, 1));  // far past the end of the file
  EXPECT_TRUE(RegionFree(memoPath_, 2147483647, 1));
  EXPECT_EQ(DbtLock(ma_.get(), Unlock), kOk);
  EXPECT_EQ(DbfLock(a_.get(), Unlock), kOk);
}

TEST_F(LocksTest, InUseLockIsSharedByDoorsAndExclusiveForThePacker) {
  using Mode = InUseLock::Mode;
  struct Case {
    const char* what;
    Mode held;
    Mode asked;
    uint16_t answer;
  } cases[] = {
      {"door beside a door", Mode::Shared, Mode::Shared, kOk},
      {"packer under a door", Mode::Shared, Mode::Exclusive, kLockRefused},
      {"door under a packer", Mode::Exclusive, Mode::Shared, kLockRefused},
      {"packer beside a packer", Mode::Exclusive, Mode::Exclusive, kLockRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InUseLock holder, asker;
    ASSERT_EQ(holder.Take(tablePath_, c.held), kOk);
    EXPECT_EQ(asker.Take(tablePath_, c.asked), c.answer);
    EXPECT_EQ(asker.Held(), c.answer == kOk);
    // The region lies beyond every record and the other locks: those stay free.
    EXPECT_TRUE(RegionFree(tablePath_, 0, kInUseLockOffset));
    EXPECT_FALSE(RegionFree(tablePath_, kInUseLockOffset, kInUseLockLength));
    EXPECT_EQ(DbfLock(a_.get(), LockTry), kOk);
    EXPECT_EQ(DbfLock(a_.get(), Unlock), kOk);
    // Once given up, the packer's exclusive lock is had.
    holder.Release();
    asker.Release();
    InUseLock packer;
    EXPECT_EQ(packer.Take(tablePath_, Mode::Exclusive), kOk);
  }
  InUseLock missing;
  EXPECT_EQ(missing.Take(Path("NONE.DBF"), Mode::Shared), kDosFileNotFound);
  EXPECT_FALSE(missing.Held());
}

// A pack can put a new table in place between the open of the in-use lock's handle and
// the lock (a door or packer held up right there). The lock must end on the table the
// name leads to then: one left on the replaced file keeps no pack out, and a door's
// later writes would go to a file no one reads.
TEST_F(LocksTest, InUseLockEndsOnTheTableThatReplacedTheOpenedOne) {
  using Mode = InUseLock::Mode;
  const std::string old = Path("Old.DBF");
  const std::string packed = Path(std::string(kPackTableName));
  for (Mode mode : {Mode::Shared, Mode::Exclusive}) {
    SCOPED_TRACE(mode == Mode::Shared ? "door" : "packer");
    FaultyFileSystem fs;
    ScopedFileSystem use(fs);
    // The replaced table stays reachable under another name, to see its locks.
    fs.BeforeNextLock([&] {
      std::filesystem::remove(old);
      ASSERT_EQ(::link(tablePath_.c_str(), old.c_str()), 0);
      std::filesystem::copy_file(tablePath_, packed);
      ASSERT_EQ(::rename(packed.c_str(), tablePath_.c_str()), 0);
    });
    InUseLock lock;
    ASSERT_EQ(lock.Take(tablePath_, mode), kOk);
    EXPECT_FALSE(RegionFree(tablePath_, kInUseLockOffset, kInUseLockLength));
    EXPECT_TRUE(RegionFree(old, kInUseLockOffset, kInUseLockLength));
    InUseLock packer;
    EXPECT_EQ(packer.Take(tablePath_, Mode::Exclusive), kLockRefused);
  }
}

TEST_F(LocksTest, ClosingAnotherDescriptorKeepsTheLock) {
  ASSERT_EQ(DbfLock(a_.get(), LockTry), kOk);
  // (A shared open would wait for the table lock around its header read.)
  DbfTablePtr c;
  ASSERT_EQ(DbfOpen(tablePath_, kShareExclusive, c), kOk);
  ASSERT_EQ(DbfClose(c), kOk);
  ::close(::open(tablePath_.c_str(), O_RDWR));
  EXPECT_EQ(DbfLock(b_.get(), LockTry), kLockRefused);
  // A reopened handle holds nothing; its lock was the old handle's.
  ASSERT_EQ(DbtLock(ma_.get(), LockTry), kOk);
  ASSERT_EQ(DbtReopen(ma_.get()), kOk);
  EXPECT_EQ(ma_->LockState, 0);
  EXPECT_EQ(DbtLock(mb_.get(), LockTry), kOk);
  EXPECT_EQ(DbtLock(mb_.get(), Unlock), kOk);
  EXPECT_EQ(DbfLock(a_.get(), Unlock), kOk);
}

TEST_F(LocksTest, WaitingTableLockInAnotherProcessBlocksUntilUnlocked) {
  // The child waits through b_, which it inherits: its own handle, as a lock
  // belongs to the open file and not to the process.
  ASSERT_EQ(DbfLock(a_.get(), LockWait), kOk);
  int result_pipe[2];
  ASSERT_EQ(::pipe(result_pipe), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    uint16_t s = DbfLock(b_.get(), LockWait);
    uint8_t answer = s == kOk && b_->LockState == kTableLockHeld ? 0 : 1;
    (void)!::write(result_pipe[1], &answer, 1);
    ::_exit(0);
  }
  ::close(result_pipe[1]);
  EXPECT_TRUE(AwaitWaiter(tablePath_));
  struct pollfd p = {result_pipe[0], POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "the waiting lock returned while the region was held";
  EXPECT_EQ(DbfLock(a_.get(), Unlock), kOk);
  uint8_t answer = 9;
  EXPECT_EQ(::read(result_pipe[0], &answer, 1), 1);
  EXPECT_EQ(answer, 0);
  ::close(result_pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
}

TEST_F(LocksTest, WaitingMemoLockOnASecondHandleInOneProcess) {
  ASSERT_EQ(DbtLock(ma_.get(), LockWait), kOk);
  std::atomic<bool> returned{false};
  uint16_t result = 0xDEAD;
  std::thread waiter([&] {
    result = DbtLock(mb_.get(), LockWait);
    returned = true;
  });
  EXPECT_TRUE(AwaitWaiter(memoPath_));
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(DbtLock(ma_.get(), Unlock), kOk);
  waiter.join();
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(mb_->LockState, kMemoLockHeld);
  EXPECT_EQ(DbtLock(mb_.get(), Unlock), kOk);
}

// The stop function of the test below, and a handler like the programs' own: it only
// notes the signal, and is installed without SA_RESTART so that a wait is woken.
std::atomic<bool> stop_asked{false};
std::atomic<int> wakes{0};
bool StopAsked() { return stop_asked; }
void OnWake(int) { ++wakes; }

TEST_F(LocksTest, WaitingLockGivesUpWhenAStopIsAskedAndASignalWakesIt) {
  struct sigaction wake {}, old_action {};
  wake.sa_handler = OnWake;
  sigemptyset(&wake.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &wake, &old_action), 0);
  SetLockWaitStop(StopAsked);
  stop_asked = false;
  wakes = 0;
  struct Restore {
    struct sigaction action;
    ~Restore() {
      SetLockWaitStop(nullptr);
      ::sigaction(SIGUSR1, &action, nullptr);
    }
  } restore{old_action};

  ASSERT_EQ(DbfLock(a_.get(), LockWait), kOk);
  std::atomic<bool> returned{false};
  uint16_t result = 0xDEAD;
  std::thread waiter([&] {
    result = DbfLock(b_.get(), LockWait);
    returned = true;
  });
  // A signal without a stop: the wait goes on.
  ASSERT_TRUE(AwaitWaiter(tablePath_));
  ::pthread_kill(waiter.native_handle(), SIGUSR1);
  while (wakes < 1) std::this_thread::yield();
  ASSERT_TRUE(AwaitWaiter(tablePath_));
  EXPECT_FALSE(returned.load());

  // A stop, then a signal: the wait gives up without the lock.
  stop_asked = true;
  ::pthread_kill(waiter.native_handle(), SIGUSR1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!returned && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(returned.load()) << "the wait went on after the stop";
  if (!returned) {
    EXPECT_EQ(DbfLock(a_.get(), Unlock), kOk);  // let the waiter go
  }
  waiter.join();
  if (!::testing::Test::HasFailure()) {
    EXPECT_EQ(result, kStopped);
    EXPECT_EQ(b_->LockState, 0);
    // While the stop stands, a held lock is given up at once, and a free one is taken.
    EXPECT_EQ(DbfLock(b_.get(), LockWait), kStopped);
    EXPECT_EQ(DbtLock(mb_.get(), LockWait), kOk);
    EXPECT_EQ(DbfLock(a_.get(), Unlock), kOk);
    EXPECT_EQ(DbfLock(b_.get(), LockWait), kOk);
    EXPECT_EQ(DbfLock(b_.get(), Unlock), kOk);
    EXPECT_EQ(DbtLock(mb_.get(), Unlock), kOk);
  }
}

// A file system without lock support: every request is refused at once, and the
// handle never counts as holding the lock.
class NoLockFile final : public ForwardingFile {
 public:
  using ForwardingFile::ForwardingFile;
  uint16_t Lock(int64_t, int64_t, bool) override { return kOsErrorBase + ENOLCK; }
  uint16_t Unlock(int64_t, int64_t) override { return kOsErrorBase + ENOLCK; }
};

class NoLockFileSystem final : public ForwardingFileSystem {
 public:
  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>& file) override {
    uint16_t s = Base().Open(name, mode, file);
    if (s == kOk) file = std::make_unique<NoLockFile>(std::move(file));
    return s;
  }
};

TEST_F(LocksTest, WithoutLockSupportEveryLockIsRefusedAtOnce) {
  NoLockFileSystem fs;
  ScopedFileSystem scope(fs);
  DbfTablePtr t;
  ASSERT_EQ(DbfOpen(tablePath_, kShareNetwork, t), kOk);  // the open's own lock is ignored
  EXPECT_EQ(DbfLock(t.get(), LockWait), kLockRefused);
  EXPECT_EQ(DbfLock(t.get(), LockTry), kLockRefused);
  EXPECT_EQ(t->LockState, 0);
  EXPECT_EQ(DbfLock(t.get(), LockTest), kLockRegionFree);
  // A refused unlock still leaves the handle without the lock.
  t->LockState = kTableLockHeld;
  EXPECT_EQ(DbfLock(t.get(), Unlock), kLockRefused);
  EXPECT_EQ(t->LockState, 0);
  ASSERT_EQ(DbfClose(t), kOk);
}

}  // namespace
}  // namespace ravlet
