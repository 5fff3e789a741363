// The notices every program shows the same way: the storage error box, the "Read"
// indicator of the record just read, the not-enough-memory lines at start-up, and the
// report of a start-up file that cannot be read (the loading-stopped lines for a file
// that cannot be opened, the fatal I/O error report for one that fails after that).
//
// They draw through the kit, in the colours the caller gives, and pause on the kit's
// clock. Texts are exactly as the programs show them, blanks included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/file_io.h"

namespace ravlet {

// The storage error box: kStorageErrorTitle at row 13, column 21; the bell;
// StorageErrorNumber(status) at row 15, column 27; `text` at row 17, column 21; all in
// `attr`, then a pause of 3000 milliseconds. Nothing behind the box is cleared.
inline constexpr std::string_view kStorageErrorTitle = " ERROR WITH DBF FILES ";
void ShowStorageErrorBox(uint16_t status, std::string_view text, uint8_t attr);

// The box's number line: " Error #", the status as the signed 16-bit number it is
// (the lock result -1 shows as -1), right-aligned in three columns, and ".", the whole
// cut to 20 characters.
std::string StorageErrorNumber(uint16_t status);

// Writes "Read" and `number`, a record's number as shown (RecordNumberShown with four
// columns: at most five characters, so the indicator ends before the frame's corner), at
// row 1, column 71, as teletype output in the current text attribute; the cursor is put
// back after. The indicator's whole width is cleared: after a five-character number, a
// shorter one puts back the cell the longer one covered at column 79 (the frame's line),
// unless the screen was drawn there again meanwhile.
inline constexpr int kReadIndicatorRow = 1;
inline constexpr int kReadIndicatorColumn = 71;
inline constexpr int kReadIndicatorWidth = 4;
void WriteReadIndicator(std::string_view number);

// The start-up memory check's failure: a line holding only the bell character, "Not
// enough memory to run program.", another bell line and "Press any key.", then a wait
// for a key.
void ShowNotEnoughMemory();

// Reports a start-up file that could not be read. When its open failed: a line holding
// only the bell character, `message`, a line holding one blank when `blankLine` is set,
// and a pause of 2000 milliseconds; the status is returned for the caller to stop on.
// When taking its size or reading failed: the fatal report (ExitOnFatalIoError). A
// read that worked returns 0 and shows nothing.
uint16_t ReportUnreadFile(const FileRead& read, std::string_view message, bool blankLine);

// The fatal I/O error report: restores the terminal, writes one line on standard error
// naming `fileName`, what was done (`action`) and the error of `status`, and ends the
// program with exit code kFatalIoExitCode.
inline constexpr int kFatalIoExitCode = 2;
[[noreturn]] void ExitOnFatalIoError(std::string_view fileName, std::string_view action,
                                     uint16_t status);

}  // namespace ravlet
