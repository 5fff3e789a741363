// ravweb beside a real door on one log: what the door adds is on the next page load
// and in the feed, and the door's writes and ravweb's reads share the locks.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty_session.h"
#include "web_fixture.h"

namespace ravlet {
namespace {

using testing::PtySession;

constexpr std::string_view kHelpHint = "Press the <H> key for help.";

TEST(DoorSideBySideTest, AnEntryAddedInTheDoorIsOnTheNextPageAndInTheFeed) {
  testing::ScratchDir dir;
  testing::WriteWebConfig(dir.path());
  testing::WriteGeneratedLog(dir.path(), 40, 6);
  testing::SettleLog(dir.path());
  testing::RavwebProcess web;
  ASSERT_TRUE(web.Start(dir.path())) << web.Log();
  const testing::HttpReply before = web.Get("/");
  ASSERT_EQ(before.status, 200);
  EXPECT_EQ(before.body.find("Quayside Quentin"), std::string::npos);
  const std::string feedBefore = web.Get("/feed.atom").body;

  PtySession::Options options;
  options.program = RAVLET_BINARY;
  options.cwd = dir.path();
  options.env = {{"RVKEY", "quentin key"}, {"NETNAME", "Quayside Quentin"}};
  PtySession door(options);
  ASSERT_TRUE(door.started()) << door.error();
  ASSERT_TRUE(door.WaitForRow(22, kHelpHint)) << door.Screen();
  // While the door has the log open, ravweb reads it as another node.
  EXPECT_EQ(web.Get("/").status, 200);

  door.Send("a");
  ASSERT_TRUE(door.WaitForRow(22, "<CTRL><R> for read")) << door.Screen();
  ASSERT_TRUE(door.WaitForText("Quayside Quentin")) << door.Screen();
  door.Send("\rHarbour Gate");
  door.Send("\n");  // Ctrl-Enter files the entry
  ASSERT_TRUE(door.WaitForRow(22, kHelpHint)) << door.Screen();

  const testing::HttpReply page = web.Get("/");
  ASSERT_EQ(page.status, 200);
  const std::size_t row = page.body.find("Quayside Quentin");
  ASSERT_NE(row, std::string::npos) << page.body;
  EXPECT_NE(page.body.find("Harbour Gate"), std::string::npos);
  EXPECT_LT(row, page.body.find("<a href=\"/entry/00040\">"));  // newest first
  EXPECT_NE(page.body.find("<a href=\"/entry/00041\">00041</a>"), std::string::npos);
  const testing::HttpReply feed = web.Get("/feed.atom");
  EXPECT_NE(feed.body.find("Quayside Quentin"), std::string::npos);
  EXPECT_NE(feed.body, feedBefore);
  EXPECT_EQ(web.Get("/entry/41").status, 200);
  // The owner key the door stored is shown nowhere.
  EXPECT_EQ(web.Get("/entry/41").body.find("quentin key"), std::string::npos);

  door.Send(PtySession::kEsc);
  ASSERT_TRUE(door.WaitForExit()) << door.Screen();
  EXPECT_EQ(door.ExitCode(), 0);
  std::string report;
  EXPECT_EQ(testing::CheckLog(dir.path(), report), 0) << report;
  EXPECT_EQ(web.Terminate(), 0);
}

}  // namespace
}  // namespace ravlet
