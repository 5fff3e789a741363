// The drop files a BBS writes for a door: which kind a file is, the rule every value
// read from one follows, and DOOR32.SYS read into its values. (DOOR.SYS is read by
// ParseDropFile, caller_info.h.)
//
// DOOR32.SYS is eleven lines of text, each ended by CR LF, LF or CR:
//
//    1  comm type: 0 local, 1 serial, 2 telnet
//    2  comm or socket handle: the descriptor the door inherits (comm types 1 and 2)
//    3  baud rate
//    4  BBS name and version
//    5  the user's record number
//    6  the user's real name
//    7  the user's alias
//    8  the user's security level
//    9  minutes left
//   10  emulation: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics
//   11  node number
//
// Lines after the eleventh are ignored. The format has no password and no way to say
// that the caller's terminal takes UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ravlet {

// The kind of drop file, told by the file's name alone (its last path component) in
// any case: "DOOR.SYS", "door.sys", "Door.Sys" are DoorSys; "DOOR32.SYS",
// "door32.sys" are Door32Sys; every other name is Unknown.
enum class DropFileKind : uint8_t { Unknown, DoorSys, Door32Sys };
DropFileKind DropFileKindOf(std::string_view path);

// `value` without its control bytes (00h-1Fh and 7Fh): every value taken from a drop
// file passes through this when read, so that a caller's name holding escape codes
// reaches neither the log nor a terminal as codes.
std::string RemoveControlBytes(std::string_view value);

enum class CommType : uint8_t { Local = 0, Serial = 1, Telnet = 2 };

// The emulation numbers of line 10 that mean something to the door.
inline constexpr int kEmulationAscii = 0;
inline constexpr int kEmulationAnsi = 1;

// The values of a DOOR32.SYS. Texts are kept whole (a line is at most
// kDoor32MaxLineLength bytes), without their control bytes; nothing is trimmed.
struct Door32Sys {
  CommType Comm = CommType::Local;
  int Handle = 0;
  int Baud = 0;
  std::string BbsName;
  int UserRecord = 0;
  std::string RealName;
  std::string Alias;
  int SecurityLevel = 0;
  int MinutesLeft = 0;  // may be negative
  int Emulation = 0;    // 0-4 as above; a larger number is kept as it is
  int Node = 0;         // 0-65535
};

// The longest line a DOOR32.SYS may hold, in bytes, before its control bytes are
// removed.
inline constexpr std::size_t kDoor32MaxLineLength = 255;

// What ParseDoor32Sys found: the values, or the first line at fault.
struct Door32SysResult {
  Door32Sys Values;   // complete only when Fault is empty
  int FaultLine = 0;  // 1-11: the line at fault; 0 when none is
  // Empty, or one line that says what is wrong, such as
  // `line 2 (handle): "abc" is not a number from 0 to 2147483647`.
  std::string Fault;
  bool Ok() const { return Fault.empty(); }
};

// Reads the whole text of a DOOR32.SYS. Every one of the eleven lines must be there
// and at most kDoor32MaxLineLength bytes long. The numbers (all lines but 4, 6 and 7),
// with their control bytes removed and blanks around them ignored, must be decimal
// numbers in range: the comm type 0-2, the node 0-65535, the minutes left any int
// (a minus sign allowed), the others 0 or more. Never reads past `data`.
[[nodiscard]] Door32SysResult ParseDoor32Sys(std::string_view data);

}  // namespace ravlet
