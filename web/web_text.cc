// Stored text on its way to a page (see web_text.h).
#include "web/web_text.h"

#include <cstdint>

#include "base/cp437.h"
#include "base/dates.h"

namespace ravlet {

std::string Cp437Display(std::string_view field) {
  const std::size_t end = field.find_last_not_of(std::string_view(" \0", 2));
  field = end == std::string_view::npos ? std::string_view() : field.substr(0, end + 1);
  std::string out;
  out.reserve(field.size());
  for (const char c : field) AppendUtf8(out, Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::string EscapeMarkup(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string IsoDate(std::string_view storedDate) {
  const int32_t day = DateFromText("mm/dd/yy", storedDate);
  if (day == kBadDate) return {};
  return DateToText("yyyy-mm-dd", day);
}

}  // namespace ravlet
