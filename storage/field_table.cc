// The field name hash table and field access by name.
#include "storage/field_table.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#include "storage/coding.h"
#include "storage/dbf_table.h"
#include "storage/status.h"

namespace ravlet {
namespace {

constexpr int kWeightsDescending[kFieldNameLength] = {47, 43, 37, 23, 19, 17, 13, 11, 7, 5};
constexpr int kWeightsAscending[kFieldNameLength] = {5, 7, 11, 13, 17, 19, 23, 37, 43, 47};

// Products are cut to a signed 16-bit value before they are summed.
int32_t Cut16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// The name's bytes read as little-endian words and double words.
uint16_t Word(const uint8_t* c) { return DecodeFixed16(reinterpret_cast<const char*>(c)); }
uint32_t Double(const uint8_t* c) { return DecodeFixed32(reinterpret_cast<const char*>(c)); }

// The signed value of hash function 1-8 before the remainder by 127.
int32_t HashValue(int function, std::string_view key) {
  size_t length = std::min<size_t>(key.size(), kFieldNameLength);
  if (function == 1) {
    // The five words of the zero-padded name, summed byte by byte: each byte adds to
    // the low or the high half of its word. (Words read back from bytes just stored
    // would stall every lookup, and a record read looks up ten names.)
    uint32_t words = 0;
    for (size_t i = 0; i < length; ++i) {
      words += static_cast<uint32_t>(static_cast<uint8_t>(key[i])) << (8 * (i & 1));
    }
    return static_cast<int16_t>(static_cast<uint16_t>(words));
  }
  uint8_t c[kFieldNameLength] = {};  // zero-padded to ten characters
  for (size_t i = 0; i < length; ++i) c[i] = static_cast<uint8_t>(key[i]);
  int32_t sum = 0;
  switch (function) {
    case 2:
      for (size_t i = 0; i < length; ++i) sum += Cut16(static_cast<int32_t>(10 - i) * (c[i] - 47));
      return sum;
    case 3:
    case 4: {
      const uint8_t* second = function == 3 ? c + 4 : c + 6;
      const uint8_t* word = function == 3 ? c + 8 : c + 4;
      uint32_t total = Double(c) + Double(second) +
                       static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(Word(word))));
      return static_cast<int32_t>(total);
    }
    case 5:
    case 6: {
      const int* weights = function == 5 ? kWeightsDescending : kWeightsAscending;
      for (size_t i = 0; i < length; ++i) sum += Cut16((c[i] - 47) * weights[i]);
      return sum;
    }
    case 7:
      for (size_t i = 0; i < length; ++i) sum += c[i] + kWeightsDescending[i];
      return sum;
    case 8:
      for (size_t i = 0; i < length; ++i) sum += Cut16(c[i] * kWeightsDescending[i]);
      return sum;
    default:
      return 0;
  }
}

// Upper-cases a-z and cuts to ten characters, as lookups see a name. The key is kept
// in `bytes`: a lookup comes with every field of every record read, so it takes no
// memory of its own.
std::string_view LookupKey(std::string_view name, char (&bytes)[kFieldNameLength]) {
  const size_t length = std::min<size_t>(name.size(), kFieldNameLength);
  for (size_t i = 0; i < length; ++i) {
    const char ch = name[i];
    bytes[i] = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
  return std::string_view(bytes, length);
}

}  // namespace

int FieldBucket(int function, std::string_view key) { return std::abs(HashValue(function, key) % 127); }

bool InsertField(FieldHashSlots& slots, int function, std::string_view key, int field, int& next) {
  int bucket = FieldBucket(function, key);
  int16_t value = slots[bucket];
  if (value == 0) {
    slots[bucket] = static_cast<int16_t>(field);
    return false;
  }
  // At most 127 fields, so the overflow area (129 slots) never runs out.
  assert(next >= 128);
  if (value > kFieldHashBuckets) {
    slots[next--] = static_cast<int16_t>(field);
  } else {
    slots[bucket] = static_cast<int16_t>(next);
    slots[next--] = value;
    slots[next--] = static_cast<int16_t>(field);
  }
  return true;
}

