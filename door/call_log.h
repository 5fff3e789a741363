// The door's lines in the activity log (os/activity_log.h): the start of a call (node,
// caller, how the door was launched), its end (normal, hang-up, idle, time up, or an
// error with its status), each entry added, re-written, deleted or undeleted (its number
// and the caller), and each storage error shown (with the files it concerned). The
// owner key and the drop file's password never appear.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/call_limits.h"

namespace ravlet {

struct CallerInfo;
struct Door;
struct DoorLaunch;

// The caller as the lines name them: "\"Ann Lee\"", or at the keyboard NETNAME's
// "\"Bob\" at the keyboard", else "at the keyboard"; a BBS caller without a name is
// "without a name".
std::string CallerNamed(const CallerInfo& caller, bool doorMode);

// "start: node 3, caller \"Ann Lee\", BBS caller (drop file /sbbs/node3/door32.sys),
// telnet socket 5". At the keyboard: "caller at the keyboard".
std::string CallStartLine(const Door& door, const DoorLaunch& launch);
// "end: normal", "end: idle", "end: error, status 2".
std::string CallEndLine(CallEnd end, std::uint16_t status = 0);
// "added entry 00017 by \"Ann Lee\"" (action: added, re-wrote, deleted, undeleted).
// `caller` as CallerNamed gives it.
std::string EntryLine(std::string_view caller, std::string_view action, std::string_view number);

// "storage error 2 (No such file or directory): Unable to open log files; files
// /var/lib/ravlet/R7vt.DBF, /var/lib/ravlet/R7vt.DBT". Without names, no files part.
std::string StorageErrorLine(std::uint16_t status, std::string_view message,
                             std::string_view dbfName, std::string_view dbtName);

// Each of the above, sent to the activity log.
void LogCallStart(const Door& door, const DoorLaunch& launch);
void LogCallEnd(CallEnd end, std::uint16_t status = 0);
void LogEntryChange(std::string_view caller, std::string_view action, std::string_view number);

}  // namespace ravlet
