// ravsetup: edits the configuration file R7vt.CFG in the current directory.
#include <cstdio>

#include "config/setup_editor.h"
#include "base/command_line.h"
#include "screenkit/kit.h"
#include "os/standard_descriptors.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: ravsetup [--help | --version]\n"
    "Edits the configuration file R7vt.CFG, full-screen: the colours, then the\n"
    "title, data path, mode letters and door path, then the eight field labels.\n"
    "R7vt.CFG is loaded from the current directory, the program's directory or\n"
    "PATH, and saved to the current directory. Other arguments are ignored.\n"
    "\n"
    "Exit status: 0 when the dialogue ended or no R7vt.CFG was found, 1 when the\n"
    "terminal cannot be used, 2 on an I/O error.\n"
    "See ravsetup(1) and R7vt.CFG(5).\n";

}  // namespace

int main(int argc, char** argv) {
  ravlet::OpenClosedStandardDescriptors();
  if (auto answered = ravlet::AnswerInfoRequest(argc, argv, "ravsetup", kUsage)) {
    return *answered;
  }
  if (!ravlet::StartTerminal()) {
    std::fputs("ravsetup: the terminal on standard output cannot be used\n", stderr);
    return 1;
  }
  int exitCode = ravlet::RunSetup();
  // The program's screen stays as it left it: cleared after the dialogue, or with the
  // failure message.
  ravlet::StopTerminalKeepingScreen();
  return exitCode;
}
