// Two doors on two machines sharing one log: the real program on a pseudo-terminal for
// each mount, at the keyboard in network mode, both at once. Each adds entries with
// texts of many sizes and re-writes one of them so that its text grows past its
// blocks. The log checker then finds the log sound, and every entry is there once,
// read through the other mount, as its door typed it.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/config_file.h"
#include "storage/status.h"
#include "tests/cluster/log_reader.h"
#include "tests/cluster/shared_dir.h"
#include "tests/door/door_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {
namespace {

using testing::PtySession;

constexpr std::string_view kHelpHint = "Press the <H> key for help.";
constexpr std::string_view kEditorHint = "<CTRL><ENTER> for";
constexpr std::string_view kTextAreaHint = "to save or, <ESC> to transfer back";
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

struct Entry {
  std::string number;  // FN01 as the door confirmed it
  std::string name, from;
  std::vector<std::string> lines;
  std::string Text() const {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    return text;
  }
};

// One door and what it typed; faults are collected, as it runs on a thread of its own,
// and the door stops at the first.
class Door {
 public:
  Door(char id, const PtySession::Options& options) : id_(id), options_(options) {}

  bool Run() {
    PtySession s(options_);
    if (!s.started()) return Fault(s, "did not start: " + s.error());
    if (!s.WaitForRow(22, kHelpHint, kWaitMs)) return Fault(s, "no main menu");
    for (int i = 0; i < kEntries; ++i) {
      if (!Add(s, i)) return false;
    }
    if (!Grow(s, kGrown)) return false;
    s.Send(PtySession::kEsc);
    if (!s.WaitForExit(kWaitMs)) return Fault(s, "did not end");
    if (s.ExitCode() != 0) return Fault(s, "exit code " + std::to_string(s.ExitCode().value_or(-1)));
    return true;
  }

  char id() const { return id_; }
  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<std::string>& faults() const { return faults_; }

 private:
  bool Fault(const PtySession& s, const std::string& what) {
    faults_.push_back(std::string("door ") + id_ + ": " + what + "\n" + s.Screen());
    return false;
  }

  // Waits until the output after what was seen last holds `text`; returns where.
  std::size_t WaitOutput(PtySession& s, std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      const std::size_t found = s.Output().find(text, seen_);
      if (found != std::string::npos) {
        seen_ = found + text.size();
        return found;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::string::npos;
      s.Drain(20);
    }
  }

  bool Add(PtySession& s, int i) {
    Entry entry;
    entry.name = std::string("Sysop ") + id_ + " e" + std::to_string(i);
    entry.from = "Town " + std::to_string(i * 7) + id_;
    s.Send("a");
    if (!s.WaitForRow(22, kEditorHint, kWaitMs)) return Fault(s, "no editor");
    s.Send(entry.name + "\r" + entry.from);
    s.Send(PtySession::CtrlKey('p'));
    if (!s.WaitForRow(22, kTextAreaHint, kWaitMs)) return Fault(s, "no text area");
    std::string typed;
    for (int line = 0; line < kTextLines[i]; ++line) {
      entry.lines.push_back(TextLine(id_, i, line));
      typed += (line ? "\r" : "") + entry.lines.back();
    }
    s.Send(typed);
    s.Send(PtySession::kCtrlEnter);
    const std::size_t at = WaitOutput(s, " Added ***");
    if (at == std::string::npos) return Fault(s, "entry " + std::to_string(i) + " not added");
    const std::size_t start = s.Output().rfind("*** Post-It ", at);
    if (start == std::string::npos) return Fault(s, "no number confirmed");
    entry.number = s.Output().substr(start + 12, at - start - 12);
    if (!s.WaitForRow(22, kHelpHint, kWaitMs)) return Fault(s, "no main menu after an add");
    entries_.push_back(entry);
    return true;
  }

  // The record number Browse shows on row 3, 0 when none.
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

