// The owner key's stored form and the ownership test (see owner_key.h).
#include "door/owner_key.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace ravlet {
namespace {

constexpr std::string_view kHashTag = "$a2$";
constexpr std::size_t kSaltBytes = 11;   // random part of the salt kept in the field
constexpr std::size_t kHashBytes = 16;   // crypto_pwhash_BYTES_MIN
constexpr std::size_t kPackedBytes = kSaltBytes + kHashBytes;  // 27 bytes, 36 base64 chars
constexpr int kBase64Variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

// Argon2id cost: two passes over 19 MiB, a common choice for interactive log-ins. A check
// runs only when a caller asks to alter or delete one record, so the cost is paid rarely.
constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 19u * 1024u * 1024u;

static_assert(crypto_pwhash_argon2id_SALTBYTES == 16);
static_assert(kHashBytes >= crypto_pwhash_argon2id_BYTES_MIN);
static_assert(kHashTag.size() + (kPackedBytes / 3) * 4 == kStoredOwnerKeyLength);

void InitSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) {
    std::fputs("ravlet: the cryptography library failed to start.\n", stderr);
    std::abort();
  }
}

// Hashes `key` with the salt's 11 random bytes into `out`. False when memory ran short.
bool HashKey(std::string_view key, const unsigned char* salt11,
             std::array<unsigned char, kHashBytes>& out) {
  std::array<unsigned char, crypto_pwhash_argon2id_SALTBYTES> salt{};
  std::copy(salt11, salt11 + kSaltBytes, salt.begin());
  return crypto_pwhash(out.data(), out.size(), key.data(), key.size(), salt.data(),
                       kOpsLimit, kMemLimit, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

// Decodes the part after the tag into salt and hash. False when it is not exactly
// 27 bytes of base64url.
bool Unpack(std::string_view stored, std::array<unsigned char, kPackedBytes>& packed) {
  std::string_view encoded = stored.substr(kHashTag.size());
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(packed.data(), packed.size(), encoded.data(), encoded.size(),
                        nullptr, &length, &end, kBase64Variant) != 0) {
    return false;
  }
  return length == kPackedBytes && end == encoded.data() + encoded.size();
}

}  // namespace

std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) {
    text.remove_suffix(1);
  }
  return text;
}

std::string OwnerKeyStoredForm(std::string_view key) {
  if (key.empty()) return {};
  InitSodium();
  std::array<unsigned char, kPackedBytes> packed{};
  randombytes_buf(packed.data(), kSaltBytes);
  std::array<unsigned char, kHashBytes> hash{};
  if (!HashKey(key, packed.data(), hash)) {
    std::fputs("ravlet: not enough memory to protect the owner key.\n", stderr);
    std::abort();
  }
  std::copy(hash.begin(), hash.end(), packed.begin() + kSaltBytes);
  char encoded[sodium_base64_ENCODED_LEN(kPackedBytes, kBase64Variant)];
  sodium_bin2base64(encoded, sizeof encoded, packed.data(), packed.size(), kBase64Variant);
  sodium_memzero(hash.data(), hash.size());
  return std::string(kHashTag) + encoded;
}

bool IsHashedOwnerKey(std::string_view stored) {
  stored = TrimTrailingBlanks(stored);
  if (stored.size() != kStoredOwnerKeyLength || !stored.starts_with(kHashTag)) return false;
  InitSodium();
  std::array<unsigned char, kPackedBytes> packed{};
  return Unpack(stored, packed);
}

bool OwnerKeyMatches(std::string_view stored, std::string_view key) {
  // A key that ends in a blank (a drop file with an empty password) owns nothing: the
  // trimmed field a record stores can never equal it, and its hash must not either.
  if (!key.empty() && key.back() == ' ') return false;
  stored = TrimTrailingBlanks(stored);
  if (!IsHashedOwnerKey(stored)) return stored == key;
  std::array<unsigned char, kPackedBytes> packed{};
  if (!Unpack(stored, packed)) return false;
  std::array<unsigned char, kHashBytes> hash{};
  // A hash that cannot be computed for lack of memory proves nothing: not the owner.
  if (!HashKey(key, packed.data(), hash)) return false;
  bool same = sodium_memcmp(hash.data(), packed.data() + kSaltBytes, kHashBytes) == 0;
  sodium_memzero(hash.data(), hash.size());
  return same;
}

}  // namespace ravlet
