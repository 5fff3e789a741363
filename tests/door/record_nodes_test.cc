// Several nodes on one log, each a real process: appends at once, and a node that waits
// for a lock another process holds.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/log_book.h"
#include "storage/dbf_table.h"
#include "storage/locks.h"
#include "tests/door/record_fixture.h"
#include "tests/door/recording_screen.h"

namespace ravlet::testing {
namespace {

// Runs `body` in a child process, which ends with its result as exit code.
pid_t StartNode(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    int code = 90;
    try {
      code = body();
    } catch (...) {
      code = 91;
    }
    _exit(code);
  }
  return pid;
}

// The exit code of a node, or -1 if it did not end normally.
int WaitNode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits up to `timeoutMs` for a byte on `fd`; true if one came.
bool ReadSignal(int fd, int timeoutMs = 20000) {
  pollfd p{fd, POLLIN, 0};
  char byte = 0;
  return poll(&p, 1, timeoutMs) == 1 && read(fd, &byte, 1) == 1;
}

void SendSignal(int fd) {
  char byte = 'x';
  ASSERT_EQ(write(fd, &byte, 1), 1);
}

// The text a node gives its entry: an identifying first line, then a body whose length
// varies from none to several blocks.
std::string EntryText(int node, int entry) {
  std::string text = "node " + std::to_string(node) + " entry " + std::to_string(entry);
  const int body = (node * 131 + entry * 37) % 1400;
  text += "\r\n";
  text += std::string(body, static_cast<char>('a' + (node + entry) % 26));
  return text;
}

std::string EntryName(int node, int entry) {
  return "n" + std::to_string(node) + "-" + std::to_string(entry);
}

// One node's run on `door`: open the log, add `count` entries the way the editor does,
// close. Returns 0, or a code that tells what went wrong.
int AppendEntries(Door& door, int node, int count) {
  LogBook& log = door.Log;
  if (log.OpenLogFiles(door.DbfName, door.DbtName) != 0) return 10;
  for (int entry = 0; entry < count; ++entry) {
    door.EditBuffer = RecordFields{};
    door.EditBuffer.FN01 = "#####";
    door.EditBuffer.FN03 = EntryName(node, entry);
    log.LogRecord = door.EditBuffer;
    SetMemoText(door.MemoBuffer, EntryText(node, entry));
    if (log.PutFields() != 0) return 11;
    if (log.AppendRecord(door.MemoBuffer, door.EditBuffer, door.CurrentRecord) != 0) return 12;
    char number[8];
    std::snprintf(number, sizeof number, "%05d", static_cast<int>(door.CurrentRecord));
    if (door.EditBuffer.FN01 != number) return 13;
  }
  return log.CloseLogFiles() == 0 ? 0 : 14;
}

// Offset of a field in a stored record of the test table.
std::size_t FieldOffset(const std::string& name) {
  std::size_t offset = 1;
  for (const FieldSpec& f : LogTableFields()) {
    if (f.name == name) return offset;
    offset += f.length;
  }
  return std::string::npos;
}

using RecordNodesTest = RecordFixture;

TEST_F(RecordNodesTest, EightNodesAppendAtOnce) {
  constexpr int kNodes = 8;
  constexpr int kEntries = 200;
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> nodes;
  for (int node = 0; node < kNodes; ++node) {
    nodes.push_back(StartNode([&, node] {
      close(start[1]);
      char byte;
      if (read(start[0], &byte, 1) != 0) return 20;  // all start when the pipe closes
      RecordingScreen screen;
      const std::unique_ptr<Door> door = OtherNode(screen);
      return AppendEntries(*door, node, kEntries);
    }));
  }
  close(start[0]);
  close(start[1]);
  for (pid_t pid : nodes) EXPECT_EQ(WaitNode(pid), 0);

  // Check the files byte by byte, without the engine.
  const std::string table = ReadBytes(door_.DbfName);
  const std::string memo = ReadBytes(door_.DbtName);
  const uint32_t count = Get32(table, 4);
  ASSERT_EQ(count, static_cast<uint32_t>(kNodes * kEntries));
  const std::size_t headerLength = Get16(table, 8);
  ASSERT_GE(table.size(), headerLength + count * kRecordImageSize + 1);
  EXPECT_EQ(table[headerLength + count * kRecordImageSize], '\x1a');

  const int32_t nextFree = static_cast<int32_t>(Get32(memo, 0));
  std::set<std::string> names;
  std::map<long, long> blocks;  // first block -> one past the last block of each text
  for (uint32_t r = 1; r <= count; ++r) {
    const std::string record = table.substr(headerLength + (r - 1) * kRecordImageSize,
                                            kRecordImageSize);
    char number[8];
    std::snprintf(number, sizeof number, "%05u", r);
    ASSERT_EQ(record.substr(FieldOffset("FN01"), 5), number);
    const std::string name = record.substr(FieldOffset("FN03"), 20);
    const std::string trimmed = name.substr(0, name.find(' '));
    ASSERT_TRUE(names.insert(trimmed).second) << "twice: " << trimmed;

    int node = -1, entry = -1;
    ASSERT_EQ(std::sscanf(trimmed.c_str(), "n%d-%d", &node, &entry), 2);
    const long block = std::stol(record.substr(FieldOffset("MEMOFLD"), 10));
    const std::string expected = EntryText(node, entry);
    ASSERT_LE(static_cast<std::size_t>(block) * 512 + expected.size() + 1, memo.size());
    EXPECT_EQ(memo.substr(block * 512, expected.size() + 1), expected + '\x1a')
        << "record " << r;
    const long used = static_cast<long>(expected.size() + 1) / 512 + 1;
    ASSERT_TRUE(blocks.emplace(block, block + used).second) << "shared block " << block;
  }
  EXPECT_EQ(names.size(), count);
  long previousEnd = 1;
  for (auto [first, end] : blocks) {
    EXPECT_GE(first, previousEnd) << "texts overlap at block " << first;
    previousEnd = end;
  }
  EXPECT_LE(previousEnd, nextFree);
}

// CPU time (user and system, clock ticks) that process `pid` has used, and its state.
bool ProcessStat(pid_t pid, long& ticks, char& state) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  if (fields.size() < 13) return false;
  state = fields[0][0];
  ticks = std::stol(fields[11]) + std::stol(fields[12]);  // utime, stime
  return true;
}

