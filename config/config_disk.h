// The configuration library's one seam to the file system. The real one makes the system
// calls; tests put a fake in its place to make a read or a write fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ravlet {

// Where a whole-file read failed.
enum class DiskFailure { None, Open, Read };

// The most a whole-file read takes. The files read this way, R7vt.CFG (13 lines) and
// DOOR.SYS (50 lines), are a few hundred bytes; their readers look at nothing past
// their last line, so a file of many gigabytes is read only this far.
inline constexpr std::size_t kReadWholeLimit = 64 * 1024;

class ConfigDisk {
 public:
  virtual ~ConfigDisk() = default;

  // Opens `path` for reading and writing with no deny modes and reads it into `bytes`,
  // whole up to kReadWholeLimit bytes; of a larger file only that much is read.
  // Returns DiskFailure::None, or where it failed with the errno in `error`.
  virtual DiskFailure ReadWhole(const std::string& path, std::string& bytes,
                                int& error) = 0;

  // Replaces the contents of `path` (created if missing) with `bytes` in one step: the
  // bytes go to a new file beside it, which is flushed and then renamed over `path`.
  // When `path` is a symbolic link the file it points to is replaced and the link kept.
  // Returns 0, or the errno of the step that failed, in which case `path` is untouched.
  virtual int ReplaceWhole(const std::string& path, std::string_view bytes) = 0;
};

// The disk of the running system.
ConfigDisk& PosixConfigDisk();

// The fatal I/O error report: restores the terminal, writes one line on standard error
// naming `fileName` and the error, and ends the program with exit code
// kFatalIoExitCode.
inline constexpr int kFatalIoExitCode = 2;
[[noreturn]] void ExitOnFatalIoError(std::string_view fileName, std::string_view action,
                                     int error);

}  // namespace ravlet
