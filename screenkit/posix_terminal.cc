// The real terminal on standard input and output or on a socket (see
// posix_terminal.h).
//
// The state a signal handler needs (the saved terminal modes, whether they must be
// put back, the descriptors, the self-pipe) lives in file-scope variables of
// sig_atomic_t or plain data set before the handlers are installed; the handlers only
// call write(2), tcsetattr(3) and raise(3), all async-signal-safe.
#include "screenkit/posix_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

volatile sig_atomic_t gActive = 0;       // the terminal is in our modes
volatile sig_atomic_t gHaveTermios = 0;  // gSavedTermios is valid
volatile sig_atomic_t gEndSignal = 0;    // SIGHUP, SIGTERM or SIGINT arrived
volatile sig_atomic_t gResized = 0;       // SIGWINCH arrived: the terminal's size changed
struct termios gSavedTermios;
int gSignalPipe[2] = {-1, -1};
int gInFd = STDIN_FILENO;    // where the keys come from
int gOutFd = STDOUT_FILENO;  // where the screen goes
bool gAtexitDone = false;

void RestoreRaw() {
  if (!gActive) return;
  gActive = 0;
  // The sequence holds no FFh: it goes to a socket as it is.
  ssize_t ignored = write(gOutFd, kRestoreSequence, sizeof kRestoreSequence - 1);
  (void)ignored;
  if (gHaveTermios) tcsetattr(gInFd, TCSANOW, &gSavedTermios);
}

