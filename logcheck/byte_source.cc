#include "logcheck/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ravlet {
namespace {

constexpr int64_t kWindowSpan = static_cast<int64_t>(FileSource::kWindowBytes);

// What a file that is not a regular one is, for the reason a check gives.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

MemorySource::MemorySource(std::string_view bytes) : bytes_(bytes) {
  size_ = static_cast<int64_t>(bytes.size());
}

int MemorySource::View(int64_t offset, size_t length, std::string_view& out) {
  out = offset >= size_ ? std::string_view() : bytes_.substr(static_cast<size_t>(offset), length);
  return 0;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

OpenFailure FileSource::Open(const std::string& path) {
  // O_NONBLOCK: an open of a FIFO for reading would otherwise wait for a writer for
  // ever. It changes nothing for a regular file, the one kind read here.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return {errno, ""};
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return {errno, ""};
  if (!S_ISREG(st.st_mode)) return {S_ISDIR(st.st_mode) ? EISDIR : EINVAL, KindOf(st.st_mode)};
  size_ = st.st_size;
  window_.reset(new char[kWindowBytes]);
  return {};
}

int FileSource::View(int64_t offset, size_t length, std::string_view& out) {
  out = {};
  if (offset >= size_) return 0;
  length = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(length), size_ - offset));
  const int64_t end = offset + static_cast<int64_t>(length);
  const int64_t windowEnd = start_ + static_cast<int64_t>(loaded_);
  const bool inWindow = offset >= start_ && end <= windowEnd;
  const bool inOrder = (offset >= start_ && offset < windowEnd + kWindowSpan) ||
                       (offset >= lastEnd_ && offset < lastEnd_ + kWindowSpan);
  lastEnd_ = end;
  if (!inWindow && (inOrder || length > kWindowBytes / 4)) {
    size_t got = 0;
    const int error = ReadAt(offset, window_.get(), kWindowBytes, got);
    start_ = offset;
    loaded_ = got;
    if (error != 0) return error;
  } else if (!inWindow) {
    piece_.resize(length);
    size_t got = 0;
    const int error = ReadAt(offset, piece_.data(), length, got);
    if (error != 0) return error;
    out = std::string_view(piece_.data(), got);
    return 0;
  }
  const size_t at = static_cast<size_t>(offset - start_);
  out = std::string_view(window_.get() + at, std::min(length, loaded_ - at));
  return 0;
}

int FileSource::ReadAt(int64_t offset, char* into, size_t size, size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd_, into + got, size - got,
                              static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace ravlet
