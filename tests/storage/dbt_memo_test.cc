// Memo files: create, append, rewrite, read, and damaged files.
#include "storage/dbt_memo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/support/faulty_file_system.h"
#include "storage/locks.h"
#include "storage/settings.h"
#include "storage/status.h"
#include "tests/storage/storage_fixture.h"

namespace ravlet {
namespace {

using testing::Get32;
using testing::Put32;
using testing::ReadBytes;
using testing::StorageTest;
using testing::WriteBytes;

class DbtMemoTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_EQ(DbtCreate(Path("m.dbt")), kOk);
    ASSERT_EQ(DbtOpen(Path("m.dbt"), kShareNetwork, memo_), kOk);
  }
  void TearDown() override {
    if (memo_) (void)DbtClose(memo_);
    StorageTest::TearDown();
  }
  // A memo buffer of MemoMaxLength bytes holding `text`, the rest NUL.
  static std::vector<char> Buffer(const std::string& text) {
    std::vector<char> b(static_cast<size_t>(MemoMaxLength), '\0');
    std::memcpy(b.data(), text.data(), std::min(text.size(), b.size()));
    return b;
  }
  std::string Append(const std::string& text) {
    std::vector<char> b = Buffer(text);
    std::string block;
    EXPECT_EQ(DbtAppendMemo(memo_.get(), b, block), kOk);
    return block;
  }
  // The text read back, up to its first 0x1A.
  std::string ReadText(std::string_view block, uint16_t expect = kOk) {
    std::vector<char> b(static_cast<size_t>(MemoMaxLength), '#');
    EXPECT_EQ(DbtReadMemo(memo_.get(), b, block), expect);
    auto end = std::find(b.begin(), b.end(), '\x1A');
    EXPECT_NE(end, b.end()) << "no end mark in the buffer";
    return std::string(b.begin(), end);
  }
  std::string File() { return ReadBytes(Path("m.dbt")); }

  DbtMemoPtr memo_;
};

TEST_F(DbtMemoTest, NewFileIs513Bytes) {
  std::string f = File();
  ASSERT_EQ(f.size(), 513u);
  EXPECT_EQ(Get32(f, 0), 1u);
  EXPECT_EQ(f.substr(4, 508), std::string(508, '\0'));
  EXPECT_EQ(f[512], '\x1A');
  EXPECT_EQ(memo_->NextFreeBlock, 1);
  EXPECT_EQ(memo_->ShareFlags, kShareFlagsMode1);
}

TEST_F(DbtMemoTest, AppendThreeCharacters) {
  EXPECT_EQ(Append("abc"), "         1");
  std::string f = File();
  EXPECT_EQ(f.substr(512), "abc\x1A");
  EXPECT_EQ(Get32(f, 0), 2u);
  EXPECT_EQ(memo_->NextFreeBlock, 2);
  EXPECT_EQ(Append("next"), "         2");
  EXPECT_EQ(ReadText("         1"), "abc");
  EXPECT_EQ(ReadText("2"), "next");
}

TEST_F(DbtMemoTest, BlocksTakenByLength) {
  struct Case {
    size_t characters;
    int32_t blocks;
  } cases[] = {{0, 1}, {510, 1}, {511, 2}, {1023, 3}, {8191, 17}};
  // After a memo of whole blocks the next free block lies a block past the end of the
  // file; the appends that follow it must still be accepted.
  for (const auto& c : cases) {
    int32_t before = memo_->NextFreeBlock;
    std::string block = Append(std::string(c.characters, 'x'));
    EXPECT_EQ(block, MemoBlockText(before));
    EXPECT_EQ(memo_->NextFreeBlock - before, c.blocks) << c.characters;
    EXPECT_EQ(ReadText(block).size(), c.characters);
  }
}

