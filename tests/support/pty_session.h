// End-to-end test harness: runs a real program on a pseudo-terminal of 80 x 25,
// types keys into it and reads its screen back through a terminal emulator.
//
//   PtySession::Options opt;
//   opt.program = RAVLET_BINARY;           // path of the program
//   opt.cwd = dir;                          // working directory
//   opt.env = {{"RVKEY", "me"}};            // added to (or replacing) the environment
//   PtySession s(opt);
//   ASSERT_TRUE(s.started()) << s.error();
//   ASSERT_TRUE(s.WaitForText("Press the <H> key")) << s.Screen();
//   s.Send("a");  s.Send(PtySession::kUp);
//   ASSERT_TRUE(s.WaitForExit()) << s.Screen();
//   EXPECT_EQ(s.ExitCode(), 0);
//
// Waits poll the program's output with a deadline (never a blind sleep); their time
// limits are stretched by TimeLimitMs. The destructor hangs up the line and kills the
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

// A time limit of `ms` milliseconds on a program under test, as this build can keep
// it: `ms` itself, but several times longer in the sanitizer build, where programs run
// that much slower. The waits of PtySession apply it to their limits; a test that waits
// for a program on its own applies it too.
int TimeLimitMs(int ms);

class PtySession {
 public:
  struct Options {
    std::string program;                     // path of the program to run
    std::vector<std::string> args;           // arguments after argv[0]
    std::string cwd;                         // working directory; empty: the test's
    std::map<std::string, std::string> env;  // set in the child's environment
    std::vector<std::string> unset_env;      // removed from the child's environment
    bool utf8 = true;  // LANG/LC_ALL C.UTF-8; false: C (the program sends raw CP437)
    // RAVLET_VIRTUAL_PAUSE=1: the kit's Pause returns at once, so a timed message
    // costs the test no time (wait for the screen that follows it instead).
    bool virtual_pauses = true;
    int rows = 25;
    int cols = 80;
    // false: the pseudo-terminal's size is never set and reads 0x0, as some BBS
    // packages leave it; the emulated screen is still rows x cols.
    bool set_size = true;
    // What the user's screen shows before the program starts: bytes given to the
    // emulated terminal first, as a shell would have written them.
    std::string shown_before;
  };

  // Keys as a terminal (xterm) sends them.
  static constexpr std::string_view kEnter = "\r";
  // Esc as the unambiguous CSI 27 u (the kit decodes it at once, with no wait for
  // the lone-ESC time-out); a bare "\x1b" works too but waits for that time-out.
  static constexpr std::string_view kEsc = "\x1b[27u";
  static constexpr std::string_view kCtrlEnter = "\n";
  static constexpr std::string_view kUp = "\x1b[A";
  static constexpr std::string_view kDown = "\x1b[B";
  static constexpr std::string_view kRight = "\x1b[C";
  static constexpr std::string_view kLeft = "\x1b[D";
  static constexpr std::string_view kHome = "\x1b[H";
  static constexpr std::string_view kEnd = "\x1b[F";
  static constexpr std::string_view kPgUp = "\x1b[5~";
  static constexpr std::string_view kPgDn = "\x1b[6~";
  static constexpr std::string_view kIns = "\x1b[2~";
  static constexpr std::string_view kDel = "\x1b[3~";
  static constexpr std::string_view kBackspace = "\x7f";
  static constexpr std::string_view kF1 = "\x1bOP";
  static constexpr std::string_view kF2 = "\x1bOQ";
  static std::string CtrlKey(char letter) { return std::string(1, static_cast<char>(letter & 0x1F)); }

  explicit PtySession(const Options& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return child_.started(); }
  const std::string& error() const { return error_; }
  pid_t pid() const { return child_.pid(); }

  // Types bytes into the program's terminal.
  void Send(std::string_view bytes);

  // Reads output until `text` is on the screen, up to TimeLimitMs(timeoutMs). True
  // if seen. (The same limit for the waits below.)
  bool WaitForText(std::string_view text, int timeoutMs = 5000);
  // Reads output until row `row` contains `text`.
  bool WaitForRow(int row, std::string_view text, int timeoutMs = 5000);
  // Reads output until the whole screen, as Screen() gives it, is `expected`.
  bool WaitForScreen(std::string_view expected, int timeoutMs = 5000);
  // Reads output until the program has ended. True if it did.
  bool WaitForExit(int timeoutMs = 5000);
  // Reads whatever output is there now, waiting up to `quietMs` for more.
  void Drain(int quietMs = 50);

  // After WaitForExit: the exit code, or 128 + signal number if it was killed.
  std::optional<int> ExitCode() const { return child_.ExitCode(); }

  // Resizes the terminal, as a user resizing its window: the emulated screen takes
  // the new size and the program gets SIGWINCH.
  void Resize(int rows, int cols);

  // Hangs up the line (closes the master side): the program sees EIO / SIGHUP.
  void HangUp();

  // Every byte the program wrote so far.
  const std::string& Output() const { return output_; }

  // The emulated screen.
  const EmulatedScreen& screen() const { return *emu_; }
  std::string Row(int row) const { return emu_->Row(row); }
  std::string Screen() const { return emu_->Screen(); }

 private:
  // Reads available output for up to `timeoutMs`; false once the line is closed.
  bool Pump(int timeoutMs);

  int master_ = -1;
  ChildProcess child_;
  std::string error_;
  std::string output_;
  std::unique_ptr<EmulatedScreen> emu_;
};

}  // namespace ravlet::testing
