// Reading and writing R7vt.CFG (see config_file.h).
#include "config/config_file.h"

#include <algorithm>

#include "os/find_on_path.h"
#include "os/status.h"

namespace ravlet {

namespace {

// Text no longer than `width` comes back whole; nothing is padded.
std::string_view Cut(std::string_view text, std::size_t width) {
  return text.substr(0, std::min(text.size(), width));
}

// Takes the next line into `field`, cut to `width`.
void TakeLine(TextLineReader& reader, std::string& field, std::size_t width) {
  // NextConfigLine empties Line first and leaves it empty at the end of the data, so lines missing
  // from a short file assign empty strings.
  NextConfigLine(reader);
  field.assign(Cut(reader.Line, width));
}

}  // namespace

void ParseConfig(std::string_view bytes, std::size_t lineCapacity, Config& config,
                 ModeSwitches& modes) {
  // The reader already limits each line to `lineCapacity`, so a field keeps at most the smaller of
  // that and its own width.
  TextLineReader reader(bytes, lineCapacity);
  TakeLine(reader, config.Title, kTitleWidth);
  TakeLine(reader, config.DataPath, kDataPathWidth);
  TakeLine(reader, config.ColorLine, kColorLineWidth);
  // Decoded from the cut line, so fields beyond the end of a short colour line decode to 1.
  config.ConfiguredColors = DecodeColorLine(config.ColorLine);
  TakeLine(reader, config.ModeLetters, kModeLettersWidth);
  ApplyModeLetters(config.ModeLetters, modes);
  TakeLine(reader, config.DoorPath, kDoorPathWidth);
  for (std::size_t k = 0; k < kFieldLabelCount; ++k) {
    TakeLine(reader, config.FieldLabels[k], kFieldLabelWidths[k]);
  }
}

std::string FormatConfig(const Config& config, std::string_view colorLine) {
  std::string bytes;
  auto line = [&bytes](std::string_view text, std::size_t width) {
    bytes.append(Cut(text, width));
    bytes.append("\r\n");
  };
  line(config.Title, kTitleWidth);
  line(config.DataPath, kDataPathWidth);
  line(colorLine, kColorLineWidth);
  line(config.ModeLetters, kModeLettersWidth);
  line(config.DoorPath, kDoorPathWidth);
  for (std::size_t k = 0; k < kFieldLabelCount; ++k) {
    line(config.FieldLabels[k], kFieldLabelWidths[k]);
  }
  return bytes;
}

FileRead ReadConfig(Config& config, ModeSwitches& modes, std::size_t lineCapacity) {
  // Not found anywhere: the bare name is used, and its open fails.
  std::string path(kConfigFileName);
  (void)FindOnPath(kConfigFileName, path, NameCase::IgnoreCase);

  // The search result is ignored; a failed search shows only as the failing open of the bare name.
  return ReadConfigFile(path, config, modes, lineCapacity);
}

FileRead ReadConfigFile(const std::string& name, Config& config, ModeSwitches& modes,
                        std::size_t lineCapacity) {
  std::string bytes;
  const FileRead read = ReadWholeFile(name, bytes);
  // Parsing happens only on kOk, so a failed read leaves `config` and `modes` as they were.
  if (read.Status == kOk) ParseConfig(bytes, lineCapacity, config, modes);
  return read;
}

std::uint16_t WriteConfig(const Config& config, std::string_view colorLine,
                          std::string& name) {
  // Always the current directory, whichever copy was loaded.
  FileSystem& fs = CurrentFileSystem();
  // `name` is set before the write, so the caller has the name to report even when WriteWholeFile
  // fails.
  name = fs.ResolveFileName(std::string(kConfigFileName));
  return WriteWholeFile(name, FormatConfig(config, colorLine));
}

}  // namespace ravlet
