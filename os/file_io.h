// The one seam between the programs and the operating system for files: opening,
// reading and writing, byte-range locks, names (renames, deletes, the lookup that
// ignores case), syncs to the disk and the replacement of a whole file.
//
// Format code (tables, memo files), the packer, the configuration and the drop file
// call File and FileSystem only; the POSIX implementation in file_io.cc makes the
// system calls. Tests put their own FileSystem in place with ScopedFileSystem; a fake
// derives from ForwardingFileSystem (and ForwardingFile for the files it opens) and
// overrides only the calls it changes.
//
// Every operation returns a DOS-style status (os/status.h): 0, an OS code
// (2, 3, 4, 5, 103, kOsErrorBase + errno), 100 for a short read, 101 for a short write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace ravlet {

// What tells one version of a file from another without reading it: the file itself
// (device and inode: a file replaced by a rename is another file), its size, and the
// times of its last write and last change of its entry, in nanoseconds since the epoch.
// A file system stamps these at its own granularity; two writes within one of its
// ticks may leave the same times (see the readers that rely on a stamp).
struct FileStamp {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;
  int64_t ChangedNs = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Whether two stamps are of one file (one device and inode), whatever its versions.
inline bool SameFile(const FileStamp& a, const FileStamp& b) {
  return a.Device == b.Device && a.Inode == b.Inode;
}

// An open file: byte-addressed, read and write, shared with other processes
// (no deny modes). Closing it, or destroying it, drops the locks it holds.
class File {
 public:
  virtual ~File() = default;

  // Reads up to out.size() bytes at offset. got receives the count that came; the
  // end of the file is not an error here (callers decide whether a short read is 100).
  [[nodiscard]] virtual uint16_t ReadAt(int64_t offset, std::span<char> out, size_t& got) = 0;
  // Reads as ReadAt does, but may stop right after the first `stop` byte: `got` then
  // counts it, and the rest of `out` is left as it was. For a text that ends with a
  // mark, so that the bytes after it need not be brought.
  [[nodiscard]] virtual uint16_t ReadUpTo(int64_t offset, std::span<char> out, char /*stop*/,
                                          size_t& got) {
    return ReadAt(offset, out, got);
  }
  // Lets later small reads come from a mapping of the file into memory where they can,
  // without a system call each (os/file_map.h); a large read goes to the file,
  // where the call costs little beside the bytes. They bring the same bytes either way,
  // and a file that cannot be mapped is read as before.
  virtual void ReadThroughMapping() {}
  // Writes all of data at offset; 101 when the write stops short.
  [[nodiscard]] virtual uint16_t WriteAt(int64_t offset, std::span<const char> data) = 0;
  [[nodiscard]] virtual uint16_t Truncate(int64_t length) = 0;
  [[nodiscard]] virtual uint16_t Size(int64_t& length) = 0;
  // The stamp of the open file (see FileStamp).
  [[nodiscard]] virtual uint16_t Stamp(FileStamp& stamp) = 0;

  // Exclusive byte-range lock owned by this handle (open-file-description lock): two
  // handles exclude each other even in one process. Returns 0, kDosLockViolation (33)
  // when another handle holds part of the region and wait is false, or another code.
  // With wait the call blocks in the kernel until the region comes free, or until a
  // signal handler runs: it then answers kInterrupted without the lock.
  [[nodiscard]] virtual uint16_t Lock(int64_t offset, int64_t length, bool wait) = 0;
  // Shared (read) byte-range lock: any number of handles may hold one on a region
  // together, and it excludes an exclusive Lock there (and is excluded by one). A file
  // opened read-only takes only these. Waits and answers as Lock does.
  [[nodiscard]] virtual uint16_t LockShared(int64_t offset, int64_t length, bool wait) = 0;
  [[nodiscard]] virtual uint16_t Unlock(int64_t offset, int64_t length) = 0;

  // Closes the file. Further calls answer kFileNotOpen.
  [[nodiscard]] virtual uint16_t Close() = 0;
};

class FileSystem {
 public:
  // Existing and Create look the name up with ResolveFileName: an existing file is
  // opened or replaced under its actual name; a new file gets the name as given.
  enum class OpenMode {
    Existing,  // open an existing file for reading and writing
    ReadOnly,  // open an existing file for reading only: writes fail, and of the locks
                // only the shared ones can be taken
    Create,    // create the file, or empty it if it exists
    CreateNew, // create a file that must not exist yet, not even as a symbolic link;
                // it is readable by all and writable by its owner, as far as the umask
                // allows (0644). The name is used as given.
  };

  // What a name refers to, looked at without following a symbolic link.
  enum class EntryType {
    Missing,  // nothing of that name
    Regular,  // a regular file
    Other,    // a symbolic link, a directory, a device, a pipe, ...
  };

  virtual ~FileSystem() = default;

