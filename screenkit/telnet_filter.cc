// The telnet layer (see telnet_filter.h).
#include "screenkit/telnet_filter.h"

namespace ravlet {
namespace {

// The protocol's bytes this filter looks at.
constexpr uint8_t kIac = 0xFF;
constexpr uint8_t kSe = 0xF0;
constexpr uint8_t kSb = 0xFA;
constexpr uint8_t kWill = 0xFB;  // WILL, WONT, DO and DONT are FBh-FEh
constexpr uint8_t kDont = 0xFE;

}  // namespace

void TelnetFilter::Input(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    switch (state_) {
      case State::Data:
        if (b == kIac) {
          state_ = State::Command;
        } else if (afterCr_ && (b == '\n' || b == '\0')) {
          afterCr_ = false;  // CR LF or CR NUL: the CR already sent is the Enter
        } else {
          out += c;
          afterCr_ = b == '\r';
        }
        break;
      case State::SubCommand:
        if (b == kSe) {
          state_ = State::Data;
          break;
        }
        if (b == kIac) {  // an FFh inside the negotiation: still inside it
          state_ = State::Sub;
          break;
        }
        // Any other command ends an unfinished negotiation and counts as itself.
        [[fallthrough]];
      case State::Command:
        if (b == kIac) {
          out += c;
          afterCr_ = false;
          state_ = State::Data;
        } else if (b >= kWill && b <= kDont) {
          state_ = State::Option;
        } else if (b == kSb) {
          state_ = State::Sub;
        } else {
          state_ = State::Data;  // a command of two bytes
        }
        break;
      case State::Option:
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == kIac) state_ = State::SubCommand;
        break;
    }
  }
}

std::string TelnetFilter::Output(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (char c : data) {
    out += c;
    if (static_cast<uint8_t>(c) == kIac) out += c;
  }
  return out;
}

}  // namespace ravlet
