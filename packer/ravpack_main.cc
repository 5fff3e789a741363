// ravpack: removes the records marked deleted from the log in the current directory
// and rebuilds its memo file without the space of replaced memos.
#include "packer/pack_pass.h"
#include "packer/pack_screen.h"
#include "screenkit/kit.h"

int main() {
  ravlet::StartTerminal();
  ravlet::KitPackScreen screen;
  int code = ravlet::RunPacker(ravlet::PackNames::In(), screen);
  ravlet::StopTerminal();
  return code;
}
