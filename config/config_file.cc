// Reading and writing R7vt.CFG (see config_file.h).
#include "config/config_file.h"

#include <algorithm>
#include <cerrno>

#include "config/name_case.h"
#include "screenkit/kit.h"
#include "storage/status.h"

namespace ravlet {

namespace {

std::string_view Cut(std::string_view text, std::size_t width) {
  return text.substr(0, std::min(text.size(), width));
}

// Takes the next line into `field`, cut to `width`.
void TakeLine(TextLineReader& reader, std::string& field, std::size_t width) {
  NextConfigLine(reader);
  field.assign(Cut(reader.Line, width));
}

}  // namespace

void ParseConfig(std::string_view bytes, std::size_t lineCapacity, Config& config,
                 ModeSwitches& modes) {
  TextLineReader reader(bytes, lineCapacity);
  TakeLine(reader, config.Title, kTitleWidth);
  TakeLine(reader, config.DataPath, kDataPathWidth);
  TakeLine(reader, config.ColorLine, kColorLineWidth);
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

std::uint16_t ReadConfig(Config& config, ModeSwitches& modes, std::size_t lineCapacity,
                         ConfigDisk& disk) {
  // Not found anywhere: the bare name is used, and its open fails.
  std::string path(kConfigFileName);
  std::string found;
  if (FindOnPathIgnoringCase(path, found)) path = found;

  std::string bytes;
  int error = 0;
  switch (disk.ReadWhole(path, bytes, error)) {
    case DiskFailure::None:
      break;
    case DiskFailure::Open:
      TtyWriteLine("\a");
      TtyWriteLine(kConfigNotFoundMessage);
      Pause(kConfigNotFoundPauseMs);
      return StatusFromErrno(error);
    case DiskFailure::Read:
      ExitOnFatalIoError(path, "reading", error);
  }
  ParseConfig(bytes, lineCapacity, config, modes);
  return 0;
}

void WriteConfig(const Config& config, std::string_view colorLine, ConfigDisk& disk) {
  // Always the current directory, whichever copy was loaded.
  std::string path = ResolveNameCase(std::string(kConfigFileName));
  int error = disk.ReplaceWhole(path, FormatConfig(config, colorLine));
  if (error != 0) ExitOnFatalIoError(path, "writing", error);
}

}  // namespace ravlet
