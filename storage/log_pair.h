// The state of the log pair on the disk, as the door and the packer both see it.
//
// The packer never changes the log in place: it builds a packed pair beside it and
// swaps that in under the swap marker (kPackMarkerName, in the log's directory). While
// the marker exists the pair is being replaced, or a replacement was stopped part-way
// and waits for the next packer run to settle it; a table opened then could be paired
// with the wrong memo file, and a change made to it would be lost.
#pragma once

#include <string>

namespace ravlet {

// The directory part of a file name, with its slash; empty for a name without one.
std::string DirectoryOf(const std::string& fileName);

// True while a pack is replacing the log whose table is `tableName`: the swap marker
// lies in its directory (looked up through the file seam, ignoring case).
bool LogBeingReplaced(const std::string& tableName);

}  // namespace ravlet
