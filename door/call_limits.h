// How long a call may last: the caller's inactivity limit and the time the BBS gave the
// caller, both on the kit's clock (KitNowMs), and how the call ended.
//
// Every key the door waits for is waited for with the nearer of the two deadlines (the
// idle one starts again at each wait). When one passes first, the door shows a one-line
// notice and ends the call as a hang-up ends it: the log files closed without saving
// what was half typed, every lock released, exit status 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ravlet {

// How a run of the door ended, as the activity log names it.
enum class CallEnd : std::uint8_t { Normal, HangUp, Idle, TimeUp, Error };
std::string_view CallEndName(CallEnd end);

struct CallLimits {
  // Milliseconds without a key before the call ends; 0: no limit.
  std::int64_t IdleMs = 0;
  // The clock's time at which the caller's time is up; none at the keyboard, or when
  // the drop file gives no time left.
  std::optional<std::int64_t> EndsAtMs;

  // How the run ended; a hang-up until the run ends otherwise.
  CallEnd End = CallEnd::HangUp;

  // The deadline of a key wait that begins at `nowMs`, or none.
  std::optional<std::int64_t> DeadlineFrom(std::int64_t nowMs) const;
  // Which limit a wait that began at `nowMs` and timed out ran into: TimeUp when the
  // caller's time is up by its deadline, Idle otherwise.
  CallEnd LimitReached(std::int64_t nowMs) const;
};

// The limits of a call that begins at `nowMs`: `idleMinutes` (0: none) and, when the
// drop file gave them, the caller's minutes left. A number of minutes left below 1 sets
// no time limit: the BBS lets a caller in only with time left, and some write 0 for a
// caller without a limit.
CallLimits LimitsFrom(std::int64_t nowMs, int idleMinutes, std::optional<int> minutesLeft);

// The notices the door shows, on the bottom row, before it ends the call.
inline constexpr std::string_view kIdleNotice =
    " No key for too long: the call ends here. Call again soon! ";
inline constexpr std::string_view kTimeUpNotice =
    " Your time for this call is up: the call ends here. ";
inline constexpr int kLimitNoticePauseMs = 2000;

}  // namespace ravlet
