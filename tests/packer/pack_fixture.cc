/*
 * Supplies the packer tests' helpers. It builds logs record by record or through the generator,
 * packs a log the old way to get the bytes the packer must match, reads back the live texts, and
 * keeps error boxes. A global test environment puts the sync-counting file system in place for the
 * whole test binary. WriteTestLog, ReferencePack and LiveTexts open the table and memo through the
 * storage engine and close both before they return. ReferencePack then swaps files and cuts the
 * table with plain file calls.
 */
#include "tests/packer/pack_fixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "packer/pack_swap.h"
#include "storage/field_table.h"
#include "storage/log_format.h"
#include "storage/settings.h"
#include "storage/status.h"
#include "tools/mklog/log_writer.h"

namespace ravlet::packtest {

namespace {

// Registered once for the binary, so every test in it runs with syncs that only count.
class CountingSyncEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { use_ = std::make_unique<ScopedFileSystem>(syncs_); }
  // Resetting the scope here ends the counting file system's use before the environment itself is
  // destroyed.
  void TearDown() override { use_.reset(); }

 private:
  CountingSyncs syncs_;
  std::unique_ptr<ScopedFileSystem> use_;
};

// The variable exists only so that registration happens at static initialisation; gtest owns the
// environment from then on.
[[maybe_unused]] ::testing::Environment* const syncEnvironment =
    ::testing::AddGlobalTestEnvironment(new CountingSyncEnvironment);

}  // namespace

void EmptyDirectory(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::filesystem::remove_all(entry.path());
  }
}

