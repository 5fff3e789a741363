// Reads from a mapping of a file (see file_map.h).
#include "os/file_map.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace ravlet {
namespace {

// The copy under way from a mapping, if any: a bus error inside it jumps back here.
thread_local sigjmp_buf* copyUnderWay = nullptr;

// What handled SIGBUS before the guard was put in place.
struct sigaction previousBusAction {};

void OnBusError(int sig, siginfo_t* info, void*) {
  if (copyUnderWay != nullptr) siglongjmp(*copyUnderWay, 1);
  // Not a copy from a mapping: what handled the signal before handles it. A fault
  // comes again when the faulting instruction runs again; a signal sent is sent again.
  sigaction(SIGBUS, &previousBusAction, nullptr);
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

// Puts the guard in place unless it is there. Looked at whenever a file is mapped:
// the terminal puts its own handler in place when it starts, and the guard goes in
// front of it.
void GuardBusErrors() {
  struct sigaction current {};
  if (sigaction(SIGBUS, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnBusError) return;
  struct sigaction guard {};
  guard.sa_sigaction = OnBusError;
  sigemptyset(&guard.sa_mask);
  // SA_NODEFER: the jump out of the handler leaves the signal unblocked for the next.
  guard.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigaction(SIGBUS, &guard, &previousBusAction);
}

// Copies `length` bytes, or up to and including the first `stop` byte when `stop` is
// not negative; returns the count copied.
[[gnu::noinline]] size_t CopyBytes(char* to, const char* from, size_t length, int stop) {
  if (stop < 0) {
    std::memcpy(to, from, length);
    return length;
  }
  void* end = memccpy(to, from, stop, length);
  return end == nullptr ? length : static_cast<size_t>(static_cast<char*>(end) - to);
}

// CopyBytes under the guard. False when the mapping turned out to reach past the
// file's end (nothing of the copy is used then).
bool GuardedCopy(char* to, const char* from, size_t length, int stop, size_t& copied) {
  sigjmp_buf here;
  if (sigsetjmp(here, 0) != 0) {
    copyUnderWay = nullptr;
    return false;
  }
  copyUnderWay = &here;
  copied = CopyBytes(to, from, length, stop);
  copyUnderWay = nullptr;
  return true;
}

// A scan reads the log from the newest record down, and the texts lie in the file in
// the order they were stored: the next text it reads usually lies just before the one
// read now. Asking the processor for those bytes now (which costs no more than a few
// instructions, and nothing where they are not wanted) hides most of the wait for
// memory that the scan would otherwise spend on every text.
constexpr size_t kPrefetchBefore = 4096;
constexpr size_t kCacheLine = 64;

void PrefetchBefore(const char* at, size_t available) {
  const size_t span = std::min(available, kPrefetchBefore);
  for (size_t back = kCacheLine; back <= span; back += kCacheLine) __builtin_prefetch(at - back);
}

}  // namespace

void FileMap::Enable(int fd) {
  Drop();
  fd_ = fd;
}

void FileMap::Drop() {
  if (data_ != nullptr) munmap(const_cast<char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

void FileMap::Disable() {
  Drop();
  fd_ = -1;
}

bool FileMap::Reaches(int64_t end) {
  if (fd_ < 0 || end < 0) return false;
  if (static_cast<uint64_t>(end) <= size_) return true;
  struct stat st {};
  if (fstat(fd_, &st) != 0 || st.st_size < end || !S_ISREG(st.st_mode)) return false;
  Drop();
  const size_t size = static_cast<size_t>(st.st_size);
  void* data = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, 0);
  if (data == MAP_FAILED) {
    fd_ = -1;  // reads come from the file from now on
    return false;
  }
  GuardBusErrors();
  data_ = static_cast<const char*>(data);
  size_ = size;
  return true;
}

bool FileMap::Copy(int64_t offset, std::span<char> out) {
  if (offset < 0 || !Reaches(offset + static_cast<int64_t>(out.size()))) return false;
  size_t copied = 0;
  if (GuardedCopy(out.data(), data_ + offset, out.size(), -1, copied)) return true;
  Drop();
  return false;
}

bool FileMap::CopyUpTo(int64_t offset, std::span<char> out, char stop, size_t& got) {
  got = 0;
  if (out.empty() || offset < 0 || !Reaches(offset + 1)) return false;
  const size_t length = std::min(out.size(), size_ - static_cast<size_t>(offset));
  PrefetchBefore(data_ + offset, static_cast<size_t>(offset));
  size_t copied = 0;
  if (!GuardedCopy(out.data(), data_ + offset, length, static_cast<unsigned char>(stop), copied)) {
    Drop();
    return false;
  }
  // Ended by the stop byte, or by the size asked for; otherwise by the mapping's end.
  if (copied == length && length < out.size() && out[length - 1] != stop) return false;
  got = copied;
  return true;
}

}  // namespace ravlet
