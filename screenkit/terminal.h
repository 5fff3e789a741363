// The kit's one seam to the outside world: a terminal shows the screen model, reads
// keys, rings the bell, and carries the clock.
//
// The programs use PosixTerminal (posix_terminal.h), the real terminal on standard
// input and output. Tests put a terminal of their own here, with keys from a list and
// a virtual clock (tests/support/scripted_terminal.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "screenkit/keys.h"
#include "screenkit/screen_model.h"

namespace ravlet {

// A calendar date, as the clock gives today.
struct CivilDate {
  int Year = 1980;
  int Month = 1;
  int Day = 1;
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Brings what the user sees in line with `screen`. The kit calls this before it
  // waits for anything (a key, a pause) and when the program asks for it, so that
  // a whole update goes out at once.
  virtual void Show(const ScreenModel& screen) = 0;

  // Rings the terminal's bell.
  virtual void Bell() = 0;

  // True if a key can be read without waiting. Never blocks.
  virtual bool KeyReady() = 0;

  // Waits for the next key and returns it. Returns nothing when input has ended
  // (end of file, a read error, a hang-up); the kit then runs its hang-up path.
  virtual std::optional<KeyCode> ReadKey() = 0;

  // As ReadKey, but gives up once the clock (NowMs) reaches `deadlineMs`: `TimedOut`
  // then says so and there is no key. A backend without a clock of its own to wait on
  // waits as ReadKey does.
  struct TimedKey {
    std::optional<KeyCode> Key;
    bool TimedOut = false;
  };
  virtual TimedKey ReadKeyBefore(int64_t /*deadlineMs*/) { return TimedKey{ReadKey(), false}; }

  // Lets `ms` milliseconds pass.
  virtual void Sleep(int ms) = 0;

  // Milliseconds of a clock that only goes forward, from any start: what the kit paces
  // its screen updates by. The system's monotonic clock unless a backend keeps its own.
  virtual int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }

  // Today's local date.
  virtual CivilDate Today() = 0;

  // True if the terminal shows colours (PC text mode 3); false for monochrome.
  virtual bool HasColor() = 0;

  // True if the terminal is sent UTF-8, every CP437 byte as its glyph; false when it is
  // sent the CP437 bytes themselves.
  virtual bool ShowsUtf8() { return false; }

  // True once a hang-up or an end signal has arrived: input has ended, and the
  // program is to stop what it is doing. The scripted terminal never has one.
  virtual bool EndRequested() { return false; }

  // The last step of the hang-up path, after the program's hang-up hook ran: the
  // real terminal restores itself and ends the process; the scripted one throws.
  [[noreturn]] virtual void EndAfterHangUp() = 0;
};

}  // namespace ravlet
