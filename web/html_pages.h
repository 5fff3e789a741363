// The HTML pages of the web view. Every page is a whole document in UTF-8 that names
// the Atom feed and the JSON interface in its head (link rel="alternate"), links the
// style sheet and uses no script. Every text from the log or R7vt.CFG goes through
// EscapeMarkup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "web/entry_view.h"

namespace ravlet {

// Where the pages, the feed and the interface are.
inline constexpr std::string_view kStyleSheetPath = "/style.css";
inline constexpr std::string_view kFeedPath = "/feed.atom";
inline constexpr std::string_view kNewestJsonPath = "/api/entries?newest=25";

// The style sheet every page links.
extern const std::string_view kStyleSheet;

// Page `page` of the newest entries; `hasOlder` when another page follows.
std::string FrontPage(const SiteSettings& settings, const std::vector<EntryView>& entries,
                      int64_t page, bool hasOlder);

// One entry with its labels and its text.
std::string EntryPage(const SiteSettings& settings, const EntryView& entry);

// The search form with `choice` (1-7) and `key` (UTF-8) filled in, and the hits when a
// search ran (`hits` not null).
std::string SearchPage(const SiteSettings& settings, int choice, std::string_view key,
                       const std::vector<EntryView>* hits);

// A page that only says something: an error, or that the log is being packed.
std::string MessagePage(const SiteSettings& settings, std::string_view heading,
                        std::string_view message);

}  // namespace ravlet
