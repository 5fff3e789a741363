// The packer's run; see pack_run.h.
#include "packer/pack_run.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "packer/pack_pass.h"
#include "packer/pack_screen.h"
#include "packer/retention.h"
#include "base/dates.h"
#include "screenkit/kit.h"
#include "storage/error_messages.h"
#include "storage/in_use_lock.h"
#include "os/file_io.h"
#include "storage/log_format.h"
#include "storage/settings.h"
#include "storage/status.h"

namespace ravlet {

namespace {

// When `status` is a failure, shows the error box with it and `message`. Returns the
// status.
uint16_t Report(PackScreen& screen, uint16_t status, std::string_view message) {
  if (status != kOk) screen.ShowDbError(status, message);
  return status;
}

uint16_t CloseFile(std::unique_ptr<File>& file) {
  uint16_t status = kOk;
  if (file) status = file->Close();
  file.reset();
  return status;
}

}  // namespace

uint16_t PackMemos(DbfTable* table, DbtMemoPtr& memo, const PackNames& names, PackScreen& screen) {
  FileSystem& fs = CurrentFileSystem();
  screen.Opened();

  // A work memo file left by an earlier run goes first.
  if (fs.Exists(names.NewMemo)) (void)fs.Remove(names.NewMemo);

  std::unique_ptr<File> newTable;
  std::unique_ptr<File> newMemo;
  uint16_t status = DbtCreate(names.NewMemo);
  if (status == kOk) status = fs.Open(names.NewMemo, FileSystem::OpenMode::Existing, newMemo);
  if (status == kOk) status = fs.Open(names.NewTable, FileSystem::OpenMode::Create, newTable);
  if (status != kOk) {
    Report(screen, status, kPackNewMemoFileMessage);
    (void)CloseFile(newTable);
    (void)CloseFile(newMemo);
    DiscardWorkFiles(names);
    return status;
  }

  screen.InProgress();
  status = CopyLiveRecords(table, memo.get(), *newTable, *newMemo, screen);
  // The last moment to stop with nothing changed: the swap that follows is finished
  // once begun.
  if (status == kOk && screen.StopRequested()) status = kStopped;
  if (status != kOk) {  // the copy has shown its box, unless it was stopped
    (void)CloseFile(newTable);
    (void)CloseFile(newMemo);
    DiscardWorkFiles(names);
    return status;
  }

  // Close-out.
  status = CloseFile(newTable);
  uint16_t memoClosed = CloseFile(newMemo);
  if (status == kOk) status = memoClosed;
  if (status == kOk) status = DbtClose(memo);
  if (status != kOk) {
    DiscardWorkFiles(names);
    return Report(screen, status, kPackCloseOutMessage);
  }
  status = SwapInPackedLog(names);
  if (status != kOk) return Report(screen, status, kPackCloseOutMessage);

  // The new memo file is opened so that the caller has one to close.
  status = DbtOpen(names.Memo, kShareExclusive, memo);
  if (status != kOk) return status;
  screen.Success();
  return kOk;
}

namespace {

// A screen that counts the records the pass keeps and removes, and keeps the status
// and message of the last error box, for the run's outcome; it shows all on `shown`.
class CountingScreen final : public PackScreen {
 public:
  explicit CountingScreen(PackScreen& shown) : shown_(shown) {}
  void NotEnoughMemory() override { shown_.NotEnoughMemory(); }
  void Title() override { shown_.Title(); }
  void Opened() override { shown_.Opened(); }
  void InProgress() override { shown_.InProgress(); }
  void RecordRead(int32_t n) override {
    ++Kept;
    shown_.RecordRead(n);
  }
  void RecordDone() override {
    ++Done;
    shown_.RecordDone();
  }
  void ShowDbError(uint16_t shownStatus, std::string_view message) override {
    ++Boxes;
    LastStatus = shownStatus;
    LastMessage = message;
    shown_.ShowDbError(shownStatus, message);
  }
  void Success() override { shown_.Success(); }
  void Finish(bool blankNotice) override { shown_.Finish(blankNotice); }
  bool StopRequested() override { return shown_.StopRequested(); }

  int32_t Kept = 0;
  int32_t Done = 0;
  int32_t Boxes = 0;
  uint16_t LastStatus = kOk;
  std::string LastMessage;

