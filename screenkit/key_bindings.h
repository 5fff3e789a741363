// The editors' key binding tables and reset (the public calls are in editors.h).
// Internal to the kit.
#pragma once

#include "screenkit/keys.h"

namespace ravlet {

enum class BoundEditor { Line, Pick, Text };

// The command bound to `key` in `editor`'s table, or 0. When `key` starts a two-key
// binding, the next key is read through the kit's key reader: the command is
// returned if it completes the binding, otherwise 0 (both keys are then used up).
int MatchBinding(BoundEditor editor, KeyCode key);

// Back to the start state: default options, insert mode, no last command.
void ResetLineEditor();

}  // namespace ravlet
