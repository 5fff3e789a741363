// Programs on a pseudo-terminal for end-to-end tests (see pty_session.h).
#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"

// How many times longer a program under test may take than its time limit says; set
// in the sanitizer build.
#ifndef RAVLET_TIME_SCALE
#define RAVLET_TIME_SCALE 1
#endif

namespace ravlet::testing {

// Multiplies the limit by RAVLET_TIME_SCALE: with a scale of 1, 5000 stays 5000, and with a scale
// of 4 it becomes 20000.
int TimeLimitMs(int ms) { return ms * RAVLET_TIME_SCALE; }

namespace {

// The child's environment: ours with the terminal's type and size, minus what is unset
// or replaced, plus the options.
std::vector<std::string> BuildEnvironment(const PtySession::Options& opt) {
  // The terminal entries go in first so that unset_env can still remove them and env can override
  // them; rows 25 and cols 80 give LINES=25 and COLUMNS=80.
  std::map<std::string, std::string> set = {{"TERM", "xterm-256color"},
                                            {"COLUMNS", std::to_string(opt.cols)},
                                            {"LINES", std::to_string(opt.rows)}};
  for (const std::string& name : opt.unset_env) set.erase(name);
  // Erasing runs before setting, so a name in both unset_env and env ends up present with env's
  // value.
  for (const auto& [name, value] : opt.env) set[name] = value;
  return ChildEnvironment(opt.utf8, opt.virtual_pauses, opt.unset_env, set);
}

}  // namespace

PtySession::PtySession(const Options& opt)
    : emu_(std::make_unique<EmulatedScreen>(opt.rows, opt.cols, !opt.utf8)) {
  // The emulator exists and holds shown_before before the program starts, so the program's first
  // output lands on that screen and not on a blank one.
  emu_->Feed(opt.shown_before);
  // O_NOCTTY keeps the test process from taking this terminal as its controlling terminal, and
  // O_CLOEXEC keeps the master out of the program once it execs.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // On any failure error_ is set and child_ is never started, so started() stays false; a master
  // already opened stays in master_ for the destructor to close.
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    error_ = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return;
  }
  const char* slaveName = ptsname(master_);
  if (!slaveName) {
    error_ = "ptsname failed";
    return;
  }
  std::string slavePath(slaveName);
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(opt.rows);
  ws.ws_col = static_cast<unsigned short>(opt.cols);
  // The size goes on the master before the child exists, so the program's first size query already
  // sees it; with set_size false it reads 0x0.
  if (opt.set_size) ioctl(master_, TIOCSWINSZ, &ws);

  const std::string cwd = opt.cwd;
  // The lambda captures by reference, so slavePath and cwd must outlive the Start call. setsid
  // leaves the child with no controlling terminal, which lets TIOCSCTTY make the slave its
  // controlling terminal before descriptors 0, 1 and 2 are pointed at it. It returns false if the
  // slave cannot be opened or chdir fails.
  const auto setUp = [&slavePath, &cwd] {
    setsid();
    int slave = open(slavePath.c_str(), O_RDWR);
    if (slave < 0) return false;
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    // The slave is closed only when it is above 2; otherwise its number is one of the standard
    // descriptors just set up.
    if (slave > 2) close(slave);
    return cwd.empty() || chdir(cwd.c_str()) == 0;
  };
  if (!child_.Start(opt.program, opt.args, BuildEnvironment(opt), setUp, error_)) return;
  // Non-blocking only after a successful start: Pump relies on EAGAIN to end its read loop.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
  // An empty ExitCode means the program is still running. Hanging up lets it end on its own first;
  // it is killed only if it has not ended after TimeLimitMs(2000).
  if (child_.started() && !child_.ExitCode()) {
    HangUp();
    if (!WaitForExit(2000)) child_.Kill();
  }
  if (master_ >= 0) close(master_);
}

void PtySession::Send(std::string_view bytes) {
  size_t done = 0;
  const int64_t deadline = NowMs() + TimeLimitMs(5000);
  while (master_ >= 0 && done < bytes.size() && NowMs() < deadline) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // Reading output frees a program that is blocked writing to the terminal, so it can get back
      // to reading its input.
      Pump(10);  // the program is busy: read its output while waiting
    } else {
      break;
    }
  }
}

