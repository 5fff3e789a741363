// The log as every program shares it: the file names of the log pair and of the
// packer's work files beside it, and the ten fields of a log record.
//
//   R7vt.DBF      the log table, a dBase III table with a memo file (version 0x83)
//   R7vt.DBT      its memo file
//   R7vtPack.DBF  the packed table while the packer builds it
//   Temp.DBT      the packed memo file while the packer builds it
//   R7vtPack.SWP  the swap marker: while it exists a pack is replacing the log pair
//   R7vt.BAK      a backup of earlier versions, deleted by the packer
//
// A record is 229 bytes: the deletion mark, then the fields, all text of their full
// width (a log written by mklog has them in this order; every program finds a field
// by name, whatever order a table's descriptors give):
//
//   offset   0  deletion mark ' ' live, '*' deleted
//            1  FN01     C   5  record number, five digits with leading zeros
//            6  FN02     C   8  date the entry was started, mm/dd/yy
//           14  FN03     C  20  entry fields 3 to 6
//           34  FN04     C  20
//           54  FN05     C  20
//           74  FN06     C  20
//           94  FN07     C  30  entry field 7
//          124  FN08     C  55  entry field 8, one free line
//          179  FN17     C  40  owner key of the caller who added the entry
//          219  MEMOFLD  M  10  first 512-byte block of the entry's text in R7vt.DBT,
//                               right-aligned
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ravlet {

inline constexpr std::string_view kLogTableName = "R7vt.DBF";
inline constexpr std::string_view kLogMemoName = "R7vt.DBT";
inline constexpr std::string_view kPackTableName = "R7vtPack.DBF";
inline constexpr std::string_view kPackMemoName = "Temp.DBT";
inline constexpr std::string_view kPackMarkerName = "R7vtPack.SWP";
inline constexpr std::string_view kLogBackupName = "R7vt.BAK";

// The version byte of a log table: dBase III with a memo file.
inline constexpr std::uint8_t kLogTableVersion = 0x83;

// The field that holds a record's number, and the one that holds its memo block.
inline constexpr std::string_view kNumberFieldName = "FN01";
inline constexpr std::string_view kMemoFieldName = "MEMOFLD";

// The largest text of an entry in bytes, its end mark included: what every program's
// text buffer holds and the memo file's largest memo.
inline constexpr std::size_t kLogTextSize = 8192;

// One field of the log table: its stored name, type letter and width.
struct LogFieldFormat {
  std::string_view Name;
  char Type;
  std::uint8_t Length;
};

inline constexpr std::array<LogFieldFormat, 10> kLogFields = {{
    {kNumberFieldName, 'C', 5},
    {"FN02", 'C', 8},
    {"FN03", 'C', 20},
    {"FN04", 'C', 20},
    {"FN05", 'C', 20},
    {"FN06", 'C', 20},
    {"FN07", 'C', 30},
    {"FN08", 'C', 55},
    {"FN17", 'C', 40},
    {kMemoFieldName, 'M', 10},
}};

// Bytes of one record, the deletion mark included.
inline constexpr std::size_t kLogRecordLength = 229;

static_assert(
    [] {
      std::size_t length = 1;
      for (const LogFieldFormat& field : kLogFields) length += field.Length;
      return length;
    }() == kLogRecordLength,
    "the fields and the deletion mark make up the record");

// FN01 of record `number`, five characters: up to 99,999 the number in decimal, filled
// to five digits with leading zeros (record 12 is "00012"). A larger number does not fit
// five digits; it is a capital letter and four base-36 digits (0-9, A-Z) counting on from
// 100,000 ("A0000" is 100,000, "A0001" 100,001, "A000Z" 100,035, "B0000" 1,779,616), so
// no two records share a text, and the texts of later records sort after those of
// earlier ones. Numbers from 1 to kLargestRecordNumber have a text; others give "".
inline constexpr std::int32_t kLargestRecordNumber = 100000 + 26 * 36 * 36 * 36 * 36 - 1;
std::string RecordNumberText(std::int32_t number);

// The number whose FN01 text `text` is (RecordNumberText's inverse: five digits, or a
// capital letter and four base-36 digits of capitals and digits); false for any other
// text, and for "00000", and `number` is then unchanged.
bool RecordNumberFromText(std::string_view text, std::int32_t& number);

// A record number as the programs show it to the user (the "Read" indicator, the record
// layout's "Record Number:" line): up to 99,999 the decimal number as it is, right-aligned
// in `width` columns; a larger number as its FN01 text, so what is shown is what is
// stored and what a search finds.
std::string RecordNumberShown(std::int32_t number, int width);

struct DbfTable;

// Whether an open table has the log's layout: records of kLogRecordLength bytes and
// each field of kLogFields with its type letter and width (found by name, in any
// order). 0 when it has; 501 (kNotDbaseFile) for another record length, type letter or
// width; 515 (kNoSuchName) for a field that is missing. Every program refuses another
// layout before it reads or writes a record: a MEMOFLD of another width, say, would
// cut or misread the block numbers that tie records to their texts.
[[nodiscard]] uint16_t CheckLogLayout(const DbfTable* table);

}  // namespace ravlet
