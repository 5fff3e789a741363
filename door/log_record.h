// The log record: the fields of one entry of R7vt.DBF and the door's in-memory copies
// of a record.
//
// The log table has ten text fields, found by name. A stored record is 229 bytes: the
// deletion mark (a blank for a live record, "*" for a deleted one) and the fields, 228
// bytes, in whatever order the table's descriptors give them:
//
//   FN01  5   record number, five digits with leading zeros
//   FN02  8   date the entry was started, mm/dd/yy
//   FN03 20   entry fields 3 to 6
//   FN04 20
//   FN05 20
//   FN06 20
//   FN07 30   entry field 7
//   FN08 55   entry field 8, one free line
//   FN17 40   owner key of the caller who added the entry
//   MEMOFLD 10  first 512-byte block of the entry's text in R7vt.DBT, right-aligned
//
// Everything here lives for the whole run and is used by one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ravlet {

// Bytes of one stored record, deletion mark included.
inline constexpr std::size_t kRecordImageSize = 229;

// One raw record image as the table stores it.
using RecordImage = std::array<char, kRecordImageSize>;

// One record in memory: ten strings named after the table's fields. A value read from
// the table has the field's full width, blanks included; a value put into the table is
// cut to the field's width.
struct RecordFields {
  std::string FN01;
  std::string FN02;
  std::string FN03;
  std::string FN04;
  std::string FN05;
  std::string FN06;
  std::string FN07;
  std::string FN08;
  std::string FN17;
  std::string MEMOFLD;

  friend bool operator==(const RecordFields&, const RecordFields&) = default;
};

// A field of the log table: its stored name, its width and where RecordFields keeps it.
struct LogField {
  std::string_view name;
  std::size_t width;
  std::string RecordFields::*member;
};

// The ten fields in the order the door puts and gets them.
inline constexpr std::array<LogField, 10> kRecordFields = {{
    {"FN01", 5, &RecordFields::FN01},
    {"FN02", 8, &RecordFields::FN02},
    {"FN03", 20, &RecordFields::FN03},
    {"FN04", 20, &RecordFields::FN04},
    {"FN05", 20, &RecordFields::FN05},
    {"FN06", 20, &RecordFields::FN06},
    {"FN07", 30, &RecordFields::FN07},
    {"FN08", 55, &RecordFields::FN08},
    {"FN17", 40, &RecordFields::FN17},
    {"MEMOFLD", 10, &RecordFields::MEMOFLD},
}};

// Largest text of an entry in bytes, its end mark included.
inline constexpr std::size_t kMemoBufferSize = 8192;

// End mark of a text (Ctrl-Z); lines end with CR LF.
inline constexpr char kTextEndMark = 26;

// What is put into and got from the table.
extern RecordFields LogRecord;
// The working copy that the record editor edits and that Browse and Search show. The
// memo operations read and write the block number in its MEMOFLD.
extern RecordFields EditBuffer;

// The image through which fields are put and got, and which is appended or re-written.
extern RecordImage RecordBuffer;
// The record as FetchRecord last read it; what a save compares against.
extern RecordImage FetchedCopy;
// The record as RecheckRecord read it again just before a re-write.
extern RecordImage RecheckCopy;

// Number, from 1, of the record that the record operations work on; 0 after start-up.
extern std::int32_t CurrentRecord;
// The record read last is marked deleted (or its mark is not a blank).
extern bool RecordDeleted;
// RecheckRecord found the stored record exactly as it was fetched.
extern bool RecordUnchanged;

// The text of the current record: lines end with CR LF, the text ends at byte 26.
extern std::array<char, kMemoBufferSize> MemoBuffer;

}  // namespace ravlet