void OnFatalSignal(int sig) {
  RestoreRaw();
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnEndSignal(int) {
  int saved = errno;
  gEndSignal = 1;
  if (gSignalPipe[1] >= 0) {
    ssize_t ignored = write(gSignalPipe[1], "x", 1);
    (void)ignored;
  }
  errno = saved;
}

void OnResize(int) {
  int saved = errno;
  gResized = 1;
  if (gSignalPipe[1] >= 0) {
    ssize_t ignored = write(gSignalPipe[1], "x", 1);
    (void)ignored;
  }
  errno = saved;
}

// Empties the self-pipe once a wait has woken on it, so that the next wait blocks
// again. The pipe only wakes a wait; the flags above say why, and are looked at after
// the pipe is emptied, so no signal is lost.
void DrainSignalPipe() {
  char buf[64];
  while (read(gSignalPipe[0], buf, sizeof buf) > 0) {
  }
}

void RestoreAtExit() { RestoreRaw(); }

// The watch over a connection's end. While the program waits for something other than
// a key (a lock another node holds, a timed message) nobody reads the connection, and
// no SIGHUP comes when the caller goes as it does on a terminal. This thread polls the
// connection for its end only (the peer's close, a reset; it reads nothing, so every
// key stays for the key wait) and then raises SIGHUP at the program's thread: the
// hang-up every wait already gives up on. It raises it again every kRepeatMs until it
// is stopped, so that a wait entered in the few instructions after one signal still
// hears the next. The thread has every signal blocked: the program's signals go to the
// program's thread, whose blocked call they must interrupt.
class ConnectionWatch {
 public:
  static constexpr int kRepeatMs = 200;

  // Starts watching `socket` for the thread calling this. False when no thread could
  // be started.
  bool Start(int socket) {
    if (running_) return true;
    if (pipe2(stop_, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    socket_ = socket;
    target_ = pthread_self();
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    running_ = pthread_create(&thread_, nullptr, &ConnectionWatch::Run, this) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!running_) ClosePipe();
    return running_;
  }

  // Ends the watch and waits for its thread. Safe to call when none runs.
  void Stop() {
    if (!running_) return;
    ssize_t ignored = write(stop_[1], "x", 1);
    (void)ignored;
    pthread_join(thread_, nullptr);
    running_ = false;
    ClosePipe();
  }

 private:
  static void* Run(void* self) {
    static_cast<ConnectionWatch*>(self)->Watch();
    return nullptr;
  }

  void Watch() {
    // POLLRDHUP alone: data waiting does not wake the watch, the peer's close does; a
    // reset or an error comes as POLLERR or POLLHUP, which are always reported.
    struct pollfd fds[2] = {{socket_, POLLRDHUP, 0}, {stop_[0], POLLIN, 0}};
    for (;;) {
      const int r = poll(fds, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r > 0 && fds[1].revents != 0) return;
      if (r < 0 || fds[0].revents != 0) break;
    }
    // The connection has ended: the program hangs up.
    do {
      pthread_kill(target_, SIGHUP);
    } while (!StopWithin(kRepeatMs));
  }

  // Waits up to `ms` for the stop. True when it came.
  bool StopWithin(int ms) {
    struct pollfd stop {stop_[0], POLLIN, 0};
    return poll(&stop, 1, ms) > 0;
  }

  void ClosePipe() {
    for (int& fd : stop_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }

  int socket_ = -1;
  int stop_[2] = {-1, -1};
  pthread_t thread_{};
  pthread_t target_{};
  bool running_ = false;
};

ConnectionWatch gConnectionWatch;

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

std::deque<KeyCode> gReady;  // keys decoded ahead by KeyReady
int64_t gPendingSince = 0;  // when the decoder began to hold an unfinished sequence
int64_t gLastInput = 0;     // when bytes last came from the terminal

}  // namespace

PosixTerminal::PosixTerminal(Charset charset, bool color, int inFd, int outFd, bool telnet)
    : renderer_(charset),
      decoder_(charset == Charset::Utf8),
      color_(color),
      inFd_(inFd),
      outFd_(outFd),
      telnet_(telnet) {}

std::unique_ptr<PosixTerminal> PosixTerminal::Open(const TerminalOptions& options) {
  if (gActive) return nullptr;
  const bool onSocket = options.Socket >= 0;
  if (onSocket) {
    if (!SocketFault(options.Socket).empty()) return nullptr;
  } else {
    const int outFlags = fcntl(STDOUT_FILENO, F_GETFL);
    if (outFlags < 0 || (outFlags & O_ACCMODE) == O_RDONLY) return nullptr;
  }
  const Charset charset = options.CharsetWanted == CharsetChoice::Utf8    ? Charset::Utf8
                          : options.CharsetWanted == CharsetChoice::Cp437 ? Charset::Cp437
                          : LocaleIsUtf8()                          ? Charset::Utf8
                                                                    : Charset::Cp437;
  // TERM describes the terminal this program was started on, not a caller's at the
  // other end of a socket: BBS terminals show colours.
  const bool color = onSocket ? !NoColorRequested() : TerminalShowsColor();
  const int inFd = onSocket ? options.Socket : STDIN_FILENO;
  const int outFd = onSocket ? options.Socket : STDOUT_FILENO;
  std::unique_ptr<PosixTerminal> term(new PosixTerminal(charset, color, inFd, outFd, onSocket));
  const char* virtualPause = std::getenv("RAVLET_VIRTUAL_PAUSE");
  term->virtualPause_ = virtualPause && std::strcmp(virtualPause, "1") == 0;

  if (gSignalPipe[0] < 0 && pipe2(gSignalPipe, O_NONBLOCK | O_CLOEXEC) != 0) return nullptr;
  gEndSignal = 0;
  gResized = 0;
  gReady.clear();
  gInFd = inFd;
  gOutFd = outFd;

  gHaveTermios = 0;
  if (!onSocket && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &gSavedTermios) == 0) {
    gHaveTermios = 1;
    struct termios raw = gSavedTermios;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    if (options.OnCtrlC == CtrlC::Interrupt) {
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
  gActive = 1;
  // Without the watch (no thread to be had) the end of the connection is still seen
  // by the key wait and the pauses, only not during a lock wait.
  if (onSocket) (void)gConnectionWatch.Start(inFd);
  if (!gAtexitDone) {
    gAtexitDone = true;
    std::atexit(RestoreAtExit);
  }
  term->CheckSize();
  term->WriteAll(kEnterSequence);
  return term;
}

std::string PosixTerminal::SocketFault(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return "is not an open socket";
  int value = 0;
  socklen_t length = sizeof value;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &length) != 0 || value != SOCK_STREAM) {
    return "is not a stream socket";
  }
  length = sizeof value;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) == 0 && value != 0) {
    return "is a listening socket, not a connection";
  }
  struct sockaddr_storage peer {};
  length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &length) != 0) {
    return "is a socket with no connection";
  }
  return {};
}

std::string PosixTerminal::SizeNotice(int rows, int cols) {
  return "Needs an 80x25 screen (now " + std::to_string(cols) + "x" + std::to_string(rows) +
         "). Enlarge it, or press Esc.";
}

