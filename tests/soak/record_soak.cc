// The record-operations soak (see record_soak.h).
//
// Each process writes what it did, one line per successful change, to its own
// operations file beside the log; the parent reads them all once every process has
// ended:
//
//   A <record> <seq> <length>                      appended version <seq>
//   S <record> <node> <seq> <new seq> <length> <l> saved <new seq> over version
//                                                  <node> <seq>; l 1 when the text is
//                                                  longer than the old one's blocks
//   D <record>, U <record>                         marked deleted, made live again
//   C <refused> <refused on a deleted entry>       the counts of refused saves
//   F <message>                                    the process failed (then it ends)
#include "tests/soak/record_soak.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "door/door.h"
#include "door/log_record.h"
#include "door/log_book.h"
#include "screenkit/kit.h"
#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "storage/settings.h"
#include "storage/status.h"
#include "tests/support/scripted_terminal.h"
#include "logcheck/log_check.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {
namespace {

constexpr char kEntryDate[] = "06/15/24";
constexpr std::size_t kLongestText = kLogTextSize - 1;  // characters, without the end mark
constexpr int32_t kHotRecords = 16;      // the entries every node keeps rewriting
constexpr std::size_t kMostGrowth = kMemoBlockSize;  // characters a longer text gains at most

// A version of an entry: the node that wrote it and that node's sequence number.
struct Tag {
  int node = 0;
  int64_t seq = 0;
  auto operator<=>(const Tag&) const = default;
};

std::string TagText(const Tag& tag) {
  return "n" + std::to_string(tag.node) + " s" + std::to_string(tag.seq);
}

// The tag at the start of `text` (up to a blank or CR).
std::optional<Tag> ParseTag(std::string_view text) {
  Tag tag;
  long long seq = 0;
  int used = 0;
  const std::string s(text.substr(0, 40));
  if (std::sscanf(s.c_str(), "n%d s%lld%n", &tag.node, &seq, &used) != 2) return std::nullopt;
  if (used < static_cast<int>(s.size()) && s[used] != ' ' && s[used] != '\r') return std::nullopt;
  tag.seq = seq;
  return tag;
}

// A small deterministic generator (xorshift64).
class Generator {
 public:
  explicit Generator(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull | 1) {}
  uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  uint64_t Below(uint64_t n) { return Next() % n; }

 private:
  uint64_t state_;
};

uint64_t TagSeed(const Tag& tag) {
  return static_cast<uint64_t>(tag.node) * 1000003u + static_cast<uint64_t>(tag.seq);
}

// The text of a version: its tag on the first line, then lines of letters, exactly
// `length` characters (at least the first line).
std::string TextOf(const Tag& tag, std::size_t length) {
  std::string text = TagText(tag) + "\r\n";
  Generator gen(TagSeed(tag));
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ0123456789.,";
  std::size_t column = 0;
  while (text.size() < length) {
    if (column == 62 && text.size() + 2 <= length) {
      text += "\r\n";
      column = 0;
    } else {
      text += kLetters[gen.Below(kLetters.size())];
      ++column;
    }
  }
  return text;
}

// The fields a version gives FN03 to FN08 (FN01, FN02, FN17 and MEMOFLD are the
// entry's own: the editor keeps them when it re-writes).
RecordFields FieldsOf(const Tag& tag) {
  Generator gen(TagSeed(tag) ^ 0x5bd1e995u);
  RecordFields f;
  f.FN03 = "node " + std::to_string(tag.node);
  f.FN04 = "seq " + std::to_string(tag.seq);
  f.FN05 = std::to_string(gen.Below(1000000000));
  f.FN06 = "sys " + std::to_string(gen.Below(100000));
  f.FN07 = "calls " + std::to_string(gen.Below(100000));
  f.FN08 = TagText(tag) + " subject " + std::to_string(gen.Next());
  return f;
}

std::string OwnerOf(int node) { return "node " + std::to_string(node) + " key"; }

std::string RecordNumber(int64_t n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05lld", static_cast<long long>(n));
  return digits;
}

std::string Padded(std::string value, std::size_t width) {
  value.resize(width, ' ');
  return value;
}

void SetMemoText(MemoText& memo, const std::string& text) {
  std::fill(memo.begin(), memo.end(), '\0');
  std::copy(text.begin(), text.end(), memo.begin());
  memo[text.size()] = kTextEndMark;
}

std::string TextIn(const MemoText& memo) {
  const auto end = std::find_if(memo.begin(), memo.end(),
                                [](char c) { return c == 0 || c == kTextEndMark; });
  return std::string(memo.begin(), end);
}

std::string LogTablePath(const std::string& dir) { return dir + "/" + std::string(kLogTableName); }

std::string LogMemoPath(const std::string& dir) { return dir + "/" + std::string(kLogMemoName); }

// The directory through which `node` works on the log.
const std::string& NodeDir(const SoakOptions& options, int node) {
  if (options.nodeDirs.empty()) return options.dir;
  return options.nodeDirs[static_cast<std::size_t>(node) % options.nodeDirs.size()];
}

// ---- One node ----

class Node {
 public:
  Node(const SoakOptions& options, int node)
      : options_(options), node_(node), gen_(options.seed * 7919u + static_cast<uint64_t>(node)) {
    door_.DbfName = LogTablePath(NodeDir(options, node));
    door_.DbtName = LogMemoPath(NodeDir(options, node));
    door_.Session.NetworkMode = true;
    door_.Session.FullAccess = true;
  }

