// A small full-screen program on the kit, for the end-to-end tests: a framed
// screen, one line edit, a yes/no question; the answer is the exit code.
//
// Environment: PROBE_HANGUP_FILE names a file the hang-up hook creates;
// PROBE_ABORT set makes it abort after drawing, as a fatal error would;
// PROBE_SOCKET gives the descriptor of a telnet connection to run on instead of
// standard input and output; PROBE_CHARSET "cp437" or "utf8" chooses the character
// set whatever the locale. PROBE_KEY_LOG set makes it, instead of the edit and the
// question, show each key read as "key N: XXXX" (its code in hex) on row 13, then
// pause 300 ms and show "ready" on row 14, until Esc.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "screenkit/kit.h"

int main() {
  using namespace ravlet;
  TerminalOptions options;
  if (const char* socket = std::getenv("PROBE_SOCKET")) options.Socket = std::atoi(socket);
  if (const char* charset = std::getenv("PROBE_CHARSET")) {
    if (std::strcmp(charset, "cp437") == 0) options.CharsetWanted = CharsetChoice::Cp437;
    if (std::strcmp(charset, "utf8") == 0) options.CharsetWanted = CharsetChoice::Utf8;
  }
  if (!StartTerminal(options)) return 3;
  if (const char* marker = std::getenv("PROBE_HANGUP_FILE")) {
    std::string path = marker;
    SetHangUpHook([path] {
      if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs("hung up\n", f);
        std::fclose(f);
      }
    });
  }
  SetTextAttr(0x07);
  ClearWindow();
  DrawFrame(1, 1, 80, 24, 0x07, 0x70, " Probe ");
  PutText("Box \xC9\xCD\xBB and \x01 face", 3, 3, 0x0F);
  PutText("FF [\xFF]", 4, 3, 0x07);  // the byte a telnet connection doubles
  if (std::getenv("PROBE_ABORT")) {
    UpdateScreen();
    std::abort();
  }
  if (std::getenv("PROBE_KEY_LOG")) {
    // The pause is longer than the time that makes two reads one key (a CR LF): a key
    // sent after "ready" comes after a quiet spell.
    for (int n = 1;; ++n) {
      const KeyCode key = ReadKey();
      if (key == kKeyEsc) break;
      char line[32];
      std::snprintf(line, sizeof line, "key %d: %04X", n, static_cast<unsigned>(key));
      PutText(line, 13, 3, 0x07);
      PutText("     ", 14, 3, 0x07);
      Pause(300);
      PutText("ready", 14, 3, 0x07);
    }
    StopTerminal();
    return 0;
  }
  std::string name = "old";
  const bool escaped = EditLine("Name: ", 5, 3, 20, 0x0F, 0x07, 0x07, name) == kCmdEscape;
  PutText("Got [" + name + "]" + (escaped ? " escaped" : ""), 7, 3, 0x0E);
  bool yes = AskYesNo("Quit?", 9, 3, 0x0F, 'N');
  PutText("Bye", 11, 3, 0x0F);
  Pause(30000);  // a long timed message: end-to-end tests run with virtual pauses
  StopTerminal();
  return yes ? 10 : 11;
}
