// The three programs answer a lone --help or --version on standard output, with exit
// status 0, before they take the terminal; a failed write of the answer is not a
// success.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace ravlet {
namespace {

struct Outcome {
  bool finished = false;
  int exitCode = -1;   // valid when finished
  std::string output;  // standard output and standard error together
};

// Runs `program` with `argument` in an empty scratch directory, standard input from
// /dev/null. Standard output goes to `stdoutPath` when given, otherwise it and standard
// error are collected. A program still running after ten seconds is killed.
Outcome RunProgram(const std::string& program, const std::string& argument,
               const std::string& stdoutPath = "") {
  Outcome run;
  static int serial = 0;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
      ("help-version-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
  std::filesystem::create_directories(dir);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdoutPath.empty()) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                             const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return run;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{pipeFds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[4096];
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) {
      run.finished = true;  // every writer has closed the pipe
      break;
    }
    run.output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  if (!run.finished) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  run.finished = run.finished && WIFEXITED(status);
  if (run.finished) run.exitCode = WEXITSTATUS(status);
  std::filesystem::remove_all(dir);
  return run;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

struct Program {
  std::string name;
  std::string path;
};

const std::vector<Program>& Programs() {
  static const std::vector<Program> programs = {
      {"ravlet", RAVLET_BINARY}, {"ravpack", RAVPACK_BINARY}, {"ravsetup", RAVSETUP_BINARY}};
  return programs;
}

TEST(HelpVersionTest, VersionIsOneLineWithTheProgramsName) {
  for (const Program& p : Programs()) {
    Outcome run = RunProgram(p.path, "--version");
    ASSERT_TRUE(run.finished) << p.name << ": " << run.output;
    EXPECT_EQ(run.exitCode, 0) << p.name;
    EXPECT_EQ(run.output, p.name + " 1.09\n");
  }
}

TEST(HelpVersionTest, HelpIsTheUsageWithoutTouchingTheTerminal) {
  for (const Program& p : Programs()) {
    Outcome run = RunProgram(p.path, "--help");
    ASSERT_TRUE(run.finished) << p.name << ": " << run.output;
    EXPECT_EQ(run.exitCode, 0) << p.name;
    EXPECT_EQ(FirstLine(run.output).rfind("Usage: " + p.name + " [", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("--help | --version"), std::string::npos) << run.output;
    // A started terminal would have sent escape sequences.
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << p.name << ": " << run.output;
    EXPECT_NE(run.output.find("See " + p.name + "(1)"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.back(), '\n') << p.name;
  }
}

TEST(HelpVersionTest, AnAnswerThatCannotBeWrittenIsAFailure) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const Program& p : Programs()) {
    for (const char* option : {"--help", "--version"}) {
      Outcome run = RunProgram(p.path, option, "/dev/full");
      ASSERT_TRUE(run.finished) << p.name << " " << option << ": " << run.output;
      EXPECT_EQ(run.exitCode, 1) << p.name << " " << option;
    }
  }
}

}  // namespace
}  // namespace ravlet
