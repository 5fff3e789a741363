// Helpers for the storage tests: a scratch directory, whole-file reads and writes,
// and a builder for small table images with chosen fields.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "storage/settings.h"

namespace ravlet::testing {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

inline void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

struct FieldSpec {
  std::string name;
  char type;
  uint8_t length;
  uint8_t decimals = 0;
};

// A table image: header, descriptors, 0x0D, then `records` (each a whole record
// image) and one 0x1A. The record length is 1 + the field lengths unless given.
inline std::string TableImage(const std::vector<FieldSpec>& fields,
                              const std::vector<std::string>& records = {},
                              uint8_t version = 0x03, int record_length = -1) {
  size_t header_length = 32 + fields.size() * 32 + 1;
  int length = 1;
  for (const auto& f : fields) length += f.length;
  if (record_length < 0) record_length = length;
  std::string image(header_length, '\0');
  image[0] = static_cast<char>(version);
  image[1] = 95;
  image[2] = 7;
  image[3] = 14;
  Put32(image, 4, static_cast<uint32_t>(records.size()));
  Put16(image, 8, static_cast<uint16_t>(header_length));
  Put16(image, 10, static_cast<uint16_t>(record_length));
  for (size_t i = 0; i < fields.size(); ++i) {
    size_t d = 32 + i * 32;
    image.replace(d, fields[i].name.size(), fields[i].name);
    image[d + 11] = fields[i].type;
    image[d + 16] = static_cast<char>(fields[i].length);
    image[d + 17] = static_cast<char>(fields[i].decimals);
  }
  image[header_length - 1] = 0x0D;
  for (const auto& r : records) image += r;
  image += '\x1A';
  return image;
}

// A scratch directory per test, removed afterwards; restores the engine settings.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ravlet-storage-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    CacheRecords = 0;
    CacheBytes = 0;
    RefillStrategy = 0;
    WriteThrough = true;
    MemoMaxLength = 8192;
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

}  // namespace ravlet::testing
