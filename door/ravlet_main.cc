// The door program ravlet: the shared log book for BBS callers and the sysop.
// R7vt.CFG, DOOR.SYS and the environment say everything (see door/startup.h); the
// arguments are ignored but for a lone --help or --version.
#include <cstdio>

#include "door/browse.h"
#include "door/door.h"
#include "door/main_screen.h"
#include "door/record_actions.h"
#include "door/record_editor.h"
#include "door/search.h"
#include "door/startup.h"
#include "screenkit/command_line.h"
#include "screenkit/kit.h"
#include "os/standard_descriptors.h"
#include "storage/locks.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: ravlet [--help | --version]\n"
    "The shared log book door, full-screen on the terminal of standard input and\n"
    "output, for a BBS caller (mode letter D) or at the keyboard.\n"
    "\n"
    "R7vt.CFG is looked for in the current directory, the program's directory and\n"
    "PATH; its data path names the directory of R7vt.DBF and R7vt.DBT, its door\n"
    "path that of DOOR.SYS. Environment: RVKEY (owner key at the keyboard),\n"
    "NETNAME, LANG/LC_ALL (UTF-8 or code page 437 output), NO_COLOR.\n"
    "Other arguments, such as a node number, are ignored.\n"
    "\n"
    "Exit status: 0 normal end, 1 start-up failed, 2 I/O error on a settings file.\n"
    "See ravlet(1) and R7vt.CFG(5).\n";

}  // namespace

int main(int argc, char** argv) {
  ravlet::OpenClosedStandardDescriptors();
  if (auto answered = ravlet::AnswerInfoRequest(argc, argv, "ravlet", kUsage)) {
    return *answered;
  }
  if (!ravlet::StartTerminal()) {
    std::fputs("ravlet: standard output is not usable as a terminal.\n", stderr);
    return ravlet::kExitStartupFailed;
  }
  // The run's state, and the parts of the door that keep their own between uses: where
  // Browse stopped, Search's hits, the editor's buffers.
  ravlet::Door door;
  ravlet::Browser browser;
  ravlet::Searcher searcher;
  ravlet::RecordEditor editor;
  const ravlet::MenuFunctions functions{
      .EditRecord = [&editor](ravlet::Door& d) { editor.EditRecord(d); },
      .Browse = [&browser](ravlet::Door& d) { browser.Browse(d); },
      .Search = [&searcher](ravlet::Door& d) { searcher.Search(d); },
      .ExportText = ravlet::ExportText,
  };
  // A wait for a lock ends with the caller's hang-up or an end signal.
  ravlet::SetLockWaitStop(ravlet::EndRequested);
  int code = ravlet::RunDoor(door, functions);
  // The banner, the parting line or a failure message stays in view.
  ravlet::StopTerminalKeepingText();
  return code;
}
