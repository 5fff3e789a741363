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

// Sets up `door` for the main screen from what was read before the terminal started
// (launch.h); the session flags and the record in hand start empty whatever `door`
// held. Promises, on 0: the configuration's values and mode letters, the log file
// names, the caller and the owner key (under a BBS from the drop file, with its
// graphics mode and new-records check: SetUpDoorCaller), the call's limits (the idle
// limit of ravlet.conf, under a BBS the caller's minutes left) counted from now,
// WaitCallerKey as the kit's key reader and the door's keys bound. On failure returns the status of the step that failed (R7vt.CFG or the drop
// file unread, the log not opened for the new-records check); that step has already
// shown its own message.
[[nodiscard]] std::uint16_t SetUpDoor(Door& door, const DoorLaunch& launch);

// Binds the door's keys into the line editor and the pick list. The text editor's one
// binding (Ctrl-Enter) is made by the record editor each time it opens the text area.
void BindDoorKeys();

// Chooses the colours, saves the cursor and rows 1-24 of the screen, opens the log
// files and, if that worked, runs the main menu with `functions` and closes them again;
// then puts the cursor, the screen and the text attribute back. Returns the open's
// status: 0 when the menu ran; otherwise Session.FilesNotOpen is set and the storage
// error box has shown the failure.
[[nodiscard]] std::uint16_t RunMainScreen(Door& door, const MenuFunctions& functions);

// The whole run of `door` from `launch`, with the menu's `functions`; returns the exit
// code. The kit's terminal must be in place. A hang-up anywhere closes the log files
// quietly.
int RunDoor(Door& door, const MenuFunctions& functions, const DoorLaunch& launch);

}  // namespace ravlet
