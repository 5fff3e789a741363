// Fuzzes the key decoder with what a caller's terminal may send: any bytes, in UTF-8 or
// CP437 mode, cut into two reads anywhere. The decoder must always come to an end (no
// key without bytes taken, nothing held after the time-out) and give the same keys
// however the reads cut the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "screenkit/key_decoder.h"

namespace {

using ravlet::KeyCode;
using ravlet::KeyDecoder;

void TakeKeys(KeyDecoder& decoder, std::vector<KeyCode>& keys, size_t most) {
  while (auto key = decoder.Next()) {
    keys.push_back(*key);
    if (keys.size() > most) __builtin_trap();  // a key for no byte: the decoder spins
  }
}

std::vector<KeyCode> Decode(bool utf8, std::string_view first, std::string_view second) {
  const size_t most = first.size() + second.size();
  KeyDecoder decoder(utf8);
  std::vector<KeyCode> keys;
  for (std::string_view read : {first, second}) {
    decoder.Feed(read);
    TakeKeys(decoder, keys, most);
  }
  // The time-out: every held byte becomes a key, so each round takes at least one.
  for (size_t round = 0; decoder.Pending(); ++round) {
    if (round > most) __builtin_trap();
    decoder.Flush();
    TakeKeys(decoder, keys, most);
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool utf8 = (data[0] & 1) != 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t cut = bytes.empty() ? 0 : data[1] % (bytes.size() + 1);
  if (Decode(utf8, bytes.substr(0, cut), bytes.substr(cut)) != Decode(utf8, bytes, {})) {
    __builtin_trap();
  }
  return 0;
}
