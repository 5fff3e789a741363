// ravsetup's dialogue: the colours with a sample window (Part I of the screens), the
// title, paths and mode letters (Part II), the eight field labels and the save question
// (Part III). It runs forward only; the one way back is Esc at the save question, which
// returns to the labels. Edits stay in memory until the user answers Y.
//
// Everything is drawn and read through the kit, so a test runs the dialogue on the
// scripted terminal.
#pragma once

#include <string>

#include "config/colors.h"
#include "config/config_file.h"

namespace ravlet {

// Commands bound into the line editor: the key that ended a field's edit.
inline constexpr int kCmdFieldUp = 20;    // Up arrow
inline constexpr int kCmdFieldDown = 21;  // Down arrow
inline constexpr int kCmdFieldHome = 22;  // Home
inline constexpr int kCmdFieldEnd = 23;   // End

// The whole program once the terminal is in place: loads R7vt.CFG, runs the three
// parts, saves if asked to and clears the screen. Returns the exit code, always 0;
// without a readable R7vt.CFG it shows the failure message and returns at once. A
// fatal I/O error ends the process (ExitOnFatalIoError).
int RunSetup();

// Draws the framed sample window (columns 50-80, rows 6-13) in `colors`.
void ShowTestWindow(const ScreenColors& colors);

// Part I: F1-F8 raise and lower the four colours (bytes that wrap) until Esc; the
// sample window and the values follow each function key. Returns the colour line for
// the file, built from the colours in force.
std::string EditColors(ScreenColors& colors);

// Part II: edits title, data path, mode letters and door path of `output`, which
// starts as a copy of `loaded`. Up, Down, Home, End and Enter move between the fields;
// Esc in a field restores its text and ends the part.
void EditSettings(const Config& loaded, Config& output, const ScreenColors& colors);

// Part III: edits the eight labels of `output` (a copy of `loaded`), moving as in
// Part II; Esc asks whether to save. Returns true when the answer is Y; N or Enter
// returns false, Esc goes back to the label being edited.
bool EditLabels(const Config& loaded, Config& output, const ScreenColors& colors);

}  // namespace ravlet
