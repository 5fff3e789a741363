// The activity log through syslog(3) (see activity_log.h).
#include "os/activity_log.h"

#include <syslog.h>

#include <string>

namespace ravlet {
namespace {

// Works on a copy so that each control byte (below 0x20, or DEL) becomes '?'; bytes of 0x80 and
// above, as in UTF-8, pass unchanged.
void Send(int priority, std::string_view line) {
  std::string text(line);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  // The "%s" format keeps a '%' in the line from being taken as a conversion.
  syslog(priority, "%s", text.c_str());
}

}  // namespace

void OpenActivityLog(const char* ident, int facility) {
  // LOG_NDELAY connects at once rather than at the first line.
  openlog(ident, LOG_PID | LOG_NDELAY, facility);
}

void LogActivity(std::string_view line) { Send(LOG_INFO, line); }

void LogActivityError(std::string_view line) { Send(LOG_ERR, line); }

}  // namespace ravlet
