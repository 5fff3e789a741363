// ravweb as a program on a log on disk: its headers and validator, hostile requests,
// its locks beside a pack and another node, and its end on a signal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "storage/locks.h"
#include "storage/log_format.h"
#include "tests/support/lock_probe.h"
#include "tests/support/pty_session.h"
#include "web_fixture.h"

namespace ravlet {
namespace {

using nlohmann::json;
using testing::HttpReply;
using testing::RavwebProcess;

class RavwebTest : public ::testing::Test {
 protected:
  void Serve(int32_t records, int32_t deletedEvery = 0) {
    testing::WriteWebConfig(dir.path());
    testing::WriteGeneratedLog(dir.path(), records, deletedEvery);
    testing::SettleLog(dir.path());
    ASSERT_TRUE(web.Start(dir.path())) << web.Log();
  }

  // The numbers of the newest entries, through the JSON interface.
  std::vector<int> NewestNumbers(int count) {
    const HttpReply reply = web.Get("/api/entries?newest=" + std::to_string(count));
    EXPECT_EQ(reply.status, 200) << reply.body;
    std::vector<int> numbers;
    if (!json::accept(reply.body)) return numbers;
    const json document = json::parse(reply.body);
    for (const json& entry : document["entries"]) numbers.push_back(entry["number"]);
    return numbers;
  }

  std::string Table() const { return dir / "R7vt.DBF"; }

  // Writes `bytes` into record `n` of the table at `offset` (0 is the deletion mark),
  // in place, as another program's re-write would.
  void WriteIntoRecord(int32_t n, int offset, std::string_view bytes) {
    const std::string header = testing::FileBytes(Table()).substr(0, 12);
    const int headerLength = static_cast<unsigned char>(header[8]) |
                             static_cast<unsigned char>(header[9]) << 8;
    std::fstream table(Table(), std::ios::in | std::ios::out | std::ios::binary);
    table.seekp(headerLength + (n - 1) * static_cast<int>(kLogRecordLength) + offset);
    table.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  testing::ScratchDir dir;
  RavwebProcess web;
};

// A connection kept open between requests, as a browser or feed reader keeps one.
class KeptConnection {
 public:
  explicit KeptConnection(uint16_t port) {
    sock_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(sock_);
      sock_ = -1;
    }
  }
  ~KeptConnection() {
    if (sock_ >= 0) ::close(sock_);
  }
  bool Send(std::string_view bytes) {
    return sock_ >= 0 && ::send(sock_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                             static_cast<ssize_t>(bytes.size());
  }
  // Sends a GET and reads its answer: the head, then Content-Length bytes.
  std::string Get(std::string_view target) {
    if (!Send("GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n\r\n")) return {};
    std::string bytes;
    pollfd fd{sock_, POLLIN, 0};
    while (::poll(&fd, 1, 20000) > 0) {
      char buffer[16384];
      const ssize_t n = ::recv(sock_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
      const std::size_t head = bytes.find("\r\n\r\n");
      const std::size_t length = bytes.find("Content-Length: ");
      if (head != std::string::npos && length != std::string::npos &&
          bytes.size() >= head + 4 + std::stoul(bytes.substr(length + 16))) {
        break;
      }
    }
    return bytes;
  }

 private:
  int sock_ = -1;
};

TEST_F(RavwebTest, AnswersCarryThePolicyAndAValidatorThatCostsA304) {
  Serve(60, 0);
  const HttpReply first = web.Get("/");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.headers.at("content-type"), "text/html; charset=utf-8");
  const std::string policy = first.headers.at("content-security-policy");
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("script-src"), std::string::npos) << policy;  // none allowed
  ASSERT_EQ(first.headers.count("etag"), 1u);
  const std::string etag = first.headers.at("etag");

