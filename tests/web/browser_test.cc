// The pages in a real browser: headless Chromium loads them from ravweb on a generated
// log and gives back the document as it built it (scripts, had any run, included).
// A screenshot of the first page is kept as the test's artifact.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "web_fixture.h"

namespace ravlet {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

// What the payloads would do if anything ran them: change the document's title.
const std::string kImagePayload = "<img src=x onerror=\"document.title='owned'\">";
const std::string kScriptPayload = "<script>document.title='owned'</script>";

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kChromium)) << "scripts/install-deps installs it";
    testing::WriteWebConfig(dir.path());
    testing::WriteGeneratedLog(dir.path(), 60, 9);
    testing::NewEntry known;
    known.fields = {"05/06/25", "Zebulon Quartz", "Lighthouse", "", "", "", "A known entry"};
    known.text = "The keeper's log.";
    ASSERT_EQ(testing::AppendEntry(dir.path(), known), 61);
    testing::NewEntry hostile;
    hostile.fields = {"05/07/25", "Mallory", "\x1b[5mBlink", "", "", "", kImagePayload};
    hostile.text = kScriptPayload + "\r\n\x1b[2J\x1b[31mRED ALERT\x1b[0m\r\n" + kImagePayload;
    ASSERT_EQ(testing::AppendEntry(dir.path(), hostile), 62);
    ASSERT_TRUE(web.Start(dir.path())) << web.Log();
    profile = dir / "chromium-profile";
  }

  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(web.port()) + target;
  }

  // Runs headless Chromium on `target` with `what` (--dump-dom or --screenshot=...).
  // The time-out only bounds a browser that hangs.
  std::string Chromium(const std::string& target, const std::string& what) {
    const testing::ProgramRun run = testing::RunProgram(
        {"/usr/bin/timeout", "90", kChromium, "--headless", "--no-sandbox", "--disable-gpu",
         "--no-first-run", "--user-data-dir=" + profile, "--window-size=1280,1000", what,
         Url(target)});
    EXPECT_EQ(run.exitCode, 0) << target;
    return run.output;
  }

  std::string Dom(const std::string& target) { return Chromium(target, "--dump-dom"); }

  // The text after the first `before` up to the next `after`; empty when not there.
  static std::string Between(const std::string& text, const std::string& before,
                             const std::string& after) {
    const std::size_t start = text.find(before);
    if (start == std::string::npos) return {};
    const std::size_t from = start + before.size();
    const std::size_t end = text.find(after, from);
    return end == std::string::npos ? std::string() : text.substr(from, end - from);
  }

  static int Count(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++count;
    }
    return count;
  }

  testing::ScratchDir dir;
  testing::RavwebProcess web;
  std::string profile;
};

TEST_F(BrowserTest, TheFirstPageListsTheNewestEntriesWithTheirLabels) {
  const std::string dom = Dom("/");
  EXPECT_NE(dom.find("<title>Harbour Log</title>"), std::string::npos) << dom.substr(0, 600);
  for (const std::string& label : testing::kTestLabels) {
    EXPECT_NE(dom.find("<th>" + label + "</th>"), std::string::npos) << label;
  }
  EXPECT_EQ(Count(dom, "<tr><td><a href=\"/entry/"), 25);
  // Newest first: 62, 61, 60, then 59, 58, ... (54 is deleted).
  const std::size_t e62 = dom.find("href=\"/entry/00062\"");
  const std::size_t e61 = dom.find("href=\"/entry/00061\"");
  const std::size_t e53 = dom.find("href=\"/entry/00053\"");
  EXPECT_LT(e62, e61);
  EXPECT_LT(e61, e53);
  EXPECT_NE(e53, std::string::npos);
  EXPECT_EQ(dom.find("href=\"/entry/00054\""), std::string::npos);
  EXPECT_NE(dom.find("rel=\"next\" href=\"/?page=2\""), std::string::npos);

  // The artifact: what a visitor sees of the first page.
  std::filesystem::create_directories(WEB_TEST_ARTIFACTS);
  const std::string shot = std::string(WEB_TEST_ARTIFACTS) + "/front_page.png";
  std::filesystem::remove(shot);
  Chromium("/", "--screenshot=" + shot);
  ASSERT_TRUE(std::filesystem::exists(shot));
  EXPECT_GT(std::filesystem::file_size(shot), 10000u);
  EXPECT_EQ(testing::FileBytes(shot).substr(1, 3), "PNG");
}

