// Golden screens (see golden_screen.h).
#include "tests/support/golden_screen.h"

#include <cstdio>

namespace ravlet::testing {
namespace {

std::string WithoutTrailingBlanks(std::string text) {
  const std::size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::string RowLabel(int row) {
  char label[8];
  std::snprintf(label, sizeof label, "%3d", row);
  return label;
}

}  // namespace

::testing::AssertionResult RowsAre(const ScriptedTerminal& term, int first,
                                   const std::vector<std::string>& rows) {
  bool same = true;
  std::string report;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = first + static_cast<int>(i);
    const std::string want = WithoutTrailingBlanks(rows[i]);
    const std::string shown = WithoutTrailingBlanks(term.Row(row));
    if (want == shown) {
      report += "    " + RowLabel(row) + " |" + shown + "\n";
    } else {
      same = false;
      report += "want" + RowLabel(row) + " |" + want + "\n";
      report += "shown" + RowLabel(row).substr(1) + " |" + shown + "\n";
    }
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the screen differs from the golden rows:\n" << report;
}

::testing::AssertionResult AttrsAre(const ScriptedTerminal& term, int first,
                                    const std::vector<std::string>& map,
                                    const std::map<char, uint8_t>& legend) {
  std::string report;
  for (std::size_t i = 0; i < map.size(); ++i) {
    const int row = first + static_cast<int>(i);
    for (std::size_t c = 0; c < map[i].size(); ++c) {
      if (map[i][c] == ' ') continue;
      const auto named = legend.find(map[i][c]);
      if (named == legend.end()) {
        return ::testing::AssertionFailure()
               << "'" << map[i][c] << "' in the map of row " << row << " is not in the legend";
      }
      const int col = static_cast<int>(c) + 1;
      const uint8_t shown = term.AttrAt(row, col);
      if (shown != named->second) {
        char line[96];
        std::snprintf(line, sizeof line, "row %d column %d: want %02Xh ('%c'), shown %02Xh\n", row,
                      col, named->second, map[i][c], shown);
        report += line;
      }
    }
  }
  if (report.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "attributes differ from the map:\n" << report;
}

}  // namespace ravlet::testing
