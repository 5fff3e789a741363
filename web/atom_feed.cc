// The Atom feed (see atom_feed.h).
#include "web/atom_feed.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "web/entry_number.h"
#include "web/html_pages.h"
#include "web/validator.h"
#include "web/web_text.h"

namespace ravlet {

namespace {

std::string Rfc3339(int64_t ns) {
  const std::time_t seconds = static_cast<std::time_t>(ns / 1000000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

std::string AtomEntryId(std::string_view boardTitle, int32_t number) {
  char id[96];
  std::snprintf(id, sizeof id, "urn:x-ravlet:board:%016" PRIx64 ":entry:%" PRId32,
                HashBytes(boardTitle), number);
  return id;
}

std::string AtomEntryIdOfFields(std::string_view number, std::string_view date) {
  const uint64_t hash = HashBytes(date, HashBytes(std::string_view("\0", 1), HashBytes(number)));
  char id[64];
  std::snprintf(id, sizeof id, "urn:x-ravlet:entry:%016" PRIx64, hash);
  return id;
}

std::string AtomFeed(const SiteSettings& settings, const std::vector<EntryView>& entries,
                     int64_t updatedNs) {
  const std::string updated = Rfc3339(updatedNs);
  const std::string title = EscapeMarkup(settings.Title.empty() ? "Log book" : settings.Title);
  char feedId[64];
  std::snprintf(feedId, sizeof feedId, "urn:x-ravlet:log:%016" PRIx64, settings.Hash());

  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n";
  out += "<title>" + title + "</title>\n";
  out += "<id>" + std::string(feedId) + "</id>\n";
  out += "<updated>" + updated + "</updated>\n";
  out += "<author><name>" + title + "</name></author>\n";
  out += "<link rel=\"self\" type=\"application/atom+xml\" href=\"" +
         EscapeMarkup(settings.Link(kFeedPath)) + "\"/>\n";
  out += "<link rel=\"alternate\" type=\"text/html\" href=\"" +
         EscapeMarkup(settings.Link("/")) + "\"/>\n";
  for (const EntryView& entry : entries) {
    std::string heading = "Entry " + entry.Fields[0];
    if (settings.Shown[2] && !entry.Fields[2].empty()) heading += " - " + entry.Fields[2];
    if (settings.Shown[7] && !entry.Fields[7].empty()) heading += " - " + entry.Fields[7];
    out += "<entry>\n<title type=\"text\">" + EscapeMarkup(heading) + "</title>\n";
    out += "<id>" +
           (entry.Number != 0 ? AtomEntryId(settings.Title, entry.Number)
                              : AtomEntryIdOfFields(entry.Fields[0], entry.Fields[1])) +
           "</id>\n";
    out += "<updated>" + (entry.IsoDate.empty() || !settings.Shown[1] ? updated : entry.IsoDate + "T00:00:00Z") +
           "</updated>\n";
    if (entry.Number != 0) {
      out += "<link rel=\"alternate\" type=\"text/html\" href=\"" +
             EscapeMarkup(settings.Link(EntryPath(entry.Number))) + "\"/>\n";
    }
    // The content: every field shown on a line after its label, a blank line, then the
    // text. A label that ends in a colon gets no second one.
    std::string content;
    for (std::size_t i = 0; i < 8; ++i) {
      if (!settings.Shown[i]) continue;
      const std::string label =
          settings.Labels[i].empty() ? "Field " + std::to_string(i + 1) : settings.Labels[i];
      content += label + (label.back() == ':' ? " " : ": ") + entry.Fields[i] + "\n";
    }
    content += "\n";
    for (const std::string& line : entry.Lines) content += line + "\n";
    out += "<content type=\"text\">" + EscapeMarkup(content) + "</content>\n</entry>\n";
  }
  out += "</feed>\n";
  return out;
}

}  // namespace ravlet
