// The entity tag of the web view's answers (see validator.h).
#include "web/validator.h"

#include <algorithm>
#include <cstdio>

#include "base/command_line.h"

namespace ravlet {

namespace {

uint64_t HashNumber(uint64_t value, uint64_t hash) {
  for (int i = 0; i < 8; ++i) {
    hash ^= (value >> (8 * i)) & 0xFF;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

uint64_t HashStamp(const FileStamp& stamp, uint64_t hash) {
  hash = HashNumber(stamp.Device, hash);
  hash = HashNumber(stamp.Inode, hash);
  hash = HashNumber(static_cast<uint64_t>(stamp.Size), hash);
  hash = HashNumber(static_cast<uint64_t>(stamp.ModifiedNs), hash);
  return HashNumber(static_cast<uint64_t>(stamp.ChangedNs), hash);
}

}  // namespace

uint64_t HashBytes(std::string_view bytes, uint64_t hash) {
  for (const char c : bytes) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

Validator MakeValidator(const LogVersion& version, uint64_t settingsHash, int64_t nowNs) {
  uint64_t hash = HashBytes(kProgramVersion);
  hash = HashNumber(settingsHash, hash);
  hash = HashStamp(version.Table, hash);
  hash = HashStamp(version.Memo, hash);
  char tag[32];
  std::snprintf(tag, sizeof tag, "\"%016llx\"", static_cast<unsigned long long>(hash));
  const int64_t lastWrite = std::max(version.Table.ModifiedNs, version.Memo.ModifiedNs);
  return {tag, nowNs - lastWrite >= kSettleTimeNs};
}

}  // namespace ravlet
