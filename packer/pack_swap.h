// How a packed log replaces the old one without ever leaving a table whose records
// point into the wrong memo file.
//
// The pass never changes the log in place. It builds the packed table in R7vtPack.DBF
// and the packed memo file in Temp.DBT while R7vt.DBF and R7vt.DBT are only read.
// Then:
//
//   1. both work files are written out to the disk (fsync), with the permissions,
//      owner and group of the files they replace;
//   2. the swap marker R7vtPack.SWP is created and the directory written out: from
//      here on the pair of work files is the log (a memo file in a directory of its
//      own has that directory written out first, so that Temp.DBT's name lasts too);
//   3. R7vtPack.DBF is renamed over the table and Temp.DBT over the memo file (each
//      keeps the actual name of the file it replaces) and the directories written out;
//   4. the marker is deleted.
//
// A run stopped anywhere (killed, an I/O error, a full disk) leaves one of two states
// that FinishInterruptedPack, run first by the next packer, settles:
//
//   - no marker: the old log is whole and untouched; work files are leftovers of an
//     unfinished pass and are deleted (roll back);
//   - a marker: the work files are complete; whichever of them is still there is
//     renamed into place, then the marker is deleted (roll forward).
//
// Every step of both is safe to repeat, so a run stopped during the settling is
// settled by the run after it. While the marker exists the door does not open the log
// (storage/log_pair.h); the names are those of storage/log_format.h.
#pragma once

#include <cstdint>
#include <string>

namespace ravlet {

// The names the packer works with. The table and the memo file are the files
// themselves: where R7vt.DBF or R7vt.DBT is a symbolic link, the file it points to, so
// that a log linked into the directory is packed where it lies and the links stay
// links. Each work file lies beside the file it replaces, the marker and the backup
// beside the table.
struct PackNames {
  std::string Table;           // R7vt.DBF
  std::string Memo;            // R7vt.DBT
  std::string NewTable;        // R7vtPack.DBF
  std::string NewMemo;         // Temp.DBT
  std::string Marker;          // R7vtPack.SWP (storage/log_pair.h, SwapMarkerName)
  std::string Backup;          // R7vt.BAK
  std::string TableDirectory;  // the table's directory, empty for the current one
  std::string MemoDirectory;   // the memo file's

  // The names of the log in `directory`; empty means the current directory, as the
  // program runs. The links are looked up now, once: the run works with these names
  // throughout, and the next run finds an unfinished pack's files again through the
  // same links. A link that cannot be looked up counts as the file itself (its open
  // then fails as it does).
  static PackNames In(const std::string& directory = "");
};

// Settles a pack that was stopped part-way (see above). Returns 0 when the log is
// consistent afterwards (also when there was nothing to do), else the status of the
// step that failed; the log is then left for the next run to settle.
[[nodiscard]] uint16_t FinishInterruptedPack(const PackNames& names);

// Puts the finished, closed work files in place of the log (steps 1 to 4 above) and
// deletes an old R7vt.BAK. On failure before the marker exists the work files are
// deleted and the old log stays; after that the swap is rolled forward at once if
// possible, and otherwise by the next run. Returns 0 or the failing step's status.
[[nodiscard]] uint16_t SwapInPackedLog(const PackNames& names);

// Deletes the work files of a pass that did not finish (failures are not reported).
void DiscardWorkFiles(const PackNames& names);

}  // namespace ravlet
