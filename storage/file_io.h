// The one seam between the storage engine and the operating system for files and
// byte-range locks.
//
// Format code (tables, memo files, the packer) calls File and FileSystem only; the
// POSIX implementation in file_io.cc makes the system calls. Tests put their own
// FileSystem in place with ScopedFileSystem (see faulty_file_system.h for one that
// counts calls and fails the Nth write).
//
// Every operation returns a DOS-style status (storage/status.h): 0, an OS code
// (2, 3, 4, 5, 103, kOsErrorBase + errno), 100 for a short read, 101 for a short write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace ravlet {

// An open file: byte-addressed, read and write, shared with other processes
// (no deny modes). Closing it, or destroying it, drops the locks it holds.
class File {
 public:
  virtual ~File() = default;

  // Reads up to out.size() bytes at offset. *got receives the count that came; the
  // end of the file is not an error here (callers decide whether a short read is 100).
  [[nodiscard]] virtual uint16_t ReadAt(int64_t offset, std::span<char> out, size_t* got) = 0;
  // Writes all of data at offset; 101 when the write stops short.
  [[nodiscard]] virtual uint16_t WriteAt(int64_t offset, std::span<const char> data) = 0;
  [[nodiscard]] virtual uint16_t Truncate(int64_t length) = 0;
  [[nodiscard]] virtual uint16_t Size(int64_t* length) = 0;

  // Exclusive byte-range lock owned by this handle (open-file-description lock): two
  // handles exclude each other even in one process. Returns 0, kDosLockViolation (33)
  // when another handle holds part of the region and wait is false, or another code.
  // With wait the call blocks in the kernel until the region comes free, or until a
  // signal handler runs: it then answers kInterrupted without the lock.
  [[nodiscard]] virtual uint16_t Lock(int64_t offset, int64_t length, bool wait) = 0;
  [[nodiscard]] virtual uint16_t Unlock(int64_t offset, int64_t length) = 0;

  // Closes the file. Further calls answer kFileNotOpen.
  [[nodiscard]] virtual uint16_t Close() = 0;
};

class FileSystem {
 public:
  // Both modes look the name up with ResolveFileName: an existing file is opened or
  // replaced under its actual name; a new file gets the name as given.
  enum class OpenMode {
    kExisting,  // open an existing file for reading and writing
    kCreate,    // create the file, or empty it if it exists
  };

  virtual ~FileSystem() = default;

  // On success *file is the open file; on failure it is null and the status says why.
  [[nodiscard]] virtual uint16_t Open(const std::string& name, OpenMode mode,
                                      std::unique_ptr<File>* file) = 0;
  // Renames an existing file to `to`, replacing `to` if it exists (both names resolved
  // as for an open, so a replaced file keeps its actual name).
  [[nodiscard]] virtual uint16_t Rename(const std::string& from, const std::string& to) = 0;
  // Deletes an existing file (its name resolved as for an open).
  [[nodiscard]] virtual uint16_t Remove(const std::string& name) = 0;
  // True when a file of this name exists (its name resolved as for an open).
  [[nodiscard]] virtual bool Exists(const std::string& name) = 0;
};

// The real file system.
FileSystem& PosixFileSystem();

// The file system the engine uses: PosixFileSystem() unless a ScopedFileSystem is alive.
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

// The name under which a file is found. A name that exists as given is returned as
// given. Otherwise the entry of its directory whose name matches the last path
// component ignoring ASCII case is returned, with the directory part as given (the
// lowest in byte order when several match). When nothing matches, the name is
// returned as given, and a later open reports file not found.
std::string ResolveFileName(const std::string& name);

}  // namespace ravlet
