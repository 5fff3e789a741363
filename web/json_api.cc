// The JSON interface (see json_api.h).
#include "web/json_api.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "web/entry_number.h"
#include "web/log_queries.h"

namespace ravlet {

namespace {

using nlohmann::json;

// A hidden field, and its label, are null: the others keep their places.
json Labels(const SiteSettings& settings) {
  json labels = json::array();
  for (std::size_t i = 0; i < settings.Labels.size(); ++i) {
    labels.push_back(settings.Shown[i] ? json(settings.Labels[i]) : json(nullptr));
  }
  return labels;
}

json EntryObject(const SiteSettings& settings, const EntryView& entry, bool search) {
  json object;
  // An entry whose number field holds no number has no address either.
  object["number"] = entry.Number != 0 ? json(entry.Number) : json(nullptr);
  object["url"] =
      entry.Number != 0 ? json(settings.Link(EntryPath(entry.Number))) : json(nullptr);
  // The date is field 2.
  object["date"] =
      entry.IsoDate.empty() || !settings.Shown[1] ? json(nullptr) : json(entry.IsoDate);
  json fields = json::array();
  for (std::size_t i = 0; i < entry.Fields.size(); ++i) {
    fields.push_back(settings.Shown[i] ? json(entry.Fields[i]) : json(nullptr));
  }
  object["fields"] = std::move(fields);
  if (entry.TextRead) {
    std::string text;
    for (std::size_t i = 0; i < entry.Lines.size(); ++i) {
      if (i > 0) text += '\n';
      text += entry.Lines[i];
    }
    object["text"] = std::move(text);
  }
  if (search && !entry.MatchLine.empty()) object["line"] = entry.MatchLine;
  return object;
}

// Every string here is valid UTF-8 (made from code page 437 glyphs or checked on the
// way in), so the strict encoder never throws.
std::string Dump(const json& document) {
  return document.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

json EntryList(const SiteSettings& settings, const std::vector<EntryView>& entries,
               bool search) {
  json list = json::array();
  for (const EntryView& entry : entries) list.push_back(EntryObject(settings, entry, search));
  return list;
}

}  // namespace

std::string EntryJson(const SiteSettings& settings, const EntryView& entry) {
  return Dump({{"labels", Labels(settings)}, {"entry", EntryObject(settings, entry, false)}});
}

std::string EntriesJson(const SiteSettings& settings, const std::vector<EntryView>& entries) {
  return Dump({{"labels", Labels(settings)}, {"entries", EntryList(settings, entries, false)}});
}

std::string EntriesAfterJson(const SiteSettings& settings, const std::vector<EntryView>& entries,
                             int64_t after) {
  int64_t last = after;
  for (const EntryView& entry : entries) last = std::max<int64_t>(last, entry.Number);
  return Dump({{"labels", Labels(settings)},
               {"entries", EntryList(settings, entries, false)},
               {"last", last}});
}

std::string SearchJson(const SiteSettings& settings, int choice, std::string_view key,
                       const std::vector<EntryView>& hits) {
  return Dump({{"labels", Labels(settings)},
               {"field", choice},
               {"query", std::string(key)},
               {"hits", EntryList(settings, hits, true)}});
}

std::string ErrorJson(std::string_view message) {
  return Dump({{"error", std::string(message)}});
}

}  // namespace ravlet
