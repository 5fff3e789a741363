// What the packer shows while it works: the title, the "Files opened" notice, the
// "Read" indicator and the dots of the progress line, the error box and the closing
// lines.
//
// The run (pack_run.h) and the pass (pack_pass.h) talk only to this interface, so
// they run unchanged under the real screen, a test's recording screen or a benchmark's
// silent one. KitPackScreen draws through the text-screen kit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ravlet {

// The packer's own messages of the storage error box; the ones the door shows too are in
// storage/error_messages.h. "Can`t" is spelt with a grave accent.
inline constexpr std::string_view kPackLogInUseMessage =
    " Log in Use by a Door! Pack It Later. ";
inline constexpr std::string_view kPackNewMemoFileMessage =
    " Trouble with our new Temp.DBT ?????? ";
inline constexpr std::string_view kPackRecordRemoveMessage =
    " Record marked but not removed! ";
inline constexpr std::string_view kPackMemoAppendMessage =
    " Values Not Got/Put into DBT! ";
inline constexpr std::string_view kPackFieldPutMessage = " Values Not Put into Buffer! ";
inline constexpr std::string_view kPackRecordWriteMessage = " Values Not Put into DBF! ";
inline constexpr std::string_view kPackCloseOutMessage = " Trouble on the Close Out! ";

// A message of the packer's screen without the blanks that pad it in its box, as a
// line of plain output or of the activity log gives it.
std::string_view MessageText(std::string_view message);

class PackScreen {
 public:
  virtual ~PackScreen() = default;

  // Start-up found too little memory: the bell lines and the notice, then a wait for
  // a key.
  virtual void NotEnoughMemory() = 0;
  // The start: clears the screen and writes the title line.
  virtual void Title() = 0;
  // The log files are open: the notice, and the cursor hidden.
  virtual void Opened() = 0;
  // The start of the progress line.
  virtual void InProgress() = 0;
  // Record n (its place in the packed table) stays.
  virtual void RecordRead(int32_t n) = 0;
  // One record was dealt with, kept or removed: a dot.
  virtual void RecordDone() = 0;
  // The error box with `message` and `status`, as the door's storage error box.
  virtual void ShowDbError(uint16_t status, std::string_view message) = 0;
  // The end of the progress line and the success line.
  virtual void Success() = 0;
  // The end: the notice blanked (when the log was opened) and the normal cursor back.
  virtual void Finish(bool blankNotice) = 0;
  // True once the run is to stop: a hang-up, SIGTERM or Ctrl-C (SIGINT) arrived.
  virtual bool StopRequested() { return false; }
};

// The packer's screen on the text-screen kit, in the monochrome colours.
class KitPackScreen final : public PackScreen {
 public:
  void NotEnoughMemory() override;
  void Title() override;
  void Opened() override;
  void InProgress() override;
  void RecordRead(int32_t n) override;
  void RecordDone() override;
  void ShowDbError(uint16_t status, std::string_view message) override;
  void Success() override;
  void Finish(bool blankNotice) override;
  bool StopRequested() override;

 private:
  // The terminal is brought up to date every so many records, not on every one.
  uint32_t sinceUpdate_ = 0;
};

}  // namespace ravlet
