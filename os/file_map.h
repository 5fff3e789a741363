// Reads from a mapping of a file into memory: the bytes of the file as the kernel has
// them, the same ones a read would bring, without a system call each. A scan reads a
// record and a text for every record of the log; the copy from the mapping is what
// keeps it fast.
//
// The mapping is made at the first read and made again, larger, when a read goes past
// its end and the file has grown since. Where the file cannot be mapped, or a read
// does not lie in the mapping, the caller reads from the file as before. A file made
// shorter by another program while it is mapped would stop the program with SIGBUS
// where a read gives a short count: the copies catch that signal, drop the mapping and
// leave the read to the file. Only the bytes after the new end in its last page read
// as zeros where a read would stop short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ravlet {

class FileMap {
 public:
  FileMap() = default;
  ~FileMap() { Drop(); }
  FileMap(const FileMap&) = delete;
  FileMap& operator=(const FileMap&) = delete;

  // Lets reads of the file open as `fd` come from a mapping from now on.
  void Enable(int fd);
  // Unmaps the file (before it is made shorter or closed); the next read maps it again.
  void Drop();
  // Stops reads from a mapping for good (the file is closed).
  void Disable();

  // Copies the out.size() bytes at `offset` when they all lie in the file's mapping.
  // False when they do not: the caller reads them from the file.
  bool Copy(int64_t offset, std::span<char> out);

  // Copies the bytes at `offset` up to and including the first `stop` byte, or
  // out.size() bytes when none comes first; `got` is the count copied. False when the
  // mapping ends before either: the caller reads them from the file.
  bool CopyUpTo(int64_t offset, std::span<char> out, char stop, size_t& got);

 private:
  // Whether byte `end` - 1 lies in the mapping, mapping the file (again) when it does
  // not and the file is now long enough.
  bool Reaches(int64_t end);

  int fd_ = -1;
  const char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace ravlet
