// Entry numbers as the web view reads and writes them (see entry_number.h).
#include "web/entry_number.h"

#include "storage/log_format.h"
#include "web/request_target.h"

namespace ravlet {

namespace {

constexpr int32_t kFirstLetterNumber = 100000;

std::optional<int32_t> LetterForm(std::string_view text) {
  if (text.size() != 5 || text[0] < 'A' || text[0] > 'Z') return std::nullopt;
  int32_t number = text[0] - 'A';
  for (const char c : text.substr(1)) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'Z') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    number = number * 36 + digit;
  }
  return kFirstLetterNumber + number;
}

}  // namespace

std::optional<int32_t> StoredEntryNumber(std::string_view fn01) {
  if (fn01.size() != 5) return std::nullopt;
  if (const auto letters = LetterForm(fn01)) return letters;
  const auto decimal = ParseDecimal(fn01);
  if (!decimal || *decimal < 1) return std::nullopt;
  return static_cast<int32_t>(*decimal);
}

std::optional<int64_t> AddressedEntryNumber(std::string_view text) {
  if (const auto letters = LetterForm(text)) return *letters;
  const auto decimal = ParseDecimal(text);
  if (!decimal) return std::nullopt;
  return *decimal;
}

std::string EntryPath(int32_t number) { return "/entry/" + RecordNumberText(number); }

}  // namespace ravlet
