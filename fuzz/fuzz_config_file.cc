// Fuzzes the reading of R7vt.CFG: the input is the whole file. Whatever it holds, each
// value stays within its width, the colour line decodes the same way again, and the file
// that ravsetup would save from what was read reads back exactly as read, in the door
// and in ravsetup.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/colors.h"
#include "config/config_file.h"
#include "config/mode_letters.h"

namespace {

using namespace ravlet;

bool Within(const Config& config) {
  bool ok = config.Title.size() <= kTitleWidth && config.DataPath.size() <= kDataPathWidth &&
            config.ColorLine.size() <= kColorLineWidth &&
            config.ModeLetters.size() <= kModeLettersWidth &&
            config.DoorPath.size() <= kDoorPathWidth;
  for (std::size_t k = 0; k < kFieldLabelCount; ++k) {
    ok = ok && config.FieldLabels[k].size() <= kFieldLabelWidths[k];
  }
  return ok;
}

// No value holds a CR or LF that ends its line.
bool WithoutLineEnds(const Config& config) {
  bool ok = true;
  for (const std::string* value : {&config.Title, &config.DataPath, &config.ColorLine,
                                   &config.ModeLetters, &config.DoorPath}) {
    ok = ok && value->find_first_of("\r\n") == std::string::npos;
  }
  for (const std::string& label : config.FieldLabels) {
    ok = ok && label.find_first_of("\r\n") == std::string::npos;
  }
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::size_t capacity : {kDoorLineCapacity, kSetupLineCapacity}) {
    Config config;
    ModeSwitches modes;
    ParseConfig(bytes, capacity, config, modes);
    if (!Within(config) || !WithoutLineEnds(config)) __builtin_trap();
    if (!(DecodeColorLine(config.ColorLine) == config.ConfiguredColors)) __builtin_trap();
    if (!(DecodeModeLetters(config.ModeLetters) == modes)) __builtin_trap();

    // Saved as read, the file reads back the same.
    Config again;
    ModeSwitches modes_again;
    ParseConfig(FormatConfig(config, config.ColorLine), capacity, again, modes_again);
    if (!(again == config) || !(modes_again == modes)) __builtin_trap();

    // Saved with the colour line written afresh, the colours read back unchanged.
    Config recoded;
    ModeSwitches ignored;
    ParseConfig(FormatConfig(config, EncodeColorLine(config.ConfiguredColors)), capacity,
                recoded, ignored);
    if (!(recoded.ConfiguredColors == config.ConfiguredColors)) __builtin_trap();

    for (int mode : {kTextModeColor80, kTextModeMono}) {
      (void)SetUpColors(modes.MonoColors, modes.ConfigColors, mode, config.ConfiguredColors);
    }
  }
  return 0;
}
