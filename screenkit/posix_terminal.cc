// The real terminal on standard input and output (see posix_terminal.h).
//
// The state a signal handler needs (the saved terminal modes, whether they must be
// put back, the self-pipe) lives in file-scope variables of sig_atomic_t or plain
// data set before the handlers are installed; the handlers only call write(2),
// tcsetattr(3) and raise(3), all async-signal-safe.
#include "screenkit/posix_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>

#include "screenkit/terminal_colors.h"

namespace ravlet {
namespace {

constexpr char kEnterSequence[] = "\x1b[?1049h\x1b[?7l";
// Attributes off, autowrap on, cursor shown in the terminal's own shape, the
// user's screen back.
constexpr char kRestoreSequence[] = "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h\x1b[?1049l";

volatile sig_atomic_t g_active = 0;       // the terminal is in our modes
volatile sig_atomic_t g_have_termios = 0;  // g_saved_termios is valid
volatile sig_atomic_t g_end_signal = 0;    // SIGHUP, SIGTERM or SIGINT arrived
volatile sig_atomic_t g_resized = 0;       // SIGWINCH arrived: the terminal's size changed
struct termios g_saved_termios;
int g_signal_pipe[2] = {-1, -1};
bool g_atexit_done = false;

void RestoreRaw() {
  if (!g_active) return;
  g_active = 0;
  ssize_t ignored = write(STDOUT_FILENO, kRestoreSequence, sizeof kRestoreSequence - 1);
  (void)ignored;
  if (g_have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
}

void OnFatalSignal(int sig) {
  RestoreRaw();
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnEndSignal(int) {
  int saved = errno;
  g_end_signal = 1;
  if (g_signal_pipe[1] >= 0) {
    ssize_t ignored = write(g_signal_pipe[1], "x", 1);
    (void)ignored;
  }
  errno = saved;
}

void OnResize(int) {
  int saved = errno;
  g_resized = 1;
  if (g_signal_pipe[1] >= 0) {
    ssize_t ignored = write(g_signal_pipe[1], "x", 1);
    (void)ignored;
  }
  errno = saved;
}

// Empties the self-pipe once a wait has woken on it, so that the next wait blocks
// again. The pipe only wakes a wait; the flags above say why, and are looked at after
// the pipe is emptied, so no signal is lost.
void DrainSignalPipe() {
  char buf[64];
  while (read(g_signal_pipe[0], buf, sizeof buf) > 0) {
  }
}

void RestoreAtExit() { RestoreRaw(); }

void InstallHandlers() {
  struct sigaction fatal {};
  fatal.sa_handler = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &fatal, nullptr);

  struct sigaction end {};
  end.sa_handler = OnEndSignal;
  sigemptyset(&end.sa_mask);
  end.sa_flags = 0;  // no SA_RESTART: a blocked call returns and sees the flag
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &end, nullptr);

  struct sigaction resize {};
  resize.sa_handler = OnResize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;  // only the key wait needs to hear of it
  sigaction(SIGWINCH, &resize, nullptr);

  signal(SIGPIPE, SIG_IGN);
}

bool LocaleIsUtf8() {
  const char* current = setlocale(LC_CTYPE, nullptr);
  std::string saved = current ? current : "C";
  bool utf8 = false;
  if (setlocale(LC_CTYPE, "")) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
  }
  setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::deque<KeyCode> g_ready;  // keys decoded ahead by KeyReady
int64_t g_pending_since = 0;  // when the decoder began to hold an unfinished sequence

}  // namespace

PosixTerminal::PosixTerminal(Charset charset, bool color)
    : renderer_(charset), decoder_(charset == Charset::Utf8), color_(color) {}

std::unique_ptr<PosixTerminal> PosixTerminal::Open(bool ctrl_c_interrupts) {
  if (g_active) return nullptr;
  const int out_flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (out_flags < 0 || (out_flags & O_ACCMODE) == O_RDONLY) return nullptr;
  const Charset charset = LocaleIsUtf8() ? Charset::Utf8 : Charset::Cp437;
  std::unique_ptr<PosixTerminal> term(new PosixTerminal(charset, TerminalShowsColor()));
  const char* virtual_pause = std::getenv("RAVLET_VIRTUAL_PAUSE");
  term->virtual_pause_ = virtual_pause && std::strcmp(virtual_pause, "1") == 0;

  if (g_signal_pipe[0] < 0 && pipe2(g_signal_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return nullptr;
  g_end_signal = 0;
  g_resized = 0;
  g_ready.clear();

  g_have_termios = 0;
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved_termios) == 0) {
    g_have_termios = 1;
    struct termios raw = g_saved_termios;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    if (ctrl_c_interrupts) {
      raw.c_lflag |= ISIG;
      raw.c_cc[VQUIT] = _POSIX_VDISABLE;
      raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    }
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  InstallHandlers();
  g_active = 1;
  if (!g_atexit_done) {
    g_atexit_done = true;
    std::atexit(RestoreAtExit);
  }
  term->WriteAll(kEnterSequence);
  return term;
}

PosixTerminal::~PosixTerminal() { Restore(); }

void PosixTerminal::Restore() {
  if (!output_dead_) {
    // Whatever is pending goes out first, then the restore sequence.
    if (!bell_.empty()) WriteAll(bell_);
    bell_.clear();
  }
  RestoreRaw();
}

void PosixTerminal::RestoreKeepingRows(const ScreenModel& screen, int last_row,
                                       bool clear_user_screen) {
  const bool was_active = g_active;
  Restore();
  if (!was_active) return;
  std::string out = clear_user_screen ? "\x1b[H\x1b[2J" : "";
  out += renderer_.KeptRows(screen, last_row);
  WriteAll(out);
}

bool PosixTerminal::WriteAll(const std::string& bytes) {
  if (output_dead_) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      bytes_written_ += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (g_end_signal) break;
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      struct pollfd p {STDOUT_FILENO, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    output_dead_ = true;  // the caller is gone (EPIPE, EIO)
    return false;
  }
  return done == bytes.size();
}

void PosixTerminal::RepaintIfResized() {
  while (g_resized) {
    g_resized = 0;
    if (!output_dead_) WriteAll(renderer_.Repaint());
  }
}

void PosixTerminal::Show(const ScreenModel& screen) {
  if (g_resized) {
    // The terminal may have lost any part of what it showed: this update sends it all.
    g_resized = 0;
    renderer_.Invalidate();
  }
  std::string out = renderer_.Update(screen);
  out += bell_;
  bell_.clear();
  if (!out.empty()) WriteAll(out);
}

void PosixTerminal::Bell() { bell_ += '\a'; }

bool PosixTerminal::Fill(int timeout_ms) {
  if (input_ended_ || output_dead_ || g_end_signal) return false;
  RepaintIfResized();
  struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_signal_pipe[0], POLLIN, 0}};
  int r = poll(fds, 2, timeout_ms);
  if (r < 0) return !(errno != EINTR || g_end_signal);
  if (fds[1].revents & POLLIN) DrainSignalPipe();
  if (g_end_signal) return false;
  RepaintIfResized();
  if (r == 0) return true;
  if (fds[0].revents & POLLNVAL) {
    input_ended_ = true;
    return false;
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buf[4096];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
      if (!decoder_.Pending()) g_pending_since = NowMs();
      decoder_.Feed(std::string_view(buf, static_cast<size_t>(n)));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      input_ended_ = true;  // end of file, or EIO from a hung-up line
      return false;
    }
  }
  return true;
}

