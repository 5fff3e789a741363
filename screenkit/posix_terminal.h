// The real terminal: the screen and the keys on standard input and output, or on a
// socket a BBS hands over (terminal_options.h).
//
// Standard input may be a terminal, a pseudo-terminal of a BBS, or a pipe. Raw mode
// is set only when standard input is a terminal. Output is in the character set the
// options choose: by the locale (UTF-8 when its codeset is UTF-8, raw CP437
// otherwise), or CP437 or UTF-8 whatever the locale; keys are decoded in the same set.
// The program runs on the alternate screen with autowrap off, so the user's screen
// comes back at the end.
//
// On a socket the terminal speaks telnet (telnet_filter.h): commands are removed from
// what the caller sends, FFh is doubled in what goes out. There are no terminal modes
// to set and no window size: the screen counts as 80x25. The end of the connection
// (end of file, ECONNRESET, EPIPE) ends input as a hang-up does; SIGPIPE never ends
// the program. Since nobody reads the connection while the program waits for anything
// but a key (a lock, a timed message), a thread of the terminal watches it for its
// end meanwhile and raises SIGHUP at the program, as a terminal's hang-up would: every
// wait ends within a fraction of a second of the caller's leaving.
//
// The terminal is restored on every way out: Restore(), normal exit (atexit), the
// hang-up path, and the fatal signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL),
// which restore and then re-raise. SIGHUP, SIGTERM and SIGINT (from the keyboard
// only when input is not a raw terminal, or Ctrl-C is kept as the interrupt key) end
// input: the next key read reports
// it and the kit runs its hang-up path; a blocked call (a lock wait) returns, and
// EndRequested tells the program to stop. A pause (Sleep) ends early on a hang-up,
// also when the line itself shows it (a socket's close, POLLHUP on a terminal); keys
// typed during a pause wait for the next key read. SIGPIPE is ignored; a failed write to a
// vanished caller also ends input.
//
// The key wait blocks in poll(2) on the input and a self-pipe for the signals, so an
// idle program uses no processor time. KeyReady looks at the input at most once a
// millisecond, so a program that polls between small steps of work does not spend a
// system call on every step.
// When the terminal's size changes (SIGWINCH), the whole screen is sent again, during
// a wait at once.
//
// A terminal smaller than 80x25 shows, instead of the screen, one line that says the
// program needs 80x25 (SizeNotice). The program goes on, but gets no keys: Esc ends it
// as a hang-up does, every other key is dropped. Once the terminal is made large
// enough the whole screen is drawn. A size of 0x0 (a pseudo-terminal whose size was
// never set, as BBS packages leave it) or no size at all (a pipe) counts as unknown,
// and the screen is drawn.
//
// With RAVLET_VIRTUAL_PAUSE=1 in the environment, Pause returns at once (the screen
// is still shown first): end-to-end tests run the real programs without waiting out
// their timed messages.
#pragma once

#include <memory>
#include <string>
#include <termios.h>

#include "screenkit/ansi_renderer.h"
#include "screenkit/key_decoder.h"
#include "screenkit/telnet_filter.h"
#include "screenkit/terminal.h"
#include "screenkit/terminal_options.h"

namespace ravlet {

class PosixTerminal : public Terminal {
 public:
  // How long a lone ESC waits for the rest of a sequence.
  static constexpr int kEscTimeoutMs = 150;

  // Takes over standard input and output, or the socket of `options`. Returns null,
  // having changed nothing, if standard output is not usable (closed, or open for
  // reading only) or the socket is not a connection (SocketFault). Only one may be open
  // at a time.
  // With CtrlC::Interrupt the terminal's interrupt key (Ctrl-C) still sends SIGINT in
  // raw mode, which ends input as a hang-up does; the quit and suspend keys do nothing.
  static std::unique_ptr<PosixTerminal> Open(const TerminalOptions& options = {});
  ~PosixTerminal() override;

  // Puts the terminal back as it was (modes, screen, cursor). Safe to call twice.
  void Restore();

  // Restores the terminal, then writes rows 1 to `lastRow` of `screen` on the user's
  // screen with their attributes (see AnsiRenderer::KeptRows): after what the user's
  // screen showed, or from its top left corner on a cleared screen when
  // `clearUserScreen` is set.
  void RestoreKeepingRows(const ScreenModel& screen, int lastRow, bool clearUserScreen);

  void Show(const ScreenModel& screen) override;
  void Bell() override;
  bool KeyReady() override;
  std::optional<KeyCode> ReadKey() override;
  TimedKey ReadKeyBefore(int64_t deadlineMs) override;
  void Sleep(int ms) override;
  CivilDate Today() override;
  bool HasColor() override { return color_; }
  bool ShowsUtf8() override { return renderer_.OutputCharset() == Charset::Utf8; }
  bool EndRequested() override;
  [[noreturn]] void EndAfterHangUp() override;

  // Bytes written to the terminal so far (for measurements).
  uint64_t BytesWritten() const { return bytesWritten_; }

  // Empty when `fd` is a connected stream socket, the kind a caller's telnet call is;
  // otherwise what it is instead, to follow "descriptor N": "is not an open socket",
  // "is not a stream socket", "is a listening socket, not a connection", "is a socket
  // with no connection".
  static std::string SocketFault(int fd);

  // The line shown in place of the screen on a terminal of `rows` x `cols`, smaller
  // than 80x25.
  static std::string SizeNotice(int rows, int cols);

 private:
  PosixTerminal(Charset charset, bool color, int inFd, int outFd, bool telnet);
  // Sends `bytes` (FFh doubled on a socket). False once the caller is gone.
  bool WriteAll(const std::string& bytes);
  // After a change of the terminal's size (SIGWINCH) sends the whole screen again
  // (the terminal may have lost any part of it), or the size notice.
  void RepaintIfResized();
  // Looks up the terminal's size: sets tooSmall_ and notes the size for the notice.
  void CheckSize();
  // The bytes that clear the terminal and write the size notice.
  std::string SizeNoticeBytes() const;
  // Reads what the input has into the decoder; waits up to `timeoutMs` (-1: for
  // ever). Returns false when input has ended.
  bool Fill(int timeoutMs);

  AnsiRenderer renderer_;
  KeyDecoder decoder_;
  bool color_;
  int inFd_;
  int outFd_;
  bool telnet_;            // on a socket: telnet both ways
  TelnetFilter telnetIn_;
  bool virtualPause_ = false;
  bool inputEnded_ = false;
  bool outputDead_ = false;
  bool tooSmall_ = false;         // the terminal is smaller than 80x25
  bool noticeShown_ = false;      // the size notice is what the terminal shows
  bool leftWhileSmall_ = false;   // Esc was pressed while the notice was shown
  int rows_ = 0, cols_ = 0;       // the terminal's size when tooSmall_
  int64_t lastPollMs_ = -1;  // when KeyReady last looked at the input
  std::string bell_;  // bells waiting for the next write
  uint64_t bytesWritten_ = 0;
};

}  // namespace ravlet
