// ravweb: the log on the web. Serves the log that R7vt.CFG names, read-only, as HTML
// pages, a JSON interface and an Atom feed (see web/site.h), as one more node that
// reads the log the way a door in network mode does.
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <utility>
#include <string>
#include <string_view>

#include "base/command_line.h"
#include "config/config_file.h"
#include "config/settings_file.h"
#include "os/file_io.h"
#include "storage/locks.h"
#include "web/http_server.h"
#include "web/log_reader.h"
#include "web/site.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: ravweb [-C PATH] [--conf PATH] [--listen ADDRESS:PORT] [--per-address N]\n"
    "              [--header-deadline MS]\n"
    "       ravweb --help | --version\n"
    "Serves the log book read-only over HTTP: pages of the newest entries, one page\n"
    "per entry, the search, a JSON interface under /api/ and an Atom feed.\n"
    "\n"
    "  -C, --config PATH        the R7vt.CFG to use (default: R7vt.CFG looked for in\n"
    "                           the current directory, the program's directory and PATH)\n"
    "  --conf PATH              the ravlet.conf to use (default: the one beside\n"
    "                           R7vt.CFG, when there is one)\n"
    "  --listen ADDRESS:PORT    where to listen (default 127.0.0.1:8080; [::1]:8080\n"
    "                           for IPv6)\n"
    "  --per-address N          connections at once from one client address (default\n"
    "                           32; 0 for no limit, as behind a proxy)\n"
    "  --header-deadline MS     the time a connection has for a whole request header,\n"
    "                           in milliseconds (default 10000)\n"
    "  --help, --version        print this text or the version\n"
    "\n"
    "The data path of R7vt.CFG names the directory of R7vt.DBF and R7vt.DBT. One line\n"
    "per request goes to standard error. SIGTERM or SIGINT ends the program.\n"
    "Exit status: 0 after an end signal, 1 when it could not start, 2 for bad options.\n"
    "See ravweb(1).\n";

volatile std::sig_atomic_t endSignal = 0;

void OnEndSignal(int signal) { endSignal = signal; }

bool EndRequested() { return endSignal != 0; }

