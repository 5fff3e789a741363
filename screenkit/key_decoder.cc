// Key decoding (see key_decoder.h).
//
// The buffer holds bytes not yet turned into keys. Each call of Next() looks at its
// front: a complete key is taken off and returned; the start of something longer
// is left until more bytes come or the caller's time-out flushes it.
#include "screenkit/key_decoder.h"

#include <vector>

#include "base/cp437.h"

namespace ravlet {
namespace {

// A sequence whose parameters run past this many bytes is garbage: it is dropped up to
// and with its final byte, however the reads cut it.
constexpr size_t kMaxSequence = 32;

constexpr KeyCode kKeyF11 = 0x8500;
constexpr KeyCode kKeyF12 = 0x8600;
constexpr KeyCode kKeyCtrlUp = 0x8D00;
constexpr KeyCode kKeyCtrlDown = 0x9100;
constexpr KeyCode kKeyShiftTab = 0x0F00;

// xterm's modifier parameter: 1 + (shift 1, alt 2, ctrl 4).
bool HasCtrl(int modifier) { return modifier >= 2 && ((modifier - 1) & 4); }

// A character key with Ctrl held: Ctrl-letters become control characters.
KeyCode CharacterKey(int code, bool ctrl) {
  if (code == 13) return ctrl ? kKeyCtrlEnter : kKeyEnter;
  if (code == 27) return kKeyEsc;
  if (code == 9) return kKeyTab;
  if (code == 127 || code == 8) return kKeyBackspace;
  if (code < 0 || code > 0x7E) {
    int b = code > 0x7E ? UnicodeToCp437(static_cast<char32_t>(code)) : -1;
    return b < 0 ? KeyCode{0} : KeyForChar(static_cast<uint8_t>(b));
  }
  if (ctrl && ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z')))
    return KeyForChar(static_cast<uint8_t>(code & 0x1F));
  return KeyForChar(static_cast<uint8_t>(code));
}

KeyCode KeypadKey(uint8_t ch) {
  switch (ch) {
    case '0': return 0x5230;
    case '1': return 0x4F31;
    case '2': return 0x5032;
    case '3': return 0x5133;
    case '4': return 0x4B34;
    case '5': return 0x4C35;
    case '6': return 0x4D36;
    case '7': return 0x4737;
    case '8': return 0x4838;
    case '9': return 0x4939;
    case '+': return 0x4E2B;
    case '-': return 0x4A2D;
    case '*': return 0x372A;
    case '/': return 0x352F;
    case '.': return 0x532E;
    default: return 0;
  }
}

}  // namespace

bool KeyDecoder::DropOverLong(size_t parametersEnd, size_t& used, bool& complete) {
  if (parametersEnd <= kMaxSequence) return false;
  complete = true;
  used = parametersEnd;
  skipping_ = true;  // Next() swallows the rest, up to and with the final byte
  return true;
}

std::optional<KeyCode> KeyDecoder::DecodeCsi(size_t& used, bool& complete) {
  complete = false;
  // Linux console F1-F5: ESC [ [ A..E.
  if (buf_.size() >= 3 && buf_[2] == '[') {
    if (buf_.size() < 4) return std::nullopt;
    complete = true;
    used = 4;
    char f = buf_[3];
    if (f >= 'A' && f <= 'E') return static_cast<KeyCode>(kKeyF1 + ((f - 'A') << 8));
    return std::nullopt;
  }
  size_t i = 2;
  bool privateMarker = false;
  std::vector<int> params;
  int value = -1;  // -1: parameter not given
  while (i < buf_.size()) {
    uint8_t b = static_cast<uint8_t>(buf_[i]);
    if (b >= '0' && b <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (b - '0');
      if (value > 100000) value = 100000;
    } else if (b == ';' || b == ':') {
      params.push_back(value);
      value = -1;
    } else if (b >= 0x3C && b <= 0x3F) {
      privateMarker = true;
    } else if (b >= 0x20 && b <= 0x2F) {
      privateMarker = true;  // intermediates: nothing a key sends that we know
    } else {
      break;
    }
    ++i;
  }
  if (DropOverLong(i, used, complete)) return std::nullopt;
  if (i >= buf_.size()) return std::nullopt;
  complete = true;
  used = i + 1;
  uint8_t finalByte = static_cast<uint8_t>(buf_[i]);
  if (finalByte < 0x40 || finalByte > 0x7E) {
    used = i;  // broken sequence: drop what came before the stray byte
    return std::nullopt;
  }
  params.push_back(value);
  if (privateMarker) return std::nullopt;
  auto param = [&](size_t n, int fallback) {
    return n < params.size() && params[n] >= 0 ? params[n] : fallback;
  };
  const int p0 = param(0, 1);
  const bool ctrl = HasCtrl(param(1, 1));
  switch (finalByte) {
    case 'A': return ctrl ? kKeyCtrlUp : kKeyUp;
    case 'B': return ctrl ? kKeyCtrlDown : kKeyDown;
    case 'C': return ctrl ? kKeyCtrlRight : kKeyRight;
    case 'D': return ctrl ? kKeyCtrlLeft : kKeyLeft;
    case 'H': return ctrl ? kKeyCtrlHome : kKeyHome;
    case 'F': return ctrl ? kKeyCtrlEnd : kKeyEnd;
    case 'K': return kKeyEnd;   // ANSI-BBS
    case 'V': return kKeyPgUp;  // ANSI-BBS
    case 'U': return kKeyPgDn;  // ANSI-BBS
    case '@': return kKeyIns;   // ANSI-BBS
    case 'Z': return kKeyShiftTab;
    case 'P': return kKeyF1;  // modified F1-F4 as xterm sends them
    case 'Q': return kKeyF2;
    case 'R': return kKeyF3;
    case 'S': return kKeyF4;
    case 'u': return CharacterKey(p0, ctrl);
    case '~':
      switch (p0) {
        case 1:
        case 7: return ctrl ? kKeyCtrlHome : kKeyHome;
        case 2: return kKeyIns;
        case 3: return kKeyDel;
        case 4:
        case 8: return ctrl ? kKeyCtrlEnd : kKeyEnd;
        case 5: return ctrl ? kKeyCtrlPgUp : kKeyPgUp;
        case 6: return ctrl ? kKeyCtrlPgDn : kKeyPgDn;
        case 11: return kKeyF1;
        case 12: return kKeyF2;
        case 13: return kKeyF3;
        case 14: return kKeyF4;
        case 15: return kKeyF5;
        case 17: return kKeyF6;
        case 18: return kKeyF7;
        case 19: return kKeyF8;
        case 20: return kKeyF9;
        case 21: return kKeyF10;
        case 23: return kKeyF11;
        case 24: return kKeyF12;
        case 27: {  // xterm modifyOtherKeys: CSI 27 ; modifier ; code ~
          KeyCode k = CharacterKey(param(2, -1), HasCtrl(param(1, 1)));
          if (k == 0) return std::nullopt;
          return k;
        }
        default: return std::nullopt;
      }
    default: return std::nullopt;
  }
}

std::optional<KeyCode> KeyDecoder::DecodeSs3(size_t& used, bool& complete) {
  complete = false;
  size_t i = 2;
  // Old xterms put a modifier between O and the final byte (ESC O 5 C).
  while (i < buf_.size() && ((buf_[i] >= '0' && buf_[i] <= '9') || buf_[i] == ';')) ++i;
  if (DropOverLong(i, used, complete)) return std::nullopt;
  if (i >= buf_.size()) return std::nullopt;
  complete = true;
  used = i + 1;
  const bool ctrl = i > 2 && HasCtrl(buf_[i - 1] - '0');
  switch (buf_[i]) {
    case 'A': return ctrl ? kKeyCtrlUp : kKeyUp;
    case 'B': return ctrl ? kKeyCtrlDown : kKeyDown;
    case 'C': return ctrl ? kKeyCtrlRight : kKeyRight;
    case 'D': return ctrl ? kKeyCtrlLeft : kKeyLeft;
    case 'H': return ctrl ? kKeyCtrlHome : kKeyHome;
    case 'F': return ctrl ? kKeyCtrlEnd : kKeyEnd;
    case 'P': return kKeyF1;
    case 'Q': return kKeyF2;
    case 'R': return kKeyF3;
    case 'S': return kKeyF4;
    case 't': return kKeyF5;  // ANSI-BBS terminals
    case 'M': return kKeyEnter;  // keypad Enter in application mode
    case 'j': return KeypadKey('*');
    case 'k': return KeypadKey('+');
    case 'm': return KeypadKey('-');
    case 'n': return KeypadKey('.');
    case 'o': return KeypadKey('/');
    default: break;
  }
  if (buf_[i] >= 'p' && buf_[i] <= 'y') return KeypadKey(static_cast<uint8_t>('0' + buf_[i] - 'p'));
  return std::nullopt;
}

std::optional<KeyCode> KeyDecoder::Next() {
  while (!buf_.empty()) {
    const uint8_t b = static_cast<uint8_t>(buf_[0]);
    if (skipping_) {
      // The rest of an over-long sequence: its parameter and intermediate bytes, then
      // its final byte. Anything else ends it and is a key again.
      if (b >= 0x20 && b <= 0x3F) {
        buf_.erase(0, 1);
        continue;
      }
      skipping_ = false;
      if (b >= 0x40 && b <= 0x7E) {
        buf_.erase(0, 1);
        continue;
      }
    }
    if (b == 0x1B) {
      afterCr_ = false;
      if (buf_.size() == 1) {
        if (!flushing_) return std::nullopt;
        buf_.erase(0, 1);
        return kKeyEsc;
      }
      const char b1 = buf_[1];
      if (b1 == '[' || b1 == 'O') {
        size_t used = 0;
        bool complete = false;
        std::optional<KeyCode> key = b1 == '[' ? DecodeCsi(used, complete) : DecodeSs3(used, complete);
        if (!complete) {
          if (!flushing_) return std::nullopt;
          buf_.erase(0, 1);  // timed out: the ESC was the Esc key, the rest plain keys
          return kKeyEsc;
        }
        buf_.erase(0, used);
        if (key) return key;
        continue;  // an unknown sequence is dropped whole
      }
      // ESC before anything else is the Esc key; the next byte is a key of its own.
      buf_.erase(0, 1);
      return kKeyEsc;
    }
    if (b == '\r') {
      buf_.erase(0, 1);
      afterCr_ = true;
      return kKeyEnter;
    }
    if (b == '\n' || b == 0) {
      const bool belongsToEnter = afterCr_;
      buf_.erase(0, 1);
      afterCr_ = false;
      if (belongsToEnter) continue;  // CR LF or CR NUL: one Enter
      if (b == '\n') return kKeyCtrlEnter;
      return KeyForChar(0);
    }
    afterCr_ = false;
    if (b >= 0x80 && utf8_) {
      const Utf8Step step = ReadUtf8(buf_);
      if (step.Outcome == Utf8Step::Kind::Incomplete && !flushing_) return std::nullopt;  // more to come
      buf_.erase(0, step.Length);
      // An invalid sequence, a character cut short and one without a glyph read as '?'.
      const int ch = step.Outcome == Utf8Step::Kind::Character ? UnicodeToCp437(step.Cp) : -1;
      return KeyForChar(static_cast<uint8_t>(ch < 0 ? '?' : ch));
    }
    buf_.erase(0, 1);
    if (b == 0x7F) return kKeyBackspace;
    return KeyForChar(b);
  }
  flushing_ = false;
  return std::nullopt;
}

}  // namespace ravlet
