// The real terminal: the screen on standard output, keys from standard input.
//
// Standard input may be a terminal, a pseudo-terminal of a BBS, or a pipe. Raw mode
// is set only when standard input is a terminal. Output is UTF-8 when the locale's
// codeset is UTF-8, raw CP437 otherwise. The program runs on the alternate screen
// with autowrap off, so the user's screen comes back at the end.
//
// The terminal is restored on every way out: Restore(), normal exit (atexit), the
// hang-up path, and the fatal signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL),
// which restore and then re-raise. SIGHUP, SIGTERM and SIGINT (from the keyboard
// only when input is not a raw terminal, or Ctrl-C is kept as the interrupt key) end
// input: the next key read reports
// it and the kit runs its hang-up path; a blocked call (a lock wait) returns, and
// EndRequested tells the program to stop. SIGPIPE is ignored; a failed write to a
// vanished caller also ends input.
//
// The key wait blocks in poll(2) on standard input and a self-pipe for the
// signals, so an idle program uses no processor time. KeyReady looks at the input at
// most once a millisecond, so a program that polls between small steps of work does
// not spend a system call on every step.
// When the terminal's size changes (SIGWINCH), the whole screen is sent again, during
// a wait at once.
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
#include "screenkit/terminal.h"

namespace ravlet {

class PosixTerminal : public Terminal {
 public:
  // How long a lone ESC waits for the rest of a sequence.
  static constexpr int kEscTimeoutMs = 150;

  // Takes over standard input and output. Returns null if standard output is not
  // usable (closed, or open for reading only). Only one may be open at a time. With
  // `ctrlCInterrupts` the terminal's interrupt key (Ctrl-C) still sends SIGINT in
  // raw mode, which ends input as a hang-up does; the quit and suspend keys do nothing.
  static std::unique_ptr<PosixTerminal> Open(bool ctrlCInterrupts = false);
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
  void Sleep(int ms) override;
  CivilDate Today() override;
  bool HasColor() override { return color_; }
  bool ShowsUtf8() override { return renderer_.charset() == Charset::Utf8; }
  bool EndRequested() override;
  [[noreturn]] void EndAfterHangUp() override;

  // Bytes written to the terminal so far (for measurements).
  uint64_t BytesWritten() const { return bytesWritten_; }

 private:
  PosixTerminal(Charset charset, bool color);
  bool WriteAll(const std::string& bytes);
  // After a change of the terminal's size (SIGWINCH) sends the whole screen again:
  // the terminal may have lost any part of it.
  void RepaintIfResized();
  // Reads what standard input has into the decoder; waits up to `timeoutMs`
  // (-1: for ever). Returns false when input has ended.
  bool Fill(int timeoutMs);

  AnsiRenderer renderer_;
  KeyDecoder decoder_;
  bool color_;
  bool virtualPause_ = false;
  bool inputEnded_ = false;
  bool outputDead_ = false;
  int64_t lastPollMs_ = -1;  // when KeyReady last looked at the input
  std::string bell_;  // bells waiting for the next write
  uint64_t bytesWritten_ = 0;
};

}  // namespace ravlet
