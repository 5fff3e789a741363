// The JSON interface of the web view, for other sites and boards that follow the log.
//
//   GET /api/entries/N               {"labels": [...8], "entry": ENTRY}  N as in /entry/N
//   GET /api/entries?newest=N        {"labels": [...], "entries": [ENTRY...]}  newest first
//   GET /api/entries?after=N[&limit=M]  the same, the entries numbered above N, oldest
//                                    first, with "last": the highest number given (or N)
//   GET /api/search?field=F&q=TEXT   {"labels": [...], "field": F, "query": TEXT,
//                                     "hits": [ENTRY...]}  newest first, at most 50
//
//   ENTRY  {"number": 12, "url": "/entry/00012", "date": "2025-01-31" or null,
//           "fields": [8 strings], "text": "lines\njoined"}   (no "text" in search hits;
//           a hit of the text search has "line", its first matching line; "number"
//           is the entry's number as the door gave it, which a pack keeps, and with
//           "url" null for a record whose number field holds none)
//
// Errors are {"error": "..."} with the HTTP status. Strings are UTF-8; the encoder
// escapes what JSON requires.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "web/entry_view.h"

namespace ravlet {

// The most entries one call of /api/entries gives.
inline constexpr int kMaxEntriesPerCall = 100;

std::string EntryJson(const SiteSettings& settings, const EntryView& entry);
std::string EntriesJson(const SiteSettings& settings, const std::vector<EntryView>& entries);
std::string EntriesAfterJson(const SiteSettings& settings, const std::vector<EntryView>& entries,
                             int64_t after);
std::string SearchJson(const SiteSettings& settings, int choice, std::string_view key,
                       const std::vector<EntryView>& hits);
std::string ErrorJson(std::string_view message);

}  // namespace ravlet
