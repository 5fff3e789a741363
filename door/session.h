// The door's run-time switches. Start-up clears them all; the mode letters of R7vt.CFG,
// the drop file and the door's modes set them.
#pragma once

namespace ravlet {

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
  bool RewriteMode = false;       // the record in the editor is an existing one
};

}  // namespace ravlet
