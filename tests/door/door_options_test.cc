// The door's command line: every form of each option, what is ignored, and what is an
// error, as tables of argument lists.
#include "door/door_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ravlet {
namespace {

DoorOptionsResult Parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"ravlet"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return ParseDoorOptions(static_cast<int>(argv.size() - 1), argv.data());
}

struct Want {
  std::string dropFile{};
  std::string configFile{};
  std::optional<int> node{};
  std::optional<int> handle{};
  CharsetChoice charset = CharsetChoice::Auto;
  InfoRequest info = InfoRequest::None;
};

TEST(DoorOptions, EveryFormOfEachOption) {
  struct Case {
    std::vector<std::string> args;
    Want want;
  };
  const Case cases[] = {
      // No options: the classic start. Arguments that are no options are ignored.
      {{}, {}},
      {{"3"}, {}},
      {{"3", "D", "-"}, {}},
      // The four forms of a value.
      {{"-D", "/sbbs/node3/door32.sys"}, {.dropFile = "/sbbs/node3/door32.sys"}},
      {{"-D/sbbs/node3/DOOR.SYS"}, {.dropFile = "/sbbs/node3/DOOR.SYS"}},
      {{"--dropfile=/n/door.sys"}, {.dropFile = "/n/door.sys"}},
      {{"--dropfile", "/n/door.sys"}, {.dropFile = "/n/door.sys"}},
      {{"-N", "3"}, {.node = 3}},
      {{"-N07"}, {.node = 7}},
      {{"--node=0"}, {.node = 0}},
      {{"--node", "65535"}, {.node = 65535}},
      {{"-C", "/etc/ravlet/R7vt.CFG"}, {.configFile = "/etc/ravlet/R7vt.CFG"}},
      {{"--config=R7vt.CFG"}, {.configFile = "R7vt.CFG"}},
      {{"-H", "0"}, {.handle = 0}},
      {{"--handle=2147483647"}, {.handle = 2147483647}},
      {{"--cp437"}, {.charset = CharsetChoice::Cp437}},
      {{"--utf8"}, {.charset = CharsetChoice::Utf8}},
      {{"--utf8", "--utf8"}, {.charset = CharsetChoice::Utf8}},
      // A value is taken as it is, even when it starts with a dash or holds a "=".
      {{"-D", "-odd name"}, {.dropFile = "-odd name"}},
      {{"-D", "a=b"}, {.dropFile = "a=b"}},
      // All together, among ignored arguments; the last of a repeated option wins.
      {{"5", "-C", "cfg", "-N", "1", "-D", "d", "--node=2", "-H5", "--cp437", "x"},
       {.dropFile = "d", .configFile = "cfg", .node = 2, .handle = 5,
        .charset = CharsetChoice::Cp437}},
      // "--" ends the options.
      {{"-N", "4", "--", "-x", "--utf8"}, {.node = 4}},
      // A lone --help or --version; among other arguments both are ignored.
      {{"--help"}, {.info = InfoRequest::Help}},
      {{"--version"}, {.info = InfoRequest::Version}},
      {{"3", "--help"}, {}},
      {{"-N", "2", "--version"}, {.node = 2}},
  };
  for (const Case& c : cases) {
    const std::string args = ::testing::PrintToString(c.args);
    const DoorOptionsResult r = Parse(c.args);
    ASSERT_EQ(r.Error, "") << args;
    EXPECT_EQ(r.Options.DropFile, c.want.dropFile) << args;
    EXPECT_EQ(r.Options.ConfigFile, c.want.configFile) << args;
    EXPECT_EQ(r.Options.Node, c.want.node) << args;
    EXPECT_EQ(r.Options.Handle, c.want.handle) << args;
    EXPECT_EQ(r.Options.Charset, c.want.charset) << args;
    EXPECT_EQ(r.Options.Info, c.want.info) << args;
  }
}

TEST(DoorOptions, MalformedOptionsGiveOneLineThatNamesThem) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"-D"}, "option -D needs a value"},
      {{"-N", "3", "--dropfile"}, "option --dropfile needs a value"},
      {{"--dropfile="}, "option --dropfile needs a value"},
      {{"-C", ""}, "option -C needs a value"},
      {{"-N", "x"}, "option -N: \"x\" is not a node number from 0 to 65535"},
      {{"--node=65536"}, "option --node: \"65536\" is not a node number from 0 to 65535"},
      {{"-N-1"}, "option -N: \"-1\" is not a node number from 0 to 65535"},
      {{"-N", " 3"}, "option -N: \" 3\" is not a node number from 0 to 65535"},
      {{"--node", "99999999999999999999"},
       "option --node: \"99999999999999999999\" is not a node number from 0 to 65535"},
      {{"-H", "0x5"}, "option -H: \"0x5\" is not a descriptor number"},
      {{"--handle=2147483648"}, "option --handle: \"2147483648\" is not a descriptor number"},
      {{"--handle"}, "option --handle needs a value"},
      {{"--cp437", "--utf8"}, "options --cp437 and --utf8 do not go together"},
      {{"--utf8=yes"}, "option --utf8 takes no value"},
      {{"-x"}, "unknown option \"-x\""},
      {{"-d", "door.sys"}, "unknown option \"-d\""},  // the names are case-sensitive
      {{"--drop=door.sys"}, "unknown option \"--drop\""},
      {{"3", "-5"}, "unknown option \"-5\""},
  };
  for (const Case& c : cases) {
    const DoorOptionsResult r = Parse(c.args);
    EXPECT_EQ(r.Error, c.error) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.Error.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace ravlet