  // In Browse: steps to entry `number`.
  bool GoTo(PtySession& s, int number) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    int shown = 0;
    while ((shown = Shown(s)) != number) {
      if (std::chrono::steady_clock::now() > deadline) return Fault(s, "cannot reach " + std::to_string(number));
      if (shown != 0) s.Send(shown > number ? PtySession::kUp : PtySession::kDown);
      while (Shown(s) == shown && std::chrono::steady_clock::now() < deadline) s.Drain(20);
    }
    s.Drain(20);
    return true;
  }

  // Re-writes entry `i` with new lines put in front of its text.
  bool Grow(PtySession& s, int i) {
    Entry& entry = entries_[i];
    s.Send("b");
    if (!s.WaitForRow(22, "<ENTER> to edit.", kWaitMs)) return Fault(s, "no Browse");
    if (!GoTo(s, std::stoi(entry.number))) return false;
    s.Send(PtySession::kEnter);
    if (!s.WaitForRow(22, kEditorHint, kWaitMs)) return Fault(s, "no editor for " + entry.number);
    s.Send(PtySession::CtrlKey('p'));
    if (!s.WaitForRow(22, kTextAreaHint, kWaitMs)) return Fault(s, "no text area");
    // A new first line, typed into: typing in front of a full line would wrap it.
    std::vector<std::string> added;
    std::string typed = std::string(PtySession::kEnter) + std::string(PtySession::kUp);
    for (int n = 0; n < kLinesAdded; ++n) {
      added.push_back(TextLine(id_, i, 50 + n));
      typed += (n ? "\r" : "") + added.back();
    }
    s.Send(typed);
    entry.lines.insert(entry.lines.begin(), added.begin(), added.end());
    // End first: a Ctrl-Enter right behind a CR would be read as part of that Enter.
    s.Send(PtySession::kEnd);
    s.Send(PtySession::kCtrlEnter);
    if (!s.WaitForText("Press <R> for Re-Write or <N> for New:", kWaitMs)) return Fault(s, "no R/N box");
    s.Send("r");
    if (WaitOutput(s, "*** Post-It " + entry.number + " Revised ***") == std::string::npos) {
      return Fault(s, "not revised");
    }
    if (!s.WaitForRow(22, kHelpHint, kWaitMs)) return Fault(s, "no main menu after a re-write");
    return true;
  }

  char id_;
  PtySession::Options options_;
  std::vector<Entry> entries_;
  std::vector<std::string> faults_;
  std::size_t seen_ = 0;
};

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
  Door doors[2] = {{'A', Node('A', shared_.OnA())}, {'B', Node('B', shared_.OnB())}};

  std::thread other([&doors] { doors[1].Run(); });
  doors[0].Run();
  other.join();
  for (const Door& door : doors) {
    for (const std::string& fault : door.faults()) ADD_FAILURE() << fault;
  }
  if (HasFailure()) return;

  const testing::ProgramRun check = testing::RunProgram({RAVCHECK_BINARY, shared_.OnA()});
  EXPECT_EQ(check.exitCode, 0) << check.output;

  testing::LogReader log(shared_.OnB());
  ASSERT_TRUE(log.ok());
  ASSERT_EQ(log.Count(), 2 * kEntries);
  std::map<std::string, int> numbers;
  for (int32_t n = 1; n <= log.Count(); ++n) {
    log.Read(n);
    ++numbers[log.Field("FN01")];
  }
  for (const Door& door : doors) {
    for (const Entry& entry : door.entries()) {
      SCOPED_TRACE(std::string("door ") + door.id() + " entry " + entry.number);
      ASSERT_EQ(numbers[entry.number], 1);
      EXPECT_FALSE(log.Read(std::stoi(entry.number)));
      EXPECT_EQ(log.Field("FN03"), entry.name);
      EXPECT_EQ(log.Field("FN04"), entry.from);
      EXPECT_EQ(log.Text(), entry.Text());
    }
  }
}

}  // namespace
}  // namespace ravlet