  // Runs the node to its end; returns the process's exit code.
  int Run(int startFd) {
    ScriptedTerminal term;  // error boxes pause on a virtual clock
    UseTerminal(&term);
    MemoMaxLength = static_cast<int32_t>(kLogTextSize);
    uint16_t s = log_.OpenLogFiles(door_.DbfName, door_.DbtName);
    if (s != 0) return Fail("cannot open the log: " + std::to_string(s));
    char byte = 0;
    if (read(startFd, &byte, 1) != 0) return Fail("no start signal");

    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(options_.seconds);
    for (int64_t done = 0; options_.operationsPerProcess == 0 || done < options_.operationsPerProcess;
         ++done) {
      if (options_.seconds > 0 && std::chrono::steady_clock::now() >= deadline) break;
      if (!Step()) return Finish(1);
    }
    s = log_.CloseLogFiles();
    if (s != 0) return Fail("cannot close the log: " + std::to_string(s));
    return Finish(0);
  }

 private:
  bool Step() {
    const uint64_t pick = gen_.Below(100);
    if (pick < 30) return Append();
    if (pick < 57) return Rewrite(false);
    if (pick < 80) return Rewrite(true);
    return ChangeMark(pick < 88);
  }

  std::size_t TextLength() {
    const uint64_t kind = gen_.Below(10);
    if (kind < 6) return gen_.Below(500);
    if (kind < 9) return 500 + gen_.Below(2500);
    return 6000 + gen_.Below(kLongestText - 6000 + 1);
  }

  bool Append() {
    if (log_.RecordCount() >= options_.recordLimit) return Rewrite(gen_.Below(2) == 0);
    const Tag tag{node_, ++seq_};
    const std::size_t length = TextLength();
    RecordFields& edit = door_.EditBuffer;
    edit = FieldsOf(tag);
    edit.FN01 = "#####";
    edit.FN02 = kEntryDate;
    edit.FN17 = OwnerOf(node_);
    log_.LogRecord = edit;
    const std::string text = TextOf(tag, length);
    SetMemoText(door_.MemoBuffer, text);
    uint16_t s = log_.PutFields();
    if (s != 0) return Failed("put fields", s);
    s = log_.AppendRecord(door_.MemoBuffer, edit, door_.CurrentRecord);
    if (s != 0) return Failed("append", s);
    const int32_t record = door_.CurrentRecord;
    if (edit.FN01 != RecordNumber(record)) {
      return Failed("append numbered " + edit.FN01 + " into record " + std::to_string(record), 0);
    }
    mine_.push_back(record);
    Log("A " + std::to_string(record) + " " + std::to_string(tag.seq) + " " +
        std::to_string(text.size()));
    return true;
  }

