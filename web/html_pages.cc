// The HTML pages of the web view (see html_pages.h).
#include "web/html_pages.h"

#include "web/entry_number.h"
#include "web/log_queries.h"
#include "web/web_text.h"

namespace ravlet {

const std::string_view kStyleSheet =
    "body{font-family:sans-serif;margin:1em auto;max-width:60em;padding:0 1em;"
    "color:#222;background:#fff}\n"
    "header{border-bottom:1px solid #999;margin-bottom:1em}\n"
    "header h1{margin:0 0 .3em}\nheader a{color:inherit;text-decoration:none}\n"
    "nav a{margin-right:1em}\n"
    "table{border-collapse:collapse;width:100%}\n"
    "th,td{border:1px solid #ccc;padding:.2em .4em;text-align:left;vertical-align:top}\n"
    "th{background:#eee}\n"
    "dl{display:grid;grid-template-columns:max-content auto;gap:.2em 1em}\n"
    "dt{font-weight:bold}\ndd{margin:0}\n"
    "pre{white-space:pre-wrap;background:#f6f6f6;padding:.5em;border:1px solid #ddd}\n"
    ".pages{margin:1em 0}\n.pages a,.pages span{margin-right:1em}\n";

namespace {

std::string Escaped(std::string_view utf8) { return EscapeMarkup(utf8); }

// The title of the site: the title line of R7vt.CFG, or a plain one when that is blank.
std::string SiteTitle(const SiteSettings& settings) {
  return settings.Title.empty() ? std::string("Log book") : settings.Title;
}

std::string Label(const SiteSettings& settings, std::size_t i) {
  const std::string& label = settings.Labels[i];
  return label.empty() ? "Field " + std::to_string(i + 1) : label;
}

// The head of a page and the top of its body.
std::string Begin(const SiteSettings& settings, std::string_view pageTitle) {
  const std::string site = Escaped(SiteTitle(settings));
  std::string out;
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + site;
  if (!pageTitle.empty()) out += " - " + Escaped(pageTitle);
  out += "</title>\n";
  // The base path is plain (letters, digits, "-_.~/"), but goes through the escape as
  // every text put into an attribute does.
  const std::string home = Escaped(settings.Link("/"));
  const std::string feed = Escaped(settings.Link(kFeedPath));
  out += "<link rel=\"stylesheet\" href=\"" + Escaped(settings.Link(kStyleSheetPath)) +
         "\">\n";
  out += "<link rel=\"alternate\" type=\"application/atom+xml\" title=\"" + site +
         "\" href=\"" + feed + "\">\n";
  out += "<link rel=\"alternate\" type=\"application/json\" title=\"" + site +
         " (JSON)\" href=\"" + Escaped(settings.Link(kNewestJsonPath)) + "\">\n";
  out += "</head>\n<body>\n<header>\n<h1><a href=\"" + home + "\">" + site + "</a></h1>\n";
  out += "<nav><a href=\"" + home + "\">Newest</a><a href=\"" +
         Escaped(settings.Link("/search")) + "\">Search</a><a href=\"" + feed +
         "\">Feed</a></nav>\n</header>\n<main>\n";
  return out;
}

std::string End() { return "</main>\n</body>\n</html>\n"; }

// `text` as a link to the entry's page; plain text for an entry that holds no number.
std::string EntryLink(const SiteSettings& settings, const EntryView& entry,
                      std::string_view text) {
  if (entry.Number == 0) return Escaped(text);
  return "<a href=\"" + Escaped(settings.Link(EntryPath(entry.Number))) + "\">" +
         Escaped(text) + "</a>";
}

// A table of entries with the fields shown; the first links to the entry's page.
std::string EntryTable(const SiteSettings& settings, const std::vector<EntryView>& entries) {
  std::string out = "<table class=\"entries\">\n<thead><tr>";
  for (std::size_t i = 0; i < 8; ++i) {
    if (settings.Shown[i]) out += "<th>" + Escaped(Label(settings, i)) + "</th>";
  }
  out += "</tr></thead>\n<tbody>\n";
  for (const EntryView& entry : entries) {
    out += "<tr>";
    for (std::size_t i = 0; i < 8; ++i) {
      if (!settings.Shown[i]) continue;
      const std::string& value = entry.Fields[i];
      out += "<td>";
      // The number's cell links to the entry.
      out += i == 0 ? EntryLink(settings, entry, value) : Escaped(value);
      out += "</td>";
    }
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
  return out;
}

}  // namespace

std::string FrontPage(const SiteSettings& settings, const std::vector<EntryView>& entries,
                      int64_t page, bool hasOlder) {
  std::string out = Begin(settings, page == 1 ? "" : "Page " + std::to_string(page));
  out += "<h2>Newest entries</h2>\n";
  if (entries.empty()) {
    out += "<p>The log has no entries yet.</p>\n";
  } else {
    out += EntryTable(settings, entries);
  }
  out += "<nav class=\"pages\">";
  if (page > 1) {
    out += "<a rel=\"prev\" href=\"" +
           Escaped(settings.Link(page == 2 ? std::string("/")
                                           : "/?page=" + std::to_string(page - 1))) +
           "\">Newer</a>";
  }
  out += "<span>Page " + std::to_string(page) + "</span>";
  if (hasOlder) {
    out += "<a rel=\"next\" href=\"" +
           Escaped(settings.Link("/?page=" + std::to_string(page + 1))) + "\">Older</a>";
  }
  out += "</nav>\n";
  return out + End();
}

std::string EntryPage(const SiteSettings& settings, const EntryView& entry) {
  const std::string number = entry.Fields[0].empty() ? std::to_string(entry.Number)
                                                     : entry.Fields[0];
  std::string out = Begin(settings, "Entry " + number);
  out += "<article class=\"entry\">\n<h2>Entry " + Escaped(number) + "</h2>\n<dl>\n";
  for (std::size_t i = 0; i < 8; ++i) {
    if (!settings.Shown[i]) continue;
    out += "<dt>" + Escaped(Label(settings, i)) + "</dt><dd>" + Escaped(entry.Fields[i]) +
           "</dd>\n";
  }
  out += "</dl>\n";
  if (entry.TextRead) {
    // A browser drops one newline right after <pre>: this one, so that a text that
    // begins with a blank line keeps it.
    out += "<pre class=\"text\">\n";
    for (std::size_t i = 0; i < entry.Lines.size(); ++i) {
      if (i > 0) out += '\n';
      out += Escaped(entry.Lines[i]);
    }
    out += "</pre>\n";
  } else {
    out += "<p>The text of this entry cannot be read.</p>\n";
  }
  out += "</article>\n";
  return out + End();
}

std::string SearchPage(const SiteSettings& settings, int choice, std::string_view key,
                       const std::vector<EntryView>* hits) {
  std::string out = Begin(settings, "Search");
  out += "<h2>Search</h2>\n<form method=\"get\" action=\"" + Escaped(settings.Link("/search")) +
         "\" "
         "accept-charset=\"utf-8\">\n<label>Look in <select name=\"field\">";
  for (int c = 1; c <= kTextChoice; ++c) {
    const SearchChoice& how = kSearchChoices[c - 1];
    if (!SearchableChoice(settings, c)) continue;
    const std::string name = how.LabelIndex < 0
                                 ? std::string("Text")
                                 : Label(settings, static_cast<std::size_t>(how.LabelIndex));
    out += "<option value=\"" + std::to_string(c) + "\"" + (c == choice ? " selected" : "") +
           ">" + Escaped(name) + "</option>";
  }
  out += "</select></label>\n<label>for <input type=\"search\" name=\"q\" maxlength=\"" +
         std::to_string(kSearchChoices[kTextChoice - 1].MaxKey) + "\" value=\"" +
         Escaped(key) + "\"></label>\n<button type=\"submit\">Search</button>\n</form>\n";
  if (hits != nullptr) {
    if (hits->empty()) {
      out += "<p class=\"result\">No matches were found!</p>\n";
    } else {
      out += "<p class=\"result\">" + std::to_string(hits->size()) +
             (hits->size() == 1 ? " match" : " matches") + ", newest first";
      if (hits->size() == static_cast<std::size_t>(kMaxSearchHits)) {
        out += " (the " + std::to_string(kMaxSearchHits) + " newest)";
      }
      out += ".</p>\n";
      if (choice == kTextChoice) {
        out += "<table class=\"hits\">\n<thead><tr><th>" + Escaped(Label(settings, 0)) +
               "</th><th>A matching line from the text</th></tr></thead>\n<tbody>\n";
        for (const EntryView& hit : *hits) {
          const std::string& number = hit.Fields[0];
          out += "<tr><td>" + EntryLink(settings, hit, number) + "</td><td>" +
                 Escaped(hit.MatchLine) + "</td></tr>\n";
        }
        out += "</tbody>\n</table>\n";
      } else {
        out += EntryTable(settings, *hits);
      }
    }
  }
  return out + End();
}

std::string MessagePage(const SiteSettings& settings, std::string_view heading,
                        std::string_view message) {
  std::string out = Begin(settings, heading);
  out += "<h2>" + Escaped(heading) + "</h2>\n<p>" + Escaped(message) + "</p>\n";
  return out + End();
}

}  // namespace ravlet