  // A feed reader's repeat request costs a 304, for every representation.
  for (const char* target : {"/", "/feed.atom", "/api/entries?newest=5", "/entry/3"}) {
    const HttpReply again = web.Get(target);
    ASSERT_EQ(again.status, 200) << target;
    const HttpReply repeat = web.Get(target, {"If-None-Match: " + again.headers.at("etag")});
    EXPECT_EQ(repeat.status, 304) << target;
    EXPECT_TRUE(repeat.body.empty());
  }
  EXPECT_EQ(web.Get("/", {"If-None-Match: \"other\", " + etag}).status, 304);
  EXPECT_EQ(web.Get("/", {"If-None-Match: \"other\""}).status, 200);

  // Each change gives another tag: a re-write in place (same size), a deletion, an
  // undeletion, an append. Right after a write the log gets no tag at all, and its
  // answer is read afresh.
  std::vector<std::string> tags = {etag};
  auto changeThenTag = [&](const std::function<void()>& change) -> std::string {
    change();
    const HttpReply fresh = web.Get("/");
    EXPECT_EQ(fresh.status, 200);
    EXPECT_EQ(fresh.headers.count("etag"), 0u) << "a log written just now is not trusted";
    testing::SettleLog(dir.path());
    const HttpReply settled = web.Get("/", {"If-None-Match: " + tags.back()});
    EXPECT_EQ(settled.status, 200);
    if (settled.headers.count("etag") != 1) {
      ADD_FAILURE() << "a settled log has a tag";
      return settled.body;
    }
    for (const std::string& old : tags) EXPECT_NE(settled.headers.at("etag"), old);
    tags.push_back(settled.headers.at("etag"));
    return settled.body;
  };
  // FN03 of record 60, at offset 14, in its 20 bytes.
  std::string page = changeThenTag([&] { WriteIntoRecord(60, 14, "Rewritten Name      "); });
  EXPECT_NE(page.find("Rewritten Name"), std::string::npos);
  page = changeThenTag([&] { testing::MarkDeleted(dir.path(), 60); });
  EXPECT_EQ(page.find("Rewritten Name"), std::string::npos);
  page = changeThenTag([&] { WriteIntoRecord(60, 0, " "); });
  EXPECT_NE(page.find("Rewritten Name"), std::string::npos);
  testing::NewEntry entry;
  entry.fields = {"03/04/25", "Newcomer", "", "", "", "", ""};
  page = changeThenTag([&] { ASSERT_EQ(testing::AppendEntry(dir.path(), entry), 61); });
  EXPECT_NE(page.find("Newcomer"), std::string::npos);

