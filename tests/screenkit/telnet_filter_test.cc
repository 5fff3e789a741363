// The telnet layer: what a caller's telnet client sends, commands and all, to the data
// the key decoder reads, however the reads cut it; and FFh doubled on the way out.
#include "screenkit/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ravlet {
namespace {

using namespace std::string_literals;

struct Case {
  const char* what;
  std::string wire;  // as it comes from the connection
  std::string data;  // what the filter gives
};

const std::vector<Case> kCases = {
    {"plain text", "abc", "abc"},
    {"IAC IAC is the data byte FFh", "a\xFF\xFF" "b", "a\xFF" "b"},
    {"IAC IAC twice", "\xFF\xFF\xFF\xFF", "\xFF\xFF"},
    {"WILL ECHO", "\xFF\xFB\x01x", "x"},
    {"DO SGA and DONT LINEMODE", "\xFF\xFD\x03\xFF\xFE\x22y", "y"},
    {"WONT with the option byte FFh", "a\xFF\xFC\xFF" "b", "ab"},
    {"window size negotiation", "\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0z"s, "z"},
    {"IAC IAC inside a negotiation stays inside", "\xFF\xFA\x18\x00\xFF\xFFxterm\xFF\xF0q"s, "q"},
    {"a bare SE byte does not end a negotiation", "\xFF\xFA\x18\xF0" "abc\xFF\xF0" "d", "d"},
    {"another command ends an unfinished negotiation", "\xFF\xFA\x01" "ab\xFF\xFB\x01" "c", "c"},
    {"two-byte commands: NOP, GA, AYT, IP, BRK", "1\xFF\xF1" "2\xFF\xF9" "3\xFF\xF6\xFF\xF4\xFF\xF3" "4",
     "1234"},
    {"CR NUL is one Enter", "\r\0a"s, "\ra"},
    {"CR LF is one Enter", "\r\nb", "\rb"},
    {"CR CR LF is two", "\r\r\n", "\r\r"},
    {"a NUL or LF on its own stays", "\n\0x"s, "\n\0x"s},
    {"CR, then a command, then LF", "\r\xFF\xF1\n", "\r"},
    {"CR IAC IAC keeps the FFh", "\r\xFF\xFF\n", "\r\xFF\n"},
    {"CP437 and UTF-8 bytes pass", "\xC9\xCD\xBB \xC3\xA9", "\xC9\xCD\xBB \xC3\xA9"},
    {"arrow key among commands", "\xFF\xFD\x01\x1b[A\xFF\xF1", "\x1b[A"},
};

std::string Filter(TelnetFilter& filter, std::string_view wire) {
  std::string out;
  filter.Input(wire, out);
  return out;
}

TEST(TelnetFilter, CommandsAreRemovedHoweverTheReadsCutThem) {
  for (const Case& c : kCases) {
    TelnetFilter whole;
    EXPECT_EQ(Filter(whole, c.wire), c.data) << c.what;
    for (std::size_t cut = 1; cut < c.wire.size(); ++cut) {
      TelnetFilter split;
      std::string got = Filter(split, c.wire.substr(0, cut));
      got += Filter(split, c.wire.substr(cut));
      EXPECT_EQ(got, c.data) << c.what << ", cut after byte " << cut;
    }
    TelnetFilter bytewise;
    std::string got;
    for (char b : c.wire) got += Filter(bytewise, std::string_view(&b, 1));
    EXPECT_EQ(got, c.data) << c.what << ", a byte at a time";
  }
}

TEST(TelnetFilter, StateCarriesFromOneCaseToTheNext) {
  // One filter over all the cases in a row gives all their data in a row: each case
  // leaves the filter ready for plain data.
  TelnetFilter filter;
  std::string wire, data;
  for (const Case& c : kCases) {
    wire += c.wire + "|";
    data += c.data + "|";
  }
  EXPECT_EQ(Filter(filter, wire), data);
}

TEST(TelnetFilter, OutputDoublesEveryFFh) {
  EXPECT_EQ(TelnetFilter::Output("a\xFF" "b\xFF\xFF"), "a\xFF\xFF" "b\xFF\xFF\xFF\xFF");
  EXPECT_EQ(TelnetFilter::Output("\x1b[0m\xC9\r\n"), "\x1b[0m\xC9\r\n");
  EXPECT_EQ(TelnetFilter::Output(""), "");
  // Every byte value goes out and reads back as itself.
  const std::string all = [] {
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
  }();
  TelnetFilter back;
  std::string read;
  back.Input(TelnetFilter::Output(all), read);
  EXPECT_EQ(read, all);
}

}  // namespace
}  // namespace ravlet
