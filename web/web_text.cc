// Stored text on its way to a page (see web_text.h).
#include "web/web_text.h"

#include <algorithm>
#include <cstdint>

#include "screenkit/cp437.h"
#include "screenkit/dates.h"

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

std::vector<std::string> TextLines(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  while (true) {
    const std::size_t end = text.find('\r');
    std::string_view line = text.substr(0, end);
    if (width != 0 && line.size() > width) line = line.substr(0, width);
    lines.emplace_back(line);
    if (end == std::string_view::npos) return lines;
    // Past the CR and the byte after it, when the text goes on that far.
    text.remove_prefix(std::min(end + 2, text.size()));
    // A line end at the very end of the text closes its last line; no line follows.
    if (text.empty()) return lines;
  }
}

std::string IsoDate(std::string_view storedDate) {
  const int32_t day = DateFromText("mm/dd/yy", storedDate);
  if (day == kBadDate) return {};
  return DateToText("yyyy-mm-dd", day);
}

}  // namespace ravlet
