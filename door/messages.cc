// The door's messages (see messages.h).
#include "door/messages.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "door/main_screen.h"
#include "door/session.h"
#include "screenkit/kit.h"
#include "storage/status.h"

namespace ravlet {

namespace {

constexpr std::size_t kMessageWidth = 80;
constexpr int kMessageRow = 6;
constexpr int kMessageColumn = 13;
constexpr int kTimedMessageColumn = 26;
constexpr int kMessagePauseMs = 4000;

constexpr std::string_view kErrorBoxTitle = " ERROR WITH DBF FILES ";
constexpr int kErrorTitleRow = 13;
constexpr int kErrorTitleColumn = 21;
constexpr int kErrorNumberRow = 15;
constexpr int kErrorNumberColumn = 27;
constexpr std::size_t kErrorNumberWidth = 20;
constexpr int kErrorTextRow = 17;
constexpr int kErrorTextColumn = 21;
constexpr int kErrorPauseMs = 3000;

std::string_view Cut(std::string_view text, std::size_t width) {
  return text.substr(0, std::min(text.size(), width));
}

void WriteMessage(std::string_view text, int column) {
  SetCursorShape(CursorShape::Hidden);
  ClearWorkArea();
  PutText(Cut(text, kMessageWidth), kMessageRow, column, Colors.Bright);
}

}  // namespace

void ShowMessage(std::string_view text) { WriteMessage(text, kMessageColumn); }

void ShowTimedMessage(std::string_view text) {
  WriteMessage(text, kTimedMessageColumn);
  Pause(kMessagePauseMs);
}

void ShowReturning(std::string_view text) {
  std::string message(Cut(text, kMessageWidth));
  message += ", returning...";
  ShowMessage(message);
  Pause(kMessagePauseMs);
}

void ShowStorageError(std::string_view text) {
  PutText(kErrorBoxTitle, kErrorTitleRow, kErrorTitleColumn, Colors.Reverse);
  TtyWrite("\a");
  // The status as the 16-bit signed number it is: the lock result -1 shows as -1.
  char number[32];
  std::snprintf(number, sizeof number, " Error #%3d.", static_cast<int>(static_cast<int16_t>(DbStatus)));
  PutText(Cut(number, kErrorNumberWidth), kErrorNumberRow, kErrorNumberColumn, Colors.Reverse);
  PutText(text, kErrorTextRow, kErrorTextColumn, Colors.Reverse);
  Pause(kErrorPauseMs);
}

}  // namespace ravlet
