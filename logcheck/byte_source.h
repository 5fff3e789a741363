// The bytes of a file, looked at a piece at a time: the log checker reads both files
// of the log through these, whatever their size, and the same checks run on bytes
// already in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ravlet {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  int64_t Size() const { return size_; }
  // Sets `out` to the bytes [offset, offset + length) as far as the file holds them
  // (fewer near its end, none past it); valid until the next call. Returns 0 or the
  // errno of a failed read.
  virtual int View(int64_t offset, size_t length, std::string_view& out) = 0;

 protected:
  int64_t size_ = 0;
};

// Bytes held by the caller, who keeps them alive while the source is used.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes);
  int View(int64_t offset, size_t length, std::string_view& out) override;

 private:
  std::string_view bytes_;
};

// Why a file could not be opened as a source: the errno, and for a name that is no
// regular file what it is instead ("a FIFO", "a directory", ...; the errno is then
// EINVAL or EISDIR).
struct OpenFailure {
  int Error = 0;
  std::string NotRegular;
};

// A regular file opened for reading only. What is read in order (a piece at or shortly
// after the last one) comes through a window of a fixed size that moves on along the
// file; a piece elsewhere is read by itself, and the window stays where the reading in
// order will go on.
class FileSource final : public ByteSource {
 public:
  static constexpr size_t kWindowBytes = size_t{256} << 10;

  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  // Opens `path`. Anything but a regular file is refused without blocking: the open
  // does not wait for a FIFO's writer or a device, and nothing is read from them.
  // Returns a failure whose Error is 0 when the file is open.
  OpenFailure Open(const std::string& path);

  int View(int64_t offset, size_t length, std::string_view& out) override;

 private:
  // Reads up to `size` bytes at `offset`. A file that ends sooner than its size said
  // (cut while it was read) gives what there is.
  int ReadAt(int64_t offset, char* into, size_t size, size_t& got);

  int fd_ = -1;
  std::unique_ptr<char[]> window_;
  int64_t start_ = 0;
  size_t loaded_ = 0;
  int64_t lastEnd_ = 0;      // where the piece asked for last ended
  std::vector<char> piece_;  // a piece read by itself
};

}  // namespace ravlet
