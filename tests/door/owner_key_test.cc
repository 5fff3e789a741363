// The owner key's stored form and the ownership test.
#include "door/owner_key.h"

#include <gtest/gtest.h>

#include <string>

namespace ravlet {
namespace {

// FN17 as the table hands it back: the value filled out with blanks to 40 characters.
std::string AsField(std::string value) {
  value.resize(40, ' ');
  return value;
}

TEST(OwnerKeyTest, StoredFormFitsTheFieldAndHidesTheKey) {
  const std::string key = "JOHN DOE SECRET";
  std::string stored = OwnerKeyStoredForm(key);
  EXPECT_EQ(stored.size(), kStoredOwnerKeyLength);
  EXPECT_TRUE(stored.starts_with("$a2$"));
  EXPECT_EQ(stored.find("SECRET"), std::string::npos);
  EXPECT_TRUE(IsHashedOwnerKey(stored));
  // Salted: the same key never gives the same text twice, and both verify.
  std::string again = OwnerKeyStoredForm(key);
  EXPECT_NE(stored, again);
  EXPECT_TRUE(OwnerKeyMatches(AsField(stored), key));
  EXPECT_TRUE(OwnerKeyMatches(again, key));
}

TEST(OwnerKeyTest, HashedKeyOwnsOnlyTheExactKey) {
  std::string stored = OwnerKeyStoredForm("JOHN DOE SECRET");
  EXPECT_FALSE(OwnerKeyMatches(stored, "JOHN DOE SECRE"));
  EXPECT_FALSE(OwnerKeyMatches(stored, "john doe secret"));
  EXPECT_FALSE(OwnerKeyMatches(stored, "JOHN DOE SECRET "));
  EXPECT_FALSE(OwnerKeyMatches(stored, ""));
}

TEST(OwnerKeyTest, KeyWithTrailingBlankOwnsNothing) {
  // A caller without a password has a key ending in a blank: such a caller owns nothing,
  // not even what they add themselves, in the hashed form as in the clear.
  std::string stored = OwnerKeyStoredForm("JOHN DOE ");
  EXPECT_FALSE(OwnerKeyMatches(AsField(stored), "JOHN DOE "));
  EXPECT_FALSE(OwnerKeyMatches(stored, "JOHN DOE"));
  EXPECT_FALSE(OwnerKeyMatches(AsField("JOHN DOE"), "JOHN DOE "));
  EXPECT_FALSE(OwnerKeyMatches(AsField("JOHN DOE "), "JOHN DOE "));
}

TEST(OwnerKeyTest, EmptyKeyIsStoredEmptyAndOwnsBlankFields) {
  EXPECT_EQ(OwnerKeyStoredForm(""), "");
  EXPECT_TRUE(OwnerKeyMatches(AsField(""), ""));
  EXPECT_TRUE(OwnerKeyMatches("", ""));
  EXPECT_FALSE(OwnerKeyMatches(AsField(""), "JOHN"));
  EXPECT_FALSE(OwnerKeyMatches(OwnerKeyStoredForm("JOHN"), ""));
}

TEST(OwnerKeyTest, ClearKeysFromOlderLogsAreComparedAsText) {
  struct Case {
    std::string stored;
    std::string key;
    bool owned;
  };
  const Case cases[] = {
      {AsField("JOHN DOE SECRET"), "JOHN DOE SECRET", true},
      {AsField("JOHN DOE SECRET"), "john doe secret", false},
      {AsField("JOHN DOE SECRET"), "JOHN DOE SECRET ", false},
      {"JOHN DOE SECRET\r\n", "JOHN DOE SECRET", true},
      // The blank at the end of an old clear key is lost in the table.
      {AsField("JOHN DOE "), "JOHN DOE ", false},
      {AsField("JOHN DOE "), "JOHN DOE", true},
      // Looks like the hash form but is not: compared as text.
      {AsField("$a2$short"), "$a2$short", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OwnerKeyMatches(c.stored, c.key), c.owned) << '"' << c.stored << "\" / \"" << c.key << '"';
  }
}

TEST(OwnerKeyTest, DamagedHashOwnsNothing) {
  std::string stored = OwnerKeyStoredForm("JOHN DOE SECRET");
  std::string damaged = stored;
  damaged[20] = damaged[20] == 'A' ? 'B' : 'A';
  EXPECT_TRUE(IsHashedOwnerKey(damaged));
  EXPECT_FALSE(OwnerKeyMatches(damaged, "JOHN DOE SECRET"));
  // A stored text with a character outside the encoding is no hash at all.
  std::string foreign = stored;
  foreign[39] = '!';
  EXPECT_FALSE(IsHashedOwnerKey(foreign));
  EXPECT_FALSE(OwnerKeyMatches(foreign, "JOHN DOE SECRET"));
  EXPECT_TRUE(OwnerKeyMatches(foreign, foreign));
}

}  // namespace
}  // namespace ravlet