// The handlers run without SA_RESTART, so a signal ends a wait for the network or for
// a lock at once; the server then checks the flag.
void CatchEndSignals() {
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

int BadOptions(const char* message, const char* option) {
  std::fprintf(stderr, "ravweb: %s%s\nTry 'ravweb --help'.\n", message, option);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answered = ravlet::AnswerInfoRequest(argc, argv, "ravweb", kUsage)) {
    return *answered;
  }
  std::string configPath;
  std::string settingsPath;
  std::string listen = "127.0.0.1:8080";
  ravlet::ServerLimits limits;
  std::string perAddress;
  std::string headerDeadline;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view name, std::string& into) {
      if (arg == name) {
        if (i + 1 >= argc) return false;
        into = argv[++i];
        return true;
      }
      into = std::string(arg.substr(name.size() + 1));
      return true;
    };
    if (arg == "-C" || arg == "--config") {
      if (!value(arg, configPath)) return BadOptions("missing value for ", argv[i]);
    } else if (arg.rfind("--config=", 0) == 0) {
      (void)value("--config", configPath);
    } else if (arg == "--conf") {
      if (!value(arg, settingsPath)) return BadOptions("missing value for ", argv[i]);
    } else if (arg.rfind("--conf=", 0) == 0) {
      (void)value("--conf", settingsPath);
    } else if (arg == "--listen") {
      if (!value(arg, listen)) return BadOptions("missing value for ", argv[i]);
    } else if (arg.rfind("--listen=", 0) == 0) {
      (void)value("--listen", listen);
    } else if (arg == "--per-address" || arg.rfind("--per-address=", 0) == 0) {
      if (!value("--per-address", perAddress)) return BadOptions("missing value for ", argv[i]);
      const auto n = ravlet::ParseDecimal(perAddress);
      if (!n || *n > ravlet::kMaxConnections) {
        return BadOptions("not a connection count: ", perAddress.c_str());
      }
      limits.PerAddress = static_cast<unsigned>(*n);
    } else if (arg == "--header-deadline" || arg.rfind("--header-deadline=", 0) == 0) {
      if (!value("--header-deadline", headerDeadline)) {
        return BadOptions("missing value for ", argv[i]);
      }
      const auto ms = ravlet::ParseDecimal(headerDeadline);
      if (!ms || *ms < 1 || *ms > 3600 * 1000) {
        return BadOptions("not a time in milliseconds: ", headerDeadline.c_str());
      }
      limits.HeaderDeadlineMs = static_cast<int>(*ms);
    } else if (arg == "--help" || arg == "--version") {
      return BadOptions("no other options go with ", argv[i]);
    } else {
      return BadOptions("unknown option ", argv[i]);
    }
  }
  ravlet::ListenAddress address;
  if (!ravlet::ParseListenAddress(listen, address)) {
    return BadOptions("not an address and port: ", listen.c_str());
  }

  ravlet::Config config;
  ravlet::ModeSwitches modes;
  ravlet::FileRead read;
  if (configPath.empty()) {
    read = ravlet::ReadConfig(config, modes, ravlet::kDoorLineCapacity);
  } else {
    std::string bytes;
    read = ravlet::ReadWholeFile(configPath, bytes);
    if (read.Status == 0) ravlet::ParseConfig(bytes, ravlet::kDoorLineCapacity, config, modes);
  }
  if (read.Status != 0) {
    std::fprintf(stderr, "ravweb: cannot read %s (error %u)\n",
                 configPath.empty() ? "R7vt.CFG" : configPath.c_str(), read.Status);
    return 1;
  }

  // ravlet.conf: the one --conf names, which must be there, or the one beside R7vt.CFG.
  const std::string settingsName = settingsPath.empty()
                                       ? ravlet::SettingsFileBeside(read.Name)
                                       : settingsPath;
  const ravlet::SettingsRead settings = ravlet::ReadSettingsFile(settingsName);
  if (!settings.Ok()) {
    std::fprintf(stderr, "ravweb: %s\n", settings.Error.c_str());
    return 1;
  }
  if (!settingsPath.empty() && !settings.Found) {
    std::fprintf(stderr, "ravweb: cannot read %s: %s\n", settingsPath.c_str(),
                 std::strerror(ENOENT));
    return 1;
  }
  const ravlet::WebSettings& web = settings.Values.Web;

  CatchEndSignals();
  // A wait for a lock ends with an end signal; the request then fails and the loop ends.
  ravlet::SetLockWaitStop(EndRequested);

  ravlet::SiteSettings siteSettings = ravlet::SettingsFromConfig(config);
  siteSettings.Shown = web.ShownFields;
  siteSettings.BasePath = web.BasePath;
  ravlet::Site site(std::move(siteSettings));
  const ravlet::LogFiles files = ravlet::LogFilesIn(config.DataPath);
  ravlet::RequestLogOptions logging;
  logging.TrustedProxies = web.TrustedProxies;
  logging.TimeStamps = !ravlet::StandardErrorIsJournal();
  ravlet::WebServer server(site, files, limits, std::move(logging));
  const std::string failure = server.Start(address);
  if (!failure.empty()) {
    std::fprintf(stderr, "ravweb: %s on %s\n", failure.c_str(), listen.c_str());
    return 1;
  }
  const bool v6 = address.Host.find(':') != std::string::npos;
  std::fprintf(stderr, "ravweb: serving %s on http://%s%s%s:%u/\n", files.Table.c_str(),
               v6 ? "[" : "", address.Host.c_str(), v6 ? "]" : "",
               static_cast<unsigned>(server.Port()));
  server.Run(EndRequested);
  server.Stop();
  std::fprintf(stderr, "ravweb: ended by signal %d\n", static_cast<int>(endSignal));
  return 0;
}
