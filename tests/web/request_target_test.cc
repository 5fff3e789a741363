// Reading request targets and numbers: strict, so that nothing broken is guessed at.
#include "web/request_target.h"

#include <gtest/gtest.h>

#include "web/http_server.h"

namespace ravlet {
namespace {

TEST(RequestTargetTest, TargetsAreDecodedOrRefused) {
  struct Case {
    std::string raw;
    bool good;
    std::string path;
    std::string q;  // the value of q, when good
  } cases[] = {
      {"/", true, "/", ""},
      {"/search?field=7&q=caf%C3%A9+au+lait", true, "/search", "caf\u00E9 au lait"},
      {"/search?q=a%2Bb%26c%3D", true, "/search", "a+b&c="},
      {"/search?q=%3Cscript%3E", true, "/search", "<script>"},
      {"/entry/%31%32", true, "/entry/12", ""},
      {"/search?&&q=x&", true, "/search", "x"},
      {"/search?q", true, "/search", ""},
      {"/search?q=%", false, "", ""},
      {"/search?q=%4", false, "", ""},
      {"/search?q=%G1", false, "", ""},
      {"/search?q=%00", false, "", ""},       // an encoded NUL
      {"/search?q=%FF", false, "", ""},       // no UTF-8
      {"/search?q=%C3", false, "", ""},       // a sequence cut short
      {"/search?q=%C0%AF", false, "", ""},    // an overlong form
      {"/search?q=%ED%A0%80", false, "", ""}, // a surrogate
      {"/%zz", false, "", ""},
      {"search", false, "", ""},
      {"", false, "", ""},
      {"http://host/", false, "", ""},
  };
  for (const Case& c : cases) {
    RequestTarget target;
    ASSERT_EQ(ParseRequestTarget(c.raw, target), c.good) << c.raw;
    if (!c.good) continue;
    EXPECT_EQ(target.Path, c.path) << c.raw;
    EXPECT_EQ(std::string(target.Param("q").value_or("")), c.q) << c.raw;
  }
}

TEST(RequestTargetTest, NumbersAreDigitsOnly) {
  EXPECT_EQ(ParseDecimal("0"), 0);
  EXPECT_EQ(ParseDecimal("00012"), 12);
  EXPECT_EQ(ParseDecimal("999999999999999999"), 999999999999999999LL);
  for (const char* bad : {"", "-1", "+1", " 1", "1 ", "1e3", "0x10", "12a", "1.5",
                          "9999999999999999999"}) {
    EXPECT_FALSE(ParseDecimal(bad).has_value()) << bad;
  }
}

TEST(RequestTargetTest, ListenAddresses) {
  ListenAddress address;
  ASSERT_TRUE(ParseListenAddress("127.0.0.1:8080", address));
  EXPECT_EQ(address.Host, "127.0.0.1");
  EXPECT_EQ(address.Port, 8080);
  ASSERT_TRUE(ParseListenAddress("[::1]:0", address));
  EXPECT_EQ(address.Host, "::1");
  EXPECT_EQ(address.Port, 0);
  for (const char* bad : {"127.0.0.1", "127.0.0.1:", ":80", "localhost:80", "1.2.3.4:65536",
                          "::1:80", "[::1]80", "[::1]", "1.2.3.4:-1"}) {
    EXPECT_FALSE(ParseListenAddress(bad, address)) << bad;
  }
}

}  // namespace
}  // namespace ravlet
