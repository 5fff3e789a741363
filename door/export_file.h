// The export file DATALOG.TXT, written so that it is never seen half done.
//
// The text goes into a new file of its own beside the export file, created exclusively
// so that nothing is ever written through a name someone else planted, and is renamed
// over the export file only when it is complete. A failed or abandoned export removes
// its own file and leaves an existing export file as it was. An export file that is not
// a regular file (a symbolic link, a directory, a device) is refused, never followed or
// replaced. All of it goes through the file seam (os/file_io.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "os/file_io.h"

namespace ravlet {

// The export file's name, in the current directory.
inline constexpr std::string_view kExportFileName = "DATALOG.TXT";

class ExportFile {
 public:
  ExportFile() = default;
  ~ExportFile();  // discards an export that was not finished
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  // Starts the export to `name`. Returns 0, or the status of the failure: when `name`
  // exists and is not a regular file it is refused with 5 and Refused() is true;
  // otherwise the status is that of creating the working file.
  [[nodiscard]] uint16_t Create(const std::string& name);

  // Whether Create refused the name because it is not a regular file.
  bool Refused() const { return refused_; }

  // Adds `bytes` to the end of the export. Returns 0 or the write's status.
  [[nodiscard]] uint16_t Write(std::string_view bytes);

  // Closes the export and puts it in place under the name given to Create, replacing an
  // existing file. On failure the export is discarded and the existing file is left as
  // it was. Returns 0 or the failing step's status.
  [[nodiscard]] uint16_t Finish();

  // Closes and removes the unfinished export; the existing file stays as it was.
  void Discard();

 private:
  std::string name_;
  std::string workName_;
  std::unique_ptr<File> file_;
  std::int64_t size_ = 0;
  bool refused_ = false;
};

}  // namespace ravlet
