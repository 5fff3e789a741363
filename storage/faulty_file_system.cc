// A counting, write-failing FileSystem wrapper for tests.
#include "storage/faulty_file_system.h"

namespace ravlet {

class FaultyFile final : public File {
 public:
  FaultyFile(FaultyFileSystem& fs, std::unique_ptr<File> base) : fs_(fs), base_(std::move(base)) {}

  uint16_t ReadAt(int64_t offset, std::span<char> out, size_t* got) override {
    ++fs_.reads_;
    return base_->ReadAt(offset, out, got);
  }
  uint16_t WriteAt(int64_t offset, std::span<const char> data) override {
    ++fs_.writes_;
    uint16_t s = fs_.NextWriteStatus();
    return s != kOk ? s : base_->WriteAt(offset, data);
  }
  uint16_t Truncate(int64_t length) override {
    ++fs_.truncates_;
    uint16_t s = fs_.NextWriteStatus();
    return s != kOk ? s : base_->Truncate(length);
  }
  uint16_t Size(int64_t* length) override { return base_->Size(length); }
  uint16_t Lock(int64_t offset, int64_t length, bool wait) override {
    return base_->Lock(offset, length, wait);
  }
  uint16_t Unlock(int64_t offset, int64_t length) override { return base_->Unlock(offset, length); }
  uint16_t Close() override { return base_->Close(); }

 private:
  FaultyFileSystem& fs_;
  std::unique_ptr<File> base_;
};

void FaultyFileSystem::FailWrite(int64_t nth, uint16_t status, bool sticky) {
  fail_countdown_ = nth;
  fail_status_ = status;
  sticky_ = sticky;
  failing_ = false;
}

uint16_t FaultyFileSystem::NextWriteStatus() {
  if (failing_) return fail_status_;
  if (fail_countdown_ > 0 && --fail_countdown_ == 0) {
    failing_ = sticky_;
    return fail_status_;
  }
  return kOk;
}

uint16_t FaultyFileSystem::Open(const std::string& name, OpenMode mode, std::unique_ptr<File>* file) {
  std::unique_ptr<File> base;
  uint16_t s = base_.Open(name, mode, &base);
  if (s != kOk) {
    file->reset();
    return s;
  }
  *file = std::make_unique<FaultyFile>(*this, std::move(base));
  return kOk;
}

uint16_t FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  return rename_status_ != kOk ? rename_status_ : base_.Rename(from, to);
}

uint16_t FaultyFileSystem::Remove(const std::string& name) {
  return rename_status_ != kOk ? rename_status_ : base_.Remove(name);
}

}  // namespace ravlet
