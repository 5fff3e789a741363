// Puts a ScriptedTerminal under the kit for the length of a test:
//
//   TEST(MyScreen, Shows) {
//     ravlet::testing::ScriptedKit kit;
//     kit.term.Type("abc").Key(ravlet::kKeyEnter);
//     ...
//     EXPECT_EQ(kit.term.Row(3), ...);
//   }
//
// The kit is reset (blank screen, no bindings, default editor options, ReadKey as
// key reader) when the ScriptedKit is made and detached when it goes.
#pragma once

#include "screenkit/kit.h"
#include "tests/support/scripted_terminal.h"

namespace ravlet::testing {

struct ScriptedKit {
  ScriptedTerminal term;
  ScriptedKit() { UseTerminal(&term); }
  ~ScriptedKit() {
    SetHangUpHook(nullptr);
    UseTerminal(nullptr);
  }
  ScriptedKit(const ScriptedKit&) = delete;
  ScriptedKit& operator=(const ScriptedKit&) = delete;
};

}  // namespace ravlet::testing
