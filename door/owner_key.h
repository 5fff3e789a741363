// The caller's ownership key and the test that decides which records a caller owns.
//
// `OwnerKey` is the caller's name, a blank and the caller's password under a BBS, or the
// value of RVKEY at the keyboard. Because it holds a password, a record never stores it
// in the clear: FN17 holds a salted Argon2id hash of it, encoded in exactly 40 characters
// so that it fits the field:
//
//   "$a2$" + base64url(salt (11 bytes) + hash (16 bytes))   = 4 + 36 = 40 characters
//
// The 11 random salt bytes are followed by five zero bytes to make libsodium's 16-byte
// salt. The cost parameters are fixed by the "$a2$" tag; a new set needs a new tag.
// Logs written before keys were hashed hold the key itself in FN17; such a value is
// compared in the clear, so those records keep their owners.
#pragma once

#include <string>
#include <string_view>

namespace ravlet {

// Length of a stored (hashed) owner key: the whole FN17 field.
inline constexpr std::size_t kStoredOwnerKeyLength = 40;

// `text` without its trailing blanks and control characters (bytes up to 20h).
std::string_view TrimTrailingBlanks(std::string_view text);

// The form of `key` that goes into FN17 of a new record: the hash form above, or an
// empty text for an empty key (an empty key is stored as an empty field). Each call
// draws a new salt, so two calls with one key give different texts. Returns an empty
// text only for an empty key; if hashing fails for lack of memory, the process cannot
// go on safely and ends with a message on standard error.
std::string OwnerKeyStoredForm(std::string_view key);

// True when `stored` (an FN17 value as read from the table, blanks included) is in the
// hash form.
bool IsHashedOwnerKey(std::string_view stored);

// The ownership test: true when the record whose FN17 holds `stored` belongs to the
// caller whose key is `key`. `stored` loses its trailing blanks and control characters;
// `key` is used as it is. A hashed value is verified against `key`; any other value must
// equal `key` byte for byte (case-sensitive). A key that ends in a blank owns nothing,
// whatever is stored. FullAccess is not looked at here.
bool OwnerKeyMatches(std::string_view stored, std::string_view key);

}  // namespace ravlet
