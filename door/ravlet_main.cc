// The door program ravlet: the shared log book for BBS callers and the sysop.
// It reads no command-line arguments; R7vt.CFG, DOOR.SYS and the environment say
// everything (see door/startup.h).
#include <cstdio>

#include "door/main_screen.h"
#include "door/record_actions.h"
#include "door/record_editor.h"
#include "door/search.h"
#include "door/startup.h"
#include "screenkit/kit.h"

int main() {
  if (!ravlet::StartTerminal()) {
    std::fputs("ravlet: standard output is not usable as a terminal.\n", stderr);
    return ravlet::kExitStartupFailed;
  }
  ravlet::MainMenuFunctions.ExportText = ravlet::ExportText;
  ravlet::MainMenuFunctions.EditRecord = ravlet::EditRecord;
  ravlet::MainMenuFunctions.Search = ravlet::Search;
  int code = ravlet::RunDoor();
  // The banner, the parting line or a failure message stays in view.
  ravlet::StopTerminalKeepingText();
  return code;
}
