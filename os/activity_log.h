// The activity log: what the programs did, one line per event, through syslog(3), so
// that the system's log (journald on a systemd host, or a syslog daemon) keeps it beside
// everything else the board runs.
//
// A program opens it once at start with its name and the facility of ravlet.conf; each
// line then goes out at once with the program's name and process id. Lines never hold
// a password or an owner key: the callers name what they pass. Control bytes in a line
// are sent as '?', so that no value from a file can forge a second line.
#pragma once

#include <string_view>

namespace ravlet {

// Opens the log for the program `ident` (which must stay valid for the whole run: a
// string literal) at syslog facility `facility` (LOG_USER, LOG_LOCAL0, ...). Lines sent
// before this go out under the C library's defaults.
void OpenActivityLog(const char* ident, int facility);

// One line of what the program did (LOG_INFO), or of a failure (LOG_ERR).
void LogActivity(std::string_view line);
void LogActivityError(std::string_view line);

}  // namespace ravlet
