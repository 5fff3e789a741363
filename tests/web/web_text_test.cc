// Stored text on its way to a page: code page 437 to UTF-8, markup escaping, the lines
// of a text and the dates.
#include "web/web_text.h"

#include <gtest/gtest.h>

#include <string>

#include "web/request_target.h"

namespace ravlet {
namespace {

// Every byte becomes its glyph: no control character, no broken sequence, and after
// escaping no markup survives.
TEST(WebTextTest, HostileFieldsShowAsTheirCharacters) {
  struct Case {
    std::string stored;
    std::string shown;  // Cp437Display then EscapeMarkup
  } cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"<img src=x onerror=\"t()\">", "&lt;img src=x onerror=&quot;t()&quot;&gt;"},
      {"a & b 'c'", "a &amp; b &#39;c&#39;"},
      {"&lt; stays text", "&amp;lt; stays text"},
      // ESC [ 3 1 m: the escape byte is the left arrow glyph, the rest plain text.
      {"\x1b[31mred\x1b[0m", "\u2190[31mred\u2190[0m"},
      // Other control bytes: bell, backspace, form feed, CR, LF, DEL.
      {std::string("\x07\x08\x0c\r\n\x7f", 6), "\u2022\u25D8\u2640\u266A\u25D9\u2302"},
      // High bytes are code page 437 letters and box drawing, never raw UTF-8 pieces.
      {"caf\x82 \xC9\xCD\xBB \xE1", "caf\u00E9 \u2554\u2550\u2557 \u00DF"},
      {"\xC3\xA9", "\u251C\u2310"},  // UTF-8 bytes in the log are two CP437 glyphs
      {"\xFF", "\u00A0"},
      // Filling blanks and NULs on the right go; those inside stay as blanks.
      {std::string("a\0b   \0\0", 8), "a b"},
      {"          ", ""},
  };
  for (const Case& c : cases) {
    const std::string utf8 = Cp437Display(c.stored);
    EXPECT_EQ(EscapeMarkup(utf8), c.shown) << c.stored;
    // What comes out is valid UTF-8 with no C0 control character and no DEL.
    EXPECT_TRUE(ValidUtf8(utf8)) << c.stored;
    for (const char ch : utf8) {
      const auto b = static_cast<unsigned char>(ch);
      EXPECT_TRUE(b >= 0x20 && b != 0x7F) << c.stored;
    }
  }
}

TEST(WebTextTest, EveryByteHasOneGlyph) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string glyph = Cp437Display(std::string("x") + one + "x");
    EXPECT_GE(glyph.size(), 3u) << b;
    EXPECT_TRUE(ValidUtf8(glyph)) << b;
  }
}

TEST(WebTextTest, StoredDatesBecomeIsoDates) {
  EXPECT_EQ(IsoDate("01/31/25"), "2025-01-31");
  EXPECT_EQ(IsoDate("12/24/89"), "1989-12-24");
  EXPECT_EQ(IsoDate("02/30/92"), "");
  EXPECT_EQ(IsoDate("<b>hi</b"), "");
  EXPECT_EQ(IsoDate("        "), "");
}

}  // namespace
}  // namespace ravlet
