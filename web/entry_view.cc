// An entry as the pages show it (see entry_view.h).
#include "web/entry_view.h"

#include "web/validator.h"
#include "web/web_text.h"

namespace ravlet {

uint64_t SiteSettings::Hash() const {
  uint64_t hash = HashBytes(title);
  for (const std::string& label : labels) {
    hash = HashBytes(std::string_view("\0", 1), HashBytes(label, hash));
  }
  return hash;
}

EntryView ViewOf(const LogEntry& entry) {
  EntryView view;
  view.number = entry.number;
  for (std::size_t i = 0; i < entry.fields.size(); ++i) {
    view.fields[i] = Cp437Display(entry.fields[i]);
  }
  view.isoDate = IsoDate(entry.fields[1]);
  return view;
}

void AddText(EntryView& view, std::string_view text) {
  view.lines.clear();
  for (const std::string& line : TextLines(text)) view.lines.push_back(Cp437Display(line));
  view.textRead = true;
}

}  // namespace ravlet
