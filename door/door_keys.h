// The commands the door binds to keys (BindDoorKeys in startup.h). A bound key ends
// the kit's editor it is bound in, and the editor then answers the command: the line
// editor through EditCommand(), the pick list through PickCommand().
#pragma once

namespace ravlet {

// Line editor, in a record's fields.
inline constexpr int kCmdFieldUp = 20;      // Up: the previous field
inline constexpr int kCmdFieldDown = 21;    // Down: the next field
inline constexpr int kCmdFieldFirst = 22;   // Home: the first field
inline constexpr int kCmdFieldLast = 23;    // End: the last field
inline constexpr int kCmdFieldSave = 24;    // Ctrl-Enter: file the record
inline constexpr int kCmdFieldImport = 25;  // Ctrl-R: read a text file into the text area
inline constexpr int kCmdFieldText = 26;    // Ctrl-P: down to the text area
inline constexpr int kCmdFieldStay = 29;    // stays on the field (no key of the door's own)
// Any other ending of a field (Enter, for one) moves to the next field.

// Text area editor: Ctrl-Enter, bound each time the text area opens.
inline constexpr int kCmdTextSave = 35;

// Pick list, in Browse and the search hits. D and d are two commands; P and p are one.
inline constexpr int kCmdPickDelete = 14;       // D
inline constexpr int kCmdPickDeleteLower = 15;  // d
inline constexpr int kCmdPickEdit = 16;         // Ctrl-Enter
inline constexpr int kCmdPickPrint = 17;        // P or p

}  // namespace ravlet
