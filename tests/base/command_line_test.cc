// The command line: only a lone --help or --version is answered; every other argument
// list leaves the program to run as usual.
#include "base/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ravlet {
namespace {

InfoRequest Read(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "prog");
  std::vector<const char*> argv = arguments;
  argv.push_back(nullptr);
  return ReadInfoRequest(static_cast<int>(arguments.size()), argv.data());
}

TEST(CommandLineTest, OnlyALoneExactOptionIsAnswered) {
  struct Case {
    std::vector<const char*> arguments;
    InfoRequest expected;
  };
  const Case cases[] = {
      {{}, InfoRequest::None},
      {{"--help"}, InfoRequest::Help},
      {{"--version"}, InfoRequest::Version},
      {{"3"}, InfoRequest::None},                   // a node number from the BBS
      {{"--help", "3"}, InfoRequest::None},         // not the only argument
      {{"3", "--version"}, InfoRequest::None},
      {{"--help", "--version"}, InfoRequest::None},
      {{"--HELP"}, InfoRequest::None},
      {{"-h"}, InfoRequest::None},
      {{"--versions"}, InfoRequest::None},
      {{"--help="}, InfoRequest::None},
      {{""}, InfoRequest::None},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* a : c.arguments) shown += std::string("[") + a + "]";
    EXPECT_EQ(Read(c.arguments), c.expected) << shown;
  }
}

}  // namespace
}  // namespace ravlet