// True when the kernel lists a blocked lock request on the file with this inode.
bool LockWaiterOn(ino_t inode) {
  std::ifstream in("/proc/locks");
  const std::string tag = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(in, line);) {
    if (line.find("->") != std::string::npos && line.find(tag) != std::string::npos) return true;
  }
  return false;
}

TEST_F(RecordNodesTest, WaitingNodeSleepsUntilTheLockIsReleased) {
  // The other node holds the table lock through its own handle.
  DbfTablePtr holder;
  ASSERT_EQ(DbfOpen(door_.DbfName, kShareNetwork, holder), 0);
  struct stat st{};
  ASSERT_EQ(stat(door_.DbfName.c_str(), &st), 0);

  int ready[2], go[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t waiter = StartNode([&] {
    RecordingScreen screen;
    const std::unique_ptr<Door> door = OtherNode(screen);
    LogBook& log = door->Log;
    if (log.OpenLogFiles(door->DbfName, door->DbtName) != 0) return 10;
    char byte = 'r';
    if (write(ready[1], &byte, 1) != 1) return 11;
    if (read(go[0], &byte, 1) != 1) return 12;
    door->EditBuffer = RecordFields{};
    door->EditBuffer.FN03 = "waited";
    log.LogRecord = door->EditBuffer;
    SetMemoText(door->MemoBuffer, "after the wait");
    if (log.PutFields() != 0) return 16;
    // Blocks on the table lock.
    if (log.AppendRecord(door->MemoBuffer, door->EditBuffer, door->CurrentRecord) != 0) {
      return 13;
    }
    if (write(done[1], &byte, 1) != 1) return 14;
    return log.CloseLogFiles() == 0 ? 0 : 15;
  });
  ASSERT_TRUE(ReadSignal(ready[0]));
  ASSERT_EQ(DbfLock(holder.get(), LockWait), 0);
  SendSignal(go[1]);

  // The waiter must come to block in the kernel's lock wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!LockWaiterOn(st.st_ino)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the node never waited";
    sched_yield();
  }
  // Watch it for a tenth of a second: it stays asleep and uses no processor time.
  long ticksBefore = 0, ticks = 0;
  char state = '?';
  ASSERT_TRUE(ProcessStat(waiter, ticksBefore, state));
  const auto watchEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (std::chrono::steady_clock::now() < watchEnd) {
    ASSERT_TRUE(ProcessStat(waiter, ticks, state));
    ASSERT_EQ(state, 'S');
  }
  EXPECT_LE(ticks - ticksBefore, 1);
  EXPECT_TRUE(LockWaiterOn(st.st_ino));
  EXPECT_EQ(FileRecordCount(), 0u);

  // Released, it goes on and appends.
  ASSERT_EQ(DbfLock(holder.get(), Unlock), 0);
  EXPECT_TRUE(ReadSignal(done[0]));
  EXPECT_EQ(WaitNode(waiter), 0);
  EXPECT_EQ(FileRecordCount(), 1u);
  EXPECT_NE(FileRecord(1).find("waited"), std::string::npos);
  EXPECT_EQ(DbfClose(holder), 0);
  for (int fd : {ready[0], ready[1], go[0], go[1], done[0], done[1]}) close(fd);
}

}  // namespace
}  // namespace ravlet::testing
