// The real door started as a BBS starts it, on a pseudo-terminal: options that fail are
// told on standard error before the terminal is touched; one R7vt.CFG serves two nodes
// whose callers come with a DOOR.SYS and a door32.sys; a caller's screen goes out in code
// page 437 whatever the locale, unless --utf8 asks for UTF-8.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "door/owner_key.h"
#include "tests/door/door_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/pty_session.h"

namespace ravlet {
namespace {

using testing::PtySession;

constexpr std::string_view kHelpHint = "Press the <H> key for help.";

// A board whose nodes share one configuration, etc/R7vt.CFG (the log in the starting
// directory; mode letters `letters`; door path nodes/node%N/), with the callers' drop
// files in nodes/node1/DOOR.SYS and nodes/node2/door32.sys. Nothing named R7vt.CFG lies
// where the search would find it.
class LaunchPtyTest : public DoorFixture {
 protected:
  void WriteBoard(const std::string& letters = "ND") {
    Config config;
    config.Title = "Harbour Log";
    config.ModeLetters = letters;
    config.DoorPath = "nodes/node%N/";
    config.FieldLabels = {"Entry #", "Date", "Name", "From", "Phone", "Phone 2", "Comment",
                          "Subject"};
    std::filesystem::create_directories(Path("etc"));
    WriteFile("etc/R7vt.CFG", FormatConfig(config, "063 023 031 030"));
    WriteLog();
    std::filesystem::create_directories(Path("nodes/node1"));
    std::filesystem::create_directories(Path("nodes/node2"));
    WriteDropFile();
    std::filesystem::rename(Path("DOOR.SYS"), Path("nodes/node1/DOOR.SYS"));
    WriteFile("nodes/node2/door32.sys",
              "0\n0\n38400\nHarbour BBS\n7\nJane Caller\nJane\n50\n60\n1\n2\n");
  }

  PtySession::Options Door(std::vector<std::string> args) const {
    PtySession::Options options = DoorOptions();
    options.args = std::move(args);
    return options;
  }

  // Adds an entry with `subject` as the caller of `s` and ends the door.
  void AddEntryAndLeave(PtySession& s, const std::string& subject) {
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.WaitForRow(22, kHelpHint)) << s.Screen();
    s.Send("a");
    ASSERT_TRUE(s.WaitForRow(22, "<CTRL><ENTER> for file/save.")) << s.Screen();
    s.Send(subject);
    s.Send(PtySession::kCtrlEnter);
    ASSERT_TRUE(s.WaitForRow(22, kHelpHint)) << s.Screen();
    s.Send(PtySession::kEsc);
    ASSERT_TRUE(s.WaitForExit()) << s.Screen();
    EXPECT_EQ(s.ExitCode(), 0);
    EXPECT_NE(s.Screen().find(" THANK YOU!"), std::string::npos) << s.Screen();
  }
};

TEST_F(LaunchPtyTest, FailuresOfOptionsAreOneLineOnStandardErrorBeforeTheTerminal) {
  WriteBoard();
  Config full;
  full.ModeLetters = "NO";
  WriteFile("etc/full.CFG", FormatConfig(full, "063 023 031 030"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-N", "x"}, "option -N: \"x\" is not a node number from 0 to 65535"},
      {{"--cp437", "--utf8"}, "options --cp437 and --utf8 do not go together"},
      {{"-C", "etc/none.CFG"},
       "cannot read the configuration etc/none.CFG: No such file or directory"},
      {{"-C", "etc/R7vt.CFG", "-D", "nodes/node3/door32.sys"},
       "cannot read the drop file nodes/node3/door32.sys: No such file or directory"},
      {{"-C", "etc/full.CFG", "-D", "nodes/node1/DOOR.SYS"},
       "option -D: the mode letter O of etc/full.CFG (full access) never goes with a BBS "
       "caller"},
      {{"-C", "etc/R7vt.CFG", "-N", "1", "-H", "200"},
       "descriptor 200 (option -H) is not an open socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    PtySession s(Door(c.args));
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.WaitForExit()) << s.Screen();
    EXPECT_EQ(s.ExitCode(), 1);
    // Exactly the line: no escape sequence went out, so the terminal was never taken.
    EXPECT_EQ(s.Output(), "ravlet: " + c.message + "\r\n");
  }
}

// -H naming a socket that is no caller's connection: the door does not start (it would
// read no key and end at once as if the caller had left) and says why.
TEST_F(LaunchPtyTest, HandleThatIsNoConnectionFailsTheStartWithTheReason) {
  WriteBoard();
  // A socket of `type`, listening on the loopback when `listening`. Not closed on exec:
  // the door inherits it at the same number.
  auto makeSocket = [](int domain, int type, bool listening) {
    const int fd = ::socket(domain, type, 0);
    if (fd >= 0 && listening) {
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
          ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
      }
    }
    return fd;
  };
  struct Case {
    const char* what;
    int domain, type;
    bool listening;
    std::string fault;
  };
  const Case cases[] = {
      {"listening", AF_INET, SOCK_STREAM, true, "is a listening socket, not a connection"},
      {"not connected", AF_INET, SOCK_STREAM, false, "is a socket with no connection"},
      {"datagram", AF_INET, SOCK_DGRAM, false, "is not a stream socket"},
      {"local datagram", AF_UNIX, SOCK_DGRAM, false, "is not a stream socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = makeSocket(c.domain, c.type, c.listening);
    ASSERT_GE(fd, 0);
    PtySession s(Door({"-C", "etc/R7vt.CFG", "-N", "1", "-H", std::to_string(fd)}));
    ::close(fd);
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.WaitForExit()) << s.Screen();
    EXPECT_EQ(s.ExitCode(), 1);
    EXPECT_EQ(s.Output(),
              "ravlet: descriptor " + std::to_string(fd) + " (option -H) " + c.fault + "\r\n");
  }
}

