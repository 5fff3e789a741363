// The record layout: how one log record is written as text, for the printer and for the
// export file DATALOG.TXT. Every line ends with CR LF:
//
//   Record Number:   12                   the number right-aligned in 4 columns (as
//                                         shown: RecordNumberShown)
//   <label 1><FN01>  <label 2><FN02>      labels as configured, values as stored
//   <label 3><FN03>  <label 4><FN04>
//   <label 5><FN05>  <label 6><FN06>
//   <label 7><FN07>
//   <label 8><FN08>
//   <separator>
//   <the text, line by line>              at least one line, maybe empty
//   <empty line>
//   <empty line>
//
// The text's lines are collected as the line walk gives them (storage/log_search.h): each cut
// to 76 characters.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/config_file.h"
#include "door/log_record.h"

namespace ravlet {

// The separator of a printed record: "- " 39 times and a final "-" (79 characters).
inline constexpr std::string_view kPrintSeparator =
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";
// The separator in DATALOG.TXT: 65 "-".
inline constexpr std::string_view kExportSeparator =
    "-----------------------------------------------------------------";

// How the layout's lines are written. Stored content is outside input: a field or text
// may hold control bytes (an escape sequence, a bell) that must not reach a terminal
// that shows the export file.
enum class LayoutText {
  AsStored,  // every byte as stored (the printed record, in the printer's code page)
  Cp437,     // CP437 bytes; a control byte (00h-1Fh, 7Fh) becomes "?"
  Utf8,      // UTF-8, every byte as the glyph the screen shows for it
};

// The record layout of record `number`: the labels of `config`, the values of `record`
// and the text in `text` (up to its end: the first 0 or 26 byte, or the buffer's end).
// The CR LF that ends each line is the layout's own; what the lines hold is written as
// `how` says.
std::string RecordLayout(const Config& config, std::int32_t number, const RecordFields& record,
                         std::span<const char> text, std::string_view separator,
                         LayoutText how);

}  // namespace ravlet