  // Fetches a random entry and saves a new version of it over the fetched one.
  bool Rewrite(bool grow) {
    uint16_t s = log_.RefreshFiles();
    if (s != 0) return Failed("refresh", s);
    const int32_t count = log_.RecordCount();
    if (count == 0) return Append();
    const int32_t pool = gen_.Below(2) == 0 ? std::min(count, kHotRecords) : count;
    const int32_t record = 1 + static_cast<int32_t>(gen_.Below(static_cast<uint64_t>(pool)));
    door_.CurrentRecord = record;
    s = log_.FetchRecord(record);
    if (s != 0) return Failed("fetch", s);
    RecordFields& edit = door_.EditBuffer;
    edit = log_.LogRecord;
    const bool deleted = log_.RecordDeleted;
    const std::optional<Tag> from = ParseTag(edit.FN08);
    if (!from) return Failed("record " + std::to_string(record) + " holds no version", 0);
    s = log_.ReadMemo(edit.MEMOFLD, door_.MemoBuffer);
    if (s != 0) return Failed("read memo", s);
    // An editor's caller takes time; here other nodes get the processor now and then
    // between the fetch and the save, so their saves come in between.
    if (gen_.Below(2) == 0) sched_yield();

    // Reads and rewrites of a text are made under the memo lock: what is read is some
    // version's whole text, never a mix.
    const std::string old_text = TextIn(door_.MemoBuffer);
    const std::optional<Tag> text_tag = ParseTag(old_text);
    if (!text_tag || old_text != TextOf(*text_tag, old_text.size())) {
      return Failed("record " + std::to_string(record) + " has a torn text", 0);
    }

    const std::size_t old_blocks = (old_text.size() + 1 + kMemoBlockSize - 1) / kMemoBlockSize;
    const std::size_t room = old_blocks * kMemoBlockSize - 1;  // characters the old blocks hold
    grow = grow && room < kLongestText && MemoFileBytes() < options_.memoLimit;
    const std::size_t length =
        grow ? room + 1 + gen_.Below(std::min(kLongestText - room, kMostGrowth))
             : gen_.Below(room + 1);
    const Tag to{node_, ++seq_};
    RecordFields next = FieldsOf(to);
    next.FN01 = edit.FN01;
    next.FN02 = edit.FN02;
    next.FN17 = edit.FN17;
    next.MEMOFLD = edit.MEMOFLD;
    edit = next;
    log_.LogRecord = edit;
    const std::string text = TextOf(to, length);
    if (grow != (text.size() > room)) return Failed("text length chosen wrongly", 0);
    SetMemoText(door_.MemoBuffer, text);
    s = log_.PutFields();
    if (s != 0) return Failed("put fields", s);
    const std::string block_before = edit.MEMOFLD;
    s = log_.SaveRecord(record, door_.MemoBuffer, edit);
    if (s != 0) return Failed("save", s);
    if (!log_.RecordUnchanged) {
      ++refused_;
      if (deleted) ++refusedDeleted_;
      return true;
    }
    if (deleted) return Failed("record " + std::to_string(record) + " was re-written while deleted", 0);
    // Every saved text goes to new blocks: a save cut short never leaves a new text
    // under old fields.
    if (edit.MEMOFLD == block_before) {
      return Failed("record " + std::to_string(record) + ": a text was written over the old one", 0);
    }
    Log("S " + std::to_string(record) + " " + std::to_string(from->node) + " " +
        std::to_string(from->seq) + " " + std::to_string(to.seq) + " " +
        std::to_string(text.size()) + " " + (grow ? "1" : "0"));
    return true;
  }

  // Marks one of this node's entries deleted or live, then checks the mark took.
  bool ChangeMark(bool deleted) {
    if (mine_.empty()) return Append();
    const int32_t record = mine_[gen_.Below(mine_.size())];
    door_.CurrentRecord = record;
    uint16_t s = deleted ? log_.DeleteRecord(record) : log_.UndeleteRecord(record);
    if (s != 0) return Failed(deleted ? "delete" : "undelete", s);
    s = log_.FetchRecord(record);
    if (s != 0) return Failed("fetch", s);
    if (log_.RecordDeleted != deleted) {
      return Failed("record " + std::to_string(record) + ": its mark did not change", 0);
    }
    Log(std::string(deleted ? "D " : "U ") + std::to_string(record));
    return true;
  }

  // The memo file's size now, which grows with every text that moves.
  int64_t MemoFileBytes() const {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(door_.DbtName, error);
    return error ? 0 : static_cast<int64_t>(bytes);
  }

  void Log(std::string line) { lines_.push_back(std::move(line)); }

  bool Failed(const std::string& what, uint16_t status) {
    Log("F " + what + (status != 0 ? " failed with " + std::to_string(status) : std::string()));
    return false;
  }

  int Fail(const std::string& what) {
    Log("F " + what);
    return Finish(1);
  }

  int Finish(int code) {
    Log("C " + std::to_string(refused_) + " " + std::to_string(refusedDeleted_));
    std::ofstream out(OperationsPath(options_, node_), std::ios::trunc);
    for (const std::string& line : lines_) out << line << '\n';
    out.close();
    return out ? code : 2;
  }

