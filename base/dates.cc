// Dates under a picture and day numbers (see dates.h).
#include "base/dates.h"


namespace ravlet {
namespace {

// Gregorian rule: 1900 is not a leap year (divisible by 100), 2000 is (divisible by 400).
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `m` must be 1 to 12, since it indexes the table directly; DateFromText checks the month before
  // it calls this.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count as the last months of the year before, so a leap day ends its
  // shifted year; 2000-02-15 is worked out as month 12 of 1999.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the shifted year, from 0 on March 1; April 1 gives (153*1+2)/5 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Day number 0 is this value, which is negative because 1900 lies before 1970.
const int64_t kEpoch1900 = DaysFromCivil(1900, 1, 1);

// The field a picture letter stands for at `pos`, and its length.
struct PictureField {
  char Letter;  // 'm', 'd', 'y' or 0 for a literal character
  size_t Length;
};

PictureField FieldAt(std::string_view picture, size_t pos) {
  // Setting bit 0x20 folds upper-case letters to lower case, so "MM/DD/YYYY" reads like
  // "mm/dd/yyyy", and "mM" is one field of length 2.
  char c = static_cast<char>(picture[pos] | 0x20);
  if (c != 'm' && c != 'd' && c != 'y') return {0, 1};
  size_t n = 1;
  while (pos + n < picture.size() && static_cast<char>(picture[pos + n] | 0x20) == c) ++n;
  return {c, n};
}

}  // namespace

int32_t DayNumber(int year, int month, int day) {
  return static_cast<int32_t>(DaysFromCivil(year, month, day) - kEpoch1900);
}

int32_t DateFromText(std::string_view picture, std::string_view text) {
  // Each field takes exactly as many characters as its letters, so a text of any other length
  // cannot fit.
  if (text.size() != picture.size()) return kBadDate;
  int month = -1, day = -1, year = -1;
  size_t yearDigits = 0;
  for (size_t pos = 0; pos < picture.size();) {
    PictureField f = FieldAt(picture, pos);
    if (f.Letter == 0) {
      if (text[pos] != picture[pos]) return kBadDate;
      ++pos;
      continue;
    }
    int value = 0;
    bool anyDigit = false;
    for (size_t i = 0; i < f.Length; ++i) {
      char c = text[pos + i];
      // Blanks count only before the first digit: " 5" reads 5, but "5 " is refused.
      if (c == ' ' && !anyDigit) continue;  // leading blanks count as zeros
      if (c < '0' || c > '9') return kBadDate;
      anyDigit = true;
      value = value * 10 + (c - '0');
    }
    if (!anyDigit) return kBadDate;
    if (f.Letter == 'm') month = value;
    if (f.Letter == 'd') day = value;
    if (f.Letter == 'y') {
      year = value;
      yearDigits = f.Length;
    }
    pos += f.Length;
  }
  if (month < 0 || day < 0 || year < 0) return kBadDate;
  // Pictures of one or two year digits get the century window: "92" gives 1992 and "05" gives
  // 2005. Under "yyyy" the text "  92" stays year 92.
  if (yearDigits <= 2) year += year >= 80 ? 1900 : 2000;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return kBadDate;
  return DayNumber(year, month, day);
}

std::string DateToText(std::string_view picture, int32_t dayNumber) {
  int year = 0, month = 0, day = 0;
  // A negative day number gives blanks in every field.
  const bool valid = dayNumber >= 0;
  if (valid) CivilFromDays(kEpoch1900 + dayNumber, year, month, day);
  std::string out;
  for (size_t pos = 0; pos < picture.size();) {
    PictureField f = FieldAt(picture, pos);
    if (f.Letter == 0) {
      out += picture[pos++];
      continue;
    }
    int value = f.Letter == 'm' ? month : f.Letter == 'd' ? day : year;
    std::string digits(f.Length, ' ');
    if (valid) {
      // Digits are filled from the right, so a value wider than its field keeps its low digits:
      // 1992 under "yy" prints "92".
      for (size_t i = f.Length; i-- > 0;) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
      }
    }
    out += digits;
    pos += f.Length;
  }
  return out;
}

}  // namespace ravlet