bool PosixTerminal::KeyReady() {
  if (!g_ready.empty()) return true;
  Fill(0);
  if (decoder_.Pending() && NowMs() - g_pending_since >= kEscTimeoutMs) decoder_.Flush();
  while (auto key = decoder_.Next()) g_ready.push_back(*key);
  return !g_ready.empty() || input_ended_ || g_end_signal;
}

std::optional<KeyCode> PosixTerminal::ReadKey() {
  for (;;) {
    if (g_end_signal || output_dead_) return std::nullopt;
    if (!g_ready.empty()) {
      KeyCode key = g_ready.front();
      g_ready.pop_front();
      return key;
    }
    if (auto key = decoder_.Next()) return key;
    if (input_ended_) {
      // Keys typed before the end of input still count.
      decoder_.Flush();
      if (auto key = decoder_.Next()) return key;
      return std::nullopt;
    }
    const bool pending = decoder_.Pending();
    const int64_t start = NowMs();
    if (!pending) g_pending_since = start;
    const int timeout =
        pending ? static_cast<int>(std::max<int64_t>(0, g_pending_since + kEscTimeoutMs - start))
                : -1;
    if (!Fill(timeout)) continue;
    if (pending && decoder_.Pending() && NowMs() - g_pending_since >= kEscTimeoutMs)
      decoder_.Flush();
  }
}

void PosixTerminal::Sleep(int ms) {
  if (virtual_pause_) return;
  const int64_t end = NowMs() + ms;
  for (;;) {
    if (g_end_signal) return;  // hang-up: the next key read ends the program
    RepaintIfResized();
    int64_t left = end - NowMs();
    if (left <= 0) return;
    struct pollfd p {g_signal_pipe[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) > 0 && (p.revents & POLLIN)) DrainSignalPipe();
  }
}

CivilDate PosixTerminal::Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

bool PosixTerminal::EndRequested() { return g_end_signal != 0 || input_ended_ || output_dead_; }

void PosixTerminal::EndAfterHangUp() {
  Restore();
  std::exit(0);
}

}  // namespace ravlet
