// Test fixture for the record actions: the record fixture's log, run from its scratch
// directory (the export writes there), a caller with an owner key, and a scripted
// terminal that keeps the screen as it stood at each pause, attributes included, since
// the actions' notices stand only for their pause.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "door/main_screen.h"
#include "door/record_dialogs.h"
#include "tests/door/record_fixture.h"

namespace ravlet::testing {

class PausingTerminal final : public ScriptedTerminal {
 public:
  // The kit's screen at each pause, in order.
  std::vector<ScreenModel> paused;

  void Sleep(int ms) override {
    paused.push_back(KitScreen());
    ScriptedTerminal::Sleep(ms);
  }
};

// The CP437 bytes of `len` cells of `row` from `col`.
inline std::string CellText(const ScreenModel& screen, int row, int col, int len) {
  std::string text;
  for (int c = col; c < col + len; ++c) text += static_cast<char>(screen.At(row, c).Ch);
  return text;
}

class ActionsFixture : public RecordFixture {
 protected:
  void SetUp() override {
    RecordFixture::SetUp();
    UseTerminal(&pausing_);
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    door_.OwnerKey = "JOHN DOE SECRET";
    PutText(kTextAreaDivider, 10, 1, door_.Colors.Dim);
  }

  void TearDown() override {
    std::filesystem::current_path(oldCwd_);
    RecordFixture::TearDown();
  }

  // Adds an entry as AddEntry does, with `owner` as its FN17.
  void AddOwnedEntry(const std::string& fn03, const std::string& owner,
                     const std::string& text) {
    AddEntry(fn03, text, owner);
  }

  // The dialogs on the record in hand, given the door's pieces as Browse and Search
  // give them; each returns the dialog's status.
  std::uint16_t Delete() {
    return DeleteDialog(log_, door_.CurrentRecord, door_.EditBuffer,
                        {door_.OwnerKey, "\"Ann\""}, door_.Session, door_.Colors);
  }
  std::uint16_t Undelete() {
    return UndeleteDialog(log_, door_.CurrentRecord, door_.EditBuffer, "\"Ann\"", door_.Colors);
  }
  std::uint16_t Print() {
    return PrintDialog(log_, door_.CurrentRecord, door_.EditBuffer, door_.DoorConfig,
                       door_.Session, door_.Colors);
  }
  std::uint16_t Export() {
    return ExportText(log_, door_.DoorConfig, door_.Session, door_.Colors, door_.Screen);
  }

  std::filesystem::path Path(std::string_view name) const {
    return std::filesystem::path(dir_) / name;
  }

  PausingTerminal pausing_;

 private:
  std::filesystem::path oldCwd_;
};

}  // namespace ravlet::testing
