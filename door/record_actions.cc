// Delete, undelete, print and the text export (see record_actions.h).
#include "door/record_actions.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "door/caller_info.h"
#include "door/export_file.h"
#include "door/log_record.h"
#include "door/main_screen.h"
#include "door/messages.h"
#include "door/printer.h"
#include "door/record_layout.h"
#include "door/record_ops.h"
#include "door/session.h"
#include "screenkit/kit.h"
#include "storage/status.h"

namespace ravlet {
namespace {

constexpr int kActionRow = 10;  // the text area's divider

constexpr std::string_view kSorryNotice = " SORRY! You can't delete another person's record ";
constexpr std::string_view kDeleteQuestion = " Do you really want to DELETE the record?";
constexpr std::string_view kDeletingNotice = "        MARKING THE RECORD AS 'DELETED'.      ";
constexpr std::string_view kUndeleteQuestion = " Do you really want to UN-DELETE the record?";
constexpr std::string_view kUndeletingNotice = "        RESTORING THE RECORD TO 'ACTIVE'.       ";
constexpr std::string_view kPrintQuestion = " Do you really want to print this record?";
constexpr std::string_view kExportQuestion = " Produce a text file from the entered data?";
constexpr std::string_view kStartPrompt = " Starting after record? ";

constexpr int kDialogColumn = 16;    // delete and undelete
constexpr int kQuestionColumn = 15;  // print and export
constexpr int kStartPromptColumn = 26;
constexpr int kStartEntryWidth = 3;
constexpr std::string_view kStartEntry = "1";
constexpr char kDefaultAnswer = 'N';
constexpr int kNoticePauseMs = 2000;

// Writes the divider of row 10 from `first` to `last` column again, in DIM.
void PutBackDivider(int first, int last) {
  PutText(kTextAreaDivider.substr(first - 1, last - first + 1), kActionRow, first, Colors.Dim);
}

// Puts row 10 back from `first` to `last` column: the divider, or blanks while the row
// lies inside the search list.
void PutBackActionRow(int first, int last) {
  if (Session.SearchLamp) {
    PutText(std::string(last - first + 1, ' '), kActionRow, first, Colors.Dim);
  } else {
    PutBackDivider(first, last);
  }
}

// The entry as a whole number: an optional sign and digits, blanks around it allowed.
// Nothing for anything else, an empty entry included.
std::optional<std::int32_t> WholeNumber(std::string_view entry) {
  while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
  while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
  bool negative = false;
  if (!entry.empty() && (entry.front() == '+' || entry.front() == '-')) {
    negative = entry.front() == '-';
    entry.remove_prefix(1);
  }
  if (entry.empty() || entry.size() > 9) return std::nullopt;
  std::int32_t value = 0;
  for (char c : entry) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// Writes records `start` to the record count to DATALOG.TXT; see ExportText.
void WriteExport(std::int32_t start) {
  if (!LogTable) {  // a reopen after an earlier change failed
    DbStatus = kTableNotOpen;
    ShowStorageError(kExportWriteFailedMessage);
    return;
  }
  ExportFile file;
  DbStatus = file.Create(std::string(kExportFileName));
  if (DbStatus != kOk) {
    ShowStorageError(file.Refused() ? kExportRefusedMessage : kExportCreateFailedMessage);
    return;
  }
  const std::int32_t count = DbfRecordCount(LogTable.get());
  for (std::int32_t n = start; n <= count && DbStatus == kOk; ++n) {
    CurrentRecord = n;
    FetchRecord();
    if (DbStatus != kOk) break;
    if (RecordDeleted && !Session.FullAccess) continue;
    EditBuffer = LogRecord;
    ReadMemo();
    if (DbStatus != kOk) break;
    DbStatus = file.Write(RecordLayout(kExportSeparator));
  }
  if (DbStatus == kOk) DbStatus = file.Finish();
  // A stopped export is discarded when `file` goes; the record operations have shown
  // their own box for a record that could not be read, and this one says that the file
  // was not written.
  if (DbStatus != kOk) ShowStorageError(kExportWriteFailedMessage);
}

}  // namespace

void DeleteDialog() {
  // FullAccess is looked at first: it lifts the rule without the cost of a key check.
  if (!Session.FullAccess && !CallerOwns(EditBuffer.FN17)) {
    PutText(kSorryNotice, kActionRow, kDialogColumn, Colors.Bright2);
    Pause(kNoticePauseMs);
  } else if (AskYesNo(kDeleteQuestion, kActionRow, kDialogColumn, Colors.Bright2,
                      kDefaultAnswer)) {
    PutText(kDeletingNotice, kActionRow, kDialogColumn, Colors.Bright2);
    Pause(kNoticePauseMs);
    DeleteRecord();
  }
  PutBackActionRow(15, 64);
}

void UndeleteDialog() {
  if (AskYesNo(kUndeleteQuestion, kActionRow, kDialogColumn, Colors.Bright2, kDefaultAnswer)) {
    PutText(kUndeletingNotice, kActionRow, kDialogColumn, Colors.Bright2);
    Pause(kNoticePauseMs);
    UndeleteRecord();
  }
  PutBackDivider(15, 65);
}

void PrintDialog() {
  if (Session.DoorMode) return;
  if (AskYesNo(kPrintQuestion, kActionRow, kQuestionColumn, Colors.Bright, kDefaultAnswer)) {
    Printer& printer = CurrentPrinter();
    if (printer.Status() == kPrinterReady) {
      ReadMemo();
      // A refused job is as a printer that was not ready: nothing is said.
      if (DbStatus == kOk) (void)printer.PrintRaw(RecordLayout(kPrintSeparator));
    }
  }
  PutBackActionRow(15, 63);
}

void ExportText() {
  if (Session.DoorMode) return;
  if (AskYesNo(kExportQuestion, kActionRow, kQuestionColumn, Colors.Bright, kDefaultAnswer)) {
    PutBackActionRow(14, 63);
    bool escaped = false;  // Esc ends the entry as Enter does
    std::string entry(kStartEntry);
    EditLine(kStartPrompt, kActionRow, kStartPromptColumn, kStartEntryWidth, Colors.Bright,
             Colors.Dim, Colors.Dim, escaped, entry);
    if (std::optional<std::int32_t> start = WholeNumber(entry)) {
      WriteExport(std::max<std::int32_t>(*start, 1));
    }
  }
  PutBackActionRow(14, 63);
}

}  // namespace ravlet