// Most runs print nothing: the printing library (and the many it pulls in) is not
// loaded until a record is printed.
TEST_F(LaunchPtyTest, StartLoadsNoPrintingLibrary) {
  WriteBoard("N");
  PtySession s(Door({"-C", "etc/R7vt.CFG"}));
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForRow(22, kHelpHint)) << s.Screen();
  const std::string maps = testing::ReadBytes("/proc/" + std::to_string(s.pid()) + "/maps");
  ASSERT_NE(maps.find("libsodium"), std::string::npos) << "the door's libraries are not listed";
  EXPECT_EQ(maps.find("libcups"), std::string::npos);
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
}

TEST_F(LaunchPtyTest, OneConfigurationServesNodesOfBothDropFileKinds) {
  WriteBoard();
  {
    PtySession s(Door({"-C", "etc/R7vt.CFG", "-D", "nodes/node1/DOOR.SYS"}));
    ASSERT_NO_FATAL_FAILURE(AddEntryAndLeave(s, "From node one"));
  }
  {
    // Node 2 by its number: the door path leads to its door32.sys.
    PtySession s(Door({"-C", "etc/R7vt.CFG", "-N", "2"}));
    ASSERT_NO_FATAL_FAILURE(AddEntryAndLeave(s, "From node two"));
  }
  struct Want {
    int record;
    std::string name, subject, key, otherKey;
  };
  const Want wants[] = {
      {1, "JOHN DOE", "From node one", "JOHN DOE SECRET", "Jane Caller #7"},
      {2, "Jane Caller", "From node two", "Jane Caller #7", "JOHN DOE SECRET"},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.record);
    EXPECT_EQ(TrimTrailingBlanks(StoredField(w.record, "FN03")), w.name);
    EXPECT_EQ(TrimTrailingBlanks(StoredField(w.record, "FN08")), w.subject);
    const std::string owner = StoredField(w.record, "FN17");
    EXPECT_TRUE(IsHashedOwnerKey(owner)) << owner;
    EXPECT_TRUE(OwnerKeyMatches(owner, w.key));
    EXPECT_FALSE(OwnerKeyMatches(owner, w.otherKey));
  }
}

TEST_F(LaunchPtyTest, ACallerAtTheSysopLevelSeesAndRestoresADeletedEntry) {
  WriteBoard();
  // door32.sys of node 2 gives the security level 50.
  WriteFile("etc/ravlet.conf", "[moderation]\nsysop-level = 50\n");
  (void)RunLogScript("browse_log.py", {"make", Path("").string(), "3", "2"});
  PtySession s(Door({"-C", "etc/R7vt.CFG", "-D", "nodes/node2/door32.sys"}));
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForRow(22, kHelpHint)) << s.Screen();
  s.Send("b");
  ASSERT_TRUE(s.WaitForRow(3, "00001")) << s.Screen();
  s.Send(PtySession::kDown);
  ASSERT_TRUE(s.WaitForRow(3, "00002")) << s.Screen();
  ASSERT_TRUE(s.WaitForText(" DELETED ")) << s.Screen();
  // The door's own help: no printing for a caller, whatever the level.
  EXPECT_EQ(s.Screen().find("<P> to print"), std::string::npos) << s.Screen();
  s.Send("u");
  ASSERT_TRUE(s.WaitForText("Do you really want to UN-DELETE the record?")) << s.Screen();
  s.Send("y");
  // Restored, the entry shows as a live one: the help line is the plain one again.
  ASSERT_TRUE(s.WaitForText("<D> to delete, or <ENTER> to edit.")) << s.Screen();
  EXPECT_NE(s.Output().find("RESTORING THE RECORD TO 'ACTIVE'."), std::string::npos);
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForRow(22, kHelpHint)) << s.Screen();
  s.Send(PtySession::kEsc);
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0);

  const std::string dump = RunLogScript("browse_log.py", {"dump", Path("").string()});
  EXPECT_NE(dump.find("\"deleted\": []"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"live\": [1, 2, 3]"), std::string::npos) << dump;
}

TEST_F(LaunchPtyTest, CallersGetCodePage437WhateverTheLocaleUnlessUtf8IsAsked) {
  WriteBoard();
  const std::string boxUtf8 = "\xE2\x95\x90";  // the frame's double line, U+2550
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "--utf8" : "default");
    std::vector<std::string> args = {"-C", "etc/R7vt.CFG", "-D", "nodes/node1/DOOR.SYS"};
    if (utf8) args.push_back("--utf8");
    PtySession::Options options = Door(args);
    options.utf8 = true;  // a UTF-8 locale, and a terminal that reads UTF-8
    PtySession s(options);
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.WaitForRow(22, kHelpHint)) << s.Screen();
    s.Drain();
    const std::string& out = s.Output();
    EXPECT_EQ(out.find(boxUtf8) != std::string::npos, utf8);
    EXPECT_EQ(out.find("\xCD\xCD\xCD") != std::string::npos, !utf8);
    if (utf8) {
      EXPECT_NE(s.Row(1).find(boxUtf8), std::string::npos) << s.Screen();
    }
    s.Send(PtySession::kEsc);
    ASSERT_TRUE(s.WaitForExit()) << s.Screen();
    EXPECT_EQ(s.ExitCode(), 0);
  }
}

}  // namespace
}  // namespace ravlet
