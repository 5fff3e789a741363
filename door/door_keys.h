// The commands the door binds to keys (BindDoorKeys in startup.h). A bound key ends the
// kit's editor it is bound in, and the editor returns the command.
#pragma once

namespace ravlet {

enum DoorCommand : int {
  // Line editor, in a record's fields. Any other ending of a field (Enter, for one)
  // moves to the next field.
  kCmdFieldUp = 20,      // Up: the previous field
  kCmdFieldDown = 21,    // Down: the next field
  kCmdFieldFirst = 22,   // Home: the first field
  kCmdFieldLast = 23,    // End: the last field
  kCmdFieldSave = 24,    // Ctrl-Enter: file the record
  kCmdFieldImport = 25,  // Ctrl-R: read a text file into the text area
  kCmdFieldText = 26,    // Ctrl-P: down to the text area
  kCmdFieldStay = 29,    // stays on the field (no key of the door's own)

  // Text area editor: Ctrl-Enter, bound each time the text area opens.
  kCmdTextSave = 35,

  // Pick list, in Browse and the search hits. D and d are two commands; P and p are one.
  kCmdPickDelete = 14,       // D
  kCmdPickDeleteLower = 15,  // d
  kCmdPickEdit = 16,         // Ctrl-Enter
  kCmdPickPrint = 17,        // P or p
};

}  // namespace ravlet