TEST_F(DbtMemoTest, LongTextIsCutTo8191Characters) {
  std::string text(10000, 'y');
  std::vector<char> b(text.begin(), text.end());
  std::string block;
  ASSERT_EQ(DbtAppendMemo(memo_.get(), b, block), kOk);
  EXPECT_EQ(b[8191], '\x1A');
  EXPECT_EQ(b[8190], 'y');
  EXPECT_EQ(File().size(), 512u + 8192u);
  EXPECT_EQ(ReadText(block), std::string(8191, 'y'));
}

TEST_F(DbtMemoTest, TextEndsAtItsFirstEndMark) {
  std::string block = Append(std::string("one\x1Atwo", 7));
  EXPECT_EQ(File().substr(512), "one\x1A");
  EXPECT_EQ(ReadText(block), "one");
}

TEST_F(DbtMemoTest, RewriteInPlaceLeavesTheHeader) {
  std::string first = Append("first text");
  std::string second = Append("second");
  std::string header = File().substr(0, 512);
  std::vector<char> b = Buffer("FIRST");
  ASSERT_EQ(DbtRewriteMemo(memo_.get(), b, first), kOk);
  EXPECT_EQ(File().substr(0, 512), header);
  EXPECT_EQ(ReadText(first), "FIRST");
  EXPECT_EQ(ReadText(second), "second");
}

TEST_F(DbtMemoTest, BadBlockTexts) {
  Append("only");
  const char* bad[] = {"          ", "", "abc", "  1 2", "-1", "+1", "9999999999", "         0", "         2",
                       "        99"};
  for (const char* text : bad) {
    std::vector<char> b = Buffer("keep");
    std::string before = File();
    EXPECT_EQ(DbtRewriteMemo(memo_.get(), b, text), kNoSuchName) << "[" << text << "]";
    EXPECT_EQ(File(), before) << "[" << text << "]";
    std::vector<char> read(8192, '#');
    EXPECT_EQ(DbtReadMemo(memo_.get(), read, text), kNoSuchName) << "[" << text << "]";
  }
  // Ten characters at most are read, so digits past them do not count.
  EXPECT_EQ(ReadText("         1xyz"), "only");
  // Blanks may follow the number as well as come before it.
  for (const char* text : {"1         ", "   1      ", "1"}) {
    EXPECT_EQ(ReadText(text), "only") << "[" << text << "]";
  }
}

TEST_F(DbtMemoTest, ReadingTheLastMemoLeavesTheRestOfTheBuffer) {
  std::string block = Append("tail");
  std::vector<char> b(8192, '#');
  ASSERT_EQ(DbtReadMemo(memo_.get(), b, block), kOk);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 5), "tail\x1A");
  EXPECT_EQ(std::count(b.begin() + 5, b.end(), '#'), 8192 - 5);
}

// A memo cut off by the end of the file, or one with no end mark at all, still ends
// inside the buffer, so no earlier content of the buffer is taken for it.
TEST_F(DbtMemoTest, MemoWithoutEndMarkEndsWhereItsDataEnds) {
  std::string f = File();
  f.resize(512);
  f += "no end";
  WriteBytes(Path("m.dbt"), f);
  std::vector<char> b(8192, 'Z');
  ASSERT_EQ(DbtReadMemo(memo_.get(), b, "1"), kOk);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 7), "no end\x1A");

  f.resize(512);
  f += std::string(9000, 'q');
  WriteBytes(Path("m.dbt"), f);
  ASSERT_EQ(DbtReadMemo(memo_.get(), b, "1"), kOk);
  EXPECT_EQ(b[8191], '\x1A');
  EXPECT_EQ(std::count(b.begin(), b.end(), '\x1A'), 1);
}

TEST_F(DbtMemoTest, ShortFilesAndSmallSettings) {
  WriteBytes(Path("short.dbt"), std::string(511, '\0'));
  DbtMemoPtr m;
  EXPECT_EQ(DbtOpen(Path("short.dbt"), kShareNetwork, m), kReadPastEnd);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(DbtOpen(Path("missing.dbt"), kShareNetwork, m), kDosFileNotFound);
  MemoMaxLength = 2;
  std::vector<char> b(8192, '#');
  EXPECT_EQ(DbtReadMemo(memo_.get(), b, "1"), kOutOfMemory);
}

