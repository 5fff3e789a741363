// The web view's addresses and answers (see site.h).
#include "web/site.h"

#include <algorithm>
#include <limits>

#include "base/cp437.h"
#include "storage/log_format.h"
#include "storage/status.h"
#include "storage/text_match.h"
#include "web/atom_feed.h"
#include "web/entry_number.h"
#include "web/html_pages.h"
#include "web/json_api.h"
#include "web/web_text.h"

namespace ravlet {

namespace {

using Kind = RequestPlan::Kind;

constexpr std::string_view kEntryPrefix = "/entry/";
constexpr std::string_view kApiEntryPrefix = "/api/entries/";
constexpr int kDefaultNewest = 25;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

RequestPlan Answered(Reply reply) {
  RequestPlan plan;
  plan.Answer = std::move(reply);
  return plan;
}

// A text the log could not give: a text that its record names wrongly or that the file
// cuts short shows as unreadable; anything else (a lock, the file) fails the request.
bool TextMissingOnly(uint16_t status) {
  return status == kNoSuchName || status == kReadPastEnd;
}

// The views of `entries` with their texts. Returns 0 or the failure that ends the request.
uint16_t ViewsWithTexts(LogReader& reader, const std::vector<LogEntry>& entries,
                        std::vector<EntryView>& views) {
  views.clear();
  reader.ReadAheadTexts(entries);
  std::string_view text;
  for (const LogEntry& entry : entries) {
    EntryView view = ViewOf(entry);
    const uint16_t s = reader.ReadText(entry, text);
    if (s == 0) {
      AddText(view, text);
    } else if (!TextMissingOnly(s)) {
      return s;
    }
    views.push_back(std::move(view));
  }
  return 0;
}

std::vector<EntryView> Views(const std::vector<LogEntry>& entries) {
  std::vector<EntryView> views;
  views.reserve(entries.size());
  for (const LogEntry& entry : entries) views.push_back(ViewOf(entry));
  return views;
}

}  // namespace

SiteSettings SettingsFromConfig(const Config& config) {
  SiteSettings settings;
  settings.Title = Cp437Display(config.Title);
  // Leading blanks of the title line only centre it on the door's screen.
  settings.Title.erase(0, std::min(settings.Title.find_first_not_of(' '), settings.Title.size()));
  for (std::size_t i = 0; i < settings.Labels.size(); ++i) {
    settings.Labels[i] = Cp437Display(config.FieldLabels[i]);
  }
  return settings;
}

Reply Site::Error(bool json, int status, std::string_view heading,
                  std::string_view message) const {
  Reply reply;
  reply.Status = status;
  if (json) {
    reply.ContentType = kJsonType;
    reply.Body = ErrorJson(message);
  } else {
    reply.Body = MessagePage(settings_, heading, message);
  }
  return reply;
}

Reply Site::BadTarget() const {
  return Error(false, 400, "Bad request", "The address of this request cannot be read.");
}

Reply Site::MethodNotAllowed(bool json) const {
  return Error(json, 405, "Method not allowed", "This site can only be read.");
}

Reply Site::PackUnderWay(bool json) const {
  Reply reply = Error(json, 503, "Try again later",
                      "The log is being packed just now. Please try again in a little while.");
  reply.RetryAfter = kPackRetrySeconds;
  return reply;
}

Reply Site::Busy(bool json) const {
  Reply reply = Error(json, 503, "Try again later", "The server is busy just now.");
  reply.RetryAfter = 1;
  return reply;
}

Reply Site::LogUnreadable(bool json, uint16_t status) const {
  return Error(json, 500, "The log cannot be read",
               "The log cannot be read now (error " + std::to_string(status) + ").");
}

Reply Site::Failed(bool json, uint16_t status) const {
  // A lock wait given up because the program is told to end.
  if (status == kStopped) {
    return Error(json, 503, "Try again later", "The server is stopping.");
  }
  // A scan that gave the in-use lock back between batches and found a pack at work.
  if (status == kLockRefused) return PackUnderWay(json);
  return LogUnreadable(json, status);
}

RequestPlan Site::Plan(const RequestTarget& target) const {
  const std::string& path = target.Path;
  const bool json = StartsWith(path, "/api/");
  auto bad = [&](std::string_view message) {
    return Answered(Error(json, 400, "Bad request", message));
  };
  auto missing = [&](std::string_view message) {
    return Answered(Error(json, 404, "Not found", message));
  };
  // A number parameter: absent gives `fallback`; anything but digits is a bad request.
  auto number = [&](std::string_view name, long long fallback) -> std::optional<long long> {
    const auto text = target.Param(name);
    if (!text) return fallback;
    return ParseDecimal(*text);
  };

  RequestPlan plan;
  plan.Json = json;
  if (path == kStyleSheetPath) {
    Reply reply;
    reply.ContentType = kCssType;
    reply.Body = std::string(kStyleSheet);
    return Answered(std::move(reply));
  }
  if (path == "/") {
    const auto page = number("page", 1);
    if (!page) return bad("The page number must be a whole number.");
    if (*page < 1 || *page > std::numeric_limits<int32_t>::max()) {
      return missing("There is no such page.");
    }
    plan.What = Kind::FrontPage;
    plan.Number = *page;
    return plan;
  }
  if (StartsWith(path, kEntryPrefix) || StartsWith(path, kApiEntryPrefix)) {
    const std::string_view rest =
        std::string_view(path).substr(json ? kApiEntryPrefix.size() : kEntryPrefix.size());
    const auto entry = AddressedEntryNumber(rest);
    if (!entry) return bad("The entry number must be a whole number.");
    if (*entry < 1 || *entry > kLargestRecordNumber) {
      return missing("There is no such entry.");
    }
    plan.What = json ? Kind::ApiEntry : Kind::Entry;
    plan.Number = *entry;
    return plan;
  }
  if (path == kFeedPath) {
    plan.What = Kind::Feed;
    plan.Count = kFeedEntries;
    return plan;
  }
  if (path == "/api/entries") {
    const bool newest = target.Param("newest").has_value();
    const bool after = target.Param("after").has_value();
    if (newest && after) return bad("Ask for newest or after, not both.");
    if (after) {
      const auto from = number("after", 0);
      const auto limit = number("limit", kMaxEntriesPerCall);
      if (!from || !limit || *limit < 1 || *limit > kMaxEntriesPerCall) {
        return bad("after must be a whole number, limit one from 1 to 100.");
      }
      plan.What = Kind::ApiAfter;
      plan.Number = std::min<long long>(*from, std::numeric_limits<int32_t>::max());
      plan.Count = static_cast<int>(*limit);
      return plan;
    }
    const auto count = number("newest", kDefaultNewest);
    if (!count || *count < 1 || *count > kMaxEntriesPerCall) {
      return bad("newest must be a whole number from 1 to 100.");
    }
    plan.What = Kind::ApiNewest;
    plan.Count = static_cast<int>(*count);
    return plan;
  }
  if (path == "/search" || path == "/api/search") {
    const auto choice = number("field", json ? 0 : 3);
    if (!choice || *choice < 1 || *choice > kTextChoice) {
      return bad("The field to search must be a number from 1 to 7.");
    }
    // A hidden field is not searched: a search would tell what it holds.
    if (!SearchableChoice(settings_, static_cast<int>(*choice))) {
      return bad("This field cannot be searched.");
    }
    plan.Choice = static_cast<int>(*choice);
    plan.KeyText = std::string(target.Param("q").value_or(""));
    if (plan.KeyText.empty()) {
      if (json) return bad("Give the text to search for as q.");
      Reply reply;
      reply.Body = SearchPage(settings_, plan.Choice, "", nullptr);
      return Answered(std::move(reply));
    }
    // The key in the log's code page; a character it lacks cannot be in the log.
    std::string key = Utf8ToCp437(plan.KeyText, '\0');
    const std::size_t longest = kSearchChoices[plan.Choice - 1].MaxKey;
    if (key.size() > longest) {
      return bad("The search text for this field may be at most " + std::to_string(longest) +
                 " characters long.");
    }
    if (key.find('\0') == std::string::npos) {
      UpperCase437(key);
      plan.UpperKey = std::move(key);
    }
    plan.What = json ? Kind::ApiSearch : Kind::Search;
    return plan;
  }
  return missing("There is nothing at this address.");
}

Reply Site::Answer(const RequestPlan& plan, LogReader& reader, bool versionTrusted) {
  Reply reply;
  reply.FromLog = true;
  uint16_t s = 0;
  switch (plan.What) {
    case Kind::Answered:
      return plan.Answer;
    case Kind::FrontPage: {
      PageOfEntries page;
      s = pages_.Page(reader, plan.Number, versionTrusted, page);
      if (s != 0) break;
      if (!page.Exists) return Error(false, 404, "Not found", "There is no such page.");
      reply.Body = FrontPage(settings_, Views(page.Entries), plan.Number, page.HasOlder);
      return reply;
    }
    case Kind::Entry:
    case Kind::ApiEntry: {
      LogEntry entry;
      bool found = false;
      s = FindEntry(reader, plan.Number, entry, found);
      if (s != 0) break;
      if (!found) return Error(plan.Json, 404, "Not found", "There is no such entry.");
      std::vector<EntryView> views;
      s = ViewsWithTexts(reader, {entry}, views);
      if (s != 0) break;
      if (plan.Json) {
        reply.ContentType = kJsonType;
        reply.Body = EntryJson(settings_, views.front());
      } else {
        reply.Body = EntryPage(settings_, views.front());
      }
      return reply;
    }
    case Kind::Feed:
    case Kind::ApiNewest:
    case Kind::ApiAfter: {
      std::vector<LogEntry> entries;
      s = plan.What == Kind::ApiAfter ? EntriesAfter(reader, plan.Number, plan.Count, entries)
                                       : NewestEntries(reader, plan.Count, entries);
      std::vector<EntryView> views;
      if (s == 0) s = ViewsWithTexts(reader, entries, views);
      if (s != 0) break;
      if (plan.What == Kind::Feed) {
        const LogVersion& version = reader.Version();
        reply.ContentType = kAtomType;
        reply.Body = AtomFeed(settings_, views,
                              std::max(version.Table.ModifiedNs, version.Memo.ModifiedNs));
      } else {
        reply.ContentType = kJsonType;
        reply.Body = plan.What == Kind::ApiAfter
                         ? EntriesAfterJson(settings_, views, plan.Number)
                         : EntriesJson(settings_, views);
      }
      return reply;
    }
    case Kind::Search:
    case Kind::ApiSearch: {
      std::vector<SearchHit> hits;
      std::vector<LogEntry> entries;
      s = SearchLog(reader, plan.Choice, plan.UpperKey, hits, entries);
      if (s != 0) break;
      std::vector<EntryView> views;
      for (std::size_t i = 0; i < hits.size(); ++i) {
        views.push_back(ViewOf(entries[i]));
        views.back().MatchLine = Cp437Display(hits[i].Line);
      }
      if (plan.Json) {
        reply.ContentType = kJsonType;
        reply.Body = SearchJson(settings_, plan.Choice, plan.KeyText, views);
      } else {
        reply.Body = SearchPage(settings_, plan.Choice, plan.KeyText, &views);
      }
      return reply;
    }
  }
  return Failed(plan.Json, s);
}

}  // namespace ravlet
