// Four doors on one log at once, each the real program on its own pseudo-terminal and
// driven by keys: two callers under a BBS (each with its own DOOR.SYS) and two sysops at
// the keyboard. Each adds entries with texts of many sizes, browses to the end, re-writes
// two of its entries (one shorter, one growing past its blocks) and deletes one. The log
// is then read back with python3-dbfread and checked with the log checker: every entry
// is there once, as its node typed it, and the deleted ones carry the mark.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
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
#include "tests/support/file_bytes.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "logcheck/log_check.h"

namespace ravlet {
namespace {

using testing::PtySession;

constexpr std::string_view kHelpHint = "Press the <H> key for help.";
constexpr std::string_view kEditorHint = "<CTRL><ENTER> for";
constexpr std::string_view kCtrlP = "\x10";
constexpr std::string_view kCtrlY = "\x19";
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

// What one node typed and what it expects the log to hold for it.
struct Entry {
  std::string number;  // FN01 as the door confirmed it
  std::map<std::string, std::string> fields;
  std::vector<std::string> lines;
  bool deleted = false;
  std::string Text() const {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    return text;
  }
};

struct Node {
  int id = 0;
  bool caller = false;  // under a BBS, with DOOR.SYS; else at the keyboard with RVKEY
  std::string dir;
  std::string key;  // RVKEY, or the caller's name and password
  std::string name;
  std::vector<Entry> entries;
  std::vector<std::string> faults;
};

// Drives one node's door. Faults are collected (this runs on a thread of its own) and
// the node stops at the first.
class NodeDriver {
 public:
  NodeDriver(Node& node) : node_(node) {}

  bool Run() {
    PtySession::Options options;
    options.program = RAVLET_BINARY;
    options.cwd = node_.dir;
    options.unset_env = {"RVKEY", "NETNAME", "NO_COLOR"};
    if (!node_.caller) options.env = {{"RVKEY", node_.key}};
    PtySession s(options);
    if (!s.started()) return Fault(s, "did not start: " + s.error());
    if (!s.WaitForRow(22, kHelpHint, kWaitMs)) return Fault(s, "no main menu");
    for (int i = 0; i < kEntries; ++i) {
      if (!Add(s, i)) return false;
    }
    if (!BrowseToTheEnd(s)) return false;
    if (!Rewrite(s, kShrunk, true) || !Rewrite(s, kGrown, false) || !Delete(s, kDeleted)) return false;
    s.Send(PtySession::kEsc);
    if (!s.WaitForExit(kWaitMs)) return Fault(s, "did not end");
    if (s.ExitCode() != 0) return Fault(s, "exit code " + std::to_string(s.ExitCode().value_or(-1)));
    return true;
  }

 private:
  bool Fault(const PtySession& s, const std::string& what) {
    node_.faults.push_back("node " + std::to_string(node_.id) + ": " + what + "\n" + s.Screen());
    return false;
  }

  // Waits until the output after `from_` holds `text`; moves `from_` past it.
  bool WaitOutput(PtySession& s, std::string_view text, std::size_t* at = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      const std::size_t found = s.Output().find(text, from_);
      if (found != std::string::npos) {
        if (at) *at = found;
        from_ = found + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      s.Drain(20);
    }
  }

  bool Add(PtySession& s, int i) {
    Entry entry;
    s.Send("a");
    if (!s.WaitForRow(22, kEditorHint, kWaitMs)) return Fault(s, "no editor");
    if (node_.caller) {
      const std::string subject = "Subject n" + std::to_string(node_.id) + " e" + std::to_string(i);
      entry.fields = {{"FN03", node_.name}, {"FN08", subject}};
      s.Send(subject);
    } else {
      const std::string name = "Sysop n" + std::to_string(node_.id) + " e" + std::to_string(i);
      const std::string from = "Town " + std::to_string(i * 7 + node_.id);
      entry.fields = {{"FN03", name}, {"FN04", from}};
      s.Send(name + "\r" + from);
    }
    s.Send(kCtrlP);
    if (!s.WaitForRow(22, "to save or, <ESC> to transfer back", kWaitMs)) return Fault(s, "no text area");
    std::string typed;
    for (int line = 0; line < kTextLines[i]; ++line) {
      entry.lines.push_back(TextLine(node_.id, i, line, static_cast<char>('a' + line)));
      typed += (line ? "\r" : "") + entry.lines.back();
    }
    s.Send(typed);
    s.Send(PtySession::kCtrlEnter);
    std::size_t at = 0;
    if (!WaitOutput(s, " Added ***", &at)) return Fault(s, "entry " + std::to_string(i) + " not added");
    const std::size_t start = s.Output().rfind("*** Post-It ", at);
    if (start == std::string::npos) return Fault(s, "no number confirmed");
    entry.number = s.Output().substr(start + 12, at - start - 12);
    if (!s.WaitForRow(22, kHelpHint, kWaitMs)) return Fault(s, "no main menu after an add");
    node_.entries.push_back(entry);
    return true;
  }

