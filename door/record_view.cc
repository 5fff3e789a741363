// Showing a record and its text on the door's screen (see record_view.h).
#include "door/record_view.h"

#include <array>
#include <string>

#include "door/log_record.h"
#include "door/record_ops.h"
#include "door/record_text.h"
#include "door/session.h"
#include "screenkit/kit.h"
#include "screenkit/program_notices.h"

namespace ravlet {

namespace {

constexpr std::array<ScreenPlace, 8> kValuePlaces = {{
    {3, 15}, {3, 46}, {5, 15}, {5, 46}, {6, 15}, {6, 46}, {7, 15}, {9, 15},
}};

constexpr int kPreviewFirstRow = 11;
constexpr int kPreviewLines = 10;
constexpr int kPreviewColumn = 3;
const std::string kInnerBlanks(78, ' ');

}  // namespace

void ShowFieldLabels() {
  for (std::size_t i = 0; i < kFieldLabelPlaces.size(); ++i) {
    PutText(DoorConfig.FieldLabels[i], kFieldLabelPlaces[i].row, kFieldLabelPlaces[i].col,
            Colors.Bright);
  }
}

void ShowFieldValues() {
  // The first eight fields, FN01 to FN08, in the order of kRecordFields.
  for (std::size_t i = 0; i < kValuePlaces.size(); ++i) {
    PutText(EditBuffer.*kRecordFields[i].member, kValuePlaces[i].row, kValuePlaces[i].col,
            Colors.Dim);
  }
}

void ShowTextPreview() {
  ReadMemo();
  for (int line = 0; line < kPreviewLines; ++line) {
    PutText(kInnerBlanks, kPreviewFirstRow + line, 2, Colors.Dim);
  }
  StartTextLines();
  for (int line = 0; line < kPreviewLines && !TextEnded; ++line) {
    TextLine.clear();
    NextTextLine();
    PutText(TextLine, kPreviewFirstRow + line, kPreviewColumn, Colors.Dim);
  }
}

void ShowReadIndicator(std::int32_t record) { WriteReadIndicator(record); }

}  // namespace ravlet
