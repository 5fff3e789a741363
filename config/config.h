// The configuration library in one include: the file R7vt.CFG (reader and writer), its
// line reader, the mode letters and the screen colours.
#pragma once

#include "config/colors.h"
#include "config/config_disk.h"
#include "config/config_file.h"
#include "config/line_reader.h"
#include "config/mode_letters.h"