  // On success `file` is the open file; on failure it is null and the status says why.
  [[nodiscard]] virtual uint16_t Open(const std::string& name, OpenMode mode,
                                      std::unique_ptr<File>& file) = 0;
  // Renames an existing file to `to`, replacing `to` if it exists (both names resolved
  // as for an open, so a replaced file keeps its actual name).
  [[nodiscard]] virtual uint16_t Rename(const std::string& from, const std::string& to) = 0;
  // Deletes an existing file (its name resolved as for an open).
  [[nodiscard]] virtual uint16_t Remove(const std::string& name) = 0;
  // True when a file of this name exists (its name resolved as for an open).
  [[nodiscard]] virtual bool Exists(const std::string& name) = 0;
  // True when `name`, exactly as given (no case lookup), is a regular file or a link
  // to one.
  [[nodiscard]] virtual bool IsRegularFile(const std::string& name) = 0;
  // Sets `type` to what the name (resolved as for an open) refers to, without following
  // a symbolic link. Returns 0, or the status of a look-up that failed for another
  // reason than a missing name (`type` is then Other).
  [[nodiscard]] virtual uint16_t TypeOf(const std::string& name, EntryType& type) = 0;
  // Sets `stamp` to the stamp of the file the name (resolved as for an open, a symbolic
  // link followed) leads to now, without opening it. Returns 0, or the status of the
  // failed look-up (kDosFileNotFound when nothing has the name).
  [[nodiscard]] virtual uint16_t StampOf(const std::string& name, FileStamp& stamp) = 0;

  // The name under which a file is found. A name that exists as given is returned as
  // given. Otherwise the entry of its directory whose name matches the last path
  // component ignoring ASCII case is returned, with the directory part as given (the
  // lowest in byte order when several match). When nothing matches, the name is
  // returned as given, and a later open reports file not found.
  [[nodiscard]] virtual std::string ResolveFileName(const std::string& name) = 0;

  // The name of the file itself that `name` (resolved as for an open) stands for. Where
  // it is a symbolic link, `real` is the full name of the file at the end of the link
  // (and of any links after it), which may lie in another directory: the name to
  // replace that file under, with its new version made beside it, while the link stays
  // a link. Any other name, and a link that points at nothing, is set as
  // ResolveFileName returns it (a later open of a dangling link then reports the file
  // not found). Returns 0, or the status of a failed look-up; `real` is then set as for
  // a name that is no link.
  [[nodiscard]] virtual uint16_t RealFileName(const std::string& name, std::string& real) = 0;

  // Writes a file's data and size out to the disk (its name resolved as for an open),
  // so that they outlast a crash of the machine and not only of the program.
  [[nodiscard]] virtual uint16_t SyncFile(const std::string& name) = 0;
  // Writes a directory's entries out to the disk, so that created, renamed and deleted
  // names last. An empty name is the current directory.
  [[nodiscard]] virtual uint16_t SyncDirectory(const std::string& directory) = 0;

  // Gives `to` the permission bits, the owner and the group of `from` (names resolved
  // as for an open), so that a file that replaces another lets the same users in. The
  // bits are set even where this user may not give the owner or group (the status then
  // says so).
  [[nodiscard]] virtual uint16_t CopyPermissions(const std::string& from,
                                                 const std::string& to) = 0;

  // Replaces the contents of `name` (resolved as for an open; created when missing)
  // with `bytes` in one step: the bytes go to a new file beside it, which gets the old
  // file's permissions, owner and group as far as this user may give them (or the
  // permissions of a new file), is written out to the disk and is
  // renamed over it. A symbolic link stays a link: the file it points to is the one
  // replaced. On failure the old file is as it was and no new file is left.
  //
  // The new file is named after the file it replaces: its actual name, ".saving-" and
  // six letters and digits (R7vt.CFG.saving-a8ZkQ2). It is locked from its making to
  // its rename, so that one replacement never takes another's file in progress for a
  // leftover. A replacement stopped part-way (killed) leaves its new file behind; the
  // next replacement of the same file removes every file of that exact name pattern
  // that no running replacement holds (where the file system has no locks, those more
  // than an hour old), and nothing else.
  [[nodiscard]] virtual uint16_t ReplaceContents(const std::string& name,
                                                 std::string_view bytes) = 0;
};

// The real file system.
FileSystem& PosixFileSystem();

// The file system the programs use: PosixFileSystem() unless a ScopedFileSystem is
// alive.
FileSystem& CurrentFileSystem();

// Puts another file system in place for the lifetime of this object (tests).
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& replacement);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

// A File that passes every call on to another one, which it owns. A fake derives from
// it and overrides only the calls it changes.
class ForwardingFile : public File {
 public:
  explicit ForwardingFile(std::unique_ptr<File> base) : base_(std::move(base)) {}

