// A record screen for tests: it draws nothing and keeps what the record operations
// reported, in order. A hang-up is counted and returns, so the operation that met it
// ends with kStopped instead of ending the process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/record_screen.h"

namespace ravlet::testing {

class RecordingScreen final : public RecordScreen {
 public:
  struct Error {
    std::uint16_t status;
    std::string message;
  };

  void ShowStorageError(std::uint16_t status, std::string_view message) override {
    errors.push_back({status, std::string(message)});
    if (onError) onError();
  }
  void ShowRecordRead(std::int32_t record) override { reads.push_back(record); }
  void HangUp() override { ++hangUps; }

  // The message of the last error reported; empty when none was.
  std::string LastMessage() const { return errors.empty() ? std::string() : errors.back().message; }

  std::vector<Error> errors;
  std::vector<std::int32_t> reads;  // the records reported as read
  int hangUps = 0;
  // Runs as each error is reported: a test can look at the log's locks right then.
  std::function<void()> onError;
};

}  // namespace ravlet::testing
