// Reading request targets and numbers: strict, so that nothing broken is guessed at.
#include "web/request_target.h"

#include <gtest/gtest.h>

#include <optional>

#include "storage/log_format.h"
#include "web/entry_number.h"
#include "web/http_server.h"

namespace ravlet {
namespace {

// Each raw target either parses into a percent-decoded path and query or is refused outright; the
// refused cases cover broken escapes, decoded bytes that are NUL or not valid UTF-8, and targets
// that are not an absolute path.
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
    // Only a parsed target has a meaningful Path and Param; the ASSERT above also stops the test
    // on the first mismatch.
    if (!c.good) continue;
    EXPECT_EQ(target.Path, c.path) << c.raw;
    // Param yields an optional, so value_or("") makes an absent q and an empty q both compare as
    // "", as in "/" and "/search?q".
    EXPECT_EQ(std::string(target.Param("q").value_or("")), c.q) << c.raw;
  }
}

TEST(RequestTargetTest, NumbersAreDigitsOnly) {
  EXPECT_EQ(ParseDecimal("0"), 0);
  EXPECT_EQ(ParseDecimal("00012"), 12);
  // Eighteen nines still fit in an int64; the nineteen-nine case below exceeds its maximum of
  // 9223372036854775807 and must be refused, not wrapped.
  EXPECT_EQ(ParseDecimal("999999999999999999"), 999999999999999999LL);
  for (const char* bad : {"", "-1", "+1", " 1", "1 ", "1e3", "0x10", "12a", "1.5",
                          "9999999999999999999"}) {
    EXPECT_FALSE(ParseDecimal(bad).has_value()) << bad;
  }
}

// An entry's address holds its number as stored or in decimal; the stored form is read
// back as the log's own writer makes it, letter forms included.
TEST(RequestTargetTest, EntryNumbersInAddressesAndRecords) {
  // Addressed accepts decimal of any width or the five-character stored form; stored accepts only
  // exactly five characters, and not "00000".
  struct Case {
    std::string text;
    std::optional<int64_t> addressed;
    std::optional<int32_t> stored;
  } cases[] = {
      {"00017", 17, 17},        {"17", 17, std::nullopt},   {"0000017", 17, std::nullopt},
      {"99999", 99999, 99999},  {"100000", 100000, std::nullopt},
      {"A0000", 100000, 100000}, {"A000Z", 100035, 100035}, {"B0000", 1779616, 1779616},
      {"ZZZZZ", kLargestRecordNumber, kLargestRecordNumber},
      {"00000", 0, std::nullopt}, {"a0000", std::nullopt, std::nullopt},
      {"A00", std::nullopt, std::nullopt}, {"A000z", std::nullopt, std::nullopt},
      {"     ", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt}, {"A0000x", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddressedEntryNumber(c.text), c.addressed) << c.text;
    EXPECT_EQ(StoredEntryNumber(c.text), c.stored) << c.text;
  }
  // Round-trips across the boundaries: 99999 to 100000 is where "A0000" begins, and 1779615 is one
  // below "B0000". By the cases above, a letter's step is 36 to the fourth, so 100000 + 1679616 =
  // 1779616.
  for (const int32_t n : {1, 12, 99999, 100000, 123456, 1779615, kLargestRecordNumber}) {
    EXPECT_EQ(StoredEntryNumber(RecordNumberText(n)), n);
    EXPECT_EQ(EntryPath(n), "/entry/" + RecordNumberText(n));
  }
}

TEST(RequestTargetTest, ListenAddresses) {
  ListenAddress address;
  ASSERT_TRUE(ParseListenAddress("127.0.0.1:8080", address));
  EXPECT_EQ(address.Host, "127.0.0.1");
  EXPECT_EQ(address.Port, 8080);
  // Brackets are stripped from an IPv6 host, and port 0 is accepted.
  ASSERT_TRUE(ParseListenAddress("[::1]:0", address));
  EXPECT_EQ(address.Host, "::1");
  EXPECT_EQ(address.Port, 0);
  // Refused: a missing or empty port, an empty host, a name instead of an address, a port above
  // 65535, an unbracketed IPv6 address, and text between the bracket and the colon.
  for (const char* bad : {"127.0.0.1", "127.0.0.1:", ":80", "localhost:80", "1.2.3.4:65536",
                          "::1:80", "[::1]80", "[::1]", "1.2.3.4:-1"}) {
    EXPECT_FALSE(ParseListenAddress(bad, address)) << bad;
  }
}

}  // namespace
}  // namespace ravlet