 public:
  // Beside the log, in the directory the node works in.
  static std::string OperationsPath(const SoakOptions& options, int node) {
    return NodeDir(options, node) + "/node-" + std::to_string(node) + ".ops";
  }

 private:
  const SoakOptions& options_;
  const int node_;
  // This process's door: its error boxes go to the scripted terminal Run puts up.
  Door door_;
  LogBook& log_ = door_.Log;
  Generator gen_;
  int64_t seq_ = 0;
  std::vector<int32_t> mine_;
  std::vector<std::string> lines_;
  int64_t refused_ = 0;
  int64_t refusedDeleted_ = 0;
};

// ---- The model ----

struct Append {
  int node;
  int64_t seq;
  std::size_t length;
};

struct Save {
  int32_t record;
  Tag to;
  std::size_t length;
  bool used = false;
};

class Model {
 public:
  // Takes one node's operations file; false with a fault when it cannot.
  void Read(int node, const std::string& path, SoakFigures& figures,
            std::vector<std::string>& faults) {
    std::ifstream in(path);
    if (!in) {
      faults.push_back("node " + std::to_string(node) + " left no operations file");
      return;
    }
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line.substr(std::min<std::size_t>(2, line.size())));
      const char kind = line.empty() ? '?' : line[0];
      int32_t record = 0;
      if (kind == 'A') {
        Append a{node, 0, 0};
        fields >> record >> a.seq >> a.length;
        if (!appends_.emplace(record, a).second) {
          faults.push_back("record " + std::to_string(record) + " appended twice");
        }
        ++figures.appends;
      } else if (kind == 'S') {
        Tag from;
        Save s{0, {node, 0}, 0};
        int longer = 0;
        fields >> s.record >> from.node >> from.seq >> s.to.seq >> s.length >> longer;
        if (!saves_.emplace(from, s).second) {
          faults.push_back("record " + std::to_string(s.record) + ": two saves went on from version " +
                           TagText(from));
        }
        ++(longer ? figures.longerSaves : figures.fittingSaves);
      } else if (kind == 'D' || kind == 'U') {
        fields >> record;
        marks_[record] = {node, kind == 'D'};
        kind == 'D' ? ++figures.deletes : ++figures.undeletes;
      } else if (kind == 'C') {
        int64_t refused = 0, refused_deleted = 0;
        fields >> refused >> refused_deleted;
        figures.refusedSaves += refused;
        figures.fetchedDeleted += refused_deleted;
      } else if (kind == 'F') {
        faults.push_back("node " + std::to_string(node) + ": " + line.substr(2));
      }
    }
  }

  // Compares the log with the model, record by record.
  void Check(const SoakOptions& options, SoakFigures& figures, std::vector<std::string>& faults) {
    DbfTablePtr table;
    DbtMemoPtr memo;
    const std::string dir = options.dir + "/";
    uint16_t s = DbfOpen(dir + std::string(kLogTableName), kShareExclusive, table);
    if (s == 0) s = DbtOpen(dir + std::string(kLogMemoName), kShareExclusive, memo);
    if (s != 0) {
      faults.push_back("cannot open the log to compare it: " + std::to_string(s));
      return;
    }
    const int32_t count = DbfRecordCount(table.get());
    figures.records = count;
    for (const auto& [record, append] : appends_) {
      if (record < 1 || record > count) {
        faults.push_back("record " + std::to_string(record) + " appended by node " +
                         std::to_string(append.node) + " is lost");
      }
    }
    RecordImage image{};
    std::vector<char> text(kLogTextSize);
    for (int32_t n = 1; n <= count && faults.size() < 50; ++n) {
      const std::string where = "record " + std::to_string(n) + ": ";
      int16_t deleted = 0;
      if (DbfReadRecord(table.get(), n, image, deleted) != 0) {
        faults.push_back(where + "cannot be read");
        continue;
      }
      figures.deletedRecords += deleted == 1;
      const auto append = appends_.find(n);
      if (append == appends_.end()) {
        faults.push_back(where + "appended by no node");
        continue;
      }
      // The chain of versions from the append.
      Tag tag{append->second.node, append->second.seq};
      std::size_t length = append->second.length;
      for (auto save = saves_.find(tag); save != saves_.end(); save = saves_.find(tag)) {
        if (save->second.record != n || save->second.used) {
          faults.push_back(where + "version " + TagText(tag) + " was saved over as record " +
                           std::to_string(save->second.record));
          break;
        }
        save->second.used = true;
        tag = save->second.to;
        length = save->second.length;
      }
      RecordFields expected = FieldsOf(tag);
      expected.FN01 = RecordNumber(n);
      expected.FN02 = kEntryDate;
      expected.FN17 = OwnerOf(append->second.node);
      RecordFields stored;
      for (const LogField& field : kRecordFields) {
        char type = ' ';
        if (DbfGetField(table.get(), field.Name, type, image, stored.*field.Member) != 0) {
          faults.push_back(where + "no field " + std::string(field.Name));
        }
        if (field.Member != &RecordFields::MEMOFLD &&
            stored.*field.Member != Padded(expected.*field.Member, field.Width)) {
          faults.push_back(where + std::string(field.Name) + " is \"" + stored.*field.Member +
                           "\", the last version " + TagText(tag) + " wrote \"" +
                           expected.*field.Member + "\"");
        }
      }
      std::fill(text.begin(), text.end(), '\0');
      if (DbtReadMemo(memo.get(), text, stored.MEMOFLD) != 0) {
        faults.push_back(where + "its text cannot be read");
      } else {
        const std::string got(text.data(), std::find(text.begin(), text.end(), kTextEndMark) - text.begin());
        if (got != TextOf(tag, length)) {
          faults.push_back(where + "its text is not the one version " + TagText(tag) + " wrote");
        }
      }
      const auto mark = marks_.find(n);
      const bool want_deleted = mark != marks_.end() && mark->second.second;
      if (mark != marks_.end() && mark->second.first != append->second.node) {
        faults.push_back(where + "marked by node " + std::to_string(mark->second.first) +
                         ", not its owner");
      }
      if ((deleted == 1) != want_deleted) {
        faults.push_back(where + (want_deleted ? "not marked deleted" : "marked deleted") +
                         " against its owner's last change");
      }
    }
    for (const auto& [from, save] : saves_) {
      if (!save.used && faults.size() < 50) {
        faults.push_back("record " + std::to_string(save.record) + ": the save of version " +
                         TagText(save.to) + " over " + TagText(from) + " is in no record");
      }
    }
    (void)DbtClose(memo);
    (void)DbfClose(table);
  }

 private:
  std::map<int32_t, Append> appends_;
  std::map<Tag, Save> saves_;                     // by the version saved over
  std::map<int32_t, std::pair<int, bool>> marks_;  // the last mark change: node, deleted
};

}  // namespace

