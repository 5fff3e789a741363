// Writes a log: the table R7vt.DBF with the ten fields of a log record and the memo
// file R7vt.DBT, either empty or filled with generated records for tests, benchmarks
// and the demo.
//
// A filled record has plausible field values, FN01 equal to its five-digit number,
// FN17 a plain owner key, and a text of varied length (some over 512 bytes, lines
// ending CR LF) appended to the memo file. Every deleted_every-th record is marked
// deleted. The same seed gives the same log.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ravlet {

struct LogFieldSpec {
  std::string_view name;
  char type;
  uint8_t length;
};

// The fields of the log table in file order; with the deletion flag, 229 bytes.
inline constexpr std::array<LogFieldSpec, 10> kLogFields = {{
    {"FN01", 'C', 5},
    {"FN02", 'C', 8},
    {"FN03", 'C', 20},
    {"FN04", 'C', 20},
    {"FN05", 'C', 20},
    {"FN06", 'C', 20},
    {"FN07", 'C', 30},
    {"FN08", 'C', 55},
    {"FN17", 'C', 40},
    {"MEMOFLD", 'M', 10},
}};
inline constexpr int kLogRecordLength = 229;
inline constexpr uint8_t kLogTableVersion = 0x83;  // dBase III with memo file

inline constexpr std::string_view kLogTableName = "R7vt.DBF";
inline constexpr std::string_view kLogMemoName = "R7vt.DBT";

struct LogWriterOptions {
  int32_t records = 0;        // generated records; 0 for an empty log
  int32_t deleted_every = 0;  // mark every k-th record deleted; 0 for none
  uint32_t seed = 1;
};

// Writes an empty table with the log's fields at `path` (created or replaced).
[[nodiscard]] uint16_t WriteEmptyLogTable(const std::string& path);

// Writes R7vt.DBF and R7vt.DBT in `dir` (created or replaced) and fills them as the
// options say. Returns 0 or the status of the step that failed.
[[nodiscard]] uint16_t WriteLog(const std::string& dir, const LogWriterOptions& options);

// The generated text of record n for a seed, ending with 0x1A (what WriteLog stores).
std::string GeneratedLogText(uint32_t seed, int32_t n);

}  // namespace ravlet
