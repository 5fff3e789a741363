// An in-memory FileSystem for the fuzz targets: files are byte strings, names match
// only exactly, locks and syncs always succeed, and a file's identity is where its bytes
// are kept. Keeps each run fast and off the disk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "os/file_io.h"
#include "storage/status.h"

namespace ravlet {

class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::string> files;

  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>& file) override {
    auto it = files.find(name);
    if (mode == OpenMode::Create) {
      it = files.insert_or_assign(name, std::string()).first;
    } else if (it == files.end()) {
      return kDosFileNotFound;
    }
    file = std::make_unique<MemoryFile>(&it->second);
    return kOk;
  }
  uint16_t Rename(const std::string& from, const std::string& to) override {
    auto it = files.find(from);
    if (it == files.end()) return kDosFileNotFound;
    std::string bytes = std::move(it->second);
    files.erase(it);
    files[to] = std::move(bytes);
    return kOk;
  }
  uint16_t Remove(const std::string& name) override { return files.erase(name) ? kOk : kDosFileNotFound; }
  bool Exists(const std::string& name) override { return files.count(name) != 0; }
  bool IsRegularFile(const std::string& name) override { return Exists(name); }
  uint16_t TypeOf(const std::string& name, EntryType& type) override {
    type = Exists(name) ? EntryType::Regular : EntryType::Missing;
    return 0;
  }
  std::string ResolveFileName(const std::string& name) override { return name; }
  // A file is its string; it keeps no times.
  uint16_t StampOf(const std::string& name, FileStamp& stamp) override {
    stamp = FileStamp{};
    auto it = files.find(name);
    if (it == files.end()) return kDosFileNotFound;
    stamp.Inode = reinterpret_cast<uintptr_t>(&it->second);
    stamp.Size = static_cast<int64_t>(it->second.size());
    return kOk;
  }
  uint16_t RealFileName(const std::string& name, std::string& real) override {
    real = name;
    return kOk;
  }
  uint16_t SyncFile(const std::string& name) override { return Exists(name) ? kOk : kDosFileNotFound; }
  uint16_t SyncDirectory(const std::string&) override { return kOk; }
  uint16_t CopyPermissions(const std::string& from, const std::string& to) override {
    return Exists(from) && Exists(to) ? kOk : kDosFileNotFound;
  }
  uint16_t ReplaceContents(const std::string& name, std::string_view bytes) override {
    files[name] = std::string(bytes);
    return kOk;
  }

 private:
  // The largest file a run may grow; anything larger shows an engine fault.
  static constexpr int64_t kMaxSize = 64 << 20;

  class MemoryFile final : public File {
   public:
    explicit MemoryFile(std::string* bytes) : bytes_(bytes) {}
    uint16_t ReadAt(int64_t offset, std::span<char> out, size_t& got) override {
      got = 0;
      if (bytes_ == nullptr) return kFileNotOpen;
      if (offset < 0) __builtin_trap();
      if (offset >= static_cast<int64_t>(bytes_->size())) return kOk;
      got = std::min(out.size(), bytes_->size() - static_cast<size_t>(offset));
      std::copy_n(bytes_->data() + offset, got, out.data());
      return kOk;
    }
    uint16_t WriteAt(int64_t offset, std::span<const char> data) override {
      if (bytes_ == nullptr) return kFileNotOpen;
      if (offset < 0 || offset + static_cast<int64_t>(data.size()) > kMaxSize) __builtin_trap();
      if (bytes_->size() < offset + data.size()) bytes_->resize(offset + data.size(), '\0');
      std::copy(data.begin(), data.end(), bytes_->begin() + offset);
      return kOk;
    }
    uint16_t Truncate(int64_t length) override {
      if (bytes_ == nullptr) return kFileNotOpen;
      if (length < 0 || length > kMaxSize) __builtin_trap();
      bytes_->resize(static_cast<size_t>(length), '\0');
      return kOk;
    }
    uint16_t Size(int64_t& length) override {
      length = bytes_ == nullptr ? 0 : static_cast<int64_t>(bytes_->size());
      return bytes_ == nullptr ? kFileNotOpen : kOk;
    }
    // The file is its string; it keeps no times.
    uint16_t Stamp(FileStamp& stamp) override {
      stamp = FileStamp{};
      if (bytes_ == nullptr) return kFileNotOpen;
      stamp.Inode = reinterpret_cast<uintptr_t>(bytes_);
      stamp.Size = static_cast<int64_t>(bytes_->size());
      return kOk;
    }
    uint16_t Lock(int64_t, int64_t, bool) override { return kOk; }
    uint16_t LockShared(int64_t, int64_t, bool) override { return kOk; }
    uint16_t Unlock(int64_t, int64_t) override { return kOk; }
    uint16_t Close() override {
      if (bytes_ == nullptr) return kFileNotOpen;
      bytes_ = nullptr;
      return kOk;
    }

   private:
    std::string* bytes_;
  };
};

}  // namespace ravlet
