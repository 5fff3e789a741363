// Showing a record's labels, values and first text lines on the door's screen.
#include "door/record_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "door/log_record.h"
#include "screenkit/kit.h"
#include "tests/door/record_fixture.h"
#include "tests/support/golden_screen.h"

namespace ravlet::testing {
namespace {

using RecordViewTest = RecordFixture;

TEST_F(RecordViewTest, LabelsAndValuesStandInTheirPlaces) {
  RecordFields& edit = door_.EditBuffer;
  edit.FN01 = "00042";
  edit.FN02 = "06/15/24";
  edit.FN03 = "Value3";
  edit.FN04 = "Value4";
  edit.FN05 = "Value5";
  edit.FN06 = "Value6";
  edit.FN07 = "Value7";
  edit.FN08 = "Value8";
  edit.FN17 = "OWNERSECRET";
  edit.MEMOFLD = "      9876";
  ShowFieldLabels(door_.DoorConfig, door_.Colors);
  ShowFieldValues(edit, door_.Colors);

  EXPECT_TRUE(RowsAre(term_, 1, {
      "",
      "",
      "    Label1    00042            Label2        06/15/24",
      "",
      "  Label3      Value3                Label4   Value4",
      "    Label5    Value5                 Label6  Value6",
      "     Label7   Value7",
      "",
      "    Label8    Value8",
      "",
  }));
  EXPECT_TRUE(AttrsAre(term_, 3, {
      "    BBBBBB    ddddd            BBBBBB        dddddddd",
      "",
      "  BBBBBB      dddddd                BBBBBB   dddddd",
      "    BBBBBB    dddddd                 BBBBBB  dddddd",
      "     BBBBBB   dddddd",
      "",
      "    BBBBBB    dddddd",
  }, {{'B', door_.Colors.Bright}, {'d', door_.Colors.Dim}}));
  // The owner key and the memo block are never shown.
  EXPECT_EQ(term_.Screen().find("OWNERSECRET"), std::string::npos);
  EXPECT_EQ(term_.Screen().find("9876"), std::string::npos);
}

TEST_F(RecordViewTest, PreviewShowsTheFirstTenLines) {
  const std::string longLine(100, 'L');
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> rows;  // rows 11 onwards, from column 3; the rest blank
  } cases[] = {
      {"three lines", "one\r\ntwo\r\nthree", {"one", "two", "three"}},
      {"empty text", "", {}},
      {"long line cut at 76", longLine + "\r\nafter", {std::string(76, 'L'), "after"}},
      {"twelve lines, ten shown",
       "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
  };
  OpenLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddEntry("entry", c.text);
    PickRecord(door_.CurrentRecord);
    for (int row = 11; row <= 20; ++row) PutText(std::string(78, '#'), row, 2, 0x07);
    EXPECT_EQ(ShowTextPreview(door_.Log, door_.EditBuffer, door_.MemoBuffer, door_.Colors), 0)
        << LastError();
    for (int row = 11; row <= 20; ++row) {
      const std::size_t i = row - 11;
      const std::string expected = i < c.rows.size() ? c.rows[i] : "";
      EXPECT_EQ(term_.Text(row, 2, 78), " " + expected + std::string(77 - expected.size(), ' '))
          << "row " << row;
      EXPECT_EQ(term_.AttrAt(row, 3), door_.Colors.Dim);
    }
  }
}

}  // namespace
}  // namespace ravlet::testing
