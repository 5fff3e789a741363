// The packer's screen on the text-screen kit; see pack_screen.h.
#include "packer/pack_screen.h"

#include "config/colors.h"
#include "base/version.h"
#include "screenkit/kit.h"
#include "screenkit/program_notices.h"
#include "storage/log_format.h"
#include "storage/status.h"

namespace ravlet {

std::string_view MessageText(std::string_view message) {
  const std::size_t first = message.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return message.substr(first, message.find_last_not_of(' ') + 1 - first);
}

namespace {

// Screen places and texts of the packer.
constexpr int kTitleRow = 8;
// The title line: kTitleText, the version, then a blank.
constexpr std::string_view kTitleText = " RavletG (DBT) Memo Packer ver ";
constexpr int kNoticeRow = 5;
constexpr int kNoticeCol = 24;
constexpr int kNoticeWidth = 31;
constexpr uint8_t kNoticeAttr = 0x17;  // white on blue
constexpr std::string_view kOpenedNotice = "  Files opened sucessfully!    ";
constexpr std::string_view kInProgress = "Memo packer in progress! ";
constexpr std::string_view kSuccessLine = "Success! All Data & Memo Fields Packed.";

std::string TitleLine() { return std::string(kTitleText) + std::string(kProgramVersion) + " "; }

// Dots come one per record; the terminal is brought up to date once per this many.
constexpr uint32_t kRecordsPerUpdate = 128;

}  // namespace

void KitPackScreen::NotEnoughMemory() { ShowNotEnoughMemory(); }

void KitPackScreen::Title() {
  SetWindow(1, 1, kScreenCols, kScreenRows);
  ClearWindow();
  MoveCursor(kTitleRow, 1);
  TtyWriteLine(TitleLine());
  UpdateScreen();
}

void KitPackScreen::Opened() {
  PutText(kOpenedNotice, kNoticeRow, kNoticeCol, kNoticeAttr);
  SetCursorShape(CursorShape::Hidden);
}

void KitPackScreen::InProgress() {
  TtyWrite(kInProgress);
  UpdateScreen();
}

void KitPackScreen::RecordRead(int32_t n) {
  WriteReadIndicator(RecordNumberShown(n, kReadIndicatorWidth));
}

void KitPackScreen::RecordDone() {
  TtyWrite(".");
  if (++sinceUpdate_ == kRecordsPerUpdate) {
    sinceUpdate_ = 0;
    UpdateScreen();
  }
}

void KitPackScreen::ShowDbError(uint16_t status, std::string_view message) {
  ShowStorageErrorBox(status, message, kMonoColors.Reverse);
}

void KitPackScreen::Success() {
  TtyWriteLine("");
  TtyWriteLine(kSuccessLine);
  UpdateScreen();
}

void KitPackScreen::Finish(bool blankNotice) {
  if (blankNotice) PutText(std::string(kNoticeWidth, ' '), kNoticeRow, kNoticeCol, kNoticeAttr);
  SetCursorShape(CursorShape::Normal);
  UpdateScreen();
}

bool KitPackScreen::StopRequested() { return EndRequested(); }

}  // namespace ravlet
