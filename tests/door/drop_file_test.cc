// Reading DOOR.SYS and forming the caller's identity from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/caller_info.h"
#include "door/session.h"

namespace ravlet {
namespace {

// A DOOR.SYS of `count` lines; line n holds "L<n>" unless `values` gives it one. The
// lines end in turn with the ends in `lineEnds`, CR LF after each unless told.
std::string DropFile(int count, const std::vector<std::pair<int, std::string>>& values,
                     const std::vector<std::string>& lineEnds = {"\r\n"}) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    std::string line = "L" + std::to_string(n);
    for (const auto& [number, value] : values) {
      if (number == n) line = value;
    }
    text += line + lineEnds[static_cast<std::size_t>(n - 1) % lineEnds.size()];
  }
  return text;
}

const std::vector<std::pair<int, std::string>> kCaller = {
    {10, "JOHN DOE"},   {11, "SPRINGFIELD, IL"}, {12, "217-555-0100"},
    {13, "217-555-0199"}, {14, "SECRET"},       {17, "03/14/24"},
    {20, "GR"},         {50, "Sysop's friend"},
};

TEST(DropFileTest, FullFileGivesTheKeptLines) {
  CallerInfo info = ParseDropFile(DropFile(52, kCaller));
  EXPECT_EQ(info.CallerName, "JOHN DOE");
  EXPECT_EQ(info.CallerFrom, "SPRINGFIELD, IL");
  EXPECT_EQ(info.HomePhone, "217-555-0100");
  EXPECT_EQ(info.DataPhone, "217-555-0199");
  EXPECT_EQ(info.CallerPassword, "SECRET");
  EXPECT_EQ(info.LastCallDate, "03/14/24");
  EXPECT_EQ(info.GraphicsMode, "GR");
  EXPECT_EQ(info.CallerComment, "Sysop's friend");
  EXPECT_EQ(FormOwnerKey(info), "JOHN DOE SECRET");
}

TEST(DropFileTest, ShortFilesLeaveTheMissingLinesEmpty) {
  // The 31-line form has everything but the comment.
  CallerInfo shortForm = ParseDropFile(DropFile(31, kCaller));
  EXPECT_EQ(shortForm.CallerName, "JOHN DOE");
  EXPECT_EQ(shortForm.GraphicsMode, "GR");
  EXPECT_EQ(shortForm.CallerComment, "");

  CallerInfo three = ParseDropFile(DropFile(3, kCaller));
  EXPECT_EQ(three.CallerName, "");
  EXPECT_EQ(three.LastCallDate, "");
  EXPECT_EQ(three.CallerComment, "");

  // The data stops in the middle of line 10, without a line end.
  std::string cut = DropFile(9, {}) + "JOHN D";
  CallerInfo partial = ParseDropFile(cut);
  EXPECT_EQ(partial.CallerName, "JOHN D");
  EXPECT_EQ(partial.CallerFrom, "");

  CallerInfo empty = ParseDropFile("");
  EXPECT_EQ(empty.CallerName, "");
}

TEST(DropFileTest, ValuesAreCutButNeverTrimmed) {
  std::string longName(60, 'N');
  CallerInfo info = ParseDropFile(DropFile(52, {{10, longName},
                                                {11, "  FROM  "},
                                                {17, "03/14/2024"},
                                                {20, "GRAPHICS"},
                                                {50, std::string(300, 'c')}}));
  EXPECT_EQ(info.CallerName, std::string(40, 'N'));
  EXPECT_EQ(info.CallerFrom, "  FROM  ");
  EXPECT_EQ(info.LastCallDate, "03/14/20");
  EXPECT_EQ(info.GraphicsMode, "GR");
  EXPECT_EQ(info.CallerComment, std::string(40, 'c'));
}

