// dBase III table images for tests, laid down byte by byte apart from the engine
// under test: the 32-byte header, one 32-byte descriptor per field, 0Dh, the records
// as given, then one 1Ah.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ravlet::testing {

struct FieldSpec {
  std::string name;
  char type;
  uint8_t length;
  uint8_t decimals = 0;
};

// The first header byte: a plain table, and a table with a memo file.
inline constexpr uint8_t kPlainTable = 0x03;
inline constexpr uint8_t kMemoTable = 0x83;

// A table of `fields` holding `records` (each a whole record image, deletion mark
// first). The header's record length is 1 + the field lengths unless
// `recordLength` gives another.
std::string TableImage(const std::vector<FieldSpec>& fields,
                       const std::vector<std::string>& records = {},
                       uint8_t version = kPlainTable, int recordLength = -1);

}  // namespace ravlet::testing
