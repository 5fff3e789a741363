// The Atom feed of the newest entries (RFC 4287), for feed readers and other boards.
//
// The feed's updated time is the time of the log's last write. An entry's id is made
// from the board (its title in R7vt.CFG) and the entry's number, which the door gives
// once, a re-write keeps and a pack copies, so an id names one entry for ever (a record
// whose number field holds no number gets one made from its number and date fields as
// stored, and no link); its updated time is its date (midnight UTC), or the feed's when
// the date field holds no date. Links are relative to the feed's own address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "web/entry_view.h"

namespace ravlet {

// How many of the newest entries the feed holds.
inline constexpr int kFeedEntries = 25;

// The feed of `entries` (newest first, with their texts). `updatedNs` is the time of
// the log's last write, in nanoseconds since the epoch.
std::string AtomFeed(const SiteSettings& settings, const std::vector<EntryView>& entries,
                     int64_t updatedNs);

// The id of the entry numbered `number` on the board titled `boardTitle`.
std::string AtomEntryId(std::string_view boardTitle, int32_t number);
// The id of a record whose number field holds no number, from its stored number and
// date fields.
std::string AtomEntryIdOfFields(std::string_view number, std::string_view date);

}  // namespace ravlet
