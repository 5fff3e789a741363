// Programs started by the tests' sessions (see child_process.h).
#include "tests/support/child_process.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace ravlet::testing {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !exitCode_) Kill();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         std::vector<std::string> env, const std::function<bool()>& setUp,
                         std::string& error) {
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings;
  argStrings.push_back(program);
  for (const std::string& a : args) argStrings.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) {
    error = std::string("fork failed: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    if (!setUp()) _exit(126);
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGQUIT}) signal(sig, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    const char msg[] = "exec failed\r\n";
    ssize_t ignored = write(2, msg, sizeof msg - 1);
    (void)ignored;
    _exit(127);
  }
  pid_ = pid;
  return true;
}

void ChildProcess::Reap(bool block) {
  if (pid_ <= 0 || exitCode_) return;
  int status = 0;
  if (waitpid(pid_, &status, block ? 0 : WNOHANG) != pid_) return;
  if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exitCode_ = 128 + WTERMSIG(status);
}

bool ChildProcess::WaitForExit(int timeoutMs,
                               const std::function<void(int pidfd, int waitMs)>& wait) {
  if (pid_ <= 0) return false;
  const int64_t deadline = NowMs() + timeoutMs;
  // A pidfd becomes readable when the program ends: the wait watches it with the output.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  while (!exitCode_) {
    Reap(false);
    if (exitCode_) break;
    int64_t left = deadline - NowMs();
    if (left <= 0) break;
    wait(pidfd, static_cast<int>(std::min<int64_t>(left, 100)));
  }
  if (pidfd >= 0) close(pidfd);
  return exitCode_.has_value();
}

void ChildProcess::Kill() {
  if (pid_ <= 0 || exitCode_) return;
  kill(pid_, SIGKILL);
  Reap(true);
}

}  // namespace ravlet::testing