std::string PosixTerminal::SizeNoticeBytes() const {
  // Plain colours, the cursor hidden, a cleared screen; autowrap on while the notice is
  // written, so that a very narrow window shows all of it.
  return "\x1b[0m\x1b[?25l\x1b[H\x1b[2J\x1b[?7h" + SizeNotice(rows_, cols_) + "\x1b[?7l";
}

void PosixTerminal::CheckSize() {
  tooSmall_ = false;
  if (telnet_) return;  // a socket has no size: 80x25
  struct winsize ws {};
  if (ioctl(outFd_, TIOCGWINSZ, &ws) != 0 && ioctl(inFd_, TIOCGWINSZ, &ws) != 0) return;
  if (ws.ws_row == 0 || ws.ws_col == 0) return;  // never set: unknown
  rows_ = ws.ws_row;
  cols_ = ws.ws_col;
  tooSmall_ = rows_ < kScreenRows || cols_ < kScreenCols;
}

PosixTerminal::~PosixTerminal() { Restore(); }

void PosixTerminal::Restore() {
  gConnectionWatch.Stop();
  if (!outputDead_) {
    // Whatever is pending goes out first, then the restore sequence.
    if (!bell_.empty()) WriteAll(bell_);
    bell_.clear();
  }
  RestoreRaw();
}

void PosixTerminal::RestoreKeepingRows(const ScreenModel& screen, int lastRow,
                                       bool clearUserScreen) {
  const bool wasActive = gActive;
  Restore();
  if (!wasActive) return;
  std::string out = clearUserScreen ? "\x1b[H\x1b[2J" : "";
  out += renderer_.KeptRows(screen, lastRow);
  WriteAll(out);
}

