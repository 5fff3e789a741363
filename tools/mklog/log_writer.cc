// The log writer: an empty log table written byte by byte, then records appended
// through the storage engine.
#include "tools/mklog/log_writer.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "storage/coding.h"
#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "os/file_io.h"
#include "storage/log_format.h"
#include "storage/settings.h"
#include "storage/status.h"

namespace ravlet {
namespace {

// A small deterministic generator (xorshift32), the same on every platform.
class Generator {
 public:
  explicit Generator(uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
  template <size_t N>
  const char* Pick(const char* const (&items)[N]) {
    return items[Below(N)];
  }

 private:
  uint32_t state_;
};

const char* const kFirstNames[] = {"Ann", "Bert", "Carla", "Dieter", "Elena", "Frank", "Gus",
                                   "Hilde", "Ivo", "Jana", "Karl", "Lena", "Mats", "Nora"};
const char* const kLastNames[] = {"Abbott", "Berger", "Castro", "Dunn", "Eklund", "Fischer",
                                  "Gallo", "Hale", "Ivers", "Jansen", "Kovac", "Lind"};
const char* const kCities[] = {"Springfield, IL", "Portland, OR", "Austin, TX", "Bremen",
                               "Leeds", "Tampere", "Graz", "Halifax, NS", "Duluth, MN"};
const char* const kSystems[] = {"386SX/16 2400", "486DX/33 14.4", "XT 1200", "AT 9600",
                                "Amiga 500", "Pentium 28.8", "C64 300"};
const char* const kWords[] = {"the", "board", "was", "busy", "tonight", "and", "my", "modem",
                              "dropped", "carrier", "twice", "before", "I", "got", "through",
                              "great", "files", "section", "sysop", "chat", "node", "door",
                              "games", "echo", "mail", "thanks", "for", "running", "this"};

std::string TwoDigits(uint32_t v) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02u", v % 100);
  return buf;
}

uint16_t AppendRecord(DbfTable* table, DbtMemo* memo, const LogWriterOptions& options, int32_t n) {
  Generator gen(options.Seed * 2654435761u + static_cast<uint32_t>(n));
  std::string text = GeneratedLogText(options.Seed, n);
  std::vector<char> memoBuffer(static_cast<size_t>(MemoMaxLength), '\0');
  std::copy(text.begin(), text.end(), memoBuffer.begin());
  std::string block;
  uint16_t s = DbtAppendMemo(memo, memoBuffer, block);
  if (s != kOk) return s;

  const std::string number = RecordNumberText(n);
  std::string name = std::string(gen.Pick(kFirstNames)) + " " + gen.Pick(kLastNames);
  std::string fields[10] = {
      number,
      TwoDigits(1 + gen.Below(12)) + "/" + TwoDigits(1 + gen.Below(28)) + "/" + TwoDigits(85 + gen.Below(42)),
      name,
      gen.Pick(kCities),
      TwoDigits(gen.Below(100)) + "0-555-" + std::to_string(1000 + gen.Below(9000)),
      gen.Pick(kSystems),
      std::string("Calls: ") + std::to_string(1 + gen.Below(5000)),
      std::string("Node ") + std::to_string(1 + gen.Below(8)) + ": " + gen.Pick(kWords) + " " +
          gen.Pick(kWords) + " " + gen.Pick(kWords),
      name,  // the owner key, kept in the clear as older logs have it
      block,
  };
  std::vector<char> record(kLogRecordLength, ' ');
  bool deleted = options.DeletedEvery > 0 && n % options.DeletedEvery == 0;
  record[0] = deleted ? kRecordDeleted : kRecordActive;
  char type = ' ';
  for (size_t i = 0; i < kLogFields.size() && s == kOk; ++i) {
    s = DbfPutField(table, kLogFields[i].Name, type, record, fields[i]);
  }
  if (s == kOk) s = DbfAddRecord(table, AppendAtEnd, record);
  return s;
}

}  // namespace

std::string GeneratedLogText(uint32_t seed, int32_t n) {
  Generator gen(seed * 40503u + static_cast<uint32_t>(n) * 2246822519u + 1);
  // Mostly short texts, some of a few blocks, a few near the largest memo.
  uint32_t kind = gen.Below(10);
  size_t target = kind < 5 ? gen.Below(400) : kind < 9 ? 400 + gen.Below(2600) : 5000 + gen.Below(3000);
  std::string text;
  size_t line = 0;
  while (text.size() < target) {
    std::string word = gen.Pick(kWords);
    if (line + word.size() + 1 > 70) {
      text += "\r\n";
      line = 0;
    } else if (line > 0) {
      text += ' ';
      ++line;
    }
    text += word;
    line += word.size();
  }
  if (text.size() > 8000) text.resize(8000);
  text += kTextEndMark;
  return text;
}

uint16_t WriteEmptyLogTable(const std::string& path) {
  const size_t headerLength = kDbfHeaderSize + kLogFields.size() * kDbfDescriptorSize + 1;
  std::vector<char> image(headerLength + 1, '\0');
  std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  image[kDbfVersionOffset] = static_cast<char>(kLogTableVersion);
  image[kDbfDateOffset] = static_cast<char>(today.tm_year % 256);  // years since 1900
  image[kDbfDateOffset + 1] = static_cast<char>(today.tm_mon + 1);
  image[kDbfDateOffset + 2] = static_cast<char>(today.tm_mday);
  // The record count is 0.
  EncodeFixed16(&image[kDbfHeaderLengthOffset], static_cast<uint16_t>(headerLength));
  EncodeFixed16(&image[kDbfRecordLengthOffset], static_cast<uint16_t>(kLogRecordLength));
  for (size_t i = 0; i < kLogFields.size(); ++i) {
    char* d = &image[kDbfHeaderSize + i * kDbfDescriptorSize];
    std::copy(kLogFields[i].Name.begin(), kLogFields[i].Name.end(), d);
    d[kDescriptorTypeOffset] = kLogFields[i].Type;
    d[kDescriptorLengthOffset] = static_cast<char>(kLogFields[i].Length);
  }
  image[headerLength - 1] = kDescriptorEnd;
  image[headerLength] = kTextEndMark;

  std::unique_ptr<File> file;
  uint16_t s = CurrentFileSystem().Open(path, FileSystem::OpenMode::Create, file);
  if (s != kOk) return s;
  s = file->WriteAt(0, image);
  uint16_t c = file->Close();
  return s != kOk ? s : c;
}

uint16_t WriteLog(const std::string& dir, const LogWriterOptions& options) {
  std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  std::string tableName = prefix + std::string(kLogTableName);
  std::string memoName = prefix + std::string(kLogMemoName);
  uint16_t s = WriteEmptyLogTable(tableName);
  if (s == kOk) s = DbtCreate(memoName);
  if (s != kOk || options.Records <= 0) return s;

  DbfTablePtr table;
  DbtMemoPtr memo;
  s = DbfOpen(tableName, kShareExclusive, table);
  if (s == kOk) s = DbtOpen(memoName, kShareExclusive, memo);
  for (int32_t n = 1; s == kOk && n <= options.Records; ++n) {
    s = AppendRecord(table.get(), memo.get(), options, n);
  }
  if (table) {
    uint16_t c = DbfClose(table);
    if (s == kOk) s = c;
  }
  if (memo) {
    uint16_t c = DbtClose(memo);
    if (s == kOk) s = c;
  }
  return s;
}

}  // namespace ravlet
