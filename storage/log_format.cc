// The check of a table against the log's layout; see log_format.h.
#include "storage/log_format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "storage/dbf_table.h"
#include "storage/field_table.h"
#include "storage/status.h"

namespace ravlet {

namespace {

constexpr std::int32_t kLargestDecimalNumber = 99999;

}  // namespace

std::string RecordNumberText(std::int32_t number) {
  if (number < 1 || number > kLargestRecordNumber) return "";
  char text[16];
  if (number <= kLargestDecimalNumber) {
    std::snprintf(text, sizeof text, "%05d", static_cast<int>(number));
    return text;
  }
  constexpr std::string_view kDigits36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::int32_t rest = number - (kLargestDecimalNumber + 1);
  for (int i = 4; i >= 1; --i) {
    text[i] = kDigits36[static_cast<std::size_t>(rest % 36)];
    rest /= 36;
  }
  text[0] = static_cast<char>('A' + rest);
  return std::string(text, 5);
}

bool RecordNumberFromText(std::string_view text, std::int32_t& number) {
  if (text.size() != 5) return false;
  const auto digit36 = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : -1;
  };
  std::int32_t value = 0;
  if (text[0] >= 'A' && text[0] <= 'Z') {
    value = text[0] - 'A';
    for (std::size_t i = 1; i < text.size(); ++i) {
      const int d = digit36(text[i]);
      if (d < 0) return false;
      value = value * 36 + d;
    }
    value += kLargestDecimalNumber + 1;
  } else {
    for (const char c : text) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value == 0) return false;
  }
  number = value;
  return true;
}

std::string RecordNumberShown(std::int32_t number, int width) {
  if (number > kLargestDecimalNumber) return RecordNumberText(number);
  // Formatted by hand: a scan shows the number of every record it reads.
  char digits[16];
  const auto count = static_cast<int>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
  std::string text(static_cast<std::size_t>(std::max(width - count, 0)), ' ');
  text.append(digits, static_cast<std::size_t>(count));
  return text;
}

uint16_t CheckLogLayout(const DbfTable* table) {
  if (table == nullptr || table->OpenMark != kOpenMark) return kTableNotOpen;
  if (table->RecordLength != kLogRecordLength) return kNotDbaseFile;
  for (const LogFieldFormat& field : kLogFields) {
    const int number = LookUpField(table->Fields, field.Name);
    if (number < 1) return kNoSuchName;
    const FieldDescriptor& found = table->Fields.Descriptors[static_cast<size_t>(number - 1)];
    if (found.Type != field.Type || found.Length != field.Length) return kNotDbaseFile;
  }
  return kOk;
}

}  // namespace ravlet
