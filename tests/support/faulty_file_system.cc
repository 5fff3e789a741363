// A counting, write-failing FileSystem wrapper for tests.
#include "tests/support/faulty_file_system.h"

namespace ravlet {

class FaultyFile final : public ForwardingFile {
 public:
  FaultyFile(FaultyFileSystem& fs, std::unique_ptr<File> base)
      : ForwardingFile(std::move(base)), fs_(fs) {}

  uint16_t ReadAt(int64_t offset, std::span<char> out, size_t& got) override {
    ++fs_.reads_;
    if (fs_.readStatus_ != kOk) {
      got = 0;
      return fs_.readStatus_;
    }
    return Base().ReadAt(offset, out, got);
  }
  uint16_t WriteAt(int64_t offset, std::span<const char> data) override {
    ++fs_.writes_;
    uint16_t s = fs_.NextWriteStatus();
    return s != kOk ? s : Base().WriteAt(offset, data);
  }
  uint16_t Truncate(int64_t length) override {
    ++fs_.truncates_;
    uint16_t s = fs_.NextWriteStatus();
    return s != kOk ? s : Base().Truncate(length);
  }
  uint16_t Lock(int64_t offset, int64_t length, bool wait) override {
    fs_.RunBeforeLock();
    return Base().Lock(offset, length, wait);
  }
  uint16_t LockShared(int64_t offset, int64_t length, bool wait) override {
    fs_.RunBeforeLock();
    return Base().LockShared(offset, length, wait);
  }

 private:
  FaultyFileSystem& fs_;
};

void FaultyFileSystem::FailWrite(int64_t nth, uint16_t status, bool sticky) {
  failCountdown_ = nth;
  failStatus_ = status;
  sticky_ = sticky;
  failing_ = false;
}

uint16_t FaultyFileSystem::NextWriteStatus() {
  if (failing_) return failStatus_;
  if (failCountdown_ > 0 && --failCountdown_ == 0) {
    failing_ = sticky_;
    return failStatus_;
  }
  return kOk;
}

void FaultyFileSystem::RunBeforeLock() {
  if (!beforeLock_) return;
  std::function<void()> step = std::move(beforeLock_);
  beforeLock_ = nullptr;
  step();
}

uint16_t FaultyFileSystem::Open(const std::string& name, OpenMode mode, std::unique_ptr<File>& file) {
  std::unique_ptr<File> base;
  uint16_t s = Base().Open(name, mode, base);
  if (s != kOk) {
    file.reset();
    return s;
  }
  file = std::make_unique<FaultyFile>(*this, std::move(base));
  return kOk;
}

uint16_t FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  return renameStatus_ != kOk ? renameStatus_ : Base().Rename(from, to);
}

uint16_t FaultyFileSystem::Remove(const std::string& name) {
  return renameStatus_ != kOk ? renameStatus_ : Base().Remove(name);
}

uint16_t FaultyFileSystem::ReplaceContents(const std::string& name, std::string_view bytes) {
  ++writes_;
  uint16_t s = NextWriteStatus();
  return s != kOk ? s : Base().ReplaceContents(name, bytes);
}

}  // namespace ravlet
