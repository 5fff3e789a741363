// Whether the user's terminal shows colours, for the colour choice of the programs
// (a colour terminal counts as text mode 3, any other as monochrome mode 7).
#pragma once

namespace ravlet {

// False when NO_COLOR is set and not empty, when TERM is "dumb" or names a monochrome
// variant ("mono" in its name), or when the terminfo entry of TERM gives fewer than
// eight colours (vt100, vt220). True otherwise, also when TERM is unset or has no
// terminfo entry.
bool TerminalShowsColor();

// True when NO_COLOR is set and not empty: the user asks for no colours, whatever the
// terminal.
bool NoColorRequested();

}  // namespace ravlet
