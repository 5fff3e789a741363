// ravlet.conf read through libinih (see settings_file.h).
#include "config/settings_file.h"

#include <arpa/inet.h>
#include <ini.h>
#include <syslog.h>

#include <climits>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "os/file_io.h"
#include "os/status.h"

namespace ravlet {
namespace {

static_assert(LogSettings{}.Facility == LOG_USER);

struct FacilityName {
  std::string_view Name;
  int Value;
};
constexpr std::array<FacilityName, 10> kFacilities = {{
    {"user", LOG_USER},
    {"daemon", LOG_DAEMON},
    {"local0", LOG_LOCAL0},
    {"local1", LOG_LOCAL1},
    {"local2", LOG_LOCAL2},
    {"local3", LOG_LOCAL3},
    {"local4", LOG_LOCAL4},
    {"local5", LOG_LOCAL5},
    {"local6", LOG_LOCAL6},
    {"local7", LOG_LOCAL7},
}};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The parse in progress. libinih hands over one line at a time through NextLine, so
// the line number of every handler call is the count of lines handed over.
struct Parse {
  std::string_view Text;
  std::size_t At = 0;
  int Line = 0;
  int ErrorLine = 0;  // the first line at fault, 0 while none is
  std::string Error;  // what is wrong with it
  std::set<std::string> Seen;  // "section.key" of the keys given
  Settings Values;

  void Fault(int line, std::string what) {
    if (ErrorLine != 0 && ErrorLine <= line) return;
    ErrorLine = line;
    Error = std::move(what);
  }
};

// libinih's line reader: the next line of the text with its LF, at most size - 1
// bytes. A longer line is handed over as an empty one and is an error of its own, so
// that its rest is never read as a line.
char* NextLine(char* buffer, int size, void* stream) {
  Parse& p = *static_cast<Parse*>(stream);
  if (p.At >= p.Text.size()) return nullptr;
  const std::size_t end = std::min(p.Text.find('\n', p.At), p.Text.size());
  std::string_view line = p.Text.substr(p.At, end - p.At);
  p.At = end + 1;
  ++p.Line;
  if (line.size() + 2 > static_cast<std::size_t>(size)) {
    p.Fault(p.Line, "line longer than " + std::to_string(size - 2) + " characters");
    line = {};
  } else if (line.find('\0') != std::string_view::npos) {
    p.Fault(p.Line, "a NUL byte in the line");
    line = {};
  }
  if (!line.empty()) std::memcpy(buffer, line.data(), line.size());
  buffer[line.size()] = '\n';
  buffer[line.size() + 1] = '\0';
  return buffer;
}

// A whole decimal number from `low` to `high`, or nothing.
std::optional<int> NumberIn(std::string_view value, int low, int high) {
  int number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || number < low ||
      number > high) {
    return std::nullopt;
  }
  return number;
}

// The words of `value`, split at blanks and commas.
std::vector<std::string> SettingWords(std::string_view value) {
  std::vector<std::string> words;
  std::string word;
  for (char c : value) {
    if (c == ' ' || c == '\t' || c == ',') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// The [web] show-fields list, or why it is none.
std::string ShownFieldsFrom(std::string_view value, std::array<bool, kWebFieldCount>& shown) {
  shown.fill(false);
  shown[0] = true;
  for (const std::string& word : SettingWords(value)) {
    const std::optional<int> field = NumberIn(word, 1, kWebFieldCount);
    if (!field) return "\"" + word + "\" is not a field number from 1 to 8";
    shown[static_cast<std::size_t>(*field - 1)] = true;
  }
  return {};
}

// A base path: "/" and names of letters, digits, "-", "_", "." and "~" between
// slashes, no name of dots alone; a trailing slash is dropped. "" or "/" is none.
std::string BasePathFrom(std::string_view value, std::string& path) {
  path.clear();
  if (value.empty() || value == "/") return {};
  if (value.front() != '/') return "\"" + std::string(value) + "\" does not start with /";
  if (value.back() == '/') value.remove_suffix(1);
  std::size_t start = 1;
  while (start <= value.size()) {
    const std::size_t end = std::min(value.find('/', start), value.size());
    const std::string_view name = value.substr(start, end - start);
    const bool dotsOnly = name.find_first_not_of('.') == std::string_view::npos;
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '-' || c == '_' || c == '.' || c == '~';
    });
    if (name.empty() || dotsOnly || !plain) {
      return "\"" + std::string(value) +
             "\" is not a path of letters, digits, -, _, . and ~ between slashes";
    }
    start = end + 1;
  }
  path = std::string(value);
  return {};
}

// The trusted proxies: numeric IPv4 or IPv6 addresses.
std::string ProxiesFrom(std::string_view value, std::vector<std::string>& proxies) {
  proxies.clear();
  for (const std::string& word : SettingWords(value)) {
    // Kept as inet_ntop writes it, the form a connection's address is compared in.
    unsigned char bytes[16];
    char canonical[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET, word.c_str(), bytes) == 1) {
      proxies.emplace_back(inet_ntop(AF_INET, bytes, canonical, sizeof canonical));
    } else if (inet_pton(AF_INET6, word.c_str(), bytes) == 1) {
      proxies.emplace_back(inet_ntop(AF_INET6, bytes, canonical, sizeof canonical));
    } else {
      return "\"" + word + "\" is not an IPv4 or IPv6 address";
    }
  }
  return {};
}

