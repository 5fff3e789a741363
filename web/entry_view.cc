// An entry as the pages show it (see entry_view.h).
#include "web/entry_view.h"

#include "storage/log_search.h"
#include "web/entry_number.h"
#include "web/validator.h"
#include "web/web_text.h"

namespace ravlet {

uint64_t SiteSettings::Hash() const {
  uint64_t hash = HashBytes(Title);
  for (const std::string& label : Labels) {
    hash = HashBytes(std::string_view("\0", 1), HashBytes(label, hash));
  }
  std::string shown;
  for (bool s : Shown) shown += s ? '1' : '0';
  hash = HashBytes(shown, hash);
  return HashBytes(BasePath, hash);
}

bool SearchableChoice(const SiteSettings& settings, int choice) {
  const int label = kSearchChoices[choice - 1].LabelIndex;
  return label < 0 || settings.Shown[static_cast<std::size_t>(label)];
}

EntryView ViewOf(const LogEntry& entry) {
  EntryView view;
  view.Number = StoredEntryNumber(entry.Fields[0]).value_or(0);
  for (std::size_t i = 0; i < entry.Fields.size(); ++i) {
    view.Fields[i] = Cp437Display(entry.Fields[i]);
  }
  view.IsoDate = IsoDate(entry.Fields[1]);
  return view;
}

void AddText(EntryView& view, std::string_view text) {
  view.Lines.clear();
  for (const std::string& line : SplitTextLines(text)) view.Lines.push_back(Cp437Display(line));
  view.TextRead = true;
}

}  // namespace ravlet
