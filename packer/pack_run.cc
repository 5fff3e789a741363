// The packer's run; see pack_run.h.
#include "packer/pack_run.h"

#include <memory>
#include <new>

#include "packer/pack_pass.h"
#include "packer/pack_screen.h"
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
  namespace msg = pack_message;
  FileSystem& fs = CurrentFileSystem();
  screen.Opened();

  // A work memo file left by an earlier run goes first.
  if (fs.Exists(names.NewMemo)) (void)fs.Remove(names.NewMemo);

  std::unique_ptr<File> newTable;
  std::unique_ptr<File> newMemo;
  uint16_t status = DbtCreate(names.NewMemo);
  if (status == kOk) status = fs.Open(names.NewMemo, FileSystem::OpenMode::kExisting, newMemo);
  if (status == kOk) status = fs.Open(names.NewTable, FileSystem::OpenMode::kCreate, newTable);
  if (status != kOk) {
    Report(screen, status, msg::kNewMemoFile);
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
    return Report(screen, status, msg::kCloseOut);
  }
  status = SwapInPackedLog(names);
  if (status != kOk) return Report(screen, status, msg::kCloseOut);

  // The new memo file is opened so that the caller has one to close.
  status = DbtOpen(names.Memo, kShareExclusive, memo);
  if (status != kOk) return status;
  screen.Success();
  return kOk;
}

int RunPacker(const PackNames& names, PackScreen& screen) {
  namespace msg = pack_message;
  // The start-up memory check: the program's memo buffer must be had before anything
  // is touched. (The copy itself reads memos through a larger window of its own.)
  std::unique_ptr<char[]> memoBuffer(new (std::nothrow) char[kLogTextSize]);
  if (!memoBuffer) {
    screen.NotEnoughMemory();
    return 0;
  }
  screen.Title();

  // No door may have the log open while it is packed: the in-use lock, which every
  // door holds shared, is taken exclusive before anything is touched, also before an
  // unfinished pack is settled. Without a table there is no door either; the open
  // below reports the missing file.
  InUseLock inUse;
  uint16_t status = inUse.Take(names.Table, InUseLock::Mode::kExclusive);
  if (status != kOk && status != kDosFileNotFound) {
    Report(screen, status, status == kLockRefused ? msg::kLogInUse : kOpenFailedMessage);
    screen.Finish(/*blankNotice=*/false);
    return 0;
  }

  DbfTablePtr table;
  DbtMemoPtr memo;
  status = FinishInterruptedPack(names);
  if (status == kOk) status = DbfOpen(names.Table, kShareNetwork, table);
  // A table of another layout is not packed: the new block numbers would not fit its
  // MEMOFLD, or its records would not be the log's.
  if (status == kOk) status = CheckLogLayout(table.get());
  if (status == kOk) status = DbtOpen(names.Memo, kShareNetwork, memo);
  if (status != kOk) {
    // A stop (the table lock was waited for) is no failure to report.
    if (status != kStopped) Report(screen, status, kOpenFailedMessage);
    if (table) (void)DbfClose(table);
    screen.Finish(/*blankNotice=*/false);
    return 0;
  }

  (void)PackMemos(table.get(), memo, names, screen);

  status = kOk;
  if (memo) status = DbtClose(memo);
  uint16_t tableClosed = DbfClose(table);
  if (status == kOk) status = tableClosed;
  Report(screen, status, kCloseFailedMessage);
  screen.Finish(/*blankNotice=*/true);
  return 0;
}

}  // namespace ravlet