// One "key = value" of `section`; returns 0 when it is at fault (libinih then counts the
// line as an error), having said why.
int TakeValue(void* user, const char* sectionName, const char* keyName, const char* valueText) {
  Parse& p = *static_cast<Parse*>(user);
  const std::string section = Lower(sectionName);
  const std::string key = Lower(keyName);
  const std::string_view value = valueText;
  const std::string where = "\"" + key + "\" in [" + section + "]";
  if (section.empty()) {
    p.Fault(p.Line, "\"" + key + "\" outside a section");
    return 0;
  }
  if (!p.Seen.insert(section + "." + key).second) {
    p.Fault(p.Line, where + " given twice");
    return 0;
  }
  if (section == "door" && key == "idle-minutes") {
    const std::optional<int> minutes = NumberIn(value, 0, kMaxIdleMinutes);
    if (!minutes) {
      p.Fault(p.Line, where + ": \"" + std::string(value) + "\" is not a number from 0 to " +
                          std::to_string(kMaxIdleMinutes));
      return 0;
    }
    p.Values.Door.IdleMinutes = *minutes;
  } else if (section == "log" && key == "facility") {
    const int facility = SyslogFacilityByName(Lower(value));
    if (facility < 0) {
      p.Fault(p.Line, where + ": \"" + std::string(value) +
                          "\" is not user, daemon or local0 to local7");
      return 0;
    }
    p.Values.Log.Facility = facility;
  } else if (section == "moderation" && key == "sysop-level") {
    const std::optional<int> level = NumberIn(value, 1, INT_MAX);
    if (!level) {
      p.Fault(p.Line, where + ": \"" + std::string(value) + "\" is not a number from 1 to " +
                          std::to_string(INT_MAX));
      return 0;
    }
    p.Values.Moderation.SysopLevel = *level;
  } else if (section == "web" &&
             (key == "show-fields" || key == "base-path" || key == "trusted-proxies")) {
    WebSettings& web = p.Values.Web;
    const std::string why = key == "show-fields" ? ShownFieldsFrom(value, web.ShownFields)
                            : key == "base-path" ? BasePathFrom(value, web.BasePath)
                                                 : ProxiesFrom(value, web.TrustedProxies);
    if (!why.empty()) {
      p.Fault(p.Line, where + ": " + why);
      return 0;
    }
  } else if (section == "door" || section == "log" || section == "moderation" ||
             section == "web") {
    p.Fault(p.Line, "unknown key " + where);
    return 0;
  } else {
    p.Fault(p.Line, "unknown section [" + section + "]");
    return 0;
  }
  return 1;
}

}  // namespace

int SyslogFacilityByName(std::string_view name) {
  for (const FacilityName& f : kFacilities) {
    if (f.Name == name) return f.Value;
  }
  return -1;
}

SettingsRead ParseSettings(std::string_view text, const std::string& name) {
  Parse p;
  p.Text = text;
  const int firstBad = ini_parse_stream(NextLine, &p, TakeValue, &p);
  SettingsRead read;
  read.Found = true;
  // libinih counts a line that is neither a section nor "key = value" (or a section
  // line without its "]") as an error without calling back.
  if (firstBad > 0 && (p.ErrorLine == 0 || firstBad < p.ErrorLine)) {
    p.Fault(firstBad, "not a [section] or a \"key = value\" line");
  } else if (firstBad < 0 && p.ErrorLine == 0) {
    p.Fault(0, "out of memory while reading");
  }
  if (p.ErrorLine != 0 || !p.Error.empty()) {
    read.Error = name + ":" + std::to_string(p.ErrorLine) + ": " + p.Error;
    return read;
  }
  read.Values = p.Values;
  return read;
}

SettingsRead ReadSettingsFile(const std::string& name) {
  std::string bytes;
  const FileRead file = ReadWholeFile(name, bytes);
  if (file.Status == kDosFileNotFound && !file.Opened) return SettingsRead{};
  if (file.Status != kOk) {
    SettingsRead read;
    read.Error = "cannot read " + name + ": " + std::strerror(ErrnoFromStatus(file.Status));
    return read;
  }
  if (bytes.size() >= kReadWholeLimit) {
    SettingsRead read;
    read.Found = true;
    read.Error = name + ": larger than " + std::to_string(kReadWholeLimit) + " bytes";
    return read;
  }
  return ParseSettings(bytes, name);
}

std::string SettingsFileBeside(std::string_view configName) {
  const std::size_t slash = configName.rfind('/');
  if (slash == std::string_view::npos) return std::string(kSettingsFileName);
  return std::string(configName.substr(0, slash + 1)) + std::string(kSettingsFileName);
}

}  // namespace ravlet
