// ravlet.conf: the values it sets, the defaults without it, and the one line that names
// the file and line of whatever is wrong in it.
#include <gtest/gtest.h>
#include <syslog.h>

#include <array>
#include <string>
#include <vector>

#include "config/settings_file.h"
#include "tests/config/scratch_dir.h"

namespace ravlet {
namespace {

// The name passed with the text is used only to start error messages. Section and key names match
// in any case, a line starting with ";" or "#" is a comment, and so is ";" after a value. Blanks
// around keys and values are trimmed, and LF or CR LF both end a line.
TEST(ParseSettings, ReadsEverySectionIgnoringCaseCommentsAndBlanks) {
  const SettingsRead read = ParseSettings(
      "; the board's settings\r\n"
      "\n"
      "[Door]\n"
      "  Idle-Minutes =  12   ; a slow board\n"
      "# the log\n"
      "[log]\n"
      "facility = LOCAL3\n",
      "ravlet.conf");
  // Streaming Error means a failing parse shows the parser's own message.
  ASSERT_TRUE(read.Ok()) << read.Error;
  EXPECT_EQ(read.Values.Door.IdleMinutes, 12);
  EXPECT_EQ(read.Values.Log.Facility, LOG_LOCAL3);
}

// With nothing set: idle-minutes 5, facility LOG_USER, no sysop level, fields 5 and 6 hidden, no
// base path and no trusted proxies.
TEST(ParseSettings, AnEmptyFileGivesTheDefaults) {
  const SettingsRead read = ParseSettings("", "ravlet.conf");
  ASSERT_TRUE(read.Ok()) << read.Error;
  EXPECT_EQ(read.Values.Door.IdleMinutes, 5);
  EXPECT_EQ(read.Values.Log.Facility, LOG_USER);
  EXPECT_FALSE(read.Values.Moderation.SysopLevel.has_value());
  // The two phone fields are hidden on the web unless the sysop shows them.
  const std::array<bool, 8> shown = {true, true, true, true, false, false, true, true};
  EXPECT_EQ(read.Values.Web.ShownFields, shown);
  EXPECT_EQ(read.Values.Web.BasePath, "");
  EXPECT_TRUE(read.Values.Web.TrustedProxies.empty());
}

// show-fields takes numbers split by commas or blanks and shows only those, plus field 1.
// base-path loses its trailing slash, and proxies keep their order.
TEST(ParseSettings, ReadsTheModerationAndWebSections) {
  const SettingsRead read = ParseSettings(
      "[moderation]\n"
      "sysop-level = 90\n"
      "[web]\n"
      "show-fields = 3, 5 6\n"
      "base-path = /board/logbook/\n"
      "trusted-proxies = 127.0.0.1, ::1\n",
      "ravlet.conf");
  ASSERT_TRUE(read.Ok()) << read.Error;
  EXPECT_EQ(read.Values.Moderation.SysopLevel, 90);
  // The number is shown even when the list leaves it out.
  const std::array<bool, 8> shown = {true, false, true, false, true, true, false, false};
  EXPECT_EQ(read.Values.Web.ShownFields, shown);
  EXPECT_EQ(read.Values.Web.BasePath, "/board/logbook");
  EXPECT_EQ(read.Values.Web.TrustedProxies, (std::vector<std::string>{"127.0.0.1", "::1"}));

  // An empty list shows the number alone; "/" is no base path.
  const SettingsRead bare = ParseSettings("[web]\nshow-fields =\nbase-path = /\n", "r.conf");
  ASSERT_TRUE(bare.Ok()) << bare.Error;
  EXPECT_EQ(bare.Values.Web.ShownFields,
            (std::array<bool, 8>{true, false, false, false, false, false, false, false}));
  EXPECT_EQ(bare.Values.Web.BasePath, "");
}

// Each message starts "file:line: " with the name passed to ParseSettings. A duplicate key is
// reported on its second line, even under a header in another case ([DOOR]). The limit on the long
// line is 198 characters; this one has 16 plus 300 blanks.
TEST(ParseSettings, EveryFaultNamesTheFileAndItsFirstLine) {
  struct Case {
    const char* Text;
    const char* Error;
  };
  const std::string longLine = "[door]\nidle-minutes = 5" + std::string(300, ' ') + "\n";
  const Case cases[] = {
      {"[door]\nidle = 5\n", "/etc/r.conf:2: unknown key \"idle\" in [door]"},
      {"[network]\nnode = 1\n", "/etc/r.conf:2: unknown section [network]"},
      {"[web]\nbase = /x\n", "/etc/r.conf:2: unknown key \"base\" in [web]"},
      {"[moderation]\nsysop-level = 0\n",
       "/etc/r.conf:2: \"sysop-level\" in [moderation]: \"0\" is not a number from 1 to "
       "2147483647"},
      {"[moderation]\nsysop-level = 2147483648\n",
       "/etc/r.conf:2: \"sysop-level\" in [moderation]: \"2147483648\" is not a number from 1 "
       "to 2147483647"},
      {"[web]\nshow-fields = 1 2 9\n",
       "/etc/r.conf:2: \"show-fields\" in [web]: \"9\" is not a field number from 1 to 8"},
      {"[web]\nshow-fields = 1 phone\n",
       "/etc/r.conf:2: \"show-fields\" in [web]: \"phone\" is not a field number from 1 to 8"},
      {"[web]\nbase-path = logbook\n",
       "/etc/r.conf:2: \"base-path\" in [web]: \"logbook\" does not start with /"},
      {"[web]\nbase-path = /a/../b\n",
       "/etc/r.conf:2: \"base-path\" in [web]: \"/a/../b\" is not a path of letters, digits, "
       "-, _, . and ~ between slashes"},
      {"[web]\nbase-path = /a//b\n",
       "/etc/r.conf:2: \"base-path\" in [web]: \"/a//b\" is not a path of letters, digits, "
       "-, _, . and ~ between slashes"},
      {"[web]\nbase-path = /a\"><b\n",
       "/etc/r.conf:2: \"base-path\" in [web]: \"/a\"><b\" is not a path of letters, digits, "
       "-, _, . and ~ between slashes"},
      {"[web]\ntrusted-proxies = 127.0.0.1 localhost\n",
       "/etc/r.conf:2: \"trusted-proxies\" in [web]: \"localhost\" is not an IPv4 or IPv6 "
       "address"},
      {"idle-minutes = 5\n", "/etc/r.conf:1: \"idle-minutes\" outside a section"},
      {"[door]\nidle-minutes = five\n",
       "/etc/r.conf:2: \"idle-minutes\" in [door]: \"five\" is not a number from 0 to 1440"},
      {"[door]\nidle-minutes = 1441\n",
       "/etc/r.conf:2: \"idle-minutes\" in [door]: \"1441\" is not a number from 0 to 1440"},
      {"[door]\nidle-minutes = -1\n",
       "/etc/r.conf:2: \"idle-minutes\" in [door]: \"-1\" is not a number from 0 to 1440"},
      {"[door]\nidle-minutes =\n",
       "/etc/r.conf:2: \"idle-minutes\" in [door]: \"\" is not a number from 0 to 1440"},
      {"[log]\nfacility = kern\n",
       "/etc/r.conf:2: \"facility\" in [log]: \"kern\" is not user, daemon or local0 to local7"},
      {"[door]\nidle-minutes = 3\n[DOOR]\nidle-minutes = 4\n",
       "/etc/r.conf:4: \"idle-minutes\" in [door] given twice"},
      // A syntax error before a bad value: the first line at fault is told.
      {"[door]\njust words\nidle-minutes = x\n",
       "/etc/r.conf:2: not a [section] or a \"key = value\" line"},
      {"[door\nidle-minutes = 3\n", "/etc/r.conf:1: not a [section] or a \"key = value\" line"},
      {"[door]\nidle-minutes = 3\n[log]\nfacility = user\nx\n",
       "/etc/r.conf:5: not a [section] or a \"key = value\" line"},
      {longLine.c_str(), "/etc/r.conf:2: line longer than 198 characters"},
  };
  for (const Case& c : cases) {
    const SettingsRead read = ParseSettings(c.Text, "/etc/r.conf");
    EXPECT_EQ(read.Error, c.Error) << c.Text;
    // An error leaves every value at its default, even ones read before the faulty line, such as
    // the idle-minutes 3 in the duplicate case.
    EXPECT_EQ(read.Values.Door.IdleMinutes, 5) << "defaults on an error: " << c.Text;
  }
}

// The view ends before "FF", so stopping at its end reads 7; reading on into the string behind it
// would see "7FF" and give a number error instead.
TEST(ParseSettings, NeverReadsPastTheText) {
  // A text without its last line end, cut out of a longer string.
  const std::string whole = "[door]\nidle-minutes = 7FF";
  const SettingsRead read =
      ParseSettings(std::string_view(whole).substr(0, whole.size() - 2), "ravlet.conf");
  ASSERT_TRUE(read.Ok()) << read.Error;
  EXPECT_EQ(read.Values.Door.IdleMinutes, 7);
}

// Runs each test in an empty scratch directory made current, so the relative names below resolve
// there.
class SettingsFileTest : public ScratchDirTest {};

// A missing file is not an error: Ok, Found false and the defaults. A directory with the name
// exists but cannot be read as a file, so the error starts with "cannot read ravlet.conf: "; rfind
// at position 0 checks that prefix.
TEST_F(SettingsFileTest, AMissingFileGivesTheDefaultsAndAnUnreadableOneAnError) {
  SettingsRead read = ReadSettingsFile("ravlet.conf");
  EXPECT_TRUE(read.Ok()) << read.Error;
  EXPECT_FALSE(read.Found);
  EXPECT_EQ(read.Values.Door.IdleMinutes, 5);

  std::filesystem::create_directory("ravlet.conf");  // there, but no file to read
  read = ReadSettingsFile("ravlet.conf");
  EXPECT_EQ(read.Error.rfind("cannot read ravlet.conf: ", 0), 0u) << read.Error;
}

// SettingsFileBeside keeps the directory part of the configuration path and puts ravlet.conf in
// place of its file name; with no directory it is the bare name.
TEST_F(SettingsFileTest, ReadsTheFileBesideTheConfiguration) {
  std::filesystem::create_directory("etc");
  WriteFile("etc/ravlet.conf", "[door]\nidle-minutes = 0\n");
  EXPECT_EQ(SettingsFileBeside("etc/R7vt.CFG"), "etc/ravlet.conf");
  EXPECT_EQ(SettingsFileBeside("R7vt.CFG"), "ravlet.conf");
  const SettingsRead read = ReadSettingsFile(SettingsFileBeside("etc/R7vt.CFG"));
  ASSERT_TRUE(read.Ok()) << read.Error;
  EXPECT_TRUE(read.Found);
  // idle-minutes 0 is within 0 to 1440, so the file's 0 replaces the default 5.
  EXPECT_EQ(read.Values.Door.IdleMinutes, 0);
}

}  // namespace
}  // namespace ravlet
