// Writes a log: the table R7vt.DBF with the ten fields of a log record and the memo
// file R7vt.DBT (storage/log_format.h), either empty or filled with generated records
// for tests, benchmarks and the demo. The fields are written in the order of kLogFields.
//
// A filled record has plausible field values, FN01 equal to its five-digit number,
// FN17 a plain owner key, and a text of varied length (some over 512 bytes, lines
// ending CR LF) appended to the memo file. Every DeletedEvery-th record is marked
// deleted. The same seed gives the same log.
#pragma once

#include <cstdint>
#include <string>

#include "storage/log_format.h"

namespace ravlet {

struct LogWriterOptions {
  int32_t Records = 0;        // generated records; 0 for an empty log
  int32_t DeletedEvery = 0;  // mark every k-th record deleted; 0 for none
  uint32_t Seed = 1;
};

// Writes an empty table with the log's fields at `path` (created or replaced).
[[nodiscard]] uint16_t WriteEmptyLogTable(const std::string& path);

// Writes R7vt.DBF and R7vt.DBT in `dir` (created or replaced) and fills them as the
// options say. Returns 0 or the status of the step that failed.
[[nodiscard]] uint16_t WriteLog(const std::string& dir, const LogWriterOptions& options);

// The generated text of record n for a seed, ending with 0x1A (what WriteLog stores).
std::string GeneratedLogText(uint32_t seed, int32_t n);

}  // namespace ravlet