  // The record number Browse shows, 0 when none.
  static int Shown(const PtySession& s) {
    const std::string row = s.Row(3);
    for (std::size_t i = 0; i + 5 <= row.size(); ++i) {
      if (row.find_first_not_of("0123456789", i) >= i + 5 &&
          (i == 0 || !std::isdigit(static_cast<unsigned char>(row[i - 1])))) {
        return std::stoi(row.substr(i, 5));
      }
    }
    return 0;
  }

  bool StartBrowse(PtySession& s) {
    s.Send("b");
    if (!s.WaitForRow(22, "<ENTER> to edit.", kWaitMs)) return Fault(s, "no Browse");
    return true;
  }

  bool BrowseToTheEnd(PtySession& s) {
    if (!StartBrowse(s)) return false;
    const int last = std::stoi(node_.entries.back().number);
    s.Send(PtySession::kEnd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (Shown(s) < last) {
      if (std::chrono::steady_clock::now() > deadline) return Fault(s, "End did not reach " + std::to_string(last));
      s.Drain(20);
    }
    return true;
  }

  // In Browse: steps to record `number`.
  bool GoTo(PtySession& s, int number) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    int shown = Shown(s);
    while (shown != number) {
      s.Send(shown > number ? PtySession::kUp : PtySession::kDown);
      int now = shown;
      while (now == shown) {
        if (std::chrono::steady_clock::now() > deadline) return Fault(s, "cannot reach " + std::to_string(number));
        s.Drain(20);
        now = Shown(s);
      }
      shown = now;
    }
    s.Drain(20);
    return true;
  }

  bool Rewrite(PtySession& s, int i, bool shorter) {
    Entry& entry = node_.entries[i];
    if (!StartBrowse(s) || !GoTo(s, std::stoi(entry.number))) return false;
    s.Send(PtySession::kEnter);
    if (!s.WaitForRow(22, kEditorHint, kWaitMs)) return Fault(s, "no editor for " + entry.number);
    s.Send(kCtrlP);
    if (!s.WaitForRow(22, "to save or, <ESC> to transfer back", kWaitMs)) return Fault(s, "no text area");
    if (shorter) {
      for (int n = 0; n < kLinesCut; ++n) s.Send(kCtrlY);
      entry.lines.erase(entry.lines.begin(), entry.lines.begin() + kLinesCut);
    } else {
      // A new first line, typed into: typing in front of a full line would wrap it.
      std::vector<std::string> added;
      std::string typed = std::string(PtySession::kEnter) + std::string(PtySession::kUp);
      for (int n = 0; n < kLinesAdded; ++n) {
        added.push_back(TextLine(node_.id, i, 50 + n, static_cast<char>('A' + n)));
        typed += (n ? "\r" : "") + added.back();
      }
      s.Send(typed);
      entry.lines.insert(entry.lines.begin(), added.begin(), added.end());
    }
    // End first: a Ctrl-Enter right behind a CR would be read as part of that Enter.
    s.Send(PtySession::kEnd);
    s.Send(PtySession::kCtrlEnter);
    if (!s.WaitForText("Press <R> for Re-Write or <N> for New:", kWaitMs)) return Fault(s, "no R/N box");
    s.Send("r");
    if (!WaitOutput(s, "*** Post-It " + entry.number + " Revised ***")) return Fault(s, "not revised");
    if (!s.WaitForRow(22, kHelpHint, kWaitMs)) return Fault(s, "no main menu after a re-write");
    return true;
  }

  bool Delete(PtySession& s, int i) {
    Entry& entry = node_.entries[i];
    if (!StartBrowse(s) || !GoTo(s, std::stoi(entry.number))) return false;
    s.Send("d");
    if (!s.WaitForText("Do you really want to DELETE the record?", kWaitMs)) return Fault(s, "no delete question");
    s.Send("y");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (s.screen().Contains("Do you really want to DELETE")) {
      if (std::chrono::steady_clock::now() > deadline) return Fault(s, "delete question stays");
      s.Drain(20);
    }
    entry.deleted = true;
    s.Send(PtySession::kEsc);
    if (!s.WaitForRow(22, kHelpHint, kWaitMs)) return Fault(s, "no main menu after Browse");
    return true;
  }

  Node& node_;
  std::size_t from_ = 0;
};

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
  for (Node& node : nodes) threads.emplace_back([&node] { NodeDriver(node).Run(); });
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
    for (const Entry& entry : node.entries) {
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