  uint16_t ReadAt(int64_t offset, std::span<char> out, size_t& got) override {
    return base_->ReadAt(offset, out, got);
  }
  // ReadUpTo is not passed on: File's own calls ReadAt, so a fake's ReadAt sees it.
  void ReadThroughMapping() override { base_->ReadThroughMapping(); }
  uint16_t WriteAt(int64_t offset, std::span<const char> data) override {
    return base_->WriteAt(offset, data);
  }
  uint16_t Truncate(int64_t length) override { return base_->Truncate(length); }
  uint16_t Size(int64_t& length) override { return base_->Size(length); }
  uint16_t Stamp(FileStamp& stamp) override { return base_->Stamp(stamp); }
  uint16_t Lock(int64_t offset, int64_t length, bool wait) override {
    return base_->Lock(offset, length, wait);
  }
  uint16_t LockShared(int64_t offset, int64_t length, bool wait) override {
    return base_->LockShared(offset, length, wait);
  }
  uint16_t Unlock(int64_t offset, int64_t length) override {
    return base_->Unlock(offset, length);
  }
  uint16_t Close() override { return base_->Close(); }

 protected:
  File& Base() { return *base_; }

 private:
  std::unique_ptr<File> base_;
};

// A FileSystem that passes every call on to another one: by default the one in use
// when it is made, so that fakes stack. A fake derives from it and overrides only the
// calls it changes; its Open may wrap the files the base opens.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& base = CurrentFileSystem()) : base_(base) {}

  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>& file) override {
    return base_.Open(name, mode, file);
  }
  uint16_t Rename(const std::string& from, const std::string& to) override {
    return base_.Rename(from, to);
  }
  uint16_t Remove(const std::string& name) override { return base_.Remove(name); }
  bool Exists(const std::string& name) override { return base_.Exists(name); }
  bool IsRegularFile(const std::string& name) override { return base_.IsRegularFile(name); }
  uint16_t TypeOf(const std::string& name, EntryType& type) override {
    return base_.TypeOf(name, type);
  }
  uint16_t StampOf(const std::string& name, FileStamp& stamp) override {
    return base_.StampOf(name, stamp);
  }
  std::string ResolveFileName(const std::string& name) override {
    return base_.ResolveFileName(name);
  }
  uint16_t RealFileName(const std::string& name, std::string& real) override {
    return base_.RealFileName(name, real);
  }
  uint16_t SyncFile(const std::string& name) override { return base_.SyncFile(name); }
  uint16_t SyncDirectory(const std::string& directory) override {
    return base_.SyncDirectory(directory);
  }
  uint16_t CopyPermissions(const std::string& from, const std::string& to) override {
    return base_.CopyPermissions(from, to);
  }
  uint16_t ReplaceContents(const std::string& name, std::string_view bytes) override {
    return base_.ReplaceContents(name, bytes);
  }

 protected:
  FileSystem& Base() { return base_; }

 private:
  FileSystem& base_;
};

// Writes a directory's entries out to the disk through the file system in use (an
// empty name is the current directory). A file system that cannot sync a directory at
// all answers EINVAL or ENOTSUP: its names last as well as it can make them, so that
// answer is no failure and gives 0. Any other failure is returned as it came.
[[nodiscard]] uint16_t SyncDirectoryWherePossible(const std::string& directory);

// What became of a whole-file read.
struct FileRead {
  uint16_t Status = 0;  // 0, or the status of the step that failed
  bool Opened = false;  // the open worked: a failure came from taking the size or reading
  std::string Name;     // the name the file was read under
};

// The most ReadWholeFile takes. The files read this way, R7vt.CFG (13 lines) and
// DOOR.SYS (50 lines), are a few hundred bytes; their readers look at nothing past
// their last line, so a file of many gigabytes is read only this far.
inline constexpr size_t kReadWholeLimit = 64 * 1024;

// Opens the existing file `name` for reading only (no deny modes; its name resolved as
// for an open) in the file system in use, so that a file the user may only read (a
// root-owned 0644 R7vt.CFG) is read all the same, reads it into `bytes`, whole up
// to kReadWholeLimit bytes (of a larger file only that much), and closes it. On
// failure `bytes` is empty.
[[nodiscard]] FileRead ReadWholeFile(const std::string& name, std::string& bytes);

// Writes `bytes` as the whole contents of the existing or new file `name` through the
// file system in use. The contents are replaced in one step (ReplaceContents) where
// that can be done. Where it is refused for want of permission (kDosAccessDenied: the
// user may not make the new file beside the old one, say in a directory where only the
// file itself is theirs to write), an existing file is written in place instead:
// emptied, written and written out to the disk. Returns 0, or the status of the
// failure: a refused replacement of a file that does not exist, or the failed step of
// the in-place write, which may then have left the file empty or part-written. Any
// other failure of the replacement leaves the old file as it was.
[[nodiscard]] uint16_t WriteWholeFile(const std::string& name, std::string_view bytes);

}  // namespace ravlet
