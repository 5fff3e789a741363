// A sysop's night with the real programs on one log: two doors on pseudo-terminals add
// entries and one deletes, ravweb serves the log, ravbackup copies it while a door
// writes, ravpack started with --wait packs once the doors have left (and one without
// it is refused meanwhile), and ravcheck stays quiet. The entries keep their numbers,
// addresses and feed ids through the pack, and the next entry gets a new number.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/door_pty_driver.h"
#include "tests/support/file_bytes.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/web/web_fixture.h"

extern char** environ;

namespace ravlet {
namespace {

using json = nlohmann::json;
using testing::DoorPtyDriver;
using testing::ProgramRun;
using testing::PtySession;
using testing::RunProgram;
using testing::ScratchDir;
using testing::TypedEntry;

constexpr int kWaitMs = 30000;  // doors, ravweb and the packer share the cores with the suite
constexpr int kFirstEntries = 5;

std::string EntryNumber(int n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", n);
  return digits;
}

// A sysop's door at the keyboard of node `node`, in the log's directory.
PtySession::Options DoorAt(const std::string& dir, int node) {
  PtySession::Options options;
  options.program = RAVLET_BINARY;
  options.cwd = dir;
  options.unset_env = {"RVKEY", "NETNAME", "NO_COLOR"};
  options.env = {{"RVKEY", "sysop key " + std::to_string(node)}};
  return options;
}

// Adds one entry with a name and a town and `lines` lines of text.
bool AddEntry(DoorPtyDriver& door, const std::string& name, int lines) {
  TypedEntry entry;
  entry.fields = {{"FN03", name}, {"FN04", "Harbour"}};
  for (int line = 0; line < lines; ++line) entry.lines.push_back(name + " line " + std::to_string(line));
  return door.Add(name + "\rHarbour", entry);
}

// ravpack off a terminal, started and left running: standard input from /dev/null,
// standard output and standard error into pipes of their own.
class PackerInBackground {
 public:
  bool Start(const std::string& dir, const std::vector<std::string>& args, std::string& error) {
    if (::pipe2(out_, O_CLOEXEC) != 0 || ::pipe2(err_, O_CLOEXEC) != 0) return false;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    const int out = out_[1];
    const int err = err_[1];
    const char* cwd = dir.c_str();
    const bool started = child_.Start(RAVPACK_BINARY, args, env, [out, err, cwd] {
      const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      return input >= 0 && ::dup2(input, 0) == 0 && ::dup2(out, 1) == 1 && ::dup2(err, 2) == 2 &&
             ::chdir(cwd) == 0;
    }, error);
    ::close(out_[1]);
    ::close(err_[1]);
    out_[1] = err_[1] = -1;
    return started;
  }
  ~PackerInBackground() {
    for (int fd : {out_[0], out_[1], err_[0], err_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  // Whether it has ended within `timeoutMs`.
  bool Ended(int timeoutMs) {
    return child_.WaitForExit(timeoutMs, [](int pidfd, int waitMs) {
      pollfd fd = {pidfd, POLLIN, 0};
      ::poll(&fd, pidfd >= 0 ? 1 : 0, waitMs);
    });
  }
  int ExitCode() const { return child_.ExitCode().value_or(-1); }
  // What it wrote; its output is a line or two, which the pipes hold until it ends.
  std::string Output() { return ReadAll(out_[0]); }
  std::string Errors() { return ReadAll(err_[0]); }

 private:
  static std::string ReadAll(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
  }
  testing::ChildProcess child_;
  int out_[2] = {-1, -1};
  int err_[2] = {-1, -1};
};

// What names the entries on the web: the feed's ids and links, and the numbers and
// addresses of the JSON list, newest first.
struct WebNames {
  std::vector<std::string> feedIds;
  std::vector<std::string> feedLinks;
  std::vector<int> numbers;
  std::vector<std::string> urls;
  bool operator==(const WebNames&) const = default;
};

WebNames ReadWebNames(testing::RavwebProcess& web) {
  WebNames names;
  const testing::HttpReply feed = web.Get("/feed.atom");
  EXPECT_EQ(feed.status, 200) << web.Log();
  const std::string& body = feed.body;
  for (std::size_t at = body.find("<entry>"); at != std::string::npos; at = body.find("<entry>", at + 1)) {
    const std::size_t id = body.find("<id>", at) + 4;
    names.feedIds.push_back(body.substr(id, body.find('<', id) - id));
    const std::size_t link = body.find("href=\"", at) + 6;
    names.feedLinks.push_back(body.substr(link, body.find('"', link) - link));
  }
  const testing::HttpReply list = web.Get("/api/entries?newest=50");
  EXPECT_EQ(list.status, 200) << web.Log();
  const json answer = json::parse(list.body);
  for (const json& entry : answer.at("entries")) {
    names.numbers.push_back(entry["number"].get<int>());
    names.urls.push_back(entry["url"].get<std::string>());
  }
  return names;
}

uint32_t RecordCount(const std::string& table) {
  const std::string bytes = testing::ReadBytes(table);
  if (bytes.size() < 8) return 0;
  uint32_t count = 0;
  for (int i = 3; i >= 0; --i) count = count * 256 + static_cast<unsigned char>(bytes[4 + i]);
  return count;
}

TEST(SysopNight, DoorsWebBackupPackAndCheckKeepTheEntriesNumbers) {
  ScratchDir root;
  const std::string dir = root / "log";
  const std::string copy = root / "backup";
  std::filesystem::create_directory(dir);
  std::filesystem::create_directory(copy);
  testing::WriteWebConfig(dir);
  testing::WriteGeneratedLog(dir, kFirstEntries);

  testing::RavwebProcess web;
  ASSERT_TRUE(web.Start(dir)) << web.Log();

  // Two sysops in their doors; each adds two entries, and the first deletes one of hers.
  DoorPtyDriver first("node 1", DoorAt(dir, 1), kWaitMs);
  DoorPtyDriver second("node 2", DoorAt(dir, 2), kWaitMs);
  first.Start();
  second.Start();
  AddEntry(first, "Ann", 2);
  AddEntry(second, "Bob", 0);
  AddEntry(first, "Cora", 12);  // over a memo block
  AddEntry(second, "Dan", 1);
  first.Delete(0);
  for (const DoorPtyDriver* door : {&first, &second}) {
    for (const std::string& fault : door->faults()) ADD_FAILURE() << door->name() << ": " << fault;
  }
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::string deleted = first.entries()[0].number;
  EXPECT_EQ(deleted, EntryNumber(kFirstEntries + 1));
  EXPECT_EQ(second.entries()[1].number, EntryNumber(kFirstEntries + 4));

  // A backup while the second door adds an entry: the copy is sound and holds every
  // entry saved before it began.
  const uint32_t savedBefore = RecordCount(dir + "/R7vt.DBF");
  std::thread writer([&] { AddEntry(second, "Eve", 3); });
  const ProgramRun backup = RunProgram({RAVBACKUP_BINARY, dir, copy}, testing::Capture::OutputAndErrors);
  writer.join();
  for (const std::string& fault : second.faults()) ADD_FAILURE() << "node 2: " << fault;
  EXPECT_EQ(backup.exitCode, 0) << backup.output;
  EXPECT_EQ(backup.output.rfind("ravbackup: copied ", 0), 0u) << backup.output;
  const uint32_t copied = RecordCount(copy + "/R7vt.DBF");
  EXPECT_TRUE(copied == savedBefore || copied == savedBefore + 1) << copied;
  std::string report;
  EXPECT_EQ(testing::CheckLog(copy, report), 0) << report;
  EXPECT_EQ(report, "");

  // On the web: the live entries by number, the deleted one gone.
  const WebNames before = ReadWebNames(web);
  const std::vector<int> live = {10, 9, 8, 7, 5, 4, 3, 2, 1};
  EXPECT_EQ(before.numbers, live);
  ASSERT_EQ(before.urls.size(), live.size());
  EXPECT_EQ(before.urls.front(), "/entry/00010");
  EXPECT_EQ(before.urls[3], "/entry/00007");
  EXPECT_EQ(before.feedLinks.size(), live.size());
  EXPECT_EQ(std::set<std::string>(before.feedIds.begin(), before.feedIds.end()).size(), live.size());
  EXPECT_EQ(web.Get("/entry/" + deleted).status, 404);
  const std::string entryEight = web.Get("/entry/00008").body;  // Cora's
  EXPECT_NE(entryEight.find("Cora line 11"), std::string::npos) << entryEight;

  // The nightly pack, started while the doors are in: one that may wait, and one that
  // may not, which is refused with its own status and says why.
  PackerInBackground waiting;
  std::string error;
  ASSERT_TRUE(waiting.Start(dir, {"--wait", "120"}, error)) << error;
  const ProgramRun refused = RunProgram({RAVPACK_BINARY}, testing::Capture::OutputAndErrors, dir);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.output, "ravpack: not packed: a door has the log open; nothing changed\n");
  EXPECT_FALSE(waiting.Ended(0)) << waiting.Output() << waiting.Errors();

  first.End();
  second.End();
  for (const DoorPtyDriver* door : {&first, &second}) {
    for (const std::string& fault : door->faults()) ADD_FAILURE() << door->name() << ": " << fault;
  }
  ASSERT_TRUE(waiting.Ended(kWaitMs)) << "ravpack --wait did not end once the doors left";
  EXPECT_EQ(waiting.ExitCode(), 0);
  EXPECT_EQ(waiting.Output(), "ravpack: packed: 9 entries kept, 1 removed\n");
  EXPECT_EQ(waiting.Errors(), "");
  EXPECT_EQ(RecordCount(dir + "/R7vt.DBF"), live.size());

  // ravcheck as cron runs it: a sound log, nothing to say.
  const ProgramRun check = RunProgram({RAVCHECK_BINARY, dir}, testing::Capture::OutputAndErrors);
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_EQ(check.output, "");

  // The same numbers, addresses and ids as before the pack.
  EXPECT_EQ(ReadWebNames(web), before);
  EXPECT_EQ(web.Get("/entry/00008").body, entryEight);
  EXPECT_EQ(web.Get("/entry/" + deleted).status, 404);

  // The next entry is numbered one past the highest, not the record count plus one,
  // which would repeat 00010.
  DoorPtyDriver third("node 3", DoorAt(dir, 3), kWaitMs);
  third.Start();
  AddEntry(third, "Fay", 1);
  third.End();
  for (const std::string& fault : third.faults()) ADD_FAILURE() << "node 3: " << fault;
  ASSERT_EQ(third.entries().size(), 1u);
  EXPECT_EQ(third.entries()[0].number, EntryNumber(11));
  const WebNames after = ReadWebNames(web);
  ASSERT_FALSE(after.numbers.empty());
  EXPECT_EQ(after.numbers.front(), 11);
  EXPECT_EQ(std::vector<int>(after.numbers.begin() + 1, after.numbers.end()), live);
  EXPECT_EQ(web.Get("/entry/00011").status, 200);
  EXPECT_EQ(testing::CheckLog(dir, report), 0) << report;
}

}  // namespace
}  // namespace ravlet
