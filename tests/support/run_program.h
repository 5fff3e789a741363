// Another program run from a test and waited for: a script that writes or reads a log
// with another dBase library, or one of our own programs off a terminal. No shell comes
// between, so paths with blanks or quotes reach the program as they are.
//
//   ProgramRun run = RunProgram({"/usr/bin/python3", script, "dump", dir});
//   ASSERT_EQ(run.exitCode, 0) << run.output;
#pragma once

#include <string>
#include <vector>

namespace ravlet::testing {

struct ProgramRun {
  int exitCode = -1;   // 127 when it could not be run; -1 when not started or killed
  std::string output;  // what it wrote on standard output, and standard error if asked
};

// What of the program's output a run keeps; standard error not kept goes to the test's.
enum class Capture { Output, OutputAndErrors };

// Runs args[0] with `args` as its argument vector, in `cwd` (empty: the test's working
// directory), and waits for it to end.
ProgramRun RunProgram(const std::vector<std::string>& args, Capture capture = Capture::Output,
                      const std::string& cwd = "");

}  // namespace ravlet::testing
