// The door's messages (see messages.h).
#include "door/messages.h"

#include <string>

#include "door/main_screen.h"
#include "door/session.h"
#include "screenkit/kit.h"
#include "screenkit/program_notices.h"
#include "storage/status.h"

namespace ravlet {

namespace {

constexpr std::size_t kMessageWidth = 80;
constexpr int kMessageRow = 6;
constexpr int kMessageColumn = 13;
constexpr int kTimedMessageColumn = 26;
constexpr int kMessagePauseMs = 4000;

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

void ShowStorageError(std::string_view text) { ShowStorageErrorBox(DbStatus, text, Colors.Reverse); }

}  // namespace ravlet
