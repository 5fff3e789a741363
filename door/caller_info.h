// Who the caller is: the values of the BBS drop file (DOOR.SYS or DOOR32.SYS) that the
// door keeps, the ownership key formed from them, and the door-mode start-up steps that
// use them.
//
// Under a BBS (DoorMode) the door reads its drop file once at start-up, before the
// terminal is started (the file may say how the caller is connected: drop_file.h); at
// the keyboard the owner key comes from the environment variable RVKEY. Nothing here
// changes after start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/drop_file.h"
#include "os/file_io.h"

namespace ravlet {

struct Door;
struct SessionFlags;

// DOOR.SYS lines kept by the door, each cut from the right to the width given. Nothing
// is trimmed. Empty until the drop file is read (and always empty at the keyboard). A
// DOOR32.SYS fills only CallerName (its real name), SecurityLevel (its line 8),
// MinutesLeft (its line 9) and GraphicsMode (CallerFromDoor32).
struct CallerInfo {
  std::string CallerName;      // line 10, 40: user's full name
  std::string CallerFrom;      // line 11, 40: calling from
  std::string HomePhone;       // line 12, 40
  std::string DataPhone;       // line 13, 40: work or data phone
  std::string CallerPassword;  // line 14, 40: used only to form the owner key
  std::optional<int> SecurityLevel;  // line 15: the caller's security level, when a number
  std::string LastCallDate;    // line 17, 8: last call, mm/dd/yy
  std::optional<int> MinutesLeft;  // line 19: minutes left in the call, when a number
  std::string GraphicsMode;    // line 20, 2: GR, NG or 7E
  std::string CallerComment;   // line 50, 40: user comment
};

// Widths of the kept values.
inline constexpr std::size_t kCallerFieldWidth = 40;
inline constexpr std::size_t kLastCallDateWidth = 8;
inline constexpr std::size_t kGraphicsModeWidth = 2;
inline constexpr std::size_t kOwnerKeyWidth = 40;

// The drop file's name: `doorPath` immediately followed by "DOOR.SYS", whole. No
// separator is put in between.
std::string DropFileName(std::string_view doorPath);

// The drop file a BBS left in the directory `doorPath` (put in front of the name as
// DropFileName does): DOOR.SYS when there is one, else DOOR32.SYS when there is one, a
// name that differs only in case counting for either (door.sys, door32.sys); when
// there is neither, DropFileName(doorPath), whose open then fails. Looks through the
// file seam.
std::string FindDropFile(std::string_view doorPath);

// The caller as a drop file tells it: the kept values, the owner key formed from them,
// and whether the file gives the caller's last call (DOOR32.SYS does not: no
// new-records notice is raised for its callers). The password is never kept: it has
// gone into the key and been wiped.
struct DropFileCaller {
  CallerInfo Caller;
  std::string OwnerKey;
  bool HasLastCall = true;
};

// The caller of a DOOR.SYS, from its whole text (ParseDropFile, FormOwnerKey).
DropFileCaller CallerFromDoorSys(std::string_view data);

// The caller of a DOOR32.SYS: CallerName is the real name cut to 40 characters, the
// owner key is the real name, one blank, "#" and the user record number (Door32OwnerKey),
// and emulation 0 (ASCII) gives the graphics mode "NG", the monochrome colours, as a
// DOOR.SYS caller without graphics has them.
DropFileCaller CallerFromDoor32(const Door32Sys& values);

// The owner key of a DOOR32.SYS caller: `realName`, one blank, "#" and `userRecord`.
// The BBS writes the file, so the caller cannot choose the number; it tells apart
// callers of one name. Within 40 characters: a long name is cut so that the number
// always stays whole.
std::string Door32OwnerKey(std::string_view realName, int userRecord);

// What became of reading a drop file.
struct DropFileRead {
  FileRead Read;  // the read of the file (status 0, or the failed step)
  DropFileKind Kind = DropFileKind::DoorSys;  // told by the file's name
  // DOOR32.SYS only: empty, or the first line at fault (ParseDoor32Sys). A file with a
  // fault counts as not read.
  std::string Fault;
  DropFileCaller Caller;            // when read without a fault
  std::optional<Door32Sys> Door32;  // the values of a DOOR32.SYS read without a fault

  bool Ok() const { return Read.Status == 0 && Fault.empty(); }
};

// The status with which a drop file whose lines are not those of its format stops the
// start-up: DOS's "invalid data".
inline constexpr std::uint16_t kDropFileInvalidData = 13;

// Reads the drop file `name` (opened as every settings file is, its name looked up
// ignoring case when no file has the exact name) and takes the caller out of it, as
// the kind its name tells (a name of neither kind is read as DOOR.SYS). Shows nothing:
// ReportDropFile tells the caller of a failure.
[[nodiscard]] DropFileRead ReadDropFile(const std::string& name);

// Tells the caller that the drop file could not be used: for a failed open, or a
// DOOR32.SYS with a fault, a line holding only the bell character, the line
// kDropFileNotFoundMessage, a line holding a single blank and a pause of 2000 ms; for a
// read that failed after the open, the fatal I/O error report. Returns the status to
// stop the start-up with (the open's status, or kDropFileInvalidData), or 0 for a drop
// file that was read.
[[nodiscard]] std::uint16_t ReportDropFile(const DropFileRead& drop);

// Takes the kept lines out of the whole text of a DOOR.SYS. A line ends at CR LF, LF or
// CR, as in R7vt.CFG. A file that stops early, or whose last line has no line end, is
// never read past its data: the missing lines are empty. Each value loses its control
// bytes (RemoveControlBytes, drop_file.h) before it is cut to its width.
CallerInfo ParseDropFile(std::string_view data);

// Makes `caller`, from a drop file, the caller of `door`. Promises, on 0: door.Caller
// and door.OwnerKey are the caller's, the caller's graphics mode is added to the colour
// switches and the kit's BIOS video switch is on; when the drop file gave the last call
// and the log's physically last record is dated after it (NewRecordsSince),
// Session.NewRecordsNotice is set; the log files are closed again. On failure returns
// the status of the failed open (Session.FilesNotOpen is then set) or close, after the
// storage error box; a failed read of the last record only costs the notice.
[[nodiscard]] std::uint16_t SetUpDoorCaller(Door& door, DropFileCaller caller);

// The message written, after a line holding only the bell character and before a line
// holding a single blank, when the drop file cannot be opened (or, a DOOR32.SYS, read).
inline constexpr std::string_view kDropFileNotFoundMessage =
    "Loading stopped! The DOOR.SYS file was not found and read!";

// The caller's name, one blank and the password, cut to 40 characters.
std::string FormOwnerKey(const CallerInfo& caller);

// The owner key at the keyboard: the value of RVKEY cut to 40 characters, or empty.
std::string OwnerKeyFromEnvironment();

// Whether a door-mode caller has full access by the security level of the drop file: a
// `sysopLevel` is set and the file gave a level at or above it.
bool SysopByLevel(const CallerInfo& caller, std::optional<int> sysopLevel);

// Lets the drop file's graphics mode add to the colour switches: exactly "NG" sets
// MonoColors, exactly "GR" sets ConfigColors (case-sensitive); anything else does nothing.
void ApplyGraphicsMode(std::string_view graphicsMode, SessionFlags& flags);

// The new-records test: true when the newest record's day number lies after the last
// call's. A newest date that is no date (-1) never counts; a last-call date that is no
// date (-1) makes every real date count.
bool NewRecordsSince(std::int32_t lastCallDay, std::int32_t newestDay);

}  // namespace ravlet
