// The record dialogs: delete, undelete and print the current record, and export the
// log to the text file DATALOG.TXT.
//
// Browse and Search call the three dialogs on the record in hand: its number and its
// fields as last fetched. The export is the main menu's T key. All four talk to the user
// on row 10, the text area's divider, in `colors`, and put the stretch of it they used
// back afterwards: the divider in DIM, or blanks while Search runs (Session.SearchLamp),
// since the row then lies inside the search list. At a BBS (Session.DoorMode) the print
// and the export do nothing at all. Each returns the status of its record operation, 0
// when it ran none; a failure has been shown in the storage error box.
//
// The printed record and each record in DATALOG.TXT have the layout of
// record_layout.h; the printer is reached through printer.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ravlet {

class LogBook;
class RecordScreen;
struct Config;
struct RecordFields;
struct ScreenColors;
struct SessionFlags;

// The caller at the delete dialog: the key that proves ownership of a record (OwnerKey)
// and the caller as the activity log names them (CallerNamed, call_log.h).
struct DialogCaller {
  std::string_view OwnerKey;
  std::string Named;
};

// Messages of the export, shown in the storage error box with the failure's status.
inline constexpr std::string_view kExportRefusedMessage =
    " - DATALOG.TXT Is Not a Plain File! ";
inline constexpr std::string_view kExportCreateFailedMessage = " - Can`t Create DATALOG.TXT! ";
inline constexpr std::string_view kExportWriteFailedMessage = " - Can`t Write DATALOG.TXT! ";

// Deletes record `number` if the caller owns it (its FN17 matches caller.OwnerKey, see
// owner_key.h) or has Session.FullAccess; otherwise shows " SORRY! You can't delete
// another person's record " for 2000 ms and writes nothing. The owner is asked first
// (default No); on Yes "MARKING THE RECORD AS 'DELETED'." stays for 2000 ms, then
// DeleteRecord marks the record (a failure reported in the storage error box). Row 10 is put back from column 15 to 64.
[[nodiscard]] std::uint16_t DeleteDialog(LogBook& log, std::int32_t number,
                                         const RecordFields& fields, const DialogCaller& caller,
                                         const SessionFlags& session, const ScreenColors& colors);

// Asks whether to restore record `number` (a deleted one), default No; on Yes shows
// "RESTORING THE RECORD TO 'ACTIVE'." for 2000 ms and runs UndeleteRecord. Offered
// only to a user with FullAccess. Row 10 is put back from column 15 to 65, always as the
// divider.
[[nodiscard]] std::uint16_t UndeleteDialog(LogBook& log, std::int32_t number,
                                           const RecordFields& fields,
                                           std::string_view callerNamed,
                                           const ScreenColors& colors);

// Asks whether to print record `number`, default No. On Yes, and only when the
// printer's ready test answers kPrinterReady, reads the record's text (ReadMemo) and
// prints the record as one job, with the 79-character separator. A printer that is not
// ready, or that refuses the job, makes this a silent no-op; so does a text that cannot
// be read (ReadMemo has shown its box): no record is printed without its text. Row 10 is
// put back from column 15 to 63. Nothing at all in DoorMode.
[[nodiscard]] std::uint16_t PrintDialog(LogBook& log, std::int32_t number,
                                        const RecordFields& fields, const Config& config,
                                        const SessionFlags& session, const ScreenColors& colors);

// The T key. Asks whether to produce the text file, default No; on Yes asks "Starting
// after record?" (up to 3 characters, "1" at first; Esc ends the entry like Enter).
// An entry that is not a whole number ends it; a start below 1 counts as 1. Then every
// record from the start to the log's record count goes to DATALOG.TXT in the current
// directory, in the record layout with a 65-character separator, in the terminal's
// character set (UTF-8 glyphs, or CP437 bytes with control bytes shown as "?"); deleted
// records only with FullAccess, and without a mark. A start past the count gives an empty file.
//
// The file appears only when it is complete: it replaces an earlier DATALOG.TXT at the
// end (see export_file.h). When it cannot be made or written, or a record or its text
// cannot be read, the export stops, the error box says so with the failure's status, and an earlier DATALOG.TXT is left as it was. A DATALOG.TXT that is not a
// regular file is refused. A hang-up or an end signal during the export stops it
// between two records, removes the unfinished file and ends the door as every hang-up
// does. Row 10 is put back from column 14 to 63. Nothing at all in DoorMode.
// Failures are shown on `screen`.
[[nodiscard]] std::uint16_t ExportText(LogBook& log, const Config& config,
                                       const SessionFlags& session, const ScreenColors& colors,
                                       RecordScreen& screen);

}  // namespace ravlet
