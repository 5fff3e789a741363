// Whole files as bytes, for tests that lay a file down byte by byte or compare one
// with what it held before.
#pragma once

#include <string>
#include <string_view>

namespace ravlet::testing {

// The file's bytes; empty when it does not exist or cannot be read.
std::string ReadBytes(const std::string& path);

// Replaces the file's bytes with `bytes`, creating it if need be. A failed write fails
// the test.
void WriteBytes(const std::string& path, std::string_view bytes);

}  // namespace ravlet::testing
