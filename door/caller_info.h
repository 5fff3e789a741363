// Who the caller is: the lines of the BBS drop file DOOR.SYS that the door keeps, the
// ownership key formed from them, and the door-mode start-up steps that use them.
//
// Under a BBS (DoorMode) the door reads DOOR.SYS once at start-up; at the keyboard the
// owner key comes from the environment variable RVKEY. Nothing here changes after
// start-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ravlet {

struct Door;
struct SessionFlags;

// DOOR.SYS lines kept by the door, each cut from the right to the width given. Nothing
// is trimmed. Empty until the drop file is read (and always empty at the keyboard).
struct CallerInfo {
  std::string CallerName;      // line 10, 40: user's full name
  std::string CallerFrom;      // line 11, 40: calling from
  std::string HomePhone;       // line 12, 40
  std::string DataPhone;       // line 13, 40: work or data phone
  std::string CallerPassword;  // line 14, 40: used only to form the owner key
  std::string LastCallDate;    // line 17, 8: last call, mm/dd/yy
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

// Takes the kept lines out of the whole text of a DOOR.SYS. A line ends at CR LF, LF or
// CR, as in R7vt.CFG. A file that stops early, or whose last line has no line end, is
// never read past its data: the missing lines are empty. Each value loses its control
// bytes (RemoveControlBytes, drop_file.h) before it is cut to its width.
CallerInfo ParseDropFile(std::string_view data);

// Reads DOOR.SYS (named by DropFileName from the configured door path; a file whose name
// differs only in case is used when none has the exact name) into `caller`. Returns 0,
// or the DOS error code of the failed open; on failure the caller-facing message has been
// written (bell line, "Loading stopped! ..." line, blank line, 2000 ms pause).
[[nodiscard]] std::uint16_t ReadDropFile(std::string_view doorPath, CallerInfo& caller);

// The door-mode steps after the drop file was read into door.Caller, in order: the
// graphics mode adds to the colour switches; the kit's BIOS video switch is turned on;
// door.OwnerKey is formed (the password is then wiped from door.Caller, which needs it
// for nothing else); the log files are opened and, when the table holds records, the
// physically last record is read for the new-records check, which may set
// Session.NewRecordsNotice; the files are closed. Returns 0, or the status of a failed
// open or close (the storage error box has been shown). A failed read of the last record
// only costs the notice.
[[nodiscard]] std::uint16_t SetUpDoorCaller(Door& door);

// The message written, after a line holding only the bell character and before a line
// holding a single blank, when DOOR.SYS cannot be opened.
inline constexpr std::string_view kDropFileNotFoundMessage =
    "Loading stopped! The DOOR.SYS file was not found and read!";

// The caller's name, one blank and the password, cut to 40 characters.
std::string FormOwnerKey(const CallerInfo& caller);

// The owner key at the keyboard: the value of RVKEY cut to 40 characters, or empty.
std::string OwnerKeyFromEnvironment();

// Lets the drop file's graphics mode add to the colour switches: exactly "NG" sets
// MonoColors, exactly "GR" sets ConfigColors (case-sensitive); anything else does nothing.
void ApplyGraphicsMode(std::string_view graphicsMode, SessionFlags& flags);

// The new-records test: true when the newest record's day number lies after the last
// call's. A newest date that is no date (-1) never counts; a last-call date that is no
// date (-1) makes every real date count.
bool NewRecordsSince(std::int32_t lastCallDay, std::int32_t newestDay);

}  // namespace ravlet
