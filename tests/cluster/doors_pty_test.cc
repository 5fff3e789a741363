// Two doors on two machines sharing one log: the real program on a pseudo-terminal for
// each mount, at the keyboard in network mode, both at once. Each adds entries with
// texts of many sizes and re-writes one of them so that its text grows past its
// blocks. The log checker then finds the log sound, and every entry is there once,
// read through the other mount, as its door typed it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "config/config_file.h"
#include "storage/status.h"
#include "tests/cluster/log_reader.h"
#include "tests/cluster/shared_dir.h"
#include "tests/door/door_fixture.h"
#include "tests/support/door_pty_driver.h"
#include "tests/support/file_bytes.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {
namespace {

using testing::DoorPtyDriver;
using testing::PtySession;
using testing::TypedEntry;

constexpr int kWaitMs = 60000;  // every lock is a round trip to the volume's server

// Lines of text per entry: empty, short, and over a memo block (512 bytes).
constexpr int kTextLines[] = {0, 2, 12, 5, 1, 9};
constexpr int kEntries = sizeof kTextLines / sizeof kTextLines[0];
constexpr int kGrown = 1;  // the entry whose text grows past its block
constexpr int kLinesAdded = 15;

// A line of 50 characters that names its node, entry and line.
std::string TextLine(char node, int entry, int line) {
  char head[32];
  std::snprintf(head, sizeof head, "%c e%02d l%02d ", node, entry, line);
  std::string text = head;
  text.resize(50, static_cast<char>('a' + line % 26));
  return text;
}

// One door: adds the entries, then re-writes one with new lines put in front of its
// text.
void RunDoor(DoorPtyDriver& door, char id) {
  door.Start();
  for (int i = 0; i < kEntries; ++i) {
    TypedEntry entry;
    const std::string name = std::string("Sysop ") + id + " e" + std::to_string(i);
    const std::string from = "Town " + std::to_string(i * 7) + id;
    entry.fields = {{"FN03", name}, {"FN04", from}};
    for (int line = 0; line < kTextLines[i]; ++line) entry.lines.push_back(TextLine(id, i, line));
    door.Add(name + "\r" + from, entry);
  }
  std::vector<std::string> added;
  for (int n = 0; n < kLinesAdded; ++n) added.push_back(TextLine(id, kGrown, 50 + n));
  door.Rewrite(kGrown, 0, added);
  door.End();
}

class DoorsOnTwoMachinesTest : public DoorFixture {
 protected:
  // A node's directory in the scratch directory: its R7vt.CFG, in network mode at the
  // keyboard, names the log through `log`, a link to the log's directory on one mount
  // (a data path holds at most 30 characters).
  PtySession::Options Node(char id, const std::string& logDir) {
    const std::filesystem::path dir = Path(std::string("node") + id);
    std::filesystem::create_directory(dir);
    std::filesystem::create_directory_symlink(logDir, dir / "log");
    Config config;
    config.Title = "Harbour Log";
    config.DataPath = "log/";
    config.ModeLetters = "N";
    config.FieldLabels = {"Entry #", "Date", "Name", "From", "Phone", "Phone 2", "Comment",
                          "Subject"};
    testing::WriteBytes((dir / "R7vt.CFG").string(), FormatConfig(config, "063 023 031 030"));
    PtySession::Options options = DoorOptions(std::string("sysop key ") + id);
    options.cwd = dir.string();
    return options;
  }

  testing::SharedDir shared_;
};

TEST_F(DoorsOnTwoMachinesTest, BothAddAndRewriteAndNoEntryIsLost) {
  ASSERT_TRUE(shared_.ready());
  ASSERT_EQ(::ravlet::WriteLog(shared_.OnA(), {}), kOk);
  DoorPtyDriver doors[2] = {{"door A", Node('A', shared_.OnA()), kWaitMs},
                            {"door B", Node('B', shared_.OnB()), kWaitMs}};

  std::thread other([&doors] { RunDoor(doors[1], 'B'); });
  RunDoor(doors[0], 'A');
  other.join();
  for (const DoorPtyDriver& door : doors) {
    for (const std::string& fault : door.faults()) ADD_FAILURE() << fault;
  }
  if (HasFailure()) return;

  const testing::ProgramRun check = testing::RunProgram({RAVCHECK_BINARY, shared_.OnA()});
  EXPECT_EQ(check.exitCode, 0) << check.output;

  testing::ReadBackLog log(shared_.OnB());
  ASSERT_TRUE(log.Ok());
  ASSERT_EQ(log.Count(), 2 * kEntries);
  std::map<std::string, int> numbers;
  for (int32_t n = 1; n <= log.Count(); ++n) {
    log.Read(n);
    ++numbers[log.Field("FN01")];
  }
  for (const DoorPtyDriver& door : doors) {
    for (const TypedEntry& entry : door.entries()) {
      SCOPED_TRACE(door.name() + " entry " + entry.number);
      ASSERT_EQ(numbers[entry.number], 1);
      EXPECT_FALSE(log.Read(std::stoi(entry.number)));
      EXPECT_EQ(log.Field("FN03"), entry.fields.at("FN03"));
      EXPECT_EQ(log.Field("FN04"), entry.fields.at("FN04"));
      EXPECT_EQ(log.Text(), entry.Text());
    }
  }
}

}  // namespace
}  // namespace ravlet
