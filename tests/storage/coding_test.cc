// Fixed-width little-endian integers: the byte order on disk and values whose high
// bits are set (where a sign slip would show).
#include "storage/coding.h"

#include <gtest/gtest.h>

#include <string>

namespace ravlet {
namespace {

TEST(CodingTest, LittleEndianBothWays) {
  char bytes[4] = {};
  EncodeFixed16(bytes, 0x1234);
  EXPECT_EQ(std::string(bytes, 2), std::string("\x34\x12", 2));
  EncodeFixed32(bytes, 0x12345678);
  EXPECT_EQ(std::string(bytes, 4), std::string("\x78\x56\x34\x12", 4));

  for (uint16_t value : {uint16_t{0}, uint16_t{0x00FF}, uint16_t{0x8000}, uint16_t{0xFFFF}}) {
    EncodeFixed16(bytes, value);
    EXPECT_EQ(DecodeFixed16(bytes), value);
  }
  for (uint32_t value : {0u, 0x000000FFu, 0x0000FF00u, 0x80000000u, 0xFFFFFFFFu}) {
    EncodeFixed32(bytes, value);
    EXPECT_EQ(DecodeFixed32(bytes), value);
  }
}

}  // namespace
}  // namespace ravlet
