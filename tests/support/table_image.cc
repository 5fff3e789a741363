// dBase III table images for tests (see table_image.h).
#include "tests/support/table_image.h"

#include "tests/support/le_bytes.h"

namespace ravlet::testing {

// The header's record count and record length are written as given, and the records are appended
// without any check against either, so a test can build a table whose header disagrees with its
// data.
std::string TableImage(const std::vector<FieldSpec>& fields,
                       const std::vector<std::string>& records, uint8_t version,
                       int recordLength) {
  // 32 header bytes, one 32-byte descriptor per field, then the 0Dh terminator: two fields give 32
  // + 64 + 1 = 97.
  const std::size_t headerLength = 32 + fields.size() * 32 + 1;
  // Starts at 1 for the deletion mark; fields of lengths 5 and 10 give 16.
  int length = 1;
  for (const FieldSpec& f : fields) length += f.length;
  if (recordLength < 0) recordLength = length;
  std::string image(headerLength, '\0');
  image[0] = static_cast<char>(version);
  image[1] = 95;  // last update 14 July 1995
  image[2] = 7;
  image[3] = 14;
  Put32(image, 4, static_cast<uint32_t>(records.size()));
  Put16(image, 8, static_cast<uint16_t>(headerLength));
  Put16(image, 10, static_cast<uint16_t>(recordLength));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t d = 32 + i * 32;
    // The name is copied unpadded; the rest of the descriptor stays zero from the initial fill.
    image.replace(d, fields[i].name.size(), fields[i].name);
    image[d + 11] = fields[i].type;
    image[d + 16] = static_cast<char>(fields[i].length);
    image[d + 17] = static_cast<char>(fields[i].decimals);
  }
  image[headerLength - 1] = 0x0D;
  for (const std::string& r : records) image += r;
  image += '\x1A';
  return image;
}

}  // namespace ravlet::testing
