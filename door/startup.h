// One run of the door: start-up, the main screen inside a saved copy of the user's
// screen, and the end with its exit code.
//
// A run passes through: memory check; set-up (configuration, log file names, the
// caller's identity, key reader and bindings, from what was read before the terminal
// started: launch.h); banner; main screen (where the log files are open); the user's
// screen put back; " THANK YOU! " under a BBS; exit. Nothing is re-read while the main
// screen runs.
#pragma once

#include <cstdint>

#include "screenkit/keys.h"

namespace ravlet {

struct Door;
struct DoorLaunch;
struct MenuFunctions;

// Exit codes: a normal end (also after the not-enough-memory message and after a failed
// open of the log files at the keyboard), and a start-up that failed (configuration
// not read, drop file not read, log files not opened for the new-records check).
inline constexpr int kExitNormal = 0;
inline constexpr int kExitStartupFailed = 1;

// The key wait of the whole door: every key the door reads goes through it or through
// the kit's editors, whose key reader the set-up makes WaitCallerKey. It blocks without
// using the processor until a key comes. When input ends (a hang-up) the kit's hang-up
// path runs instead of returning.
KeyCode WaitKey();

// The wait for the caller's next key under door.Limits (call_limits.h): when the idle
// limit or the caller's time passes first, the notice of that limit on row 25, a pause
// of kLimitNoticePauseMs, door.Limits.End set, and the hang-up path (which does not
// return).
KeyCode WaitCallerKey(Door& door);

// The set-up of `door` from what was read before the terminal started (launch.h), in
// order: keep the text attribute; clear the session flags; empty the editor's working
// record; report R7vt.CFG unread (loading-stopped lines, 2000 ms) and stop, or take its
// values and mode letters; form DbfName and DbtName; under a BBS report the drop file
// unread and stop, or run the door-mode steps with its caller (graphics mode, owner
// key, new-records check: SetUpDoorCaller), otherwise take the owner key from RVKEY;
// CurrentRecord 0; the call's limits (the idle limit of ravlet.conf, under a BBS the
// caller's minutes left) from now; WaitCallerKey as the kit's key reader; bind the
// door's keys. Returns 0,
// or the status of the step that failed (that step has written its own message).
[[nodiscard]] std::uint16_t SetUpDoor(Door& door, const DoorLaunch& launch);

// Binds the door's keys into the line editor and the pick list. The text editor's one
// binding (Ctrl-Enter) is made by the record editor each time it opens the text area.
void BindDoorKeys();

// Chooses the colours, saves the cursor and rows 1-24 of the screen, opens the log
// files and, if that worked, runs the main menu with `functions` and closes them again;
// then puts the cursor, the screen and the text attribute back. When the open fails,
// Session.FilesNotOpen is set.
void RunMainScreen(Door& door, const MenuFunctions& functions);

// The whole run of `door` from `launch`, with the menu's `functions`; returns the exit
// code. The kit's terminal must be in place. A hang-up anywhere closes the log files
// quietly.
int RunDoor(Door& door, const MenuFunctions& functions, const DoorLaunch& launch);

}  // namespace ravlet
