// Field name hashing, the trial passes and the overflow runs, and get/put by name.
#include "storage/field_table.h"

#include <gtest/gtest.h>

#include <map>

#include "storage/dbf_table.h"
#include "storage/status.h"
#include "tests/storage/storage_fixture.h"
#include "tools/mklog/log_writer.h"

namespace ravlet {
namespace {

using testing::FieldSpec;
using testing::StorageTest;
using testing::TableImage;
using testing::WriteBytes;

std::vector<FieldDescriptor> Descriptors(const std::vector<std::string>& names, uint8_t length = 1) {
  std::vector<FieldDescriptor> out;
  for (const auto& n : names) out.push_back({n, 'C', length, 0});
  return out;
}

const std::vector<std::string> kLogNames = {"FN01", "FN02", "FN03", "FN04", "FN05",
                                            "FN06", "FN07", "FN08", "FN17", "MEMOFLD"};

TEST(FieldHashTest, BucketsOfTheLogFieldNames) {
  struct Case {
    int function;
    const char* name;
    int bucket;
  };
  const Case cases[] = {
      {1, "FN01", 118}, {1, "FN17", 0},  {1, "MEMOFLD", 26}, {2, "FN01", 23},
      {4, "FN01", 48},  {4, "MEMOFLD", 48}, {7, "FN08", 21},   {7, "FN17", 21},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FieldBucket(c.function, c.name), c.bucket) << "function " << c.function << " " << c.name;
  }
}

TEST(FieldHashTest, EveryFunctionStaysInsideTheBuckets) {
  // Extreme bytes push the 16- and 32-bit sums to their wrap-around points.
  const std::string keys[] = {std::string(10, '\xFF'), std::string(10, '\x80'), std::string(10, '\0'),
                              "A", "ZZZZZZZZZZ", std::string("\xFF\x7F\xFF\x7F\xFF\x7F\xFF\x7F\xFF\x7F", 10)};
  for (int f = 1; f <= 8; ++f) {
    for (const auto& k : keys) {
      int b = FieldBucket(f, k);
      EXPECT_GE(b, 0);
      EXPECT_LE(b, 126) << "function " << f;
    }
  }
}

TEST(FieldHashTest, LogTableChoosesFunctionOneWithoutOverflow) {
  FieldTable table;
  ASSERT_EQ(BuildFieldTable(Descriptors(kLogNames), table), kOk);
  EXPECT_EQ(table.HashFunction, 1);
  EXPECT_EQ(table.FieldHash[118], 1);   // FN01
  EXPECT_EQ(table.FieldHash[0], 9);     // FN17
  EXPECT_EQ(table.FieldHash[26], 10);   // MEMOFLD
  for (int slot = 127; slot <= 256; ++slot) EXPECT_EQ(table.FieldHash[slot], 0) << slot;
  for (size_t j = 0; j < kLogNames.size(); ++j) {
    EXPECT_EQ(LookUpField(table, kLogNames[j]), static_cast<int>(j + 1));
  }
}

TEST(FieldHashTest, CollidingNamesShareARunAndAreAllFound) {
  // Under function 4, FN01 and MEMOFLD share bucket 48; functions that beat it are
  // avoided by forcing the insertion directly.
  FieldHashSlots slots{};
  int next = 256;
  EXPECT_FALSE(InsertField(slots, 4, "FN01", 1, next));
  EXPECT_TRUE(InsertField(slots, 4, "MEMOFLD", 2, next));
  EXPECT_EQ(slots[48], 256);
  EXPECT_EQ(slots[256], 1);
  EXPECT_EQ(slots[255], 2);
  EXPECT_EQ(next, 254);
}

TEST(FieldHashTest, LateCollisionBelowAnotherRunIsFound) {
  // Find three names in one bucket and two in another under function 1, then insert
  // so that the third name of the first bucket lands below the second bucket's run.
  std::map<int, std::vector<std::string>> by_bucket;
  for (char a = 'A'; a <= 'Z'; ++a) {
    for (char b = 'A'; b <= 'Z'; ++b) {
      std::string name{a, b};
      by_bucket[FieldBucket(1, name)].push_back(name);
    }
  }
  std::vector<std::string> first, second;
  for (auto& [bucket, names] : by_bucket) {
    if (names.size() >= 3 && first.empty()) {
      first = names;
    } else if (names.size() >= 2 && second.empty()) {
      second = names;
    }
  }
  ASSERT_GE(first.size(), 3u);
  ASSERT_GE(second.size(), 2u);
  std::vector<std::string> order = {first[0], first[1], second[0], second[1], first[2]};
  FieldTable table;
  table.HashFunction = 1;
  table.Descriptors = Descriptors(order);
  int next = 256;
  for (size_t j = 0; j < order.size(); ++j) InsertField(table.FieldHash, 1, order[j], static_cast<int>(j + 1), next);
  // The first bucket's run is 256-255, the second's 254-253, the late name sits at 252.
  EXPECT_EQ(table.FieldHash[252], 5);
  for (size_t j = 0; j < order.size(); ++j) EXPECT_EQ(LookUpField(table, order[j]), static_cast<int>(j + 1)) << order[j];
  EXPECT_EQ(LookUpField(table, "QQQQQQQQQQ"), 0);
}

TEST(FieldHashTest, TieGoesToTheLowestFunction) {
  // A single field never collides: every function ties at 0 and function 1 wins.
  FieldTable table;
  ASSERT_EQ(BuildFieldTable(Descriptors({"ONLY"}), table), kOk);
  EXPECT_EQ(table.HashFunction, 1);
  FieldTable empty;
  ASSERT_EQ(BuildFieldTable({}, empty), kOk);
  EXPECT_EQ(empty.HashFunction, 1);
  EXPECT_EQ(LookUpField(empty, "FN01"), 0);
}

TEST(FieldHashTest, ManyFieldsAreAllFoundAndMoreThan127AreRefused) {
  std::vector<std::string> names;
  for (int i = 0; i < 127; ++i) names.push_back("F" + std::to_string(i));
  FieldTable table;
  ASSERT_EQ(BuildFieldTable(Descriptors(names), table), kOk);
  for (size_t j = 0; j < names.size(); ++j) ASSERT_EQ(LookUpField(table, names[j]), static_cast<int>(j + 1)) << names[j];
  names.push_back("F127");
  FieldTable too_many;
  EXPECT_EQ(BuildFieldTable(Descriptors(names), too_many), kNotDbaseFile);
}

TEST(FieldHashTest, LookupFoldsCaseOfTheNameButNotOfTheTable) {
  FieldTable table;
  ASSERT_EQ(BuildFieldTable(Descriptors({"FN01", "Fn02", "ABCDEFGHIJ"}), table), kOk);
  EXPECT_EQ(LookUpField(table, "fn01"), 1);
  EXPECT_EQ(LookUpField(table, "Fn02"), 0);
  EXPECT_EQ(LookUpField(table, "FN02"), 0);
  EXPECT_EQ(LookUpField(table, "abcdefghijKLM"), 3);  // cut to ten characters
}

class FieldAccessTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    WriteBytes(Path("t.dbf"), TableImage({{"NUM", 'N', 5, 2}, {"NAME", 'C', 5}, {"LOGIC", 'L', 1, 3}}));
    ASSERT_EQ(DbfOpen(Path("t.dbf"), kShareExclusive, table_), kOk);
  }
  void TearDown() override {
    if (table_) (void)DbfClose(table_);
    StorageTest::TearDown();
  }
  DbfTablePtr table_;
};

