// Four doors on one log at once, each the real program on its own pseudo-terminal and
// driven by keys: two callers under a BBS (each with its own DOOR.SYS) and two sysops at
// the keyboard. Each adds entries with texts of many sizes, browses to the end, re-writes
// two of its entries (one shorter, one growing past its blocks) and deletes one. The log
// is then read back with python3-dbfread and checked with the log checker: every entry
// is there once, as its node typed it, and the deleted ones carry the mark.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/config_file.h"
#include "door/owner_key.h"
#include "tests/door/door_fixture.h"
#include "tests/support/door_pty_driver.h"
#include "tests/support/file_bytes.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "logcheck/log_check.h"

namespace ravlet {
namespace {

using testing::DoorPtyDriver;
using testing::PtySession;
using testing::TypedEntry;

constexpr int kEntries = 10;
constexpr int kWaitMs = 30000;  // four doors share two cores with the rest of the suite

// Lines of text per entry: empty, short, and over a memo block (512 bytes).
constexpr int kTextLines[kEntries] = {0, 2, 12, 1, 5, 11, 3, 0, 9, 4};
constexpr int kShrunk = 2;   // entry index whose text loses lines
constexpr int kGrown = 3;    // entry index whose text grows past its blocks
constexpr int kDeleted = 4;  // entry index deleted in Browse
constexpr int kLinesCut = 4;
constexpr int kLinesAdded = 20;

std::string FromHex(const std::string& hex) {
  std::string bytes;
  if (hex == "-") return bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// A line of 50 characters that names its node, entry and line.
std::string TextLine(int node, int entry, int line, char fill) {
  char head[32];
  std::snprintf(head, sizeof head, "n%d e%02d l%02d ", node, entry, line);
  std::string text = head;
  text.resize(50, fill);
  return text;
}

struct Node {
  int id = 0;
  bool caller = false;  // under a BBS, with DOOR.SYS; else at the keyboard with RVKEY
  std::string dir;
  std::string key;  // RVKEY, or the caller's name and password
  std::string name;
  std::vector<TypedEntry> entries;
  std::vector<std::string> faults;
};

// Drives one node's door: adds the entries, browses to the end, re-writes two of them
// and deletes one.
void RunNode(Node& node) {
  PtySession::Options options;
  options.program = RAVLET_BINARY;
  options.cwd = node.dir;
  options.unset_env = {"RVKEY", "NETNAME", "NO_COLOR"};
  if (!node.caller) options.env = {{"RVKEY", node.key}};
  DoorPtyDriver door("node " + std::to_string(node.id), options, kWaitMs);
  door.Start();
  for (int i = 0; i < kEntries; ++i) {
    TypedEntry entry;
    std::string keys;
    if (node.caller) {
      keys = "Subject n" + std::to_string(node.id) + " e" + std::to_string(i);
      entry.fields = {{"FN03", node.name}, {"FN08", keys}};
    } else {
      const std::string name = "Sysop n" + std::to_string(node.id) + " e" + std::to_string(i);
      const std::string from = "Town " + std::to_string(i * 7 + node.id);
      entry.fields = {{"FN03", name}, {"FN04", from}};
      keys = name + "\r" + from;
    }
    for (int line = 0; line < kTextLines[i]; ++line) {
      entry.lines.push_back(TextLine(node.id, i, line, static_cast<char>('a' + line)));
    }
    door.Add(keys, entry);
  }
  door.BrowseToTheEnd();
  door.Rewrite(kShrunk, kLinesCut, {});
  std::vector<std::string> added;
  for (int n = 0; n < kLinesAdded; ++n) {
    added.push_back(TextLine(node.id, kGrown, 50 + n, static_cast<char>('A' + n)));
  }
  door.Rewrite(kGrown, 0, added);
  door.Delete(kDeleted);
  door.End();
  node.entries = door.entries();
  node.faults = door.faults();
}

// Every record as python3-dbfread reads it: FN01 to its fields, "deleted" set to "*"
// for a deleted record; the records counted per FN01 in `seen`.
std::map<std::string, std::map<std::string, std::string>> ReadAll(const std::string& dir,
                                                                   std::map<std::string, int>& seen) {
  const testing::ProgramRun run =
      testing::RunProgram({"/usr/bin/python3", DOOR_TEST_SOURCE_DIR "/nodes_log.py", dir},
                          testing::Capture::OutputAndErrors);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::map<std::string, std::map<std::string, std::string>> records;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind, number, name, hex;
    words >> kind >> number >> name >> hex;
    if (name == "FN01") ++seen[number];
    records[number][name] = FromHex(hex);
    records[number]["deleted"] = kind == "deleted" ? "*" : "";
  }
  return records;
}

class NodesPtyTest : public DoorFixture {};

TEST_F(NodesPtyTest, FourNodesAddBrowseRewriteAndDeleteOnOneLog) {
  WriteLog();
  std::vector<Node> nodes(4);
  for (int k = 0; k < 4; ++k) {
    Node& node = nodes[k];
    node.id = k;
    node.caller = k < 2;
    node.dir = Path("node" + std::to_string(k)).string();
    std::filesystem::create_directory(node.dir);
    Config config;
    config.Title = "Harbour Log";
    config.DataPath = "../";  // each node runs in a folder of its own beside the log
    config.ModeLetters = node.caller ? "ND" : "N";
    config.DoorPath = "";
    config.FieldLabels = {"Entry #", "Date", "Name", "From", "Phone", "Phone 2", "Comment",
                          "Subject"};
    testing::WriteBytes(node.dir + "/R7vt.CFG", FormatConfig(config, "063 023 031 030"));
    if (node.caller) {
      node.name = "CALLER " + std::string(1, static_cast<char>('A' + k));
      const std::string password = "PW" + std::to_string(k);
      node.key = node.name + " " + password;
      std::string drop;
      for (int line = 1; line <= 52; ++line) {
        drop += (line == 10   ? node.name
                 : line == 14 ? password
                 : line == 17 ? std::string("06/10/24")
                 : line == 20 ? std::string("GR")
                              : std::string("0")) +
                "\r\n";
      }
      testing::WriteBytes(node.dir + "/DOOR.SYS", drop);
    } else {
      node.key = "sysop key " + std::to_string(k);
    }
  }

  std::vector<std::thread> threads;
  for (Node& node : nodes) threads.emplace_back([&node] { RunNode(node); });
  for (std::thread& t : threads) t.join();
  for (const Node& node : nodes) {
    for (const std::string& fault : node.faults) ADD_FAILURE() << fault;
  }
  if (HasFailure()) return;

  const LogCheckResult check = CheckScratchLog();
  EXPECT_EQ(check.Records, 4 * kEntries);
  EXPECT_EQ(check.Deleted, 4);

  std::map<std::string, int> seen;
  auto records = ReadAll(Path("").string(), seen);
  EXPECT_EQ(records.size(), 4u * kEntries);
  for (const auto& [number, count] : seen) EXPECT_EQ(count, 1) << "FN01 " << number;
  for (const Node& node : nodes) {
    for (const TypedEntry& entry : node.entries) {
      SCOPED_TRACE("node " + std::to_string(node.id) + " entry " + entry.number);
      ASSERT_TRUE(records.contains(entry.number));
      const auto& got = records[entry.number];
      for (const auto& [name, value] : entry.fields) EXPECT_EQ(got.at(name), value) << name;
      EXPECT_EQ(got.at("MEMOFLD"), entry.Text());
      EXPECT_EQ(got.at("deleted"), entry.deleted ? "*" : "");
      EXPECT_TRUE(OwnerKeyMatches(got.at("FN17"), node.key)) << got.at("FN17");
    }
  }
}

}  // namespace
}  // namespace ravlet
