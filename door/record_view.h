// Showing a record in the data area and its text in the text area of the door's screen.
//
//   row 3     label 1 (col 5), value FN01 (col 15); label 2 (col 32), FN02 (col 46)
//   row 5     label 3 (col 3), FN03 (col 15);       label 4 (col 37), FN04 (col 46)
//   row 6     label 5 (col 5), FN05 (col 15);       label 6 (col 38), FN06 (col 46)
//   row 7     label 7 (col 6), FN07 (col 15)
//   row 9     label 8 (col 5), FN08 (col 15)
//   rows 11-20  the first ten lines of the text, from column 3
//
// Labels are BRIGHT, values and text DIM. FN17 and MEMOFLD are never shown.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace ravlet {

class LogBook;
struct Config;
struct RecordFields;
struct ScreenColors;

// A place on the screen, row and column from 1.
struct ScreenPlace {
  int Row;
  int Col;
};

// Where the labels of fields 1 to 8 stand; a field's input starts right after its label.
inline constexpr std::array<ScreenPlace, 8> kFieldLabelPlaces = {{
    {3, 5}, {3, 32}, {5, 3}, {5, 37}, {6, 5}, {6, 38}, {7, 6}, {9, 5},
}};

// Writes the eight field labels of `config` in colors.Bright.
void ShowFieldLabels(const Config& config, const ScreenColors& colors);

// Writes FN01 to FN08 of `fields` in colors.Dim.
void ShowFieldValues(const RecordFields& fields, const ScreenColors& colors);

// Reads the text that `fields` names into `text` (LogBook::ReadMemo), blanks rows 11 to
// 20 and writes the first ten lines of the text there in colors.Dim, stopping after the
// line in which the text ends. Returns the read's status; a text that could not be read
// shows empty (its failure has shown the storage error box).
std::uint16_t ShowTextPreview(LogBook& log, const RecordFields& fields, std::span<char> text,
                              const ScreenColors& colors);

}  // namespace ravlet
