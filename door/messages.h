// The door's messages: notices in the data area and the storage error box.
//
// Every Part of the door reports through these four. They write through the screen
// kit in the colour roles of the run, and pause on the kit's clock.
#pragma once

#include <string_view>

namespace ravlet {

// Cuts the text to 80 characters, hides the cursor, clears the work area and writes the
// text at row 6, column 13 in BRIGHT. No pause.
void ShowMessage(std::string_view text);

// As ShowMessage, but at row 6, column 26, and then pauses 4000 milliseconds.
void ShowTimedMessage(std::string_view text);

// Shows the text (cut to 80 characters) followed by ", returning..." with ShowMessage,
// then pauses 4000 milliseconds.
void ShowReturning(std::string_view text);

// The storage error box: " ERROR WITH DBF FILES " at row 13, column 21; the bell;
// " Error #" with DbStatus right-aligned in three columns and "." at row 15, column 27;
// the text at row 17, column 21; all in REVERSE, then a pause of 3000 milliseconds.
// Nothing behind the box is cleared.
void ShowStorageError(std::string_view text);

}  // namespace ravlet
