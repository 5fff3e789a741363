// How a program opens the real terminal (StartTerminal in kit.h): which keys it takes,
// which character set it speaks, and where the user is.
//
// The defaults are the terminal on standard input and output, in the locale's
// character set, with Ctrl-C a key like any other.
#pragma once

#include <cstdint>

namespace ravlet {

// Ctrl-C is a key like any other, or the interrupt: it then sends SIGINT, which ends
// input as a hang-up does (for a program that reads no keys while it works and must
// be stoppable).
enum class CtrlC : uint8_t { Key, Interrupt };

// The character set of the screen's output and of the keys read, both ways alike.
enum class CharsetChoice : uint8_t {
  Auto,   // UTF-8 when the locale's codeset is UTF-8, raw code page 437 otherwise
  Cp437,  // raw code page 437 bytes, whatever the locale (BBS callers' terminals)
  Utf8,   // UTF-8, whatever the locale
};

struct TerminalOptions {
  CtrlC OnCtrlC = CtrlC::Key;
  CharsetChoice CharsetWanted = CharsetChoice::Auto;
  // -1: the user is on standard input and output. Otherwise an open, connected socket
  // (the descriptor a BBS hands a door) that speaks telnet (telnet_filter.h): the
  // screen and the keys go over it and standard input and output are left alone. The
  // screen counts as 80x25 there and shows colours unless NO_COLOR is set; the end of
  // the connection (end of file, a reset, a failed send) is a hang-up.
  int Socket = -1;
};

}  // namespace ravlet
