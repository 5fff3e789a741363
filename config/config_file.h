// R7vt.CFG, the thirteen-line configuration file of the door and ravsetup.
//
// Layout: plain code page 437 text, every line ended by CR LF, nothing after line 13
// looked at. Each line is kept exactly as written (no trimming), cut from the right to
// its width:
//
//   line  1  title                 35      line  6  field label 1   10
//   line  2  data path             30      line  7  field label 2   14
//   line  3  colour line           15      line  8  field label 3   12
//   line  4  mode letters           8      line  9  field label 4    9
//   line  5  door path             20      line 10  field label 5   10
//                                          line 11  field label 6    8
//                                          line 12  field label 7    9
//                                          line 13  field label 8   10
//
// The colour line is described in config/colors.h, the mode letters in
// config/mode_letters.h. ravsetup writes exactly what the door reads, so a saved file
// reads back unchanged in both programs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/colors.h"
#include "config/line_reader.h"
#include "config/mode_letters.h"
#include "os/file_io.h"

namespace ravlet {

inline constexpr std::string_view kConfigFileName = "R7vt.CFG";
inline constexpr int kConfigLineCount = 13;

inline constexpr std::size_t kTitleWidth = 35;
inline constexpr std::size_t kDataPathWidth = 30;
inline constexpr std::size_t kDoorPathWidth = 20;
inline constexpr std::size_t kFieldLabelCount = 8;
inline constexpr std::array<std::size_t, kFieldLabelCount> kFieldLabelWidths = {
    10, 14, 12, 9, 10, 8, 9, 10};

// The message a program shows (screenkit/program_notices.h, ReportUnreadFile) when no
// R7vt.CFG can be opened.
inline constexpr std::string_view kConfigNotFoundMessage =
    "Loading Stopped!  The R7vt.CFG file was not found and read.";

// The values of R7vt.CFG.
struct Config {
  std::string Title;                     // up to 35 characters
  std::string DataPath;                  // up to 30; put in front of R7vt.DBF / R7vt.DBT
  ScreenColors ConfiguredColors;         // decoded from the colour line
  std::string ColorLine;                 // the colour line as read, up to 15
  std::string ModeLetters;               // the mode letters as read, up to 8
  std::string DoorPath;                  // up to 20; put in front of DOOR.SYS
  std::array<std::string, kFieldLabelCount> FieldLabels;  // widths in kFieldLabelWidths

  friend bool operator==(const Config&, const Config&) = default;
};

// Takes the thirteen lines out of the bytes of a configuration file with lines of up to
// `lineCapacity` characters, cuts each to its width and decodes the colour line and the
// mode letters. Lines missing from a short file are empty. Switches that the mode
// letters name are set in `modes`; the others are left as they are.
void ParseConfig(std::string_view bytes, std::size_t lineCapacity, Config& config,
                 ModeSwitches& modes);

// Builds the bytes of a configuration file: the values of `config` with `colorLine` as
// line 3, each line as held (neither filled out nor trimmed) and followed by CR LF.
std::string FormatConfig(const Config& config, std::string_view colorLine);

// Finds R7vt.CFG with FindOnPath (current directory, the program's directory, each
// PATH directory; in each, a name that differs only in case is accepted when that
// directory has no file of the exact name), reads it through the file seam and fills
// `config` and `modes` as ParseConfig does.
//
// Shows nothing and never ends the program: the result says what became of the read.
// Its status is 0 on success; when the file could not be opened (missing everywhere, or
// not openable for reading) it is the DOS error code of the open, and when
// taking the size or reading failed `opened` is set as well. `config` and `modes` are
// changed only by a read that worked. The caller reports a failure (ReportUnreadFile)
// and stops.
[[nodiscard]] FileRead ReadConfig(Config& config, ModeSwitches& modes,
                                  std::size_t lineCapacity);

// Reads the configuration file `name` as ReadConfig reads the one it finds (the name
// looked up ignoring case where no file has the exact name, no search), for a program
// told which file to use.
[[nodiscard]] FileRead ReadConfigFile(const std::string& name, Config& config,
                                      ModeSwitches& modes, std::size_t lineCapacity);

// Writes `config` with `colorLine` to R7vt.CFG in the current directory, replacing any
// file of that name (or of a name differing only in case, which keeps its name), and
// sets `name` to the name written. The new contents replace the old in one step, and
// on a failure the old file is left as it was. Where the user may write the file but
// not make a new one beside it (a directory that is not theirs), the file is written
// in place instead, as WriteWholeFile does; a failure of that write may leave it empty
// or part-written. Returns 0 or the status of the failure; the caller reports it
// (ExitOnFatalIoError).
[[nodiscard]] std::uint16_t WriteConfig(const Config& config, std::string_view colorLine,
                                        std::string& name);

}  // namespace ravlet
