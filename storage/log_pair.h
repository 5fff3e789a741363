// The state of the log pair on the disk, as the door and the packer both see it.
//
// The packer never changes the log in place: it builds a packed pair beside it and
// swaps that in under the swap marker (kPackMarkerName, in the log's directory). While
// the marker exists the pair is being replaced, or a replacement was stopped part-way
// and waits for the next packer run to settle it; a table opened then could be paired
// with the wrong memo file, and a change made to it would be lost.
//
// A log kept elsewhere and linked into a node's directory (R7vt.DBF and R7vt.DBT as
// symbolic links) is packed where its files are: the log's directory is that of the
// table file itself, and the door finds the marker there through the same link.
#pragma once

#include <string>

namespace ravlet {

// The directory part of a file name, with its slash; empty for a name without one.
std::string DirectoryOf(const std::string& fileName);

// The swap marker of the log whose table is `tableName`: kPackMarkerName in the
// directory of the table file itself, that of the file the name links to where it is
// a symbolic link (FileSystem::RealFileName). A name that cannot be looked up counts
// as no link.
std::string SwapMarkerName(const std::string& tableName);

// True while a pack is replacing the log whose table is `tableName`: its swap marker
// (SwapMarkerName) exists (looked up through the file seam, ignoring case).
bool LogBeingReplaced(const std::string& tableName);

}  // namespace ravlet
