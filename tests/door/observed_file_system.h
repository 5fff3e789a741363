// A file system for the record tests that tells a test about every lock, unlock, read
// and write made on the log files, so the test can act in the gaps between them (as
// another node would) or see what was held when; and that can refuse locks, as a file
// system without locks does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "os/file_io.h"

namespace ravlet::testing {

class ObservedFileSystem final : public ForwardingFileSystem {
 public:
  enum class Kind { Table, Memo };
  enum class Event { LockWait, LockTry, Unlock, Read, Write };
  // Runs before the call is carried out; `size` is the byte count of a read or write.
  std::function<void(Kind, Event, std::size_t size)> observer;
  // When not 0, lock requests are answered with this status and nothing is locked, as
  // on a file system without locks; the first `locksLetThrough` requests are granted
  // as usual before that starts.
  uint16_t lockAnswer = 0;
  int locksLetThrough = 0;

  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>& file) override {
    uint16_t s = Base().Open(name, mode, file);
    const bool memo = name.size() >= 4 && name.substr(name.size() - 4) == ".DBT";
    if (s == 0) {
      file = std::make_unique<ObservedFile>(std::move(file), *this,
                                             memo ? Kind::Memo : Kind::Table);
    }
    return s;
  }

 private:
  class ObservedFile final : public ForwardingFile {
   public:
    ObservedFile(std::unique_ptr<File> base, ObservedFileSystem& owner, Kind kind)
        : ForwardingFile(std::move(base)), owner_(owner), kind_(kind) {}
    uint16_t ReadAt(int64_t offset, std::span<char> out, size_t& got) override {
      Tell(Event::Read, out.size());
      return Base().ReadAt(offset, out, got);
    }
    uint16_t WriteAt(int64_t offset, std::span<const char> data) override {
      Tell(Event::Write, data.size());
      return Base().WriteAt(offset, data);
    }
    uint16_t Lock(int64_t offset, int64_t length, bool wait) override {
      Tell(wait ? Event::LockWait : Event::LockTry, 0);
      if (owner_.lockAnswer != 0) {
        if (owner_.locksLetThrough <= 0) return owner_.lockAnswer;
        --owner_.locksLetThrough;
      }
      return Base().Lock(offset, length, wait);
    }
    uint16_t Unlock(int64_t offset, int64_t length) override {
      Tell(Event::Unlock, 0);
      return Base().Unlock(offset, length);
    }

   private:
    void Tell(Event event, std::size_t size) {
      if (owner_.observer) owner_.observer(kind_, event, size);
    }
    ObservedFileSystem& owner_;
    Kind kind_;
  };
};

}  // namespace ravlet::testing