uint16_t BuildFieldTable(std::vector<FieldDescriptor> descriptors, FieldTable& table) {
  if (descriptors.size() > static_cast<size_t>(kMaxFields)) return kNotDbaseFile;
  try {
    table.Offsets.assign(descriptors.size(), 0);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  table.Descriptors = std::move(descriptors);
  table.FieldCount = static_cast<uint8_t>(table.Descriptors.size());

  auto insertAll = [&table](int function) {
    table.FieldHash.fill(0);
    int next = kFieldOverflowTop;
    int collisions = 0;
    for (size_t j = 0; j < table.Descriptors.size(); ++j) {
      if (InsertField(table.FieldHash, function, table.Descriptors[j].Name, static_cast<int>(j + 1), next)) {
        ++collisions;
      }
    }
    return collisions;
  };
  int bestFunction = 1;
  int fewest = 128;
  for (int function = 1; function <= 8; ++function) {
    int collisions = insertAll(function);
    if (collisions < fewest) {
      fewest = collisions;
      bestFunction = function;
    }
  }
  insertAll(bestFunction);
  table.HashFunction = static_cast<uint8_t>(bestFunction);

  uint16_t offset = 1;
  for (size_t j = 0; j < table.Descriptors.size(); ++j) {
    table.Offsets[j] = offset;
    offset = static_cast<uint16_t>(offset + table.Descriptors[j].Length);
  }
  return kOk;
}

int LookUpField(const FieldTable& table, std::string_view name) {
  char bytes[kFieldNameLength];
  const std::string_view key = LookupKey(name, bytes);
  int value = table.FieldHash[FieldBucket(table.HashFunction, key)];
  // Names are ten characters at most: compared in place, which is far quicker than a
  // call to the library's compare for so few bytes.
  auto matches = [&](int field) {
    if (field < 1 || field > static_cast<int>(table.Descriptors.size())) return false;
    const std::string& stored = table.Descriptors[field - 1].Name;
    if (stored.size() != key.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
      if (stored[i] != key[i]) return false;
    }
    return true;
  };
  if (value == 0) return 0;
  if (value <= kFieldHashBuckets) return matches(value) ? value : 0;
  // A run: walk down the overflow area to the first empty slot (127 is always empty).
  for (int slot = value; slot > kFieldHashBuckets && table.FieldHash[slot] != 0; --slot) {
    if (matches(table.FieldHash[slot])) return table.FieldHash[slot];
  }
  return 0;
}

uint16_t DbfGetField(const DbfTable* table, std::string_view name, char& type,
                     std::span<const char> record, std::string& text) {
  uint16_t s = kOk;
  if (table == nullptr || table->OpenMark != kOpenMark) s = kTableNotOpen;
  if (s == kOk && record.size() < table->RecordLength) s = kOutOfMemory;
  const int field = s == kOk ? LookUpField(table->Fields, name) : 0;
  if (s == kOk && field == 0) s = kNoSuchName;
  if (s != kOk) {
    text.clear();
    return s;
  }
  const FieldDescriptor& d = table->Fields.Descriptors[field - 1];
  type = d.Type;
  // Sized first (a string that holds this field already keeps its bytes, nothing is
  // filled), then copied by the string's own size: with the one-byte field length as
  // the count the compiler expands the copy into a string instruction, which takes
  // several times as long as the library's memcpy for these few dozen bytes, and a
  // scan gets ten fields of every record.
  text.resize(d.Length);
  std::memcpy(text.data(), record.data() + table->Fields.Offsets[field - 1], text.size());
  return kOk;
}

uint16_t DbfPutField(const DbfTable* table, std::string_view name, char& type,
                     std::span<char> record, std::string_view text) {
  if (table == nullptr || table->OpenMark != kOpenMark) return kTableNotOpen;
  if (record.size() < table->RecordLength) return kOutOfMemory;
  int field = LookUpField(table->Fields, name);
  if (field == 0) return kNoSuchName;
  const FieldDescriptor& d = table->Fields.Descriptors[field - 1];
  type = d.Type;
  char* start = record.data() + table->Fields.Offsets[field - 1];
  std::fill(start, start + d.Length, ' ');
  std::copy_n(text.data(), std::min<size_t>(d.Length, text.size()), start);
  return kOk;
}

}  // namespace ravlet