// A damaged next free block is refused by the append before anything is written.
TEST_F(DbtMemoTest, DamagedNextFreeBlockRefusesTheAppend) {
  Append("x");
  const uint32_t bad[] = {0, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 4};
  for (uint32_t next : bad) {
    std::string f = File();
    Put32(f, 0, next);
    WriteBytes(Path("m.dbt"), f);
    std::vector<char> b = Buffer("text");
    std::string block = "unchanged";
    EXPECT_EQ(DbtAppendMemo(memo_.get(), b, block), kNotDbaseFile) << next;
    EXPECT_EQ(File(), f) << next;
    EXPECT_EQ(block, "unchanged");
    // Memos stay readable.
    EXPECT_EQ(ReadText("1"), "x");
  }
}

TEST_F(DbtMemoTest, FailedAppendLeavesTheHeaderAndTheNextAppendWritesOverIt) {
  FaultyFileSystem fs;
  ScopedFileSystem scope(fs);
  ASSERT_EQ(DbtReopen(memo_.get()), kOk);
  fs.FailWrite(2);  // the header write after the text
  std::vector<char> b = Buffer("lost");
  std::string block;
  EXPECT_EQ(DbtAppendMemo(memo_.get(), b, block), kWriteFault);
  EXPECT_EQ(Get32(File(), 0), 1u);
  EXPECT_EQ(Append("kept"), "         1");
  EXPECT_EQ(ReadText("1"), "kept");
  EXPECT_EQ(Get32(File(), 0), 2u);
}

TEST_F(DbtMemoTest, ReopenSeesAnotherHandlesAppends) {
  DbtMemoPtr other;
  ASSERT_EQ(DbtOpen(Path("m.dbt"), kShareNetwork, other), kOk);
  std::vector<char> b = Buffer("from the other node");
  std::string block;
  ASSERT_EQ(DbtAppendMemo(other.get(), b, block), kOk);
  EXPECT_EQ(memo_->NextFreeBlock, 1);
  ASSERT_EQ(DbtReopen(memo_.get()), kOk);
  EXPECT_EQ(memo_->NextFreeBlock, 2);
  // An append always starts from the file's next free block.
  EXPECT_EQ(Append("mine"), "         2");
  ASSERT_EQ(DbtClose(other), kOk);
  EXPECT_EQ(other, nullptr);
}

TEST_F(DbtMemoTest, FailedReopenLeavesTheHandleNotOpen) {
  ASSERT_EQ(std::remove(Path("m.dbt").c_str()), 0);
  EXPECT_EQ(DbtReopen(memo_.get()), kDosFileNotFound);
  std::vector<char> b = Buffer("x");
  std::string block;
  EXPECT_EQ(DbtAppendMemo(memo_.get(), b, block), kMemoNotOpen);
  EXPECT_EQ(DbtReadMemo(memo_.get(), b, "1"), kMemoNotOpen);
  EXPECT_EQ(DbtAppendMemo(nullptr, b, block), kMemoNotOpen);
}

TEST_F(DbtMemoTest, ShareFlagsFollowTheMode) {
  struct Case {
    ShareMode mode;
    uint8_t flags;
  } cases[] = {{0, 1}, {1, 0x20}, {2, 0x40}, {9, 0x40}};
  for (const auto& c : cases) {
    DbtMemoPtr m;
    ASSERT_EQ(DbtOpen(Path("m.dbt"), c.mode, m), kOk);
    EXPECT_EQ(m->ShareFlags, c.flags);
    EXPECT_EQ(m->OpenMark, kOpenMark);
    if (c.flags == 1) {
      EXPECT_EQ(DbtLock(m.get(), LockTry), kNoLocking);
    }
    ASSERT_EQ(DbtClose(m), kOk);
  }
}

}  // namespace
}  // namespace ravlet
