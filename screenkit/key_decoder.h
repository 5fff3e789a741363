// Turns the bytes a terminal sends into PC key codes.
//
// Understands the escape sequences of xterm, VT220, PuTTY, the Linux console and
// ANSI-BBS terminals (ESC[K End, ESC[V PgUp, ESC[U PgDn, ESC[@ Ins), Ctrl-Enter as a
// lone LF, CSI 27;5;13~ or CSI 13;5u, and UTF-8 or raw CP437 characters. Bytes may
// arrive in pieces: a sequence split over two reads decodes as one key. A lone ESC
// stays pending until the caller's time-out calls Flush(). Unknown sequences are
// swallowed whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "screenkit/keys.h"

namespace ravlet {

class KeyDecoder {
 public:
  // `utf8`: input characters are UTF-8, turned into CP437; each invalid sequence (an
  // overlong form, a surrogate, a stray byte: see ReadUtf8) and each character without
  // a CP437 glyph is the key '?'. Otherwise the input is raw CP437.
  explicit KeyDecoder(bool utf8) : utf8_(utf8) {}

  void Feed(std::string_view bytes) { buf_.append(bytes); }

  // The next complete key, or nothing while the bytes so far are not a whole key.
  std::optional<KeyCode> Next();

  // True when bytes are held that may be the start of a longer sequence (a lone
  // ESC, a partial sequence or UTF-8 character). The caller waits a short time for
  // more, then calls Flush().
  bool Pending() const { return !buf_.empty(); }

  // The time-out passed: a held ESC is the Esc key, and a partial sequence is taken
  // as the keys of its bytes. After Flush, Next() gives them.
  void Flush() {
    flushing_ = true;
    skipping_ = false;
  }

  // The input was quiet for the same time-out before these bytes came: an LF now was
  // typed on its own (Ctrl-Enter), even right after the CR of an Enter.
  void InputPaused() { afterCr_ = false; }

 private:
  std::optional<KeyCode> DecodeCsi(size_t& used, bool& complete);
  std::optional<KeyCode> DecodeSs3(size_t& used, bool& complete);
  // A sequence whose parameters end past the longest we accept is garbage: its bytes
  // so far are dropped and the rest skipped. True when that is the case.
  bool DropOverLong(size_t parametersEnd, size_t& used, bool& complete);

  bool utf8_;
  std::string buf_;
  bool afterCr_ = false;  // the last byte was CR: an LF now belongs to that Enter
  bool flushing_ = false;
  bool skipping_ = false;  // inside the rest of an over-long sequence being dropped
};

}  // namespace ravlet
