// The limits of a call (see call_limits.h).
#include "door/call_limits.h"

#include <algorithm>

namespace ravlet {

std::string_view CallEndName(CallEnd end) {
  switch (end) {
    case CallEnd::Normal:
      return "normal";
    case CallEnd::HangUp:
      return "hang-up";
    case CallEnd::Idle:
      return "idle";
    case CallEnd::TimeUp:
      return "time up";
    case CallEnd::Error:
      return "error";
  }
  return "unknown";
}

// The caller's end time stands unless an idle limit is set; then the earlier of it and nowMs +
// IdleMs wins. For example, EndsAtMs 90000, IdleMs 60000 and now 10000 give 70000. With neither
// limit there is no deadline.
std::optional<std::int64_t> CallLimits::DeadlineFrom(std::int64_t nowMs) const {
  std::optional<std::int64_t> deadline = EndsAtMs;
  if (IdleMs > 0) deadline = std::min(deadline.value_or(nowMs + IdleMs), nowMs + IdleMs);
  return deadline;
}

CallEnd CallLimits::LimitReached(std::int64_t nowMs) const {
  const std::optional<std::int64_t> deadline = DeadlineFrom(nowMs);
  // A tie counts as TimeUp: an EndsAtMs of 70000 against an idle deadline of 70000 gives TimeUp.
  // Without EndsAtMs the answer is always Idle.
  return EndsAtMs && deadline && *EndsAtMs <= *deadline ? CallEnd::TimeUp : CallEnd::Idle;
}

CallLimits LimitsFrom(std::int64_t nowMs, int idleMinutes, std::optional<int> minutesLeft) {
  CallLimits limits;
  // Negative minutes count as no idle limit.
  limits.IdleMs = static_cast<std::int64_t>(std::max(idleMinutes, 0)) * 60'000;
  if (minutesLeft && *minutesLeft >= 1) {
    limits.EndsAtMs = nowMs + static_cast<std::int64_t>(*minutesLeft) * 60'000;
  }
  return limits;
}

}  // namespace ravlet
