// The life of a program a test starts on a pseudo-terminal or a socket (PtySession,
// SocketSession): forked with its arguments and environment, reaped with its exit
// code, killed if it outlives the test.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ravlet::testing {

// Milliseconds on the monotonic clock, for the sessions' deadlines.
int64_t NowMs();

class ChildProcess {
 public:
  ChildProcess() = default;
  // Kills and reaps a program still running.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` with `args` (after argv[0]) and the environment `env`
  // ("NAME=value"). In the child, `setUp` runs first and may only make
  // async-signal-safe calls (it sets up the descriptors); false from it ends the
  // child with exit code 126, a failed exec with 127. The signals a test runner may
  // ignore are reset to their defaults. False with `error` set when fork fails.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             std::vector<std::string> env, const std::function<bool()>& setUp,
             std::string& error);

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Once ended: the exit code, or 128 + signal number if it was killed.
  std::optional<int> ExitCode() const { return exitCode_; }

  // Waits up to `timeoutMs` for the program to end. Between checks `wait(pidfd, ms)`
  // waits up to `ms` for the program's output or its end (the pidfd, -1 where the
  // system has none, becomes readable then) and reads the output. True if it ended.
  bool WaitForExit(int timeoutMs, const std::function<void(int pidfd, int waitMs)>& wait);

  // Ends the program with SIGKILL and reaps it.
  void Kill();

 private:
  void Reap(bool block);

  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

}  // namespace ravlet::testing
