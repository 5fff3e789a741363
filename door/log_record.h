// The log record: the fields of one entry of R7vt.DBF as the door holds them in memory,
// and the buffers a record and its text pass through.
//
// The log table has ten text fields, found by name; storage/log_format.h draws the
// stored record (229 bytes: the deletion mark, a blank for a live record and "*" for a
// deleted one, and the fields in whatever order the table's descriptors give them).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/log_format.h"

namespace ravlet {

// Bytes of one stored record, deletion mark included.
inline constexpr std::size_t kRecordImageSize = kLogRecordLength;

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
  std::string_view Name;
  std::size_t Width;
  std::string RecordFields::*Member;
};

// The ten fields in the order the door puts and gets them, which is the order of
// kLogFields.
inline constexpr std::array<LogField, 10> kRecordFields = {{
    {kLogFields[0].Name, kLogFields[0].Length, &RecordFields::FN01},
    {kLogFields[1].Name, kLogFields[1].Length, &RecordFields::FN02},
    {kLogFields[2].Name, kLogFields[2].Length, &RecordFields::FN03},
    {kLogFields[3].Name, kLogFields[3].Length, &RecordFields::FN04},
    {kLogFields[4].Name, kLogFields[4].Length, &RecordFields::FN05},
    {kLogFields[5].Name, kLogFields[5].Length, &RecordFields::FN06},
    {kLogFields[6].Name, kLogFields[6].Length, &RecordFields::FN07},
    {kLogFields[7].Name, kLogFields[7].Length, &RecordFields::FN08},
    {kLogFields[8].Name, kLogFields[8].Length, &RecordFields::FN17},
    {kLogFields[9].Name, kLogFields[9].Length, &RecordFields::MEMOFLD},
}};

// A record Browse or Search picked for editing: its number and its fields as the pick
// fetched them. That fetch left the log's FetchedCopy as the image a save compares
// against, so no other fetch may come between the pick and the editor.
struct PickedRecord {
  std::int32_t Number = 0;
  RecordFields Fields;
};

// The text of a record: lines end with CR LF, the text ends at its first 0 or 26 byte.
using MemoText = std::array<char, kLogTextSize>;

}  // namespace ravlet
