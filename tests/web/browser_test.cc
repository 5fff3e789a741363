// The pages in a real browser: headless Chromium loads them from ravweb on a generated
// log and gives back the document as it built it (scripts, had any run, included).
// A screenshot of the first page is kept as the test's artifact.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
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
  // Every label but those of the two phone fields, which are not shown by default.
  for (std::size_t i = 0; i < testing::kTestLabels.size(); ++i) {
    const std::string& label = testing::kTestLabels[i];
    EXPECT_EQ(dom.find("<th>" + label + "</th>") != std::string::npos, i != 4 && i != 5)
        << label;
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

// A free TCP port on 127.0.0.1, as the system picks one.
uint16_t FreePort() {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(sock);
  return port;
}

// Whether something accepts connections on 127.0.0.1:`port` within `timeoutMs`.
bool Accepts(uint16_t port, int timeoutMs) {
  const int64_t deadline = testing::NowMs() + timeoutMs;
  while (testing::NowMs() < deadline) {
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(sock);
    if (connected) return true;
    ::poll(nullptr, 0, 20);  // nginx is still starting: a moment for its listen
  }
  return false;
}

constexpr const char* kNginx = "/usr/sbin/nginx";

// ravweb behind Debian's nginx under a sub-path: the proxy strips /logbook/ and
// connects from 127.0.0.3, which ravlet.conf trusts; the browser comes from 127.0.0.1.
TEST_F(BrowserTest, BehindNginxUnderASubPathThePageIsStyledAndLinksWork) {
  ASSERT_TRUE(std::filesystem::exists(kNginx)) << "scripts/install-deps installs nginx-light";
  std::ofstream(dir / "ravlet.conf") << "[web]\nbase-path = /logbook\n"
                                        "trusted-proxies = 127.0.0.3\n";
  testing::RavwebProcess proxied;
  ASSERT_TRUE(proxied.Start(dir.path(), {"--per-address", "0"})) << proxied.Log();
  const uint16_t port = FreePort();
  ASSERT_NE(port, 0);
  const std::string prefix = dir / "nginx";
  std::filesystem::create_directories(prefix + "/temp");
  std::ofstream(prefix + "/nginx.conf")
      << (::geteuid() == 0 ? "user root root;\n" : "") << "worker_processes 1;\n"
      << "pid " << prefix << "/nginx.pid;\nerror_log " << prefix << "/error.log;\n"
      << "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
      << "  client_body_temp_path " << prefix << "/temp/body;\n"
      << "  proxy_temp_path " << prefix << "/temp/proxy;\n"
      << "  fastcgi_temp_path " << prefix << "/temp/fastcgi;\n"
      << "  uwsgi_temp_path " << prefix << "/temp/uwsgi;\n"
      << "  scgi_temp_path " << prefix << "/temp/scgi;\n"
      << "  server {\n    listen 127.0.0.1:" << port << ";\n"
      << "    location /logbook/ {\n"
      << "      proxy_pass http://127.0.0.1:" << proxied.port() << "/;\n"
      << "      proxy_bind 127.0.0.3;\n"
      << "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
      << "    }\n  }\n}\n";
  testing::ChildProcess nginx;
  std::string error;
  ASSERT_TRUE(nginx.Start(kNginx,
                          {"-p", prefix + "/", "-c", prefix + "/nginx.conf", "-e",
                           prefix + "/error.log", "-g", "daemon off;"},
                          {}, [] { return true; }, error))
      << error;
  ASSERT_TRUE(Accepts(port, 10000)) << testing::FileBytes(prefix + "/error.log");
  const std::string site = "http://127.0.0.1:" + std::to_string(port);
  auto dom = [&](const std::string& target) {
    const testing::ProgramRun run = testing::RunProgram(
        {"/usr/bin/timeout", "90", kChromium, "--headless", "--no-sandbox", "--disable-gpu",
         "--no-first-run", "--user-data-dir=" + profile, "--dump-dom", site + target});
    EXPECT_EQ(run.exitCode, 0) << target;
    return run.output;
  };

  const std::string front = dom("/logbook/");
  EXPECT_NE(front.find("<title>Harbour Log</title>"), std::string::npos) << front.substr(0, 600);
  EXPECT_NE(front.find("<link rel=\"stylesheet\" href=\"/logbook/style.css\">"),
            std::string::npos);
  EXPECT_EQ(front.find("<th>Phone</th>"), std::string::npos);
  // The links as the browser found them, followed through the proxy.
  const std::string entryLink = Between(front, "<tr><td><a href=\"", "\"");
  EXPECT_EQ(entryLink, "/logbook/entry/00062");
  const std::string entry = dom(entryLink);
  EXPECT_NE(entry.find("<title>Harbour Log - Entry 00062</title>"), std::string::npos) << entry;
  const std::string older = Between(front, "rel=\"next\" href=\"", "\"");
  EXPECT_EQ(older, "/logbook/?page=2");
  EXPECT_NE(dom(older).find("<title>Harbour Log - Page 2</title>"), std::string::npos);
  const std::string form = dom("/logbook/search");
  const std::string action = Between(form, "<form method=\"get\" action=\"", "\"");
  EXPECT_EQ(action, "/logbook/search");
  EXPECT_NE(dom(action + "?field=3&q=zebulon").find("1 match, newest first."), std::string::npos);

  EXPECT_EQ(proxied.Terminate(), 0);
  const std::string& log = proxied.Log();
  // The browser fetched the style sheet through the proxy, and each line names the
  // browser's address, not the proxy's.
  EXPECT_NE(log.find("ravweb: 127.0.0.1 \"GET /style.css\" 200 "), std::string::npos) << log;
  EXPECT_NE(log.find("ravweb: 127.0.0.1 \"GET /entry/00062\" 200 "), std::string::npos) << log;
  EXPECT_EQ(log.find("ravweb: 127.0.0.3 "), std::string::npos) << log;
  ::kill(nginx.pid(), SIGQUIT);
  EXPECT_TRUE(nginx.WaitForExit(10000, [](int pidfd, int waitMs) {
    pollfd fd{pidfd, POLLIN, 0};
    ::poll(&fd, pidfd >= 0 ? 1 : 0, waitMs);
  }));
}

}  // namespace
}  // namespace ravlet
