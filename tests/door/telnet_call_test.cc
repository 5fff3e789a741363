// A caller on a real telnet client, handed to the door as a BBS hands over a telnet
// call: a small BBS of the test's own accepts the connection, negotiates the session,
// writes a DOOR32.SYS of comm type 2 with the connection's descriptor and starts the
// real door with that descriptor inherited. The test types into the telnet client (on a
// pseudo-terminal) and reads the screen the client shows, which must be the screen the
// door draws for a caller on a pseudo-terminal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "door/owner_key.h"
#include "tests/door/door_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/lock_probe.h"
#include "tests/support/pty_session.h"

extern char** environ;

namespace ravlet {
namespace {

using testing::PtySession;

constexpr std::string_view kHelpHint = "Press the <H> key for help.";
constexpr const char* kTelnet = "/usr/bin/telnet";
// The descriptor number the door finds the connection at.
constexpr int kDoorDescriptor = 5;
// The subject of the entry added, and how a code page 437 terminal shows it.
constexpr std::string_view kSubject = "Over\xFFthe wire";
constexpr std::string_view kSubjectShown = "Over\u00A0the wire";

// The caller's DOOR32.SYS: comm type `comm` with `handle`.
std::string CallerDoor32(int comm, int handle) {
  return std::to_string(comm) + "\n" + std::to_string(handle) +
         "\n38400\nHarbour BBS\n7\nJane Caller\nJane\n50\n60\n1\n1\n";
}

// The test's BBS: listens on the loopback, takes one call, and starts the door on it.
class TestBbs {
 public:
  TestBbs() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
  }
  ~TestBbs() {
    if (door_ > 0 && !exitCode_) {
      ::kill(door_, SIGKILL);
      (void)WaitForDoor(5000);
    }
    for (int fd : {listener_, call_, pidfd_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  TestBbs(const TestBbs&) = delete;
  TestBbs& operator=(const TestBbs&) = delete;

  int port() const { return port_; }

  // Takes the call, waiting up to `timeoutMs`, and negotiates as a BBS does: it will
  // echo and suppress go-ahead, so the client sends each key as it is typed, and both
  // sides send 8-bit data. The client's answers are left on the line for the door.
  bool Answer(int timeoutMs = 5000) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) != 1) return false;
    call_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    static constexpr char kNegotiation[] = {
        '\xFF', '\xFB', '\x01',  // WILL ECHO
        '\xFF', '\xFB', '\x03',  // WILL SUPPRESS-GO-AHEAD
        '\xFF', '\xFB', '\x00',  // WILL BINARY
        '\xFF', '\xFD', '\x00',  // DO BINARY
    };
    return call_ >= 0 &&
           ::send(call_, kNegotiation, sizeof kNegotiation, MSG_NOSIGNAL) == sizeof kNegotiation;
  }

  // Starts `program` with `args` in `cwd` as the door of the call: the connection at
  // kDoorDescriptor, standard input from /dev/null, standard output and error into the
  // file `output`; the door's pauses take no time. The BBS keeps no copy of the call.
  bool StartDoor(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd, const std::string& output) {
    const int spare = ::fcntl(call_, F_DUPFD_CLOEXEC, 100);  // never kDoorDescriptor
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('='));
      if (name != "LC_ALL" && name != "LC_CTYPE" && name != "LANG" && name != "NO_COLOR" &&
          name != "RVKEY" && name != "NETNAME") {
        env.push_back(entry);
      }
    }
    env.push_back("LANG=C.UTF-8");  // a caller still gets code page 437
    env.push_back("RAVLET_VIRTUAL_PAUSE=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, spare, kDoorDescriptor);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const int spawned =
        ::posix_spawn(&door_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(spare);
    ::close(call_);
    call_ = -1;
    if (spawned != 0) return false;
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, door_, 0));
    return pidfd_ >= 0;
  }

  // Waits up to `timeoutMs` for the door to end; its exit code (128 + signal when
  // killed), or nothing if it still runs.
  std::optional<int> WaitForDoor(int timeoutMs) {
    if (exitCode_) return exitCode_;
    pollfd ended{pidfd_, POLLIN, 0};
    if (pidfd_ >= 0 && ::poll(&ended, 1, timeoutMs) != 1) return std::nullopt;
    int status = 0;
    if (::waitpid(door_, &status, 0) != door_) return std::nullopt;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitCode_;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  int call_ = -1;
  pid_t door_ = -1;
  int pidfd_ = -1;
  std::optional<int> exitCode_;
};

class TelnetCallTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    if (::access(kTelnet, X_OK) != 0) {
      GTEST_SKIP() << kTelnet << " is missing (scripts/install-deps installs it)";
    }
    WriteConfig("N");
    WriteLog();
    std::filesystem::create_directories(Path("telnet"));
    std::filesystem::create_directories(Path("local"));
    WriteFile("local/door32.sys", CallerDoor32(0, 0));
  }

  // The caller's telnet client, connected to `bbs`, on a terminal that shows code page
  // 437 as a BBS caller's does.
  PtySession::Options Client(const TestBbs& bbs) const {
    PtySession::Options options;
    options.program = kTelnet;
    options.args = {"127.0.0.1", std::to_string(bbs.port())};
    options.cwd = Path("").string();
    options.utf8 = false;
    return options;
  }

  // Answers the call on `bbs` and starts the door on it with a DOOR32.SYS of comm type
  // 2 and the connection's descriptor, as the door for node 1.
  void StartTelnetDoor(TestBbs& bbs) {
    ASSERT_TRUE(bbs.Answer()) << "the telnet client did not call";
    WriteFile("telnet/door32.sys", CallerDoor32(2, kDoorDescriptor));
    ASSERT_TRUE(bbs.StartDoor(RAVLET_BINARY, {"-D", "telnet/door32.sys"}, Path("").string(),
                              Path("door.out").string()));
  }

  // The same caller's door on a pseudo-terminal (comm type 0), in a UTF-8 locale, on a
  // terminal that shows code page 437.
  PtySession::Options LocalDoor() const {
    PtySession::Options options = DoorOptions();
    options.args = {"-D", "local/door32.sys"};
    options.utf8 = false;
    options.env["LANG"] = "C.UTF-8";
    return options;
  }
};

TEST_F(TelnetCallTest, CallerAddsAndBrowsesOverTelnetAndSeesThePtyScreen) {
  TestBbs bbs;
  ASSERT_NE(bbs.port(), 0);
  PtySession local(LocalDoor());
  ASSERT_TRUE(local.WaitForRow(22, kHelpHint)) << local.Screen();
  PtySession client(Client(bbs));
  ASSERT_TRUE(client.started()) << client.error();
  ASSERT_NO_FATAL_FAILURE(StartTelnetDoor(bbs));

  ASSERT_TRUE(client.WaitForRow(22, kHelpHint)) << client.Screen();
  local.Drain();
  EXPECT_TRUE(client.WaitForScreen(local.Screen())) << client.Screen() << "\n---\n"
                                                    << local.Screen();

  // A new entry, filed with Ctrl-Enter, then Browse shows it: the same screen on both
  // nodes (the same caller: the entry is theirs on both). Its subject holds the byte FFh
  // (a blank of code page 437), which goes both ways as telnet's IAC IAC.
  client.Send("a");
  ASSERT_TRUE(client.WaitForRow(22, "<CTRL><ENTER> for file/save.")) << client.Screen();
  client.Send(kSubject);
  client.Send(PtySession::kCtrlEnter);
  ASSERT_TRUE(client.WaitForRow(22, kHelpHint)) << client.Screen();
  client.Send("b");
  ASSERT_TRUE(client.WaitForText(kSubjectShown)) << client.Screen();
  local.Send("b");
  ASSERT_TRUE(local.WaitForText(kSubjectShown)) << local.Screen();
  local.Drain();
  EXPECT_TRUE(client.WaitForScreen(local.Screen())) << client.Screen() << "\n---\n"
                                                    << local.Screen();

  for (PtySession* s : {&client, &local}) {
    s->Send(PtySession::kEsc);
    ASSERT_TRUE(s->WaitForRow(22, kHelpHint)) << s->Screen();
    s->Send(PtySession::kEsc);
  }
  EXPECT_EQ(bbs.WaitForDoor(5000), 0);
  ASSERT_TRUE(local.WaitForExit()) << local.Screen();
  EXPECT_EQ(local.ExitCode(), 0);
  // The door's end closed the call: the client ends too, and the door wrote nothing
  // outside the connection.
  EXPECT_TRUE(client.WaitForExit()) << client.Screen();
  EXPECT_EQ(testing::ReadBytes(Path("door.out").string()), "");

  EXPECT_EQ(TrimTrailingBlanks(StoredField(1, "FN08")), kSubject);
  EXPECT_EQ(TrimTrailingBlanks(StoredField(1, "FN03")), "Jane Caller");
  EXPECT_TRUE(OwnerKeyMatches(StoredField(1, "FN17"), "Jane Caller #7"));
  CheckScratchLog();
}

TEST_F(TelnetCallTest, DroppedConnectionEndsTheDoorWithinASecondWithNoLockHeld) {
  TestBbs bbs;
  ASSERT_NE(bbs.port(), 0);
  PtySession client(Client(bbs));
  ASSERT_TRUE(client.started()) << client.error();
  ASSERT_NO_FATAL_FAILURE(StartTelnetDoor(bbs));
  ASSERT_TRUE(client.WaitForRow(22, kHelpHint)) << client.Screen();
  // The door holds the log open (and with it its in-use lock) until the line drops.
  ASSERT_TRUE(testing::AnyLockOn(Path("R7vt.DBF").string()));
  ::kill(client.pid(), SIGKILL);  // the client is gone, and its end of the call with it
  EXPECT_EQ(bbs.WaitForDoor(1000), 0);
  EXPECT_FALSE(testing::AnyLockOn(Path("R7vt.DBF").string()));
  EXPECT_FALSE(testing::AnyLockOn(Path("R7vt.DBT").string()));
}

}  // namespace
}  // namespace ravlet
