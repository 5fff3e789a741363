// End-to-end test harness for a program on a telnet connection, as a BBS runs a door
// it hands a socket: the program inherits one end of a TCP connection over the
// loopback at a chosen descriptor number; the test holds the other end, types into it
// (telnet commands and all, as a client sends them) and reads the screen back through
// a terminal emulator after undoing the telnet layer (IAC IAC is FFh).
//
//   SocketSession::Options opt;
//   opt.program = KIT_PROBE_PATH;
//   opt.env["PROBE_SOCKET"] = std::to_string(opt.descriptor);
//   SocketSession s(opt);
//   ASSERT_TRUE(s.started()) << s.error();
//   ASSERT_TRUE(s.WaitForText("Name:")) << s.Screen();
//   s.Send("\xFF\xFB\x01" "abc\r\0");
//   s.Drop();  // the caller is gone
//   ASSERT_TRUE(s.WaitForExit(1000));
//
// The program's standard input is /dev/null and its standard output and error go to a
// pipe the test reads (StdOut): on a socket nothing should reach them. Waits poll with
// a deadline (never a blind sleep). The destructor drops the connection and kills the
// program if it still runs.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/vterm_screen.h"

namespace ravlet::testing {

class SocketSession {
 public:
  struct Options {
    std::string program;                     // path of the program to run
    std::vector<std::string> args;           // arguments after argv[0]
    std::map<std::string, std::string> env;  // set in the child's environment
    int descriptor = 5;  // the connection's descriptor number in the program
    // LANG/LC_ALL of the program: C.UTF-8, or C.
    bool utf8_locale = true;
    // How the emulated terminal reads the program's bytes: UTF-8, or raw CP437 (as a
    // BBS caller's terminal).
    bool utf8_screen = false;
    bool virtual_pauses = true;  // RAVLET_VIRTUAL_PAUSE=1, as for PtySession
  };

  explicit SocketSession(const Options& options);
  ~SocketSession();
  SocketSession(const SocketSession&) = delete;
  SocketSession& operator=(const SocketSession&) = delete;

  bool started() const { return child_.started(); }
  const std::string& error() const { return error_; }
  pid_t pid() const { return child_.pid(); }

  // Sends bytes on the connection as they are (the test writes any telnet commands).
  void Send(std::string_view bytes);

  // Reads until `text` is on the screen, up to `timeoutMs`. True if seen.
  bool WaitForText(std::string_view text, int timeoutMs = 5000);
  // Reads until the program has ended, up to `timeoutMs`. True if it did.
  bool WaitForExit(int timeoutMs = 5000);
  // After WaitForExit: the exit code, or 128 + signal number if it was killed.
  std::optional<int> ExitCode() const { return child_.ExitCode(); }

  // Ends the connection from the caller's side: closed (the program reads end of
  // file), or with `reset` aborted (the program reads ECONNRESET).
  void Drop(bool reset = false);

  // Every byte the program sent on the connection, as sent (FFh doubled).
  const std::string& Wire() const { return wire_; }
  // What the program wrote on standard output and standard error.
  const std::string& StdOut() const { return stdout_; }
  // A byte after IAC other than IAC: a telnet command the program should not send.
  bool SawCommand() const { return sawCommand_; }

  const EmulatedScreen& screen() const { return *emu_; }
  std::string Row(int row) const { return emu_->Row(row); }
  std::string Screen() const { return emu_->Screen(); }

 private:
  // Reads what the connection and the output pipe have, waiting up to `timeoutMs`.
  void Pump(int timeoutMs);

  int socket_ = -1;  // the test's end of the connection
  bool connectionEnded_ = false;  // the program's end is closed: nothing more to read
  int output_ = -1;  // the read end of the program's standard output
  ChildProcess child_;
  std::string error_;
  std::string wire_;
  std::string stdout_;
  bool afterIac_ = false;
  bool sawCommand_ = false;
  std::unique_ptr<EmulatedScreen> emu_;
};

}  // namespace ravlet::testing
