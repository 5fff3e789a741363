// The record dialogs and the text export (see record_dialogs.h).
#include "door/record_dialogs.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "door/call_log.h"
#include "door/door.h"
#include "door/export_file.h"
#include "door/main_screen.h"
#include "door/owner_key.h"
#include "door/printer.h"
#include "door/record_layout.h"
#include "screenkit/kit.h"
#include "storage/status.h"

namespace ravlet {
namespace {

constexpr int kActionRow = kDividerRow;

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
void PutBackDivider(const ScreenColors& colors, int first, int last) {
  PutText(kTextAreaDivider.substr(first - 1, last - first + 1), kActionRow, first, colors.Dim);
}

// Puts row 10 back from `first` to `last` column: the divider, or blanks while the row
// lies inside the search list.
void PutBackActionRow(const SessionFlags& session, const ScreenColors& colors, int first,
                      int last) {
  if (session.SearchLamp) {
    PutText(std::string(last - first + 1, ' '), kActionRow, first, colors.Dim);
  } else {
    PutBackDivider(colors, first, last);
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

// Writes records `start` to the record count to DATALOG.TXT; see ExportText. Returns the
// export's status. The records pass through the log's LogRecord and a text buffer of
// their own: the record in hand stays as it was.
std::uint16_t WriteExport(LogBook& log, const Config& config, bool fullAccess,
                          RecordScreen& screen, std::int32_t start) {
  if (!log.IsOpen()) {  // a reopen after an earlier change failed
    screen.ShowStorageError(kTableNotOpen, kExportWriteFailedMessage);
    return kTableNotOpen;
  }
  ExportFile file;
  std::uint16_t s = file.Create(std::string(kExportFileName));
  if (s != kOk) {
    screen.ShowStorageError(s, file.Refused() ? kExportRefusedMessage : kExportCreateFailedMessage);
    return s;
  }
  // The file is written in the terminal's character set, so that showing it there shows
  // what the door showed, and no stored byte acts as a control.
  const LayoutText how = ShowsUtf8() ? LayoutText::Utf8 : LayoutText::Cp437;
  const std::int32_t count = log.RecordCount();
  auto text = std::make_unique<MemoText>();
  // Read ahead in batches: the locks are taken once a batch, not for every record.
  log.StartScan(start, count, /*texts=*/true);
  for (std::int32_t n = start; n <= count && s == kOk; ++n) {
    // A caller who hangs up (or an end signal) stops the export between two records:
    // the unfinished file is removed before the door takes its hang-up path, which does
    // not come back here.
    if (EndRequested()) {
      log.EndScan();
      file.Discard();
      HangUpNow();
    }
    s = log.FetchRecord(n);
    if (s != kOk) break;
    if (log.RecordDeleted && !fullAccess) continue;
    s = log.ReadMemo(log.LogRecord.MEMOFLD, *text);
    if (s != kOk) break;
    s = file.Write(RecordLayout(config, n, log.LogRecord, *text, kExportSeparator, how));
  }
  log.EndScan();
  if (s == kOk) s = file.Finish();
  // A stopped export is discarded when `file` goes; the record operations have shown
  // their own box for a record that could not be read, and this one says that the file
  // was not written.
  if (s != kOk) screen.ShowStorageError(s, kExportWriteFailedMessage);
  return s;
}

}  // namespace

std::uint16_t DeleteDialog(LogBook& log, std::int32_t number, const RecordFields& fields,
                           const DialogCaller& caller, const SessionFlags& session,
                           const ScreenColors& colors) {
  std::uint16_t s = kOk;
  // FullAccess is looked at first: it lifts the rule without the cost of a key check.
  if (!session.FullAccess && !OwnerKeyMatches(fields.FN17, caller.OwnerKey)) {
    PutText(kSorryNotice, kActionRow, kDialogColumn, colors.Bright2);
    Pause(kNoticePauseMs);
  } else if (AskYesNo(kDeleteQuestion, kActionRow, kDialogColumn, colors.Bright2,
                      kDefaultAnswer)) {
    PutText(kDeletingNotice, kActionRow, kDialogColumn, colors.Bright2);
    Pause(kNoticePauseMs);
    s = log.DeleteRecord(number);  // a failure shows its box
    if (s == kOk) LogEntryChange(caller.Named, "deleted", fields.FN01);
  }
  PutBackActionRow(session, colors, 15, 64);
  return s;
}

std::uint16_t UndeleteDialog(LogBook& log, std::int32_t number, const RecordFields& fields,
                             std::string_view callerNamed, const ScreenColors& colors) {
  std::uint16_t s = kOk;
  if (AskYesNo(kUndeleteQuestion, kActionRow, kDialogColumn, colors.Bright2, kDefaultAnswer)) {
    PutText(kUndeletingNotice, kActionRow, kDialogColumn, colors.Bright2);
    Pause(kNoticePauseMs);
    s = log.UndeleteRecord(number);  // a failure shows its box
    if (s == kOk) LogEntryChange(callerNamed, "undeleted", fields.FN01);
  }
  PutBackDivider(colors, 15, 65);
  return s;
}

std::uint16_t PrintDialog(LogBook& log, std::int32_t number, const RecordFields& fields,
                          const Config& config, const SessionFlags& session,
                          const ScreenColors& colors) {
  if (session.DoorMode) return kOk;
  std::uint16_t s = kOk;
  if (AskYesNo(kPrintQuestion, kActionRow, kQuestionColumn, colors.Bright, kDefaultAnswer)) {
    Printer& printer = CurrentPrinter();
    if (printer.Status() == kPrinterReady) {
      auto text = std::make_unique<MemoText>();
      s = log.ReadMemo(fields.MEMOFLD, *text);
      // A refused job is as a printer that was not ready: nothing is said.
      if (s == kOk) {
        (void)printer.PrintRaw(RecordLayout(config, number, fields, *text, kPrintSeparator,
                                            LayoutText::AsStored));
      }
    }
  }
  PutBackActionRow(session, colors, 15, 63);
  return s;
}

std::uint16_t ExportText(LogBook& log, const Config& config, const SessionFlags& session,
                         const ScreenColors& colors, RecordScreen& screen) {
  if (session.DoorMode) return kOk;
  std::uint16_t s = kOk;
  if (AskYesNo(kExportQuestion, kActionRow, kQuestionColumn, colors.Bright, kDefaultAnswer)) {
    PutBackActionRow(session, colors, 14, 63);
    std::string entry(kStartEntry);
    // Esc ends the entry as Enter does.
    (void)EditLine(kStartPrompt, kActionRow, kStartPromptColumn, kStartEntryWidth,
                   colors.Bright, colors.Dim, colors.Dim, entry);
    if (std::optional<std::int32_t> start = WholeNumber(entry)) {
      s = WriteExport(log, config, session.FullAccess, screen, std::max<std::int32_t>(*start, 1));
    }
  }
  PutBackActionRow(session, colors, 14, 63);
  return s;
}

}  // namespace ravlet
