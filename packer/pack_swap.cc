// Putting a packed log in place of the old one, and settling a swap that was stopped;
// see pack_swap.h for the protocol.
#include "packer/pack_swap.h"

#include <memory>

#include "os/file_io.h"
#include "storage/log_format.h"
#include "storage/log_pair.h"
#include "storage/status.h"

namespace ravlet {

namespace {

uint16_t CreateEmptyFile(const std::string& name) {
  std::unique_ptr<File> file;
  uint16_t status = CurrentFileSystem().Open(name, FileSystem::OpenMode::Create, file);
  if (status == kOk) status = file->Close();
  return status;
}

// Renames `from` over the file that `to` names, keeping that file's actual name.
uint16_t RenameOver(const std::string& from, const std::string& to) {
  FileSystem& fs = CurrentFileSystem();
  return fs.Rename(from, fs.ResolveFileName(to));
}

// Writes out the directory of the memo file where it is not the table's (a log whose
// files are linked in from two places).
uint16_t SyncMemoDirectoryApart(const PackNames& names) {
  if (names.MemoDirectory == names.TableDirectory) return kOk;
  return SyncDirectoryWherePossible(names.MemoDirectory);
}

// Step 3 and 4 of the swap, also the roll-forward: whichever work file is still there
// goes into place, then the marker goes.
uint16_t RollForward(const PackNames& names) {
  FileSystem& fs = CurrentFileSystem();
  uint16_t status = kOk;
  if (fs.Exists(names.NewTable)) status = RenameOver(names.NewTable, names.Table);
  if (status == kOk && fs.Exists(names.NewMemo)) status = RenameOver(names.NewMemo, names.Memo);
  if (status == kOk) status = SyncDirectoryWherePossible(names.TableDirectory);
  if (status == kOk) status = SyncMemoDirectoryApart(names);
  if (status == kOk) status = fs.Remove(names.Marker);
  return status;
}

}  // namespace

PackNames PackNames::In(const std::string& directory) {
  FileSystem& fs = CurrentFileSystem();
  std::string prefix = directory;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  PackNames names;
  // A failed look-up leaves the name itself (see RealFileName).
  (void)fs.RealFileName(prefix + std::string(kLogTableName), names.Table);
  (void)fs.RealFileName(prefix + std::string(kLogMemoName), names.Memo);
  names.TableDirectory = DirectoryOf(names.Table);
  names.MemoDirectory = DirectoryOf(names.Memo);
  names.NewTable = names.TableDirectory + std::string(kPackTableName);
  names.NewMemo = names.MemoDirectory + std::string(kPackMemoName);
  names.Marker = SwapMarkerName(names.Table);
  names.Backup = names.TableDirectory + std::string(kLogBackupName);
  return names;
}

uint16_t FinishInterruptedPack(const PackNames& names) {
  FileSystem& fs = CurrentFileSystem();
  if (fs.Exists(names.Marker)) return RollForward(names);
  // No marker: the old log is whole. A work table left behind is only in the way; a
  // work memo file is deleted by the pass itself before it makes a new one.
  if (fs.Exists(names.NewTable)) return fs.Remove(names.NewTable);
  return kOk;
}

uint16_t SwapInPackedLog(const PackNames& names) {
  FileSystem& fs = CurrentFileSystem();
  // The permissions of a new file are at worst a nuisance, never a danger to the data:
  // a failure to carry them over does not stop the swap.
  (void)fs.CopyPermissions(names.Table, names.NewTable);
  (void)fs.CopyPermissions(names.Memo, names.NewMemo);
  uint16_t status = fs.SyncFile(names.NewTable);
  if (status == kOk) status = fs.SyncFile(names.NewMemo);
  if (status == kOk) status = SyncMemoDirectoryApart(names);
  if (status == kOk) status = CreateEmptyFile(names.Marker);
  if (status == kOk) status = SyncDirectoryWherePossible(names.TableDirectory);
  if (status != kOk) {
    // The marker may exist without being on the disk yet; either way the work files
    // are not the log until it is, and nothing has been renamed.
    (void)fs.Remove(names.Marker);
    DiscardWorkFiles(names);
    return status;
  }

  // From here on the work files are the log.
  if (fs.Exists(names.Backup)) (void)fs.Remove(names.Backup);
  status = RollForward(names);
  // One more try at once keeps the time the pair is mixed short; if that fails too,
  // the next run rolls forward.
  if (status != kOk) status = RollForward(names);
  return status;
}

void DiscardWorkFiles(const PackNames& names) {
  FileSystem& fs = CurrentFileSystem();
  if (fs.Exists(names.NewTable)) (void)fs.Remove(names.NewTable);
  if (fs.Exists(names.NewMemo)) (void)fs.Remove(names.NewMemo);
}

}  // namespace ravlet
