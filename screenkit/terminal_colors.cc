// The colour test of the user's terminal (see terminal_colors.h). The terminfo entry
// is read through the terminfo library; its header defines a macro for every
// capability name, so it is kept to this one file.
#include "screenkit/terminal_colors.h"

#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace ravlet {
namespace {

// Sets *colors to the colour count of `term`'s terminfo entry (-1 when the entry has no
// "colors" capability) and returns true; false when there is no such entry.
bool TerminfoColors(const char* term, int* colors) {
  int found = 0;
  if (setupterm(term, STDOUT_FILENO, &found) != 0 || found != 1) return false;
  *colors = tigetnum("colors");
  TERMINAL* entry = cur_term;
  del_curterm(entry);
  return true;
}

}  // namespace

bool NoColorRequested() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color && *no_color;
}

bool TerminalShowsColor() {
  if (NoColorRequested()) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return true;
  if (std::strcmp(term, "dumb") == 0 || std::strstr(term, "mono")) return false;
  int colors = 0;
  if (TerminfoColors(term, &colors) && colors < 8) return false;
  return true;
}

}  // namespace ravlet
