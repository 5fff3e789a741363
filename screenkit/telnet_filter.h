// The telnet layer of a connection that a BBS hands over once it has negotiated the
// session: the bytes both ways are data of the network virtual terminal, with the
// protocol's commands mixed into what the caller sends.
//
// Input: the commands are removed and the data kept. IAC IAC is the data byte FFh;
// IAC WILL, WONT, DO or DONT is removed with its option byte; IAC SB ... IAC SE is
// removed whole (an IAC IAC inside it stays inside it; any other IAC ends it and is a
// command of its own); every other IAC and the byte after it (NOP, GA, AYT, ...) is
// removed. CR NUL and CR LF are one CR, the Enter key. A command or a CR LF split
// between two reads is removed whole: the filter carries its state from one call to
// the next. But an LF (or NUL) that comes after the input was quiet a while
// (InputPaused) was typed on its own: Ctrl-J after an Enter is a key of its own. Nothing is answered: the options were settled before the program started.
//
// Output: every FFh is doubled, so that no data byte reads as a command.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ravlet {

class TelnetFilter {
 public:
  // Appends the data bytes of `bytes`, the next bytes read from the connection, to
  // `out`.
  void Input(std::string_view bytes, std::string& out);

  // The connection was quiet before the next bytes: a CR before the pause has no tail
  // left to come.
  void InputPaused() { afterCr_ = false; }

  // `data` as it is to be sent: each FFh as IAC IAC.
  static std::string Output(std::string_view data);

 private:
  enum class State : uint8_t {
    Data,
    Command,     // after IAC
    Option,      // after IAC WILL, WONT, DO or DONT: the option byte comes
    Sub,         // inside IAC SB ...
    SubCommand,  // after an IAC inside IAC SB ...
  };
  State state_ = State::Data;
  bool afterCr_ = false;  // the last data byte was CR: a NUL or LF now belongs to it
};

}  // namespace ravlet