bool PtySession::Pump(int timeoutMs) {
  if (master_ < 0) return false;
  struct pollfd p {master_, POLLIN, 0};
  int r = poll(&p, 1, timeoutMs);
  // A timeout (r == 0) or EINTR counts as still open; errno is read only when poll failed. Any
  // other poll error reports the line as closed.
  if (r <= 0) return r == 0 || errno == EINTR;
  bool open = true;
  // Reads until EAGAIN, so a single call takes all the output available now. Each chunk goes to
  // both output_ and the emulator.
  for (;;) {
    char buf[8192];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, static_cast<size_t>(n));
      emu_->Feed(std::string_view(buf, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    open = false;  // EIO: every slave side is closed, the program has ended
    break;
  }
  return open;
}

void PtySession::Drain(int quietMs) {
  // Stops after a quiet gap, once the line closes, or once master_ is gone. Pump already waits up
  // to quietMs, so with 50 the tail can take up to about 100 ms.
  while (Pump(quietMs)) {
    struct pollfd p {master_, POLLIN, 0};
    if (master_ < 0 || poll(&p, 1, quietMs) <= 0) break;
  }
}

bool PtySession::WaitForText(std::string_view text, int timeoutMs) {
  const int64_t deadline = NowMs() + TimeLimitMs(timeoutMs);
  for (;;) {
    // Checked before the first read, so text already on the screen returns at once. The reads come
    // in slices of at most 100 ms. Once Pump reports the line closed, no more output can come, so
    // one last check decides.
    if (emu_->Contains(text)) return true;
    int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    if (!Pump(static_cast<int>(std::min<int64_t>(left, 100)))) return emu_->Contains(text);
  }
}

bool PtySession::WaitForRow(int row, std::string_view text, int timeoutMs) {
  const int64_t deadline = NowMs() + TimeLimitMs(timeoutMs);
  for (;;) {
    // Like WaitForText, but only row `row` is searched.
    if (emu_->Row(row).find(text) != std::string::npos) return true;
    int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    if (!Pump(static_cast<int>(std::min<int64_t>(left, 100))))
      return emu_->Row(row).find(text) != std::string::npos;
  }
}

bool PtySession::WaitForScreen(std::string_view expected, int timeout_ms) {
  const int64_t deadline = NowMs() + TimeLimitMs(timeout_ms);
  for (;;) {
    // Here the whole screen must equal `expected` exactly; a partial match is not enough.
    if (emu_->Screen() == expected) return true;
    int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    if (!Pump(static_cast<int>(std::min<int64_t>(left, 100)))) return emu_->Screen() == expected;
  }
}

bool PtySession::WaitForExit(int timeoutMs) {
  // The callback reads output with Pump(0) while the line is open. Then it waits on the master and
  // the pidfd together, so output keeps draining and cannot fill the terminal and block the
  // program. Once the line is closed it waits on the pidfd alone, and with neither it sleeps 5 ms.
  const bool ended = child_.WaitForExit(TimeLimitMs(timeoutMs), [this](int pidfd, int waitMs) {
    if (master_ >= 0 && Pump(0)) {
      struct pollfd fds[2] = {{master_, POLLIN, 0}, {pidfd, POLLIN, 0}};
      poll(fds, pidfd >= 0 ? 2 : 1, waitMs);
    } else if (pidfd >= 0) {
      struct pollfd p {pidfd, POLLIN, 0};
      poll(&p, 1, waitMs);
    } else {
      struct timespec ts {0, 5'000'000};  // no pidfd: check again shortly
      nanosleep(&ts, nullptr);
    }
  });
  // Collects the output written just before the program ended.
  if (master_ >= 0) Pump(0);
  return ended;
}

void PtySession::Resize(int rows, int cols) {
  Drain(0);  // what the program wrote so far was written for the old size
  // The emulator takes the new size before the kernel is told, so output the program writes after
  // SIGWINCH is laid out at the new size.
  emu_->Resize(rows, cols);
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);
}

void PtySession::HangUp() {
  if (master_ >= 0) {
    close(master_);
    // With master_ at -1, Send, Pump, Drain and Resize do nothing, and the destructor does not
    // close the descriptor a second time.
    master_ = -1;
  }
}

}  // namespace ravlet::testing
