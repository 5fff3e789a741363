// ravlet.conf: the settings beyond R7vt.CFG, in one optional INI file read at start-up by
// every program that needs them.
//
// R7vt.CFG keeps its thirteen lines as ravsetup writes them; everything else a sysop sets
// lives here, one section per concern:
//
//   [door]   idle-minutes = 5     minutes without a key before the door ends the call
//                                 (1-1440; 0: never)
//   [log]    facility = user      the syslog facility of the activity log: user,
//                                 daemon, local0 ... local7
//   [moderation]
//            sysop-level = 100    a BBS caller whose drop file gives this security
//                                 level or more has full access (1-2147483647; unset:
//                                 no caller has)
//   [web]    show-fields = 1 2 3 4 7 8
//                                 the entry fields (1-8) the web view, its JSON and its
//                                 feed show; the number (1) is always shown
//            base-path = /logbook the path the site is served under behind a proxy
//            trusted-proxies = 127.0.0.1 ::1
//                                 the addresses whose X-Forwarded-For is believed
//
// Later concerns get sections of their own ([network]); until they have keys, a section
// of such a name is as unknown as any other. Lines are "key =
// value"; ";" and "#" start comment lines, ";" also a comment after a value; names are
// compared without regard to case. Blank lines and whitespace around names and values do
// not count.
//
// The file is looked for beside the R7vt.CFG in use (SettingsFileBeside), or a program's
// option names it. A file that is not there means every default. Anything else that is
// not as above (a line that is no section and no "key = value", an unknown section or
// key, a value out of range, a key given twice) stops the program at start, before the
// terminal is touched, with one line naming the file and the line.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravlet {

inline constexpr std::string_view kSettingsFileName = "ravlet.conf";

// [door]
struct DoorSettings {
  // Minutes without a key before the door ends the call as a hang-up does; 0 never.
  int IdleMinutes = 5;
};
inline constexpr int kMaxIdleMinutes = 24 * 60;

// [log]
struct LogSettings {
  int Facility = 1 << 3;  // LOG_USER, as <syslog.h> numbers it
};

// [moderation]
struct ModerationSettings {
  // The lowest drop-file security level that gives full access; none: no level does.
  std::optional<int> SysopLevel;
};

// [web]
inline constexpr int kWebFieldCount = 8;
struct WebSettings {
  // Which of the fields 1-8 (index 0-7) the pages, the JSON and the feed show. By
  // default not the two a door-mode entry fills from the drop file's phone lines.
  std::array<bool, kWebFieldCount> ShownFields = {true, true, true, true,
                                                  false, false, true, true};
  // "" or a path such as "/logbook": every link and the style sheet go under it. It
  // starts with "/" and never ends with one.
  std::string BasePath;
  // The numeric addresses (as inet_pton reads them) of the proxies whose
  // X-Forwarded-For names the client.
  std::vector<std::string> TrustedProxies;
};

struct Settings {
  DoorSettings Door;
  LogSettings Log;
  ModerationSettings Moderation;
  WebSettings Web;
};

// What became of reading the settings: the values, or the one line that says what is
// wrong ("ravlet.conf:7: unknown key \"idle\" in [door]"). On an error `Values` holds
// the defaults.
struct SettingsRead {
  Settings Values;
  std::string Error;
  bool Found = false;  // the file was there and read (also with an error in it)
  bool Ok() const { return Error.empty(); }
};

// Takes the settings out of the text of a settings file that was read as `name` (used in
// messages only). Never reads past `text`.
[[nodiscard]] SettingsRead ParseSettings(std::string_view text, const std::string& name);

// Reads the settings file `name` through the file seam: a file that does not exist
// gives the defaults; one that cannot be read gives an error naming it and the cause.
[[nodiscard]] SettingsRead ReadSettingsFile(const std::string& name);

// The settings file beside the configuration file `configName`: ravlet.conf in the same
// directory ("ravlet.conf" alone for a name without a directory).
std::string SettingsFileBeside(std::string_view configName);

// The syslog facility value of a name of the [log] facility key, or -1 for a name
// that is none of them.
int SyslogFacilityByName(std::string_view name);

}  // namespace ravlet
