// Processor time of an idle key wait: a program on the kit waits for a key on a
// pseudo-terminal for two seconds; its user and system time over that stretch is
// read from /proc. Prints the figure; exits 1 if the wait used more than 10 ms.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/pty_session.h"

namespace {

// User plus system time of a process, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return utime + stime;
}

}  // namespace

int main() {
  using ravlet::testing::PtySession;
  PtySession::Options opt;
  opt.program = KIT_PROBE_PATH;
  PtySession s(opt);
  if (!s.started() || !s.WaitForText("Name: old")) {
    std::fprintf(stderr, "probe did not start: %s\n", s.error().c_str());
    return 2;
  }
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  const long before = CpuTicks(s.pid());
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the measured idle stretch
  const long after = CpuTicks(s.pid());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpuMs = 1000.0 * static_cast<double>(after - before) / ticksPerSecond;
  std::printf("idle key wait: %.0f ms of processor time in %.2f s of waiting\n", cpuMs, seconds);
  s.Send(PtySession::kEsc);
  s.Send("n");
  s.WaitForExit();
  return cpuMs > 10.0 ? 1 : 0;
}