  // One line per request on standard error.
  const HttpReply last = web.Get("/entry/61");
  EXPECT_EQ(last.status, 200);
  EXPECT_EQ(web.Terminate(), 0);
  const std::string& log = web.Log();
  EXPECT_NE(log.find("\"GET /entry/61\" 200 "), std::string::npos) << log;
  EXPECT_NE(log.find("\"GET /\" 304 0 "), std::string::npos) << log;
}

// Behind a proxy: the client is the one X-Forwarded-For names only when the request
// comes from a trusted proxy; links go under the base path; and off the journal every
// request line starts with its time.
TEST_F(RavwebTest, BehindATrustedProxyTheForwardedClientIsLogged) {
  struct Case {
    const char* Trusted;
    const char* Logged;
  };
  const Case cases[] = {
      {"127.0.0.1", "ravweb: 203.0.113.9 \"GET /\" 200 "},
      {"::1 10.1.2.3", "ravweb: 127.0.0.1 \"GET /\" 200 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Trusted);
    testing::WriteWebConfig(dir.path());
    testing::WriteGeneratedLog(dir.path(), 3);
    testing::SettleLog(dir.path());
    std::ofstream(dir / "ravlet.conf") << "[web]\nbase-path = /logbook/\ntrusted-proxies = "
                                       << c.Trusted << "\n";
    RavwebProcess proxied;
    ASSERT_TRUE(proxied.Start(dir.path())) << proxied.Log();
    const HttpReply reply = proxied.Get("/", {"X-Forwarded-For: 198.51.100.7, 203.0.113.9"});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(reply.body.find("<link rel=\"stylesheet\" href=\"/logbook/style.css\">"),
              std::string::npos);
    EXPECT_EQ(proxied.Terminate(), 0);
    const std::string& log = proxied.Log();
    const std::size_t at = log.find(c.Logged);
    ASSERT_NE(at, std::string::npos) << log;
    // "2026-12-13T20:40:01.123Z " before it, at the start of the line.
    const std::size_t newline = log.rfind('\n', at);
    const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
    const std::string stamp = log.substr(start, at - start);
    EXPECT_EQ(stamp.size(), 25u) << stamp;
    EXPECT_TRUE(stamp.size() == 25 && stamp[4] == '-' && stamp[10] == 'T' && stamp[19] == '.' &&
                stamp.substr(23) == "Z ")
        << stamp;
  }
}

TEST_F(RavwebTest, AFaultInRavletConfStopsTheStartNamingTheLine) {
  testing::WriteWebConfig(dir.path());
  testing::WriteGeneratedLog(dir.path(), 1);
  std::ofstream(dir / "ravlet.conf") << "[web]\nshow-fields = 1 9\n";
  RavwebProcess refused;
  EXPECT_FALSE(refused.Start(dir.path()));
  EXPECT_NE(refused.Log().find("ravlet.conf:2: \"show-fields\" in [web]: \"9\" is not a field "
                               "number from 1 to 8"),
            std::string::npos)
      << refused.Log();
  // A --conf file must be there.
  RavwebProcess missing;
  EXPECT_FALSE(missing.Start(dir.path(), {"--conf", dir / "none.conf"}));
  EXPECT_NE(missing.Log().find("none.conf: No such file or directory"), std::string::npos)
      << missing.Log();
}

// The tag names the log's state, not a target's answer: a target that names nothing
// in that state keeps its 404 whatever If-None-Match says, asked before or after a 200.
TEST_F(RavwebTest, OnlyAnAnswerThatWouldBe200BecomesA304) {
  Serve(60, 5);
  const HttpReply first = web.Get("/");
  ASSERT_EQ(first.headers.count("etag"), 1u);
  const std::string etag = first.headers.at("etag");
  for (const std::string& match : {etag, std::string("*")}) {
    for (const char* target : {"/entry/5", "/entry/61", "/?page=4", "/api/entries/5",
                               "/api/entries/900"}) {
      const HttpReply reply = web.Get(target, {"If-None-Match: " + match});
      EXPECT_EQ(reply.status, 404) << target << " with " << match;
      EXPECT_EQ(reply.headers.count("etag"), 0u) << target;
    }
    // A live entry, asked first with the tag (made afresh) and then again (cached).
    EXPECT_EQ(web.Get("/entry/7", {"If-None-Match: " + match}).status, 304) << match;
    EXPECT_EQ(web.Get("/entry/7", {"If-None-Match: " + match}).status, 304) << match;
  }
}

TEST_F(RavwebTest, HostileRequestsGetA4xxAndLeaveTheLogAsItWas) {
  Serve(300, 5);
  const std::string tableBefore = testing::FileBytes(Table());
  const std::string memoBefore = testing::FileBytes(dir / "R7vt.DBT");
  struct Case {
    std::string what;
    std::string request;
  } cases[] = {
      {"a URL of 100,000 characters",
       "GET /?page=" + std::string(100000, '1') + " HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a header of 100,000 characters",
       "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(100000, 'a') + "\r\n\r\n"},
      {"many headers", "GET / HTTP/1.1\r\nHost: x\r\n" + [] {
         std::string many;
         for (int i = 0; i < 3000; ++i) many += "X-H" + std::to_string(i) + ": v\r\n";
         return many;
       }() + "\r\n"},
      {"a broken escape", "GET /search?field=3&q=%zz HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a cut escape", "GET /entry/1% HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"an encoded NUL", "GET /search?field=3&q=a%00b HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"bytes that are no UTF-8", "GET /search?field=3&q=%C3%28 HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a page that is no number", "GET /?page=two HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a negative page", "GET /?page=-3 HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a page past the end", "GET /?page=2000 HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a page beyond every number", "GET /?page=1" + std::string(30, '0') +
                                         " HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"an entry that is no number", "GET /entry/1;DROP HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a search of 10,000 characters",
       "GET /search?field=7&q=" + std::string(10000, 'x') + " HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a search of 10,000 escaped characters",
       "GET /api/search?field=7&q=" + [] {
         std::string key;
         for (int i = 0; i < 3000; ++i) key += "%3C";
         return key;
       }() + " HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a POST", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"},
      {"a DELETE", "DELETE /entry/1 HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"not HTTP at all", "\x16\x03\x01\x02\xfc\x03\x03\x7f\xff\r\n\r\n"},
      {"a target that is not a path", "GET http://elsewhere/ HTTP/1.1\r\nHost: x\r\n\r\n"},
  };
  for (const Case& c : cases) {
    const HttpReply reply = web.Raw(c.request);
    // Some refusals close the connection without an answer, which is as good.
    if (reply.status != 0) {
      EXPECT_GE(reply.status, 400) << c.what;
      EXPECT_LT(reply.status, 500) << c.what;
    }
    ASSERT_TRUE(web.Running()) << c.what << "\n" << web.Log();
  }
  EXPECT_EQ(web.Raw("GET /?page=x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").status, 400);
  EXPECT_EQ(web.Get("/search?field=3&q=" + std::string(26, 'a')).status, 400);
  EXPECT_EQ(web.Get("/?page=2000").status, 404);
  EXPECT_EQ(web.Get("/entry/5").status, 404);  // deleted
  EXPECT_EQ(web.Get("/").status, 200);

  EXPECT_EQ(testing::FileBytes(Table()), tableBefore);
  EXPECT_EQ(testing::FileBytes(dir / "R7vt.DBT"), memoBefore);
  std::string report;
  EXPECT_EQ(testing::CheckLog(dir.path(), report), 0) << report;
  EXPECT_EQ(web.Terminate(), 0) << web.Log();
}

// A connection to ravweb from the loopback address `from`, for requests sent as raw bytes.
class RawConnection {
 public:
  RawConnection(uint16_t port, const char* from = "127.0.0.1") {
    sock_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(sock_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(sock_);
      sock_ = -1;
    }
  }
  ~RawConnection() {
    if (sock_ >= 0) ::close(sock_);
  }
  bool Send(std::string_view bytes) {
    return sock_ >= 0 && ::send(sock_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                             static_cast<ssize_t>(bytes.size());
  }
  // Reads for up to `ms` milliseconds; false once the server has closed the connection.
  bool Read(int ms, std::string& into) {
    pollfd fd{sock_, POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now()).count();
      if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) return true;
      char buffer[16384];
      const ssize_t n = ::recv(sock_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      into.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int sock_ = -1;
};

int Count(const std::string& text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Requests that could be read two ways get one 400, with the site's headers, and the
// connection closes: nothing after them is taken as another request.
TEST_F(RavwebTest, AmbiguousRequestsGetOne400AndTheConnectionCloses) {
  using namespace std::string_literals;
  Serve(10);
  const std::string smuggled = "GET /entry/2 HTTP/1.1\r\nHost: x\r\n\r\n";
  struct Case {
    std::string what;
    std::string request;
  } cases[] = {
      {"two Content-Length headers",
       "GET /entry/1 HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(smuggled.size()) +
           "\r\nContent-Length: 0\r\n\r\n" + smuggled},
      {"two equal Content-Length headers",
       "GET /entry/1 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\ncontent-length: 0\r\n\r\n" +
           smuggled},
      {"a NUL in the target", "GET /entry/1\0/../2 HTTP/1.1\r\nHost: x\r\n\r\n"s},
      {"a NUL before the version", "GET /entry/1\0 HTTP/1.1\r\nHost: x\r\n\r\n"s},
      {"HTTP/1.1 without Host", "GET /entry/1 HTTP/1.1\r\n\r\n"},
      {"HTTP/1.1 with two Hosts", "GET /entry/1 HTTP/1.1\r\nHost: a\r\nHOST: b\r\n\r\n"},
  };
  for (const Case& c : cases) {
    RawConnection client(web.port());
    ASSERT_TRUE(client.Send(c.request)) << c.what;
    std::string answer;
    EXPECT_FALSE(client.Read(5000, answer)) << c.what << ": the connection stays open";
    EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << c.what << "\n" << answer;
    EXPECT_EQ(Count(answer, "HTTP/1.1 "), 1) << c.what << "\n" << answer;
    EXPECT_NE(answer.find("Content-Security-Policy: default-src 'none'"), std::string::npos)
        << c.what;
  }
  // HTTP/1.0 needs no Host; one Host and one Content-Length are fine.
  EXPECT_EQ(web.Raw("GET /entry/1 HTTP/1.0\r\n\r\n").status, 200);
  EXPECT_EQ(web.Raw("GET /entry/1 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
                    "Connection: close\r\n\r\n").status, 200);
  EXPECT_TRUE(web.Running());
}

// A connection that trickles its header in is closed at the header deadline however
// steadily its bytes come; one address cannot take more than its share of connections,
// and another address is still served.
TEST_F(RavwebTest, SlowHeadersAndOneAddressCannotShutOthersOut) {
  testing::WriteWebConfig(dir.path());
  testing::WriteGeneratedLog(dir.path(), 10);
  ASSERT_TRUE(web.Start(dir.path(), {"--header-deadline", "300", "--per-address", "4"}))
      << web.Log();

  RawConnection slow(web.port());
  ASSERT_TRUE(slow.Send("GET / HTTP/1.1\r\nHost: x\r\nX-Slow: "));
  const auto start = std::chrono::steady_clock::now();
  bool open = true;
  std::string ignored;
  // A byte every 50 ms, for at most 5 s: without a deadline that goes on to the end.
  for (int i = 0; i < 100 && open; ++i) {
    open = slow.Send("a") && slow.Read(50, ignored);
  }
  EXPECT_FALSE(open) << "a header trickled in for 5 s";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(web.WaitForLog("sent no whole request header in ", 5000)) << web.Log();

  // Four idle connections from 127.0.0.1 are its share; a fifth is closed unanswered.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<RawConnection>(web.port()));
  EXPECT_EQ(web.Get("/entry/1").status, 0);
  RawConnection other(web.port(), "127.0.0.2");
  ASSERT_TRUE(other.Send("GET /entry/1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  std::string answer;
  other.Read(5000, answer);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
  // The idle ones run out of time too, and the address is served again once the server
  // has let them go (it may take a new connection before it has: a few tries).
  for (auto& connection : idle) EXPECT_FALSE(connection->Read(5000, ignored));
  int status = 0;
  for (int i = 0; i < 40 && status == 0; ++i) {
    status = web.Get("/entry/1").status;
    if (status == 0) ::poll(nullptr, 0, 25);  // at most a second in all
  }
  EXPECT_EQ(status, 200);
}

// Between requests ravweb holds nothing, even with a client's connection kept open, so
// a pack runs; the next request reads the packed log. While a pack runs, or after one
// was stopped part-way, the answer is a clear "try again later".
TEST_F(RavwebTest, APackRunsBetweenRequestsAndIsSeenAfterwards) {
  Serve(120, 4);  // 90 live entries
  KeptConnection client(web.port());
  const std::string before = client.Get("/api/entries?newest=3");
  ASSERT_NE(before.find("\"number\":119"), std::string::npos) << before;
  EXPECT_FALSE(testing::AnyLockOn(Table()));
  // What names an entry, which the pack must not change.
  auto names = [&] {
    std::vector<std::string> out;
    const std::string feed = web.Get("/feed.atom").body;
    for (std::size_t at = feed.find("<id>"); at != std::string::npos; at = feed.find("<id>", at + 1)) {
      out.push_back(feed.substr(at, feed.find('<', at + 1) - at));
    }
    for (std::size_t at = feed.find("href=\"/entry/"); at != std::string::npos;
         at = feed.find("href=\"/entry/", at + 1)) {
      out.push_back(feed.substr(at, feed.find('"', at + 6) - at));
    }
    const json after = json::parse(web.Get("/api/entries?after=100&limit=3").body);
    for (const json& entry : after["entries"]) out.push_back(entry["url"]);
    out.push_back(web.Get("/entry/90").body);
    return out;
  };
  const std::vector<std::string> namesBefore = names();
  ASSERT_EQ(namesBefore.size(), 26u + 25u + 3u + 1u);  // the feed's id and its entries'
  EXPECT_EQ(namesBefore[26], "href=\"/entry/00119");
  EXPECT_EQ(namesBefore[51], "/entry/00101");

  testing::PtySession::Options packer;
  packer.program = RAVPACK_BINARY;
  packer.cwd = dir.path();
  {
    testing::PtySession pack(packer);
    ASSERT_TRUE(pack.WaitForText("Success! All Data & Memo Fields Packed.")) << pack.Screen();
    ASSERT_TRUE(pack.WaitForExit()) << pack.Screen();
    EXPECT_EQ(pack.ExitCode(), 0);
  }
  // The entries keep their numbers, addresses and feed ids; only their places moved.
  const std::string after = client.Get("/api/entries?newest=3");
  EXPECT_NE(after.find("\"number\":119"), std::string::npos) << after;
  EXPECT_EQ(NewestNumbers(100).size(), 90u);
  EXPECT_EQ(names(), namesBefore);
  EXPECT_EQ(web.Get("/entry/91").status, 200);   // at place 69 now
  EXPECT_EQ(web.Get("/entry/119").status, 200);  // at place 90
  EXPECT_EQ(web.Get("/entry/00092").status, 404);  // deleted, packed away

  // A pack under way holds the in-use lock exclusive.
  const int pack = testing::HoldLock(Table(), kInUseLockOffset, kInUseLockLength);
  ASSERT_GE(pack, 0);
  for (const char* target : {"/", "/api/entries/1", "/feed.atom"}) {
    const HttpReply busy = web.Get(target);
    EXPECT_EQ(busy.status, 503) << target;
    EXPECT_EQ(busy.headers.count("retry-after"), 1u) << target;
  }
  EXPECT_NE(web.Get("/").body.find("Try again later"), std::string::npos);
  ::close(pack);
  // A pack stopped part-way left its marker.
  std::ofstream(dir / std::string(kPackMarkerName)) << "";
  EXPECT_EQ(web.Get("/?page=2").status, 503);
  std::remove((dir / std::string(kPackMarkerName)).c_str());
  EXPECT_EQ(web.Get("/?page=2").status, 200);
  // A pack keeps the numbers the entries were given: they still grow along the file.
  std::string report;
  EXPECT_EQ(testing::CheckLog(dir.path(), report), 0) << report;
}

// Another node holds the table lock: the request waits for it, as a node's read does,
// and an end signal ends that wait and the program.
TEST_F(RavwebTest, ReadsWaitForTheTableLockAndASignalEndsTheWait) {
  Serve(30);
  const int node = testing::HoldLock(Table(), kTableLockOffset, kTableLockLength);
  ASSERT_GE(node, 0);
  KeptConnection client(web.port());
  ASSERT_TRUE(client.Send("GET /entry/7 HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(testing::AwaitLockWaiter(Table()));
  ::close(node);
  const std::string answer = client.Get("/entry/8");  // the first answer comes, then this one
  EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer;

  const int again = testing::HoldLock(Table(), kTableLockOffset, kTableLockLength);
  ASSERT_GE(again, 0);
  KeptConnection second(web.port());
  ASSERT_TRUE(second.Send("GET /entry/9 HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(testing::AwaitLockWaiter(Table()));
  EXPECT_EQ(web.Terminate(), 0) << web.Log();
  EXPECT_NE(web.Log().find("ended by signal 15"), std::string::npos) << web.Log();
  ::close(again);
}

}  // namespace
}  // namespace ravlet