bool PosixTerminal::WriteAll(const std::string& data) {
  if (outputDead_) return false;
  const std::string escaped = telnet_ ? TelnetFilter::Output(data) : std::string();
  const std::string& bytes = telnet_ ? escaped : data;
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL: a caller gone sends no SIGPIPE, whatever its disposition.
    ssize_t n = telnet_ ? send(outFd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                        : write(outFd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      bytesWritten_ += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (gEndSignal) break;
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      struct pollfd p {outFd_, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    outputDead_ = true;  // the caller is gone (EPIPE, ECONNRESET, EIO)
    return false;
  }
  return done == bytes.size();
}

void PosixTerminal::RepaintIfResized() {
  while (gResized) {
    gResized = 0;
    CheckSize();
    if (outputDead_) continue;
    WriteAll(tooSmall_ ? SizeNoticeBytes() : renderer_.Repaint());
    noticeShown_ = tooSmall_;
  }
}

void PosixTerminal::Show(const ScreenModel& screen) {
  if (gResized) {
    // The terminal may have lost any part of what it showed: this update sends it all.
    gResized = 0;
    CheckSize();
    renderer_.Invalidate();
    noticeShown_ = false;
  }
  // On a terminal too small the renderer still follows the screen, unseen: once the
  // terminal is large enough, RepaintIfResized draws it whole.
  std::string out = renderer_.Update(screen);
  if (tooSmall_) {
    out = noticeShown_ ? std::string() : SizeNoticeBytes();
    noticeShown_ = true;
  }
  out += bell_;
  bell_.clear();
  if (!out.empty()) WriteAll(out);
}

void PosixTerminal::Bell() { bell_ += '\a'; }

bool PosixTerminal::Fill(int timeoutMs) {
  if (inputEnded_ || outputDead_ || gEndSignal) return false;
  RepaintIfResized();
  struct pollfd fds[2] = {{inFd_, POLLIN, 0}, {gSignalPipe[0], POLLIN, 0}};
  int r = poll(fds, 2, timeoutMs);
  if (r < 0) return !(errno != EINTR || gEndSignal);
  if (fds[1].revents & POLLIN) DrainSignalPipe();
  if (gEndSignal) return false;
  RepaintIfResized();
  if (r == 0) return true;
  if (fds[0].revents & POLLNVAL) {
    inputEnded_ = true;
    return false;
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buf[4096];
    ssize_t n = read(inFd_, buf, sizeof buf);
    if (n > 0) {
      // The bytes of one key (CR LF of an Enter included) come together; after a
      // quiet spell an LF is a key of its own.
      const int64_t now = NowMs();
      if (now - gLastInput >= kEscTimeoutMs) {
        decoder_.InputPaused();
        telnetIn_.InputPaused();
      }
      gLastInput = now;
      if (!decoder_.Pending()) gPendingSince = now;
      std::string_view bytes(buf, static_cast<size_t>(n));
      std::string data;
      if (telnet_) {
        telnetIn_.Input(bytes, data);
        bytes = data;
      }
      decoder_.Feed(bytes);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // End of file, EIO from a hung-up line, ECONNRESET from a dropped connection.
      inputEnded_ = true;
      return false;
    }
  }
  return true;
}

bool PosixTerminal::KeyReady() {
  if (!gReady.empty()) return true;
  // The input is looked at once a millisecond at most: a program that polls between
  // small steps of work (a scan, record by record) does not pay a system call for each
  // step, and a key typed is still seen within a millisecond.
  const int64_t now = NowMs();
  if (now != lastPollMs_) {
    lastPollMs_ = now;
    Fill(0);
  }
  if (decoder_.Pending() && now - gPendingSince >= kEscTimeoutMs) decoder_.Flush();
  while (auto key = decoder_.Next()) gReady.push_back(*key);
  if (tooSmall_) {
    // The keys are not the program's while the screen is not shown: Esc ends it.
    for (KeyCode key : gReady) leftWhileSmall_ = leftWhileSmall_ || key == kKeyEsc;
    gReady.clear();
  }
  // An ended input or a dead line counts as a key: the program reads it and the kit's
  // hang-up path ends it, so a program that polls while it works ends promptly too.
  return !gReady.empty() || EndRequested();
}

std::optional<KeyCode> PosixTerminal::ReadKey() { return ReadKeyBefore(-1).Key; }

// A deadline below 0 is none.
Terminal::TimedKey PosixTerminal::ReadKeyBefore(int64_t deadlineMs) {
  for (;;) {
    if (gEndSignal || outputDead_ || leftWhileSmall_) return {};
    std::optional<KeyCode> key;
    if (!gReady.empty()) {
      key = gReady.front();
      gReady.pop_front();
    } else {
      key = decoder_.Next();
    }
    if (!key && inputEnded_) {
      // Keys typed before the end of input still count.
      decoder_.Flush();
      key = decoder_.Next();
      if (!key) return {};
    }
    if (key) {
      if (!tooSmall_) return {key, false};
      // The screen waits for a terminal large enough: Esc leaves, other keys are lost.
      if (*key == kKeyEsc) leftWhileSmall_ = true;
      continue;
    }
    const bool pending = decoder_.Pending();
    const int64_t start = NowMs();
    if (!pending) gPendingSince = start;
    int timeout =
        pending ? static_cast<int>(std::max<int64_t>(0, gPendingSince + kEscTimeoutMs - start))
                : -1;
    if (deadlineMs >= 0) {
      if (start >= deadlineMs) return {std::nullopt, true};
      const int left = static_cast<int>(std::min<int64_t>(deadlineMs - start, 1 << 30));
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    if (!Fill(timeout)) continue;
    if (pending && decoder_.Pending() && NowMs() - gPendingSince >= kEscTimeoutMs)
      decoder_.Flush();
  }
}

void PosixTerminal::Sleep(int ms) {
  if (virtualPause_) return;
  const int64_t end = NowMs() + ms;
  // The pause watches the caller's line as well as the clock: a hang-up (on a socket
  // the peer's close or a reset, on a terminal POLLHUP) ends it at once. Keys typed
  // meanwhile are left where they are for the next key read. Standard input that is
  // neither (a pipe, /dev/null) is not watched: its end is no caller leaving.
  const bool watchLine = telnet_ || gHaveTermios;
  for (;;) {
    if (gEndSignal || inputEnded_ || outputDead_) return;  // the next key read ends the program
    RepaintIfResized();
    int64_t left = end - NowMs();
    if (left <= 0) return;
    struct pollfd fds[2] = {{gSignalPipe[0], POLLIN, 0},
                            {inFd_, static_cast<short>(telnet_ ? POLLRDHUP : 0), 0}};
    if (poll(fds, watchLine ? 2 : 1, static_cast<int>(left)) <= 0) continue;
    if (fds[0].revents & POLLIN) DrainSignalPipe();
    if (watchLine && (fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) {
      inputEnded_ = true;
    }
  }
}

CivilDate PosixTerminal::Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

bool PosixTerminal::EndRequested() {
  return gEndSignal != 0 || inputEnded_ || outputDead_ || leftWhileSmall_;
}

void PosixTerminal::EndAfterHangUp() {
  Restore();
  std::exit(0);
}

}  // namespace ravlet