 private:
  PackScreen& shown_;
};

// Marks the pack as wanted (while another packer holds the mark, as long as a door
// would be waited for), then takes the in-use lock exclusive: trying again every
// kReaderWaitStepMs for the first kReaderWaitMs (readers give the lock back within a
// batch once they see the mark), then every kDoorWaitStepMs while a door holds it,
// until `waitSeconds` have passed or a stop is asked for. Returns the last try's
// status, or kStopped.
uint16_t TakeForPack(InUseLock& inUse, const std::string& table, int32_t waitSeconds,
                     PackScreen& screen, PackClock& clock, int64_t& waitedMs) {
  const int64_t start = clock.NowMs();
  const int64_t deadline = start + std::max<int64_t>(int64_t{waitSeconds} * 1000, kReaderWaitMs);
  for (;;) {
    // The mark first (kept once had); another packer's mark is waited out as a door is.
    uint16_t status = inUse.Want(table);
    if (status == kDosFileNotFound) return kOk;
    if (status == kOk) status = inUse.Take(table, InUseLock::Mode::Exclusive);
    waitedMs = clock.NowMs() - start;
    if (status != kLockRefused) return status;
    const int64_t now = clock.NowMs();
    const int64_t left = deadline - now;
    if (left <= 0) return status;
    if (screen.StopRequested()) return kStopped;
    const int32_t step = now - start < kReaderWaitMs ? kReaderWaitStepMs : kDoorWaitStepMs;
    clock.SleepMs(static_cast<int32_t>(std::min<int64_t>(left, step)));
    if (screen.StopRequested()) return kStopped;
  }
}

}  // namespace

int64_t SystemPackClock::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SystemPackClock::SleepMs(int32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int32_t SystemPackClock::Today() { return TodayDate(); }

PackOutcome RunPacker(const PackNames& names, PackScreen& screen) {
  SystemPackClock clock;
  return RunPacker(names, screen, PackOptions{}, clock);
}

PackOutcome RunPacker(const PackNames& names, PackScreen& shown, const PackOptions& options,
                      PackClock& clock) {
  CountingScreen screen(shown);
  PackOutcome outcome;
  // A failure's outcome: the status and message of the box shown last.
  const auto failed = [&]() {
    outcome.Result = PackResult::Failed;
    outcome.Status = screen.LastStatus;
    outcome.Message = screen.LastMessage;
    return outcome;
  };
  // The start-up memory check: the program's memo buffer must be had before anything
  // is touched. (The copy itself reads memos through a larger window of its own.)
  std::unique_ptr<char[]> memoBuffer(new (std::nothrow) char[kLogTextSize]);
  if (!memoBuffer) {
    screen.NotEnoughMemory();
    outcome.Status = kOutOfMemory;
    return outcome;
  }
  screen.Title();

  // No door may have the log open while it is packed: the in-use lock, which every
  // door holds shared, is taken exclusive before anything is touched, also before an
  // unfinished pack is settled. Without a table there is no door either; the open
  // below reports the missing file.
  InUseLock inUse;
  uint16_t status =
      TakeForPack(inUse, names.Table, options.WaitSeconds, screen, clock, outcome.WaitedMs);
  if (status == kStopped) {
    screen.Finish(/*blankNotice=*/false);
    outcome.Result = PackResult::Stopped;
    return outcome;
  }
  if (status != kOk && status != kDosFileNotFound) {
    Report(screen, status, status == kLockRefused ? kPackLogInUseMessage : kOpenFailedMessage);
    screen.Finish(/*blankNotice=*/false);
    if (status != kLockRefused) return failed();
    outcome.Result = PackResult::Refused;
    return outcome;
  }

  DbfTablePtr table;
  DbtMemoPtr memo;
  status = FinishInterruptedPack(names);
  if (status == kOk) status = DbfOpen(names.Table, kShareNetwork, table);
  // A table of another layout is not packed: the new block numbers would not fit its
  // MEMOFLD, or its records would not be the log's.
  if (status == kOk) status = CheckLogLayout(table.get());
  if (status == kOk) status = DbtOpen(names.Memo, kShareNetwork, memo);
  if (status == kOk) {
    status = MarkExpiredEntries(table.get(), options.Keep, options.KeepDays, clock.Today(),
                                outcome.Expired);
  }
  if (status != kOk) {
    // A stop (the table lock was waited for) is no failure to report.
    if (status == kStopped) {
      outcome.Result = PackResult::Stopped;
    } else {
      Report(screen, status, kOpenFailedMessage);
    }
    if (memo) (void)DbtClose(memo);
    if (table) (void)DbfClose(table);
    screen.Finish(/*blankNotice=*/false);
    return status == kStopped ? outcome : failed();
  }

  status = PackMemos(table.get(), memo, names, screen);
  outcome.Kept = screen.Kept;
  outcome.Removed = screen.Done - screen.Kept;
  if (status == kStopped) outcome.Result = PackResult::Stopped;

  uint16_t closed = kOk;
  if (memo) closed = DbtClose(memo);
  uint16_t tableClosed = DbfClose(table);
  if (closed == kOk) closed = tableClosed;
  Report(screen, closed, kCloseFailedMessage);
  screen.Finish(/*blankNotice=*/true);
  if (status == kStopped) return outcome;
  if (status != kOk || closed != kOk) return failed();
  outcome.Result = PackResult::Packed;
  // A pass that packed has shown a box only for a text it could not have.
  outcome.TextsLost = screen.Boxes;
  if (screen.Boxes > 0) {
    outcome.Status = screen.LastStatus;
    outcome.Message = screen.LastMessage;
  }
  return outcome;
}

}  // namespace ravlet
