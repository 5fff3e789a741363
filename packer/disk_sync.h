// Writing files and directories out to the disk, and carrying permissions over to a
// file that replaces another.
//
// The file seam (storage/file_io.h) covers reading and writing; these calls make the
// packer's swap survive a crash of the machine as well as of the program: a renamed
// file is on the disk with all its bytes before its new name is.
#pragma once

#include <cstdint>
#include <string>

namespace ravlet {

// Writes the file's data and size out to the disk (its name resolved as for an open).
// Returns 0 or the file's status.
[[nodiscard]] uint16_t SyncFile(const std::string& name);

// Writes the directory's entries out to the disk, so that created, renamed and deleted
// names last.
[[nodiscard]] uint16_t SyncDirectory(const std::string& directory);

// Gives `to` the permission bits of `from` (names resolved as for an open). A file
// that replaces another should let the same users in. Failures are ignored: the
// permissions of a new file are only a loss, never a danger to the data.
void CopyPermissions(const std::string& from, const std::string& to);

}  // namespace ravlet
