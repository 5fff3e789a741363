// The drop files beside DOOR.SYS's own reading: DOOR32.SYS read into its values or a
// fault, the kind told by the file's name, and control bytes removed from every value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/caller_info.h"
#include "door/drop_file.h"

namespace ravlet {
namespace {

using namespace std::string_literals;

// A DOOR32.SYS as a telnet BBS writes it.
const std::vector<std::string> kLines = {
    "2", "5", "38400", "Ravlet Test BBS v1.0", "12", "John Doe", "Johnny", "50", "45", "1", "3",
};

// `lines`, each followed in turn by the line ends of `ends`.
std::string Join(const std::vector<std::string>& lines, const std::vector<std::string>& ends = {"\r\n"}) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + ends[i % ends.size()];
  return text;
}

// kLines with line `n` (1-based) replaced by `value`.
std::vector<std::string> With(int n, const std::string& value) {
  std::vector<std::string> lines = kLines;
  lines[static_cast<std::size_t>(n - 1)] = value;
  return lines;
}

TEST(Door32Sys, AWholeFileGivesItsValuesWithAnyLineEnds) {
  const std::vector<std::string> forms[] = {{"\r\n"}, {"\n"}, {"\r"}, {"\r\n", "\n", "\r"}};
  for (const std::vector<std::string>& ends : forms) {
    SCOPED_TRACE(::testing::PrintToString(ends));
    const Door32SysResult r = ParseDoor32Sys(Join(kLines, ends));
    ASSERT_TRUE(r.Ok()) << r.Fault;
    EXPECT_EQ(r.FaultLine, 0);
    const Door32Sys& v = r.Values;
    EXPECT_EQ(v.Comm, CommType::Telnet);
    EXPECT_EQ(v.Handle, 5);
    EXPECT_EQ(v.Baud, 38400);
    EXPECT_EQ(v.BbsName, "Ravlet Test BBS v1.0");
    EXPECT_EQ(v.UserRecord, 12);
    EXPECT_EQ(v.RealName, "John Doe");
    EXPECT_EQ(v.Alias, "Johnny");
    EXPECT_EQ(v.SecurityLevel, 50);
    EXPECT_EQ(v.MinutesLeft, 45);
    EXPECT_EQ(v.Emulation, kEmulationAnsi);
    EXPECT_EQ(v.Node, 3);
  }
}

TEST(Door32Sys, WhatAWellFormedFileMayHold) {
  struct Case {
    const char* what;
    std::string file;
    bool (*check)(const Door32Sys&);
  };
  const Case cases[] = {
      {"no line end after the last line", Join(kLines).substr(0, Join(kLines).size() - 2),
       [](const Door32Sys& v) { return v.Node == 3; }},
      {"lines after the eleventh are ignored", Join(kLines) + "extra\r\nmore",
       [](const Door32Sys& v) { return v.Node == 3; }},
      {"a DOS end-of-file mark", Join(kLines) + "\x1A",
       [](const Door32Sys& v) { return v.Node == 3; }},
      {"blanks around a number", Join(With(2, " 7 ")), [](const Door32Sys& v) { return v.Handle == 7; }},
      {"a local call", Join(With(1, "0")), [](const Door32Sys& v) { return v.Comm == CommType::Local; }},
      {"minutes left below zero", Join(With(9, "-1")),
       [](const Door32Sys& v) { return v.MinutesLeft == -1; }},
      {"the largest node", Join(With(11, "65535")), [](const Door32Sys& v) { return v.Node == 65535; }},
      {"an emulation past 4 is kept", Join(With(10, "7")),
       [](const Door32Sys& v) { return v.Emulation == 7; }},
      {"empty names", Join(With(7, "")), [](const Door32Sys& v) { return v.Alias.empty(); }},
      {"a name of 255 bytes", Join(With(6, std::string(255, 'n'))),
       [](const Door32Sys& v) { return v.RealName == std::string(255, 'n'); }},
      {"blanks in a name are kept", Join(With(6, "  John  ")),
       [](const Door32Sys& v) { return v.RealName == "  John  "; }},
  };
  for (const Case& c : cases) {
    const Door32SysResult r = ParseDoor32Sys(c.file);
    ASSERT_TRUE(r.Ok()) << c.what << ": " << r.Fault;
    EXPECT_TRUE(c.check(r.Values)) << c.what;
  }
}

TEST(Door32Sys, AFaultNamesItsLine) {
  struct Case {
    std::string file;
    int line;
    std::string fault;
  };
  const std::vector<std::string> tenLines(kLines.begin(), kLines.end() - 1);
  const std::vector<std::string> threeLines(kLines.begin(), kLines.begin() + 3);
  const Case cases[] = {
      {"", 1, "line 1 (comm type) is missing"},
      {Join(threeLines), 4, "line 4 (BBS name) is missing"},
      {Join(tenLines), 11, "line 11 (node) is missing"},
      {Join(tenLines, {"\n"}), 11, "line 11 (node) is missing"},
      {Join(With(1, "3")), 1, "line 1 (comm type): \"3\" is not a number from 0 to 2"},
      {Join(With(1, "telnet")), 1, "line 1 (comm type): \"telnet\" is not a number from 0 to 2"},
      {Join(With(2, "abc")), 2, "line 2 (handle): \"abc\" is not a number from 0 to 2147483647"},
      {Join(With(2, "-1")), 2, "line 2 (handle): \"-1\" is not a number from 0 to 2147483647"},
      {Join(With(2, "")), 2, "line 2 (handle): \"\" is not a number from 0 to 2147483647"},
      {Join(With(3, "38400 bps")), 3,
       "line 3 (baud rate): \"38400 bps\" is not a number from 0 to 2147483647"},
      {Join(With(5, "2147483648")), 5,
       "line 5 (user record): \"2147483648\" is not a number from 0 to 2147483647"},
      {Join(With(6, std::string(256, 'n'))), 6, "line 6 (real name) is longer than 255 bytes"},
      {Join(With(8, "1 2")), 8,
       "line 8 (security level): \"1 2\" is not a number from 0 to 2147483647"},
      {Join(With(9, "99999999999999999999")), 9,
       "line 9 (minutes left): \"99999999999999999999\" is not a number from -2147483647 to "
       "2147483647"},
      {Join(With(9, "-")), 9,
       "line 9 (minutes left): \"-\" is not a number from -2147483647 to 2147483647"},
      {Join(With(10, "+1")), 10, "line 10 (emulation): \"+1\" is not a number from 0 to 2147483647"},
      {Join(With(11, "65536")), 11, "line 11 (node): \"65536\" is not a number from 0 to 65535"},
      {Join(With(11, std::string(300, '1'))), 11, "line 11 (node) is longer than 255 bytes"},
      // The first fault is the one named.
      {Join(With(11, "x")).replace(0, 1, "9"), 1, "line 1 (comm type): \"9\" is not a number from 0 to 2"},
  };
  for (const Case& c : cases) {
    const Door32SysResult r = ParseDoor32Sys(c.file);
    EXPECT_FALSE(r.Ok()) << c.fault;
    EXPECT_EQ(r.FaultLine, c.line) << c.fault;
    EXPECT_EQ(r.Fault, c.fault);
  }
}

TEST(Door32Sys, CallerIsTheRealNameAndTheOwnerKeyKeepsTheRecordNumberWhole) {
  struct Case {
    std::string name;
    int record;
    std::string key;
  };
  const std::string n37(37, 'N');
  const Case cases[] = {
      {"John Doe", 12, "John Doe #12"},
      {"", 3, " #3"},
      {n37, 5, n37 + " #5"},        // exactly 40
      {n37 + "XY", 5, n37 + " #5"},  // the name gives way, never the number
      {std::string(255, 'N'), 2147483647, std::string(28, 'N') + " #2147483647"},
  };
  for (const Case& c : cases) EXPECT_EQ(Door32OwnerKey(c.name, c.record), c.key) << c.name;
  // Two callers of one long name keep apart.
  EXPECT_NE(Door32OwnerKey(std::string(60, 'N'), 1), Door32OwnerKey(std::string(60, 'N'), 2));

  Door32Sys values = ParseDoor32Sys(Join(With(6, std::string(50, 'J')))).Values;
  DropFileCaller caller = CallerFromDoor32(values);
  EXPECT_EQ(caller.Caller.CallerName, std::string(40, 'J'));
  EXPECT_EQ(caller.OwnerKey, std::string(36, 'J') + " #12");
  EXPECT_EQ(caller.Caller.GraphicsMode, "");  // ANSI: the colours the terminal shows
  EXPECT_FALSE(caller.HasLastCall);
  values.Emulation = kEmulationAscii;
  EXPECT_EQ(CallerFromDoor32(values).Caller.GraphicsMode, "NG");
}

TEST(DropFileValues, ControlBytesAreRemovedWhenRead) {
  EXPECT_EQ(RemoveControlBytes("John\x1b[2J\x9b" "Doe\x07\x7f\t\0!"s), "John[2J\x9b" "Doe!");
  EXPECT_EQ(RemoveControlBytes("\xC9\xCD\xBB plain"), "\xC9\xCD\xBB plain");

  // DOOR32.SYS: names and numbers alike.
  const Door32SysResult r =
      ParseDoor32Sys(Join(With(6, "\x1b]52;c;ZXZpbA==\x07Mallory\x1b[0m")).replace(0, 1, "2\x1A"));
  ASSERT_TRUE(r.Ok()) << r.Fault;
  EXPECT_EQ(r.Values.RealName, "]52;c;ZXZpbA==Mallory[0m");
  EXPECT_EQ(r.Values.Comm, CommType::Telnet);

  // DOOR.SYS: the values lose their control bytes before they are cut to their widths.
  std::vector<std::string> doorSys(52, "x");
  doorSys[9] = "\x1b[31m" + std::string(40, 'N') + "\x1b[0m";  // line 10, the name
  doorSys[16] = "\x01" "03/14/24";                             // line 17, the last call
  doorSys[19] = "\x1bGR";                                      // line 20, the graphics mode
  const CallerInfo caller = ParseDropFile(Join(doorSys));
  EXPECT_EQ(caller.CallerName, "[31m" + std::string(36, 'N'));
  EXPECT_EQ(caller.LastCallDate, "03/14/24");
  EXPECT_EQ(caller.GraphicsMode, "GR");
}

TEST(DropFileKind, ToldByTheFileNameInAnyCase) {
  struct Case {
    const char* path;
    DropFileKind kind;
  };
  const Case cases[] = {
      {"DOOR.SYS", DropFileKind::DoorSys},
      {"door.sys", DropFileKind::DoorSys},
      {"/sbbs/node3/Door.Sys", DropFileKind::DoorSys},
      {"DOOR32.SYS", DropFileKind::Door32Sys},
      {"/sbbs/node3/door32.sys", DropFileKind::Door32Sys},
      {"./Door32.sys", DropFileKind::Door32Sys},
      {"/door32.sys/DOOR.SYS", DropFileKind::DoorSys},  // the last component counts
      {"/bbs/door.sys/", DropFileKind::Unknown},
      {"DORINFO1.DEF", DropFileKind::Unknown},
      {"door.sys.bak", DropFileKind::Unknown},
      {"mydoor.sys", DropFileKind::Unknown},
      {"", DropFileKind::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(DropFileKindOf(c.path), c.kind) << c.path;
}

}  // namespace
}  // namespace ravlet
