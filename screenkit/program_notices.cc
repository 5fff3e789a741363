// The notices every program shows the same way (see program_notices.h).
#include "screenkit/program_notices.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/status.h"
#include "screenkit/kit.h"

namespace ravlet {

namespace {

constexpr int kErrorTitleRow = 13;
constexpr int kErrorTitleColumn = 21;
constexpr int kErrorNumberRow = 15;
constexpr int kErrorNumberColumn = 27;
constexpr std::size_t kErrorNumberWidth = 20;
constexpr int kErrorTextRow = 17;
constexpr int kErrorTextColumn = 21;
constexpr int kErrorPauseMs = 3000;

constexpr int kLoadingStoppedPauseMs = 2000;

// The indicator's widest form, "Read" and a number of five characters, ends one column
// past the four-column form. That last column is the frame's (or whatever the screen
// had there) until such a number covers it: the cell it covered is kept, and put back
// when a shorter number follows, so that no character of the longer one is left behind
// ("Read   10" after "Read10000"). Where the screen was drawn again meanwhile the cell
// no longer holds what the indicator wrote, and is left as it is.
constexpr int kReadIndicatorLastColumn = kReadIndicatorColumn + 4 + kReadIndicatorWidth;

struct CoveredCell {
  bool Held = false;  // the last indicator written covered the last column
  Cell Before;        // the cell it covered
  Cell Written;       // what it wrote there
};
CoveredCell gReadIndicatorCover;

}  // namespace

std::string StorageErrorNumber(uint16_t status) {
  char number[32];
  std::snprintf(number, sizeof number, " Error #%3d.", static_cast<int>(static_cast<int16_t>(status)));
  return std::string(number).substr(0, kErrorNumberWidth);
}

void ShowStorageErrorBox(uint16_t status, std::string_view text, uint8_t attr) {
  PutText(kStorageErrorTitle, kErrorTitleRow, kErrorTitleColumn, attr);
  TtyWrite("\a");
  PutText(StorageErrorNumber(status), kErrorNumberRow, kErrorNumberColumn, attr);
  PutText(text, kErrorTextRow, kErrorTextColumn, attr);
  Pause(kErrorPauseMs);
}

void WriteReadIndicator(std::string_view number) {
  char text[16] = "Read";
  const std::size_t length = 4 + std::min(number.size(), sizeof text - 4);
  std::copy_n(number.begin(), length - 4, text + 4);
  const int row = kReadIndicatorRow;
  const int lastColumn = kReadIndicatorLastColumn;
  const bool covers = kReadIndicatorColumn + static_cast<int>(length) - 1 >= lastColumn;
  CoveredCell& cover = gReadIndicatorCover;
  const Cell under = KitScreen().At(row, lastColumn);
  if (covers && !cover.Held) cover.Before = under;
  const CursorPlace place = CursorPos();
  MoveCursor(row, kReadIndicatorColumn);
  TtyWrite(std::string_view(text, length));
  MoveCursor(place.Row, place.Col);
  if (covers) {
    cover.Held = true;
    cover.Written = KitScreen().At(row, lastColumn);
  } else if (cover.Held) {
    cover.Held = false;
    if (under.Ch == cover.Written.Ch && under.Attr == cover.Written.Attr) {
      PutText(std::string_view(reinterpret_cast<const char*>(&cover.Before.Ch), 1), row,
              lastColumn, cover.Before.Attr);
    }
  }
}

void ShowNotEnoughMemory() {
  TtyWriteLine("\a");
  TtyWriteLine("Not enough memory to run program.");
  TtyWriteLine("\a");
  TtyWriteLine("Press any key.");
  (void)ReadKey();
}

uint16_t ReportUnreadFile(const FileRead& read, std::string_view message, bool blankLine) {
  if (read.Status == kOk) return kOk;
  if (read.Opened) ExitOnFatalIoError(read.Name, "reading", read.Status);
  TtyWriteLine("\a");
  TtyWriteLine(message);
  if (blankLine) TtyWriteLine(" ");
  Pause(kLoadingStoppedPauseMs);
  return read.Status;
}

void ExitOnFatalIoError(std::string_view fileName, std::string_view action, uint16_t status) {
  StopTerminal();
  std::fprintf(stderr, "%s: fatal I/O error %.*s %.*s: %s (DOS error %u)\n",
               program_invocation_short_name, static_cast<int>(action.size()), action.data(),
               static_cast<int>(fileName.size()), fileName.data(),
               std::strerror(ErrnoFromStatus(status)), unsigned{status});
  std::exit(kFatalIoExitCode);
}

}  // namespace ravlet
