// Dates as texts under a picture and as day numbers.
//
// A picture is a text in which "mm", "dd" and "yy" (or "yyyy") stand for the
// month, day and year; every other character stands for itself ("mm/dd/yy").
// A day number counts days from 01/01/1900 (day 0), so a later date has a larger
// number. Two-digit years 80-99 are 1980-1999 and 00-79 are 2000-2079.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ravlet {

inline constexpr int32_t kBadDate = -1;

// The day number of `text` read under `picture`, or kBadDate when the text does
// not fit the picture or names no real date (02/30/92). Blanks in a number's
// place count as leading zeros; a number of blanks only is not a date.
int32_t DateFromText(std::string_view picture, std::string_view text);

// The text of day number `day` under `picture`. A negative day number gives the
// picture with blanks in place of the numbers.
std::string DateToText(std::string_view picture, int32_t day);

// Day number of a calendar date (no check; for callers that hold numbers).
int32_t DayNumber(int year, int month, int day);

}  // namespace ravlet
