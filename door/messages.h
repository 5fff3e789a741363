// The door's notices in the data area. Every part of the door reports through these;
// they write through the screen kit in the colour roles given, and pause on the kit's
// clock. The storage error box is the record screen's (record_screen.h).
#pragma once

#include <string_view>

#include "config/colors.h"

namespace ravlet {

// Cuts the text to 80 characters, hides the cursor, clears the work area and writes the
// text at row 6, column 13 in BRIGHT. No pause.
void ShowMessage(const ScreenColors& colors, std::string_view text);

// As ShowMessage, but at row 6, column 26, and then pauses 4000 milliseconds.
void ShowTimedMessage(const ScreenColors& colors, std::string_view text);

// Shows the text (cut to 80 characters) followed by ", returning..." with ShowMessage,
// then pauses 4000 milliseconds.
void ShowReturning(const ScreenColors& colors, std::string_view text);

}  // namespace ravlet
