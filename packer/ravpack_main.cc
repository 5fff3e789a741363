// ravpack: removes the records marked deleted from the log in the current directory
// and rebuilds its memo file without the space of replaced memos.
#include <cstdio>

#include "packer/pack_run.h"
#include "packer/pack_screen.h"
#include "screenkit/kit.h"

int main() {
  ravlet::StartTerminal();
  ravlet::KitPackScreen screen;
  int code = ravlet::RunPacker(ravlet::PackNames::In(), screen);
  ravlet::StopTerminal();
  // The kit's screen is gone with the terminal restored; the outcome stays in view.
  for (const std::string& line : screen.Outcome()) std::printf("%s\n", line.c_str());
  return code;
}