SoakResult RunRecordSoak(const SoakOptions& options) {
  SoakResult result;
  std::error_code error;
  std::filesystem::remove_all(options.dir, error);
  std::filesystem::create_directories(options.dir, error);
  if (error || WriteLog(options.dir, LogWriterOptions{}) != 0) {
    result.faults.push_back("cannot write an empty log in " + options.dir);
    return result;
  }
  const std::string tablePath = LogTablePath(options.dir);
  const std::string memoPath = LogMemoPath(options.dir);

  int start[2];
  if (pipe(start) != 0) {
    result.faults.push_back("cannot make the start pipe");
    return result;
  }
  std::vector<pid_t> pids;
  for (int node = 0; node < options.processes; ++node) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(start[1]);
      int code = 3;
      try {
        code = Node(options, node).Run(start[0]);
      } catch (...) {
        code = 4;
      }
      _exit(code);
    }
    if (pid < 0) result.faults.push_back("cannot start node " + std::to_string(node));
    pids.push_back(pid);
  }
  close(start[0]);
  const auto begin = std::chrono::steady_clock::now();
  close(start[1]);  // every node starts at once
  for (std::size_t node = 0; node < pids.size(); ++node) {
    if (pids[node] < 0) continue;
    int status = 0;
    if (waitpid(pids[node], &status, 0) != pids[node] || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      result.faults.push_back("node " + std::to_string(node) + " ended with status " +
                              std::to_string(status));
    }
  }
  result.figures.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

  Model model;
  for (int node = 0; node < options.processes; ++node) {
    model.Read(node, Node::OperationsPath(options, node), result.figures, result.faults);
  }
  LogCheckResult check;
  std::string unreadable;
  if (CheckLogFiles(tablePath, memoPath, LogCheckOptions{}, check, unreadable) != 0) {
    result.faults.push_back("the checker cannot read " + unreadable);
  }
  for (const std::string& fault : check.Faults) result.faults.push_back("checker: " + fault);
  model.Check(options, result.figures, result.faults);
  result.figures.memoBytes = static_cast<int64_t>(std::filesystem::file_size(memoPath, error));
  return result;
}

}  // namespace ravlet
