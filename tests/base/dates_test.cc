// Dates under the mm/dd/yy picture and day numbers.
#include "base/dates.h"

#include <gtest/gtest.h>


namespace ravlet {
namespace {

TEST(Dates, TextToDayNumberAndBack) {
  struct Case {
    const char* text;
    int year, month, day;
  } cases[] = {
      {"01/01/80", 1980, 1, 1},  {"12/31/99", 1999, 12, 31}, {"01/01/00", 2000, 1, 1},
      {"02/29/00", 2000, 2, 29}, {"02/29/24", 2024, 2, 29},  {"12/31/79", 2079, 12, 31},
      {" 1/ 5/92", 1992, 1, 5},
  };
  for (const auto& c : cases) {
    const int32_t day = DateFromText("mm/dd/yy", c.text);
    EXPECT_EQ(day, DayNumber(c.year, c.month, c.day)) << c.text;
    std::string back = DateToText("mm/dd/yy", day);
    std::string want = c.text;
    for (char& ch : want) ch = ch == ' ' ? '0' : ch;
    EXPECT_EQ(back, want) << c.text;
  }
  EXPECT_EQ(DayNumber(1900, 1, 1), 0);
  EXPECT_EQ(DayNumber(1900, 3, 1), 59);  // 1900 was no leap year
}

TEST(Dates, LaterDatesHaveLargerNumbersAcrossTheCentury) {
  const char* inOrder[] = {"01/01/80", "06/15/95", "12/31/99", "01/01/00", "03/01/24",
                            "12/31/79"};
  for (size_t i = 1; i < std::size(inOrder); ++i)
    EXPECT_LT(DateFromText("mm/dd/yy", inOrder[i - 1]), DateFromText("mm/dd/yy", inOrder[i]))
        << inOrder[i - 1] << " < " << inOrder[i];
}

TEST(Dates, TextsThatAreNotDates) {
  for (const char* text : {"", "  /  /  ", "13/01/92", "00/10/92", "02/30/92", "02/29/23",
                           "04/31/92", "1/1/92", "01-01-92", "ab/cd/ef", "01/01/9x", "01/01/92 "})
    EXPECT_EQ(DateFromText("mm/dd/yy", text), kBadDate) << "'" << text << "'";
  EXPECT_EQ(DateToText("mm/dd/yy", kBadDate), "  /  /  ");
}

TEST(Dates, OtherPictures) {
  EXPECT_EQ(DateFromText("yyyy-mm-dd", "2031-07-04"), DayNumber(2031, 7, 4));
  EXPECT_EQ(DateToText("dd.mm.yyyy", DayNumber(1985, 11, 9)), "09.11.1985");
}

}  // namespace
}  // namespace ravlet