TEST_F(FieldAccessTest, DescriptorsAndOffsets) {
  const FieldTable& f = table_->Fields;
  ASSERT_EQ(f.FieldCount, 3);
  EXPECT_EQ(f.Descriptors[0].Decimals, 2);
  EXPECT_EQ(f.Descriptors[2].Decimals, 0);  // decimals are kept for type N only
  EXPECT_EQ(f.Offsets, (std::vector<uint16_t>{1, 6, 11}));
}

TEST_F(FieldAccessTest, PutPadsAndCutsAndGetKeepsBlanks) {
  std::string record(12, '#');
  record[0] = '*';
  char type = '?';
  ASSERT_EQ(DbfPutField(table_.get(), "name", type, record, "AB"), kOk);
  EXPECT_EQ(type, 'C');
  EXPECT_EQ(record, "*#####AB   #");
  ASSERT_EQ(DbfPutField(table_.get(), "NUM", type, record, "1234567"), kOk);
  EXPECT_EQ(type, 'N');
  EXPECT_EQ(record, "*12345AB   #");
  ASSERT_EQ(DbfPutField(table_.get(), "NUM", type, record, "12"), kOk);
  std::string text;
  ASSERT_EQ(DbfGetField(table_.get(), "NUM", type, record, text), kOk);
  EXPECT_EQ(text, "12   ");
}

TEST_F(FieldAccessTest, UnknownNameLeavesEverythingAlone) {
  std::string record(12, '#');
  char type = '?';
  EXPECT_EQ(DbfPutField(table_.get(), "NOPE", type, record, "XYZ"), kNoSuchName);
  EXPECT_EQ(record, std::string(12, '#'));
  EXPECT_EQ(type, '?');
  std::string text = "old";
  EXPECT_EQ(DbfGetField(table_.get(), "NOPE", type, record, text), kNoSuchName);
  EXPECT_EQ(text, "");
  EXPECT_EQ(type, '?');
}

TEST_F(FieldAccessTest, ShortBufferIsRefused) {
  std::string record(5, ' ');
  char type = '?';
  std::string text;
  EXPECT_EQ(DbfGetField(table_.get(), "LOGIC", type, record, text), kOutOfMemory);
  EXPECT_EQ(DbfPutField(table_.get(), "LOGIC", type, record, "T"), kOutOfMemory);
  EXPECT_EQ(record, std::string(5, ' '));
}

}  // namespace
}  // namespace ravlet
