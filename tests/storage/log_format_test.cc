// The log's record numbers: five characters for every number a log can reach, the same
// as always up to 99,999, never one text for two records.
#include "storage/log_format.h"

#include <gtest/gtest.h>

#include <string>

namespace ravlet {
namespace {

TEST(RecordNumberText, FiveCharactersForEveryNumber) {
  struct Case {
    std::int32_t number;
    const char* text;
  } cases[] = {
      {1, "00001"},      {12, "00012"},        {99999, "99999"},
      {100000, "A0000"}, {100035, "A000Z"},    {100036, "A0010"},
      {900001, "AH5A9"}, {1779616, "B0000"},   {kLargestRecordNumber, "ZZZZZ"},
      {0, ""},           {-5, ""},             {kLargestRecordNumber + 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordNumberText(c.number), c.text) << c.number;
}

TEST(RecordNumberText, LaterRecordsSortAfterEarlierOnesAndNoneShareAText) {
  // Across the step from digits to letters and across the first letter's change.
  for (std::int32_t start : {99000, 1779000}) {
    std::string previous = RecordNumberText(start);
    for (std::int32_t n = start + 1; n < start + 2000; ++n) {
      const std::string text = RecordNumberText(n);
      ASSERT_EQ(text.size(), 5u) << n;
      ASSERT_LT(previous, text) << n;
      previous = text;
    }
  }
}

// The one reading of FN01 that the door (numbering), the web (links) and the checker
// share: exactly the texts RecordNumberText writes, nothing looser.
TEST(RecordNumberFromText, ReadsBackOnlyTheTextsTheAppendWrites) {
  for (std::int32_t n : {1, 17, 99999, 100000, 100035, 900001, 1779616, kLargestRecordNumber}) {
    std::int32_t read = 0;
    EXPECT_TRUE(RecordNumberFromText(RecordNumberText(n), read)) << n;
    EXPECT_EQ(read, n);
  }
  for (const char* text : {"00000", "", "17", "000017", " 0017", "0017 ", "+0017", "-0017",
                           "0001A", "a0000", "A000z", "A00-0", "     ", "ZZZZZZ"}) {
    std::int32_t read = -7;
    EXPECT_FALSE(RecordNumberFromText(text, read)) << "'" << text << "'";
    EXPECT_EQ(read, -7) << "'" << text << "'";
  }
}

TEST(RecordNumberShown, DecimalRightAlignedUpTo99999ThenTheStoredText) {
  EXPECT_EQ(RecordNumberShown(7, 4), "   7");
  EXPECT_EQ(RecordNumberShown(12345, 4), "12345");
  EXPECT_EQ(RecordNumberShown(99999, 4), "99999");
  EXPECT_EQ(RecordNumberShown(100000, 4), "A0000");
  EXPECT_EQ(RecordNumberShown(900001, 4), RecordNumberText(900001));
}

}  // namespace
}  // namespace ravlet
