// The log's byte-range locks between two machines: each lock taken through one mount
// of the shared volume is refused through the other, a wait through the other ends
// when the holder lets go, and the packer on one machine keeps off a log that a door
// on the other has open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "storage/in_use_lock.h"
#include "storage/locks.h"
#include "storage/status.h"
#include "tests/cluster/shared_dir.h"
#include "tests/support/file_bytes.h"
#include "tests/support/le_bytes.h"
#include "tests/support/lock_probe.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {
namespace {

using testing::PtySession;

// A lock call made on a thread of its own, which the test lets wait.
class Waiter {
 public:
  explicit Waiter(std::function<uint16_t()> lock)
      : thread_([this, lock] {
          tid_ = ::gettid();
          result_ = lock();
          done_ = true;
        }) {}
  ~Waiter() {
    if (thread_.joinable()) thread_.join();
  }

  // True once the call waits in the kernel for the region; false when it has returned
  // instead (the region was not held against it) or did not wait within `timeoutMs`.
  bool AwaitBlocked(int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline && !done_) {
      if (tid_ != 0 && testing::InWaitingLockCall(tid_)) return !done_;
      std::this_thread::yield();
    }
    return false;
  }

  uint16_t Join() {
    thread_.join();
    return result_;
  }

 private:
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> done_{false};
  uint16_t result_ = 0xFFFF;
  std::thread thread_;
};

enum class Region { kTable, kMemo };

// A node's handle on the table or the memo file, opened in network mode through one
// mount, and the lock of its region.
struct NodeHandle {
  DbfTablePtr table;
  DbtMemoPtr memo;

  uint16_t Lock(LockRequest request) {
    return table ? DbfLock(table.get(), request) : DbtLock(memo.get(), request);
  }
};

class CrossMountLockTest : public ::testing::TestWithParam<Region> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ready());
    ASSERT_EQ(WriteLog(dir_.OnA(), {.Records = 3, .DeletedEvery = 2, .Seed = 5}), kOk);
  }

  NodeHandle Open(const std::string& dir) {
    NodeHandle node;
    if (GetParam() == Region::kTable) {
      EXPECT_EQ(DbfOpen(dir + "R7vt.DBF", kShareNetwork, node.table), kOk);
    } else {
      EXPECT_EQ(DbtOpen(dir + "R7vt.DBT", kShareNetwork, node.memo), kOk);
    }
    return node;
  }

  testing::SharedDir dir_;
};

TEST_P(CrossMountLockTest, HeldOnOneMachineIsRefusedAndWaitedForOnTheOther) {
  NodeHandle a = Open(dir_.OnA());
  NodeHandle b = Open(dir_.OnB());
  ASSERT_TRUE(a.table || a.memo);
  ASSERT_TRUE(b.table || b.memo);

  ASSERT_EQ(a.Lock(LockWait), kOk);
  EXPECT_EQ(b.Lock(LockTry), kLockRefused);
  EXPECT_EQ(b.Lock(LockTest), kLockRefused);

  Waiter waiter([&b] { return b.Lock(LockWait); });
  const bool blocked = waiter.AwaitBlocked();
  ASSERT_EQ(a.Lock(Unlock), kOk);
  EXPECT_EQ(waiter.Join(), kOk);
  EXPECT_TRUE(blocked) << "the wait on B did not wait for A";

  // Now B holds it, and A is kept out until B lets go.
  EXPECT_EQ(a.Lock(LockTry), kLockRefused);
  ASSERT_EQ(b.Lock(Unlock), kOk);
  EXPECT_EQ(a.Lock(LockTest), kLockRegionFree);
  EXPECT_EQ(a.Lock(LockTry), kOk);
  EXPECT_EQ(a.Lock(Unlock), kOk);
}

INSTANTIATE_TEST_SUITE_P(Regions, CrossMountLockTest,
                         ::testing::Values(Region::kTable, Region::kMemo),
                         [](const ::testing::TestParamInfo<Region>& info) {
                           return info.param == Region::kTable ? "Table" : "Memo";
                         });

class InUseAcrossMountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ready());
    // Six entries, the second, fourth and sixth marked deleted.
    ASSERT_EQ(WriteLog(dir_.OnA(), {.Records = 6, .DeletedEvery = 2, .Seed = 3}), kOk);
  }

  // Runs ravpack through mount B to its end and returns its screen; it must end with
  // `exitCode`: 0 packed, 2 refused while a door has the log open.
  std::string PackOnB(int exitCode) {
    PtySession::Options options;
    options.program = RAVPACK_BINARY;
    options.cwd = dir_.OnB();
    PtySession pack(options);
    EXPECT_TRUE(pack.started()) << pack.error();
    EXPECT_TRUE(pack.WaitForExit(30000)) << pack.Screen();
    EXPECT_EQ(pack.ExitCode(), exitCode);
    return pack.Screen();
  }

  std::string LogBytes() {
    return testing::ReadBytes(dir_.OnA("R7vt.DBF")) + "|" + testing::ReadBytes(dir_.OnA("R7vt.DBT"));
  }

  testing::SharedDir dir_;
};

TEST_F(InUseAcrossMountsTest, DoorsShareItAndAPackOnTheOtherMachineIsKeptOut) {
  InUseLock doorA, doorB, pack;
  ASSERT_EQ(doorA.Take(dir_.OnA("R7vt.DBF"), InUseLock::Mode::Shared), kOk);
  EXPECT_EQ(doorB.Take(dir_.OnB("R7vt.DBF"), InUseLock::Mode::Shared), kOk);
  EXPECT_EQ(pack.Take(dir_.OnB("R7vt.DBF"), InUseLock::Mode::Exclusive), kLockRefused);
  doorB.Release();
  EXPECT_EQ(pack.Take(dir_.OnB("R7vt.DBF"), InUseLock::Mode::Exclusive), kLockRefused)
      << "a pack ran beside the door on the other machine";
  doorA.Release();
  ASSERT_EQ(pack.Take(dir_.OnB("R7vt.DBF"), InUseLock::Mode::Exclusive), kOk);
  // While the pack holds it, no door on the other machine opens the log.
  EXPECT_EQ(doorA.Take(dir_.OnA("R7vt.DBF"), InUseLock::Mode::Shared), kLockRefused);
}

TEST_F(InUseAcrossMountsTest, RavpackRefusesWhileADoorOnTheOtherMachineHasTheLogOpen) {
  constexpr std::string_view kInUse = "Log in Use by a Door! Pack It Later.";
  constexpr std::string_view kPacked = "Success! All Data & Memo Fields Packed.";
  {
    // What a door holds for as long as it has the log open.
    InUseLock door;
    ASSERT_EQ(door.Take(dir_.OnA("R7vt.DBF"), InUseLock::Mode::Shared), kOk);
    const std::string before = LogBytes();
    const std::string screen = PackOnB(2);
    EXPECT_NE(screen.find(kInUse), std::string::npos) << screen;
    EXPECT_EQ(screen.find(kPacked), std::string::npos) << screen;
    EXPECT_EQ(LogBytes(), before);
  }
  const std::string screen = PackOnB(0);
  EXPECT_NE(screen.find(kPacked), std::string::npos) << screen;
  EXPECT_EQ(testing::Get32(testing::ReadBytes(dir_.OnA("R7vt.DBF")), 4), 3u);
  const testing::ProgramRun check = testing::RunProgram({RAVCHECK_BINARY, dir_.OnA()});
  EXPECT_EQ(check.exitCode, 0) << check.output;
}

}  // namespace
}  // namespace ravlet
