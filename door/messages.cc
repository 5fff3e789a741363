// The door's notices (see messages.h).
#include "door/messages.h"

#include <algorithm>
#include <string>

#include "door/main_screen.h"
#include "screenkit/kit.h"

namespace ravlet {

namespace {

constexpr std::size_t kMessageWidth = 80;
constexpr int kMessageColumn = 13;
constexpr int kTimedMessageColumn = 26;
constexpr int kMessagePauseMs = 4000;

std::string_view Cut(std::string_view text, std::size_t width) {
  return text.substr(0, std::min(text.size(), width));
}

void WriteMessage(const ScreenColors& colors, std::string_view text, int column) {
  SetCursorShape(CursorShape::Hidden);
  ClearWorkArea(colors);
  PutText(Cut(text, kMessageWidth), kMessageRow, column, colors.Bright);
}

}  // namespace

void ShowMessage(const ScreenColors& colors, std::string_view text) {
  WriteMessage(colors, text, kMessageColumn);
}

void ShowTimedMessage(const ScreenColors& colors, std::string_view text) {
  WriteMessage(colors, text, kTimedMessageColumn);
  Pause(kMessagePauseMs);
}

void ShowReturning(const ScreenColors& colors, std::string_view text) {
  std::string message(Cut(text, kMessageWidth));
  message += ", returning...";
  ShowMessage(colors, message);
  Pause(kMessagePauseMs);
}

}  // namespace ravlet
