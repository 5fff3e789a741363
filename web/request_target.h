// The target of an HTTP request (its path and query, as the request line gives them)
// taken apart. The HTTP library parses the request; this reads the one string that the
// web view's routes depend on, strictly: a broken percent escape, an encoded NUL or a
// name or value that is no UTF-8 makes the whole target bad (400) rather than a guess.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravlet {

struct RequestTarget {
  std::string Path;  // decoded
  std::vector<std::pair<std::string, std::string>> Query;  // decoded, in order

  // The value of the first parameter called `name`, if any.
  std::optional<std::string_view> Param(std::string_view name) const;
};

// Whether `s` is well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing past U+10FFFF.
bool ValidUtf8(std::string_view s);

// Decodes %XX escapes (and '+' as a blank when `plusIsBlank`). False for a '%' not
// followed by two hex digits, for %00, and for a result that is not valid UTF-8.
bool PercentDecode(std::string_view in, bool plusIsBlank, std::string& out);

// Splits `raw` ("/path?a=1&b=2", a fragment is not sent) into `target`. False, with
// `target` unspecified, when any part is badly encoded or the path is not absolute.
bool ParseRequestTarget(std::string_view raw, RequestTarget& target);

// A whole number of decimal digits only (no sign, no blanks), at most 18 of them.
std::optional<long long> ParseDecimal(std::string_view text);

}  // namespace ravlet
