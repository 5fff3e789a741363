// Golden screens: the rows a test expects, written out as they look, compared whole
// with what the scripted terminal shows. A failure prints the expected and the shown
// rows side by side with the differing ones marked, so the reader sees the screen and
// not one cell at a time.
//
//   EXPECT_TRUE(RowsAre(kit.term, 3, {
//       "│   Name:     John Doe                                                         │",
//       "│                                                                              │",
//   }));
//   EXPECT_TRUE(AttrsAre(kit.term, 23, {"          dBBBdddddd"}, {{'d', 0x07}, {'B', 0x0F}}));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/scripted_terminal.h"

namespace ravlet::testing {

// Rows first .. first + rows.size() - 1 of the screen, each as UTF-8 text without its
// trailing blanks, equal `rows` (whose trailing blanks do not count either; "" is a
// blank row).
::testing::AssertionResult RowsAre(const ScriptedTerminal& term, int first,
                                   const std::vector<std::string>& rows);

// The attributes of rows first .. first + map.size() - 1 by a map: the character at
// index i of a map row stands for column i + 1 and names its attribute in `legend`;
// a blank is a column not checked. Every other character must be in the legend.
::testing::AssertionResult AttrsAre(const ScriptedTerminal& term, int first,
                                    const std::vector<std::string>& map,
                                    const std::map<char, uint8_t>& legend);

}  // namespace ravlet::testing
