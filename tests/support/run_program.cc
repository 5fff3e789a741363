// Runs a program with its output on a pipe (see run_program.h).
#include "tests/support/run_program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace ravlet::testing {

ProgramRun RunProgram(const std::vector<std::string>& args, Capture capture,
                      const std::string& cwd) {
  ProgramRun run;
  int out[2];
  if (args.empty() || ::pipe(out) != 0) return run;
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    if (capture == Capture::OutputAndErrors) ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  if (pid < 0) {
    ::close(out[0]);
    return run;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got > 0) {
      run.output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  // A wait that failed tells nothing of how the program ended: no exit code then.
  if (waited == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

}  // namespace ravlet::testing
