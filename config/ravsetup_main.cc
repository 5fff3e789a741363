// ravsetup: edits the configuration file R7vt.CFG in the current directory.
#include <cstdio>

#include "config/setup_editor.h"
#include "screenkit/kit.h"

int main() {
  if (!ravlet::StartTerminal()) {
    std::fputs("ravsetup: the terminal on standard output cannot be used\n", stderr);
    return 1;
  }
  int exitCode = ravlet::RunSetup();
  // A failure message stays in view; a finished dialogue has cleared the screen.
  ravlet::StopTerminalKeepingText();
  return exitCode;
}
