// A record screen for tests: it draws nothing and keeps what the record operations
// reported, in order. A hang-up is counted and returns, so the operation that met it
// ends with kStopped instead of ending the process. A test of the door's own screens
// can have each report passed on to the door's screen as well (passOn).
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
    if (passOn != nullptr) passOn->ShowStorageError(status, message);
  }
  void ShowRecordRead(std::int32_t record) override {
    reads.push_back(record);
    if (passOn != nullptr) passOn->ShowRecordRead(record);
  }
  void HangUp() override {
    ++hangUps;
    if (passOn != nullptr) passOn->HangUp();
  }

  // The message of the last error reported; empty when none was.
  std::string LastMessage() const { return errors.empty() ? std::string() : errors.back().message; }

  std::vector<Error> errors;
  std::vector<std::int32_t> reads;  // the records reported as read
  int hangUps = 0;
  // Runs as each error is reported: a test can look at the log's locks right then.
  std::function<void()> onError;
  // When set, each report is also passed on to this screen once it is kept: with a
  // KitRecordScreen the error box and the "Read" indicator are drawn as the door draws
  // them, and a hang-up takes the door's hang-up path.
  RecordScreen* passOn = nullptr;
};

}  // namespace ravlet::testing
