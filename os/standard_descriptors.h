// The three standard descriptors (input, output, error) of a program that was started
// with some of them closed, as a shell's `<&-` leaves them.
//
// The system hands out the lowest free descriptor, so a closed descriptor 0, 1 or 2
// would be taken by the next file the program opens (the kit's signal pipe, a log
// file) and then read or written as if it were the terminal: the program would wait
// on its own pipe for keys, or write screen bytes into the log.
#pragma once

namespace ravlet {

// Opens /dev/null on each of descriptors 0-2 that is closed, before the program opens
// anything else: input then ends at once, and what goes to standard error is dropped.
// A closed standard output gets /dev/null opened for reading only, so that it still
// counts as unusable for the screen. Where /dev/null cannot be opened the descriptor
// stays closed.
void OpenClosedStandardDescriptors();

}  // namespace ravlet