TEST_F(BrowserTest, PagingAndTheEntryPageWork) {
  const std::string second = Dom("/?page=2");
  EXPECT_NE(second.find("<title>Harbour Log - Page 2</title>"), std::string::npos);
  EXPECT_NE(second.find("rel=\"prev\" href=\"/\""), std::string::npos);
  EXPECT_NE(second.find("rel=\"next\" href=\"/?page=3\""), std::string::npos);
  // 62 records, 6 deleted: page 2 begins 25 live entries below the top.
  EXPECT_EQ(Count(second, "<tr><td><a href=\"/entry/"), 25);
  EXPECT_EQ(second.find("href=\"/entry/00053\""), std::string::npos);
  const std::string third = Dom("/?page=3");
  EXPECT_EQ(Count(third, "<tr><td><a href=\"/entry/"), 6);
  EXPECT_EQ(third.find("rel=\"next\""), std::string::npos);

  const std::string entry = Dom("/entry/61");
  EXPECT_NE(entry.find("<title>Harbour Log - Entry 00061</title>"), std::string::npos);
  EXPECT_NE(entry.find("<dt>Name</dt><dd>Zebulon Quartz</dd>"), std::string::npos) << entry;
  EXPECT_NE(entry.find("The keeper's log."), std::string::npos);
}

TEST_F(BrowserTest, TheSearchFormFindsAKnownEntry) {
  const std::string form = Dom("/search");
  // The form as the browser built it: its action, its fields and the choice for names.
  const std::string action = Between(form, "<form method=\"get\" action=\"", "\"");
  ASSERT_FALSE(action.empty()) << form;
  EXPECT_NE(form.find("<select name=\"field\">"), std::string::npos);
  const std::size_t name = form.find(">Name</option>");
  ASSERT_NE(name, std::string::npos) << form;
  const std::string nameChoice =
      Between(form.substr(form.rfind("<option", name)), "<option value=\"", "\"");
  ASSERT_FALSE(nameChoice.empty()) << form;
  EXPECT_NE(form.find("name=\"q\""), std::string::npos);
  // Submitted as a GET form is: the fields in order, blanks as '+'.
  const std::string hits = Dom(action + "?field=" + nameChoice + "&q=zebulon+quartz");
  EXPECT_NE(hits.find("1 match, newest first."), std::string::npos) << hits;
  EXPECT_NE(hits.find("<a href=\"/entry/00061\">00061</a>"), std::string::npos);
  EXPECT_NE(hits.find("value=\"zebulon quartz\""), std::string::npos);
  const std::string none = Dom(action + "?field=7&q=no+such+words");
  EXPECT_NE(none.find("No matches were found!"), std::string::npos);
}

// The stored markup and escape sequences show as text: the title stays, no element of
// theirs is made, and no script runs.
TEST_F(BrowserTest, HostileContentShowsAsTextAndRunsNothing) {
  for (const char* target : {"/", "/entry/62", "/search?field=6&q=%3Cimg"}) {
    SCOPED_TRACE(target);
    const std::string dom = Dom(target);
    EXPECT_EQ(dom.find("owned</title>"), std::string::npos);
    EXPECT_NE(dom.find("<title>Harbour Log"), std::string::npos);
    EXPECT_EQ(dom.find("<img"), std::string::npos);
    EXPECT_EQ(Count(dom, "<script"), 0);
    EXPECT_NE(dom.find("&lt;img src=x onerror=\"document.title='owned'\"&gt;"), std::string::npos)
        << dom;
  }
  const std::string entry = Dom("/entry/62");
  EXPECT_NE(entry.find("&lt;script&gt;document.title='owned'&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(entry.find("\u2190[2J\u2190[31mRED ALERT\u2190[0m"), std::string::npos) << entry;
  EXPECT_NE(entry.find("<dd>\u2190[5mBlink</dd>"), std::string::npos);
}

}  // namespace
}  // namespace ravlet
