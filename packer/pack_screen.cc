// The packer's screen on the text-screen kit; see pack_screen.h.
#include "packer/pack_screen.h"

#include <cstdio>

#include "config/colors.h"
#include "screenkit/kit.h"
#include "storage/status.h"

namespace ravlet {

namespace {

// Dots come one per record; the terminal is brought up to date once per this many.
constexpr uint32_t kRecordsPerUpdate = 128;

}  // namespace

std::string ReadIndicator(int32_t n) {
  char text[24];
  std::snprintf(text, sizeof text, "Read%4d", static_cast<int>(n));
  return text;
}

std::string ErrorNumberLine(uint16_t status) {
  char text[32];
  std::snprintf(text, sizeof text, " Error #%3u.", static_cast<unsigned>(status));
  return std::string(text).substr(0, 20);
}

void KitPackScreen::NotEnoughMemory() {
  TtyWriteLine("\a");
  TtyWriteLine("Not enough memory to run program.");
  TtyWriteLine("\a");
  TtyWriteLine("Press any key.");
  (void)ReadKey();
}

void KitPackScreen::Title() {
  SetWindow(1, 1, kScreenCols, kScreenRows);
  ClearWindow();
  MoveCursor(1, kTitleRow);
  TtyWriteLine(kTitleLine);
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
  PutText(ReadIndicator(n), kReadRow, kReadCol, TextAttr());
}

void KitPackScreen::RecordDone() {
  TtyWrite(".");
  if (++since_update_ == kRecordsPerUpdate) {
    since_update_ = 0;
    UpdateScreen();
  }
}

void KitPackScreen::ShowDbError(std::string_view message) {
  const uint8_t reverse = kMonoColors.Reverse;
  PutText(kErrorTitle, kErrorTitleRow, kErrorTitleCol, reverse);
  TtyWrite("\a");
  PutText(ErrorNumberLine(DbStatus), kErrorNumberRow, kErrorNumberCol, reverse);
  PutText(message, kErrorMessageRow, kErrorMessageCol, reverse);
  Pause(kErrorPauseMs);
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
