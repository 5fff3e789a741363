// Showing a record and its text on the door's screen (see record_view.h).
#include "door/record_view.h"

#include <array>
#include <string>

#include "door/door.h"
#include "door/main_screen.h"
#include "screenkit/kit.h"
#include "storage/log_search.h"

namespace ravlet {

namespace {

constexpr std::array<ScreenPlace, 8> kValuePlaces = {{
    {3, 15}, {3, 46}, {5, 15}, {5, 46}, {6, 15}, {6, 46}, {7, 15}, {9, 15},
}};

constexpr int kPreviewLines = kTextLastRow - kTextFirstRow + 1;
constexpr int kPreviewColumn = 3;
const std::string kInnerBlanks(78, ' ');

}  // namespace

void ShowFieldLabels(const Config& config, const ScreenColors& colors) {
  for (std::size_t i = 0; i < kFieldLabelPlaces.size(); ++i) {
    PutText(config.FieldLabels[i], kFieldLabelPlaces[i].Row, kFieldLabelPlaces[i].Col,
            colors.Bright);
  }
}

void ShowFieldValues(const RecordFields& fields, const ScreenColors& colors) {
  // The first eight fields, FN01 to FN08, in the order of kRecordFields.
  for (std::size_t i = 0; i < kValuePlaces.size(); ++i) {
    PutText(fields.*kRecordFields[i].Member, kValuePlaces[i].Row, kValuePlaces[i].Col,
            colors.Dim);
  }
}

std::uint16_t ShowTextPreview(LogBook& log, const RecordFields& fields, std::span<char> text,
                              const ScreenColors& colors) {
  const std::uint16_t s = log.ReadMemo(fields.MEMOFLD, text);
  for (int line = 0; line < kPreviewLines; ++line) {
    PutText(kInnerBlanks, kTextFirstRow + line, 2, colors.Dim);
  }
  TextLines lines(text);
  for (int line = 0; line < kPreviewLines && !lines.TextEnded; ++line) {
    lines.NextTextLine();
    PutText(lines.TextLine, kTextFirstRow + line, kPreviewColumn, colors.Dim);
  }
  return s;
}

}  // namespace ravlet
