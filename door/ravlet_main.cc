// The door program ravlet: the shared log book for BBS callers and the sysop.
// R7vt.CFG, the drop file and the environment say everything (see door/startup.h); a
// BBS may name the files, the node and the caller's connection with options
// (door/door_options.h), and other arguments are ignored. A lone --help or --version is
// answered.
//
// The order of the start: the options; R7vt.CFG and, for a caller, the drop file, which
// decide how the terminal is opened (door/launch.h); the terminal; the run. Whatever an
// option makes fail is told on standard error before the terminal is touched.
#include <cstdio>
#include <optional>
#include <string>

#include "door/browse.h"
#include "door/door.h"
#include "door/door_options.h"
#include "door/launch.h"
#include "door/main_screen.h"
#include "door/record_dialogs.h"
#include "door/record_editor.h"
#include "door/search.h"
#include "door/startup.h"
#include "base/command_line.h"
#include "screenkit/kit.h"
#include "os/activity_log.h"
#include "screenkit/posix_terminal.h"
#include "os/standard_descriptors.h"
#include "storage/locks.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: ravlet [--help | --version]\n"
    "       ravlet [-C R7vt.CFG] [--conf FILE] [-D DROPFILE] [-N NODE] [-H FD]\n"
    "              [--cp437 | --utf8]\n"
    "The shared log book door, full-screen on the terminal of standard input and\n"
    "output (or a telnet connection a BBS hands over), for a BBS caller or at the\n"
    "keyboard.\n"
    "\n"
    "  -C, --config PATH    the R7vt.CFG to read; without it R7vt.CFG is looked for\n"
    "                       in the current directory, the program's directory, PATH\n"
    "  --conf PATH          the ravlet.conf to read (default: beside R7vt.CFG)\n"
    "  -D, --dropfile PATH  the caller's DOOR.SYS or DOOR32.SYS (any case), in place\n"
    "                       of the door path of R7vt.CFG; implies door mode\n"
    "  -N, --node N         the node number: a %N in the door path stands for it\n"
    "  -H, --handle FD      talk telnet on this inherited socket, not on stdin/stdout\n"
    "  --cp437, --utf8      the caller's character set (default for a caller: cp437;\n"
    "                       at the keyboard: the locale's)\n"
    "Other arguments are ignored.\n"
    "\n"
    "R7vt.CFG's data path names the directory of R7vt.DBF and R7vt.DBT. The mode\n"
    "letter D (or -D) runs the door for a BBS caller. Environment: RVKEY (owner key at\n"
    "the keyboard), NETNAME, LANG/LC_ALL (UTF-8 or code page 437 at the keyboard),\n"
    "NO_COLOR.\n"
    "\n"
    "Exit status: 0 normal end, 1 start-up failed (also a bad option or a file an\n"
    "option names that cannot be read), 2 I/O error on a settings file.\n"
    "See ravlet(1), R7vt.CFG(5) and ravlet.conf(5).\n";

// Writes "ravlet: <message>" as one line on standard error, and the message to the
// activity log.
void Complain(const std::string& message) {
  std::fprintf(stderr, "ravlet: %s\n", message.c_str());
  ravlet::LogActivityError(message);
}

}  // namespace

int main(int argc, char** argv) {
  ravlet::OpenClosedStandardDescriptors();
  if (auto answered = ravlet::AnswerInfoRequest(argc, argv, "ravlet", kUsage)) {
    return *answered;
  }
  // The activity log at the default facility until ravlet.conf names one.
  ravlet::OpenActivityLog("ravlet", ravlet::Settings{}.Log.Facility);
  const ravlet::DoorOptionsResult parsed = ravlet::ParseDoorOptions(argc, argv);
  if (!parsed.Error.empty()) {
    Complain(parsed.Error);
    return ravlet::kExitStartupFailed;
  }
  ravlet::DoorLaunch launch;
  if (const std::string error = ravlet::ReadLaunch(parsed.Options, launch); !error.empty()) {
    Complain(error);
    return ravlet::kExitStartupFailed;
  }
  ravlet::OpenActivityLog("ravlet", launch.DoorSettings.Log.Facility);
  if (!ravlet::StartTerminal(launch.Terminal)) {
    if (launch.Terminal.Socket >= 0) {
      std::string fault = ravlet::PosixTerminal::SocketFault(launch.Terminal.Socket);
      if (fault.empty()) fault = "cannot be used as the terminal";
      Complain("descriptor " + std::to_string(launch.Terminal.Socket) + " (" +
               launch.SocketFrom + ") " + fault);
    } else {
      Complain("standard output is not usable as a terminal.");
    }
    return ravlet::kExitStartupFailed;
  }
  // The run's state, and the parts of the door that keep their own between uses: where
  // Browse stopped, Search's hits, the editor's buffers.
  ravlet::Door door;
  ravlet::Browser browser;
  ravlet::Searcher searcher;
  ravlet::RecordEditor editor;
  const ravlet::MenuFunctions functions{
      .EditRecord = [&editor](ravlet::Door& d,
                              const std::optional<ravlet::PickedRecord>& picked) {
        editor.EditRecord(d, picked);
      },
      .Browse = [&browser](ravlet::Door& d) { return browser.Browse(d); },
      .Search = [&searcher](ravlet::Door& d) { return searcher.Search(d); },
      .ExportText =
          [](ravlet::Door& d) {
            (void)ravlet::ExportText(d.Log, d.DoorConfig, d.Session, d.Colors, d.Screen);
          },
  };
  // A wait for a lock ends with the caller's hang-up or an end signal.
  ravlet::SetLockWaitStop(ravlet::EndRequested);
  int code = ravlet::RunDoor(door, functions, launch);
  // The banner, the parting line or a failure message stays in view.
  ravlet::StopTerminalKeepingText();
  // The caller was told that the drop file could not be read; the sysop learns why.
  if (code == ravlet::kExitStartupFailed && launch.ConfigRead.Status == 0 &&
      !launch.Drop.Fault.empty()) {
    Complain(launch.Drop.Read.Name + ": " + launch.Drop.Fault);
  }
  return code;
}