TEST(DropFileTest, LfAloneAndCrAloneReadLikeCrLf) {
  // Linux BBS packages write DOOR.SYS with LF alone; the three forms may also mix.
  const CallerInfo expected = ParseDropFile(DropFile(52, kCaller));
  const std::vector<std::string> forms[] = {{"\n"}, {"\r"}, {"\r", "\r\n", "\n"}, {"\n", "\r"}};
  for (const std::vector<std::string>& lineEnds : forms) {
    const CallerInfo info = ParseDropFile(DropFile(52, kCaller, lineEnds));
    SCOPED_TRACE(::testing::PrintToString(lineEnds));
    EXPECT_EQ(info.CallerName, expected.CallerName);
    EXPECT_EQ(info.CallerFrom, expected.CallerFrom);
    EXPECT_EQ(info.HomePhone, expected.HomePhone);
    EXPECT_EQ(info.DataPhone, expected.DataPhone);
    EXPECT_EQ(info.CallerPassword, expected.CallerPassword);
    EXPECT_EQ(info.LastCallDate, expected.LastCallDate);
    EXPECT_EQ(info.GraphicsMode, expected.GraphicsMode);
    EXPECT_EQ(info.CallerComment, expected.CallerComment);
  }
  // A file that stops in line 10 reads the same in every form.
  EXPECT_EQ(ParseDropFile(DropFile(9, {}, {"\n"}) + "JOHN D").CallerName, "JOHN D");
}

TEST(DropFileTest, OwnerKeyIsNameBlankPasswordCutTo40) {
  struct Case {
    std::string name, password, key;
  };
  const Case cases[] = {
      {"JOHN DOE", "SECRET", "JOHN DOE SECRET"},
      {"JOHN DOE", "", "JOHN DOE "},  // no password: the key ends in a blank
      {std::string(30, 'N'), std::string(20, 'p'), std::string(30, 'N') + " " + std::string(9, 'p')},
      {std::string(40, 'N'), "SECRET", std::string(40, 'N')},
  };
  for (const Case& c : cases) {
    CallerInfo info;
    info.CallerName = c.name;
    info.CallerPassword = c.password;
    EXPECT_EQ(FormOwnerKey(info), c.key);
  }
}

TEST(DropFileTest, DropFileNameHasNoSeparatorAndIsNeverCut) {
  EXPECT_EQ(DropFileName("/bbs/node1/"), "/bbs/node1/DOOR.SYS");
  EXPECT_EQ(DropFileName("/bbs/node1"), "/bbs/node1DOOR.SYS");
  EXPECT_EQ(DropFileName(""), "DOOR.SYS");
  EXPECT_EQ(DropFileName("/srv/bbs/nodes/n01/"), "/srv/bbs/nodes/n01/DOOR.SYS");
  EXPECT_EQ(DropFileName("/a/very/long/door/path/"), "/a/very/long/door/path/DOOR.SYS");
}

TEST(DropFileTest, GraphicsModeAddsColourSwitches) {
  struct Case {
    std::string mode;
    bool mono, config;
  };
  const Case cases[] = {
      {"NG", true, false}, {"GR", false, true}, {"7E", false, false},
      {"ng", false, false}, {"gr", false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    SessionFlags flags;
    ApplyGraphicsMode(c.mode, flags);
    EXPECT_EQ(flags.MonoColors, c.mono) << c.mode;
    EXPECT_EQ(flags.ConfigColors, c.config) << c.mode;
  }
  // The switches add to those of the mode letters.
  SessionFlags flags;
  flags.ConfigColors = true;
  ApplyGraphicsMode("NG", flags);
  EXPECT_TRUE(flags.MonoColors);
  EXPECT_TRUE(flags.ConfigColors);
}

TEST(DropFileTest, NewRecordsSinceComparesDayNumbers) {
  struct Case {
    std::int32_t lastCall, newest;
    bool notice;
  };
  const Case cases[] = {
      {1000, 1000, false},  // same day
      {1000, 1001, true},   // one day later
      {1000, 999, false},   // earlier
      {-1, 5, true},        // last call no date: every real date is later
      {1000, -1, false},    // newest record no date
      {-1, -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NewRecordsSince(c.lastCall, c.newest), c.notice) << c.lastCall << " " << c.newest;
  }
}

}  // namespace
}  // namespace ravlet
