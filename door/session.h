// The door's run-wide state: the session switches, the configuration, the colours in
// force and the names of the log files. Everything here lives from start-up to exit;
// one thread reads and writes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "config/colors.h"
#include "config/config_file.h"

namespace ravlet {

// Every run-time switch of the door. Start-up clears them all; the mode letters of
// R7vt.CFG, the drop file and the door's modes set them.
struct SessionFlags {
  bool DesqviewPresent = false;   // never set on Linux; kept for the key wait's shape
  bool MonoColors = false;        // mode letter M, or a drop file without graphics
  bool ConfigColors = false;      // mode letter C: use the configured colours
  bool NetworkMode = false;       // mode letter N: table operations take the locks
  bool DoorMode = false;          // mode letter D: running for a BBS caller
  bool FullAccess = false;        // mode letter O: owner rule lifted, deleted records shown
  bool NewRecordsNotice = false;  // show the new-records notice once
  bool FilesNotOpen = false;      // the last open of the log files failed
  bool AtMainMenu = false;        // the menu line shows the full main menu
  bool SearchLamp = false;
  bool BrowseLamp = false;
  bool AddLamp = false;
  bool EditRequest = false;       // Browse or Search picked a record for editing
  bool RewriteMode = false;       // the record in the editor is an existing one
};

extern SessionFlags Session;

// The values of R7vt.CFG, read once at start-up.
extern Config DoorConfig;

// The colour roles in force, set once when the main screen starts, and the two sets
// derived from them: the pick list's six attributes and the marked-text pair (DIM,
// BRIGHT).
extern ScreenColors Colors;
extern std::array<std::uint8_t, 6> PickAttributes;
extern std::array<std::uint8_t, 2> HighlightAttributes;

// Full names of the log table and memo file: DataPath followed by the file name, whole.
extern std::string DbfName;
extern std::string DbtName;

}  // namespace ravlet