bool FileExists(const std::string& path) {
  // Any entry that stat finds counts, a directory included.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

void CopyFile(const std::string& from, const std::string& to) { WriteBytes(to, ReadBytes(from)); }

void WriteTestLog(const std::string& dir, const std::vector<TestRecord>& records) {
  const PackNames names = PackNames::In(dir);
  ASSERT_EQ(WriteEmptyLogTable(names.Table), kOk);
  ASSERT_EQ(DbtCreate(names.Memo), kOk);
  DbfTablePtr table;
  DbtMemoPtr memo;
  ASSERT_EQ(DbfOpen(names.Table, kShareExclusive, table), kOk);
  ASSERT_EQ(DbtOpen(names.Memo, kShareExclusive, memo), kOk);
  int32_t number = 0;
  for (const TestRecord& r : records) {
    ++number;
    std::string block;
    if (r.memoField) {
      block = *r.memoField;
    } else {
      // The buffer holds at least MemoMaxLength bytes, zero-filled, with the end mark right after
      // the text. For "one", bytes 0 to 2 hold the text, byte 3 the mark, and the rest stay zero.
      std::vector<char> text(
          std::max<size_t>(r.text.size() + 1, static_cast<size_t>(MemoMaxLength)), '\0');
      std::copy(r.text.begin(), r.text.end(), text.begin());
      text[r.text.size()] = kTextEndMark;
      ASSERT_EQ(DbtAppendMemo(memo.get(), text, block), kOk);
    }
    // The image starts as spaces; its first byte is the deletion flag.
    std::vector<char> image(static_cast<size_t>(kLogRecordLength), ' ');
    image[0] = r.deleted ? kRecordDeleted : kRecordActive;
    char type = ' ';
    char digits[16];
    // FN01 holds the 1-based record number in five digits, so the seventh record gets "00007".
    std::snprintf(digits, sizeof digits, "%05d", number);
    ASSERT_EQ(DbfPutField(table.get(), "FN01", type, image, digits), kOk);
    ASSERT_EQ(DbfPutField(table.get(), kMemoFieldName, type, image, block), kOk);
    ASSERT_EQ(DbfAddRecord(table.get(), AppendAtEnd, image), kOk);
  }
  ASSERT_EQ(DbtClose(memo), kOk);
  ASSERT_EQ(DbfClose(table), kOk);
}

void WriteGeneratedLog(const std::string& dir, int32_t count, uint32_t seed) {
  LogWriterOptions options;
  options.Records = count;
  options.DeletedEvery = 3;
  options.Seed = seed;
  ASSERT_EQ(WriteLog(dir, options), kOk);
}

void ReferencePack(const std::string& dir) {
  const PackNames names = PackNames::In(dir);
  DbfTablePtr table;
  DbtMemoPtr memo;
  DbtMemoPtr temp;
  ASSERT_EQ(DbfOpen(names.Table, kShareNetwork, table), kOk);
  ASSERT_EQ(DbtOpen(names.Memo, kShareNetwork, memo), kOk);
  ASSERT_EQ(DbtCreate(names.NewMemo), kOk);
  ASSERT_EQ(DbtOpen(names.NewMemo, kShareExclusive, temp), kOk);
  std::vector<char> raw(table->RecordLength);
  std::vector<char> buffer(static_cast<size_t>(MemoMaxLength));
  std::string block;
  char type = ' ';
  int32_t n = 1;
  // The count is read again on each pass because removals shrink it.
  while (n <= DbfRecordCount(table.get())) {
    int16_t deleted = 0;
    ASSERT_EQ(DbfReadRecord(table.get(), n, raw, deleted), kOk);
    // A removed record is not followed by ++n, so the same n is read again and finds the record
    // that moved into its place.
    if (deleted == 1) {
      ASSERT_EQ(DbfRemoveRecord(table.get(), n), kOk);
      continue;
    }
    std::vector<char> work = raw;
    const bool gotField = DbfGetField(table.get(), kMemoFieldName, type, work, block) == kOk;
    if (gotField && block.find_first_not_of(' ') == std::string::npos) {
      ++n;  // a blank MEMOFLD: no text, and it stays blank
      continue;
    }
    // An unreadable field or memo still gets a block in the new memo file, holding an empty text.
    if (!gotField ||
        DbtReadMemo(memo.get(), buffer, block) != kOk) {
      buffer[0] = '\0';
    }
    std::string newBlock;
    ASSERT_EQ(DbtAppendMemo(temp.get(), buffer, newBlock), kOk);
    ASSERT_EQ(DbfPutField(table.get(), kMemoFieldName, type, work, newBlock), kOk);
    ASSERT_EQ(DbfWriteRecord(table.get(), n, work), kOk);
    ++n;
  }
  // Taken while the table is open, this is the header plus the counted records; the table is cut
  // there below and one end mark is appended.
  const size_t end = table->HeaderLength + static_cast<size_t>(DbfRecordCount(table.get())) *
                                               table->RecordLength;
  ASSERT_EQ(DbtClose(temp), kOk);
  ASSERT_EQ(DbtClose(memo), kOk);
  ASSERT_EQ(DbfClose(table), kOk);
  // On POSIX this rename replaces the old memo file in one step.
  ASSERT_EQ(std::rename(names.NewMemo.c_str(), names.Memo.c_str()), 0);
  std::string bytes = ReadBytes(names.Table);
  ASSERT_LE(end, bytes.size());
  bytes.resize(end);
  WriteBytes(names.Table, bytes + kTextEndMark);
}

std::vector<std::string> LiveTexts(const std::string& dir) {
  std::vector<std::string> texts;
  DbfTablePtr table;
  DbtMemoPtr memo;
  const PackNames names = PackNames::In(dir);
  EXPECT_EQ(DbfOpen(names.Table, kShareNetwork, table), kOk);
  EXPECT_EQ(DbtOpen(names.Memo, kShareNetwork, memo), kOk);
  // A failed open has already failed the test, so an empty list is returned.
  if (!table || !memo) return texts;
  std::vector<char> raw(table->RecordLength);
  std::vector<char> buffer(static_cast<size_t>(MemoMaxLength));
  std::string block;
  char type = ' ';
  for (int32_t n = 1; n <= DbfRecordCount(table.get()); ++n) {
    int16_t deleted = 0;
    EXPECT_EQ(DbfReadRecord(table.get(), n, raw, deleted), kOk);
    if (deleted == 1) continue;
    EXPECT_EQ(DbfGetField(table.get(), kMemoFieldName, type, raw, block), kOk);
    if (block.find_first_not_of(' ') == std::string::npos) {
      texts.emplace_back();  // a blank MEMOFLD: no text
      continue;
    }
    EXPECT_EQ(DbtReadMemo(memo.get(), buffer, block), kOk) << "record " << n;
    std::string text(buffer.data(), buffer.size());
    // The text ends at the first end mark; with no mark, the whole buffer is kept, trailing zeros
    // included.
    texts.push_back(text.substr(0, text.find(kTextEndMark)));
  }
  EXPECT_EQ(DbtClose(memo), kOk);
  EXPECT_EQ(DbfClose(table), kOk);
  return texts;
}

void RecordingScreen::ShowDbError(uint16_t status, std::string_view message) {
  errors.push_back({status, std::string(message)});
}

}  // namespace ravlet::packtest
