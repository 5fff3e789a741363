// An entry as every page shows it: the stored bytes converted once to UTF-8 glyphs
// (web_text.h), ready to be escaped for HTML, XML or JSON.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "web/log_reader.h"

namespace ravlet {

// The title and the eight field labels of R7vt.CFG, in UTF-8, as the pages show them,
// and what ravlet.conf's [web] says of them.
struct SiteSettings {
  std::string Title;
  std::array<std::string, 8> Labels;
  // The fields the pages, the JSON and the feed show; a hidden one is never sent, nor
  // searched. The number (0) is always shown.
  std::array<bool, 8> Shown = {true, true, true, true, false, false, true, true};
  // "" or the path the site is served under behind a proxy ("/logbook"): every link
  // starts with it.
  std::string BasePath;

  // `path` ("/entry/00017", "/") as a link: under the base path.
  std::string Link(std::string_view path) const { return BasePath + std::string(path); }

  // A hash of everything here, for the validator.
  uint64_t Hash() const;
};

struct EntryView {
  int32_t Number = 0;                 // the entry's number (FN01); 0 when it holds none
  std::array<std::string, 8> Fields;  // trailing blanks removed
  std::string IsoDate;                // FN02 as yyyy-mm-dd; empty when it is no date
  std::vector<std::string> Lines;     // the text's lines, when it was read
  bool TextRead = false;              // false: no text asked for, or it could not be read
  std::string MatchLine;              // a search hit's matching text line
};

// Whether the search choice `choice` (1-7) may be offered and run: the text always, a
// field only when it is shown.
bool SearchableChoice(const SiteSettings& settings, int choice);

// The view of `entry` (without its text).
EntryView ViewOf(const LogEntry& entry);

// Adds the stored text `text` to `view`.
void AddText(EntryView& view, std::string_view text);

}  // namespace ravlet
