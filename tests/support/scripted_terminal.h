// A terminal for tests: keys come from a script, the screen is read back as text,
// and the clock is virtual (Pause advances it; nothing sleeps).
//
//   testing::ScriptedKit kit;              // tests/support/scripted_kit.h
//   kit.term.Type("abc").Key(kKeyEnter);
//   ... run the code under test ...
//   EXPECT_EQ(kit.term.Row(3), "...");
//
// When the program reads a key after the script is used up, ReadKey throws
// ScriptedTerminal::OutOfKeys with the screen in its message: the test fails at
// once instead of hanging. HangUp() in the script acts as the end of input.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.h"
#include "screenkit/terminal.h"

namespace ravlet {

class ScriptedTerminal : public Terminal {
 public:
  // Thrown by ReadKey when the script has no key left.
  struct OutOfKeys : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  // Thrown at the end of the hang-up path, after the program's hang-up hook ran.
  struct HungUp : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  ScriptedTerminal();

  // ---- The script (each returns *this to chain) ----
  ScriptedTerminal& Key(KeyCode key);
  ScriptedTerminal& Keys(std::initializer_list<KeyCode> keys);
  // Each byte as the PC key that types it (KeyForChar).
  ScriptedTerminal& Type(std::string_view text);
  // Runs `action` when the program asks for the next key at this point of the
  // script (to check the screen in the middle of a run).
  ScriptedTerminal& Then(std::function<void()> action);
  // Keys after this mark are typed only once the program waits for them: until
  // then KeyReady says no key is waiting. (By default a scripted key counts as
  // typed ahead, so KeyReady says yes while keys are left.) The program waits when
  // it calls ReadKey, or polls KeyReady 10000 times without changing the screen.
  ScriptedTerminal& WaitMark();
  // The input ends here (as end of file or a hang-up on the line).
  ScriptedTerminal& HangUp();
  // Keys after this mark are typed when the virtual clock reaches `ms`: until then
  // KeyReady says no key is waiting, and a program that waits (ReadKey) moves the
  // clock on to `ms`.
  ScriptedTerminal& TypedAt(int64_t ms);

  size_t KeysLeft() const;

  // ---- The screen as the kit holds it ----
  // Row `row` (1-25) as UTF-8, CP437 glyphs mapped to Unicode, trailing blanks kept.
  std::string Row(int row) const;
  // Columns col .. col+len-1 of `row` as UTF-8.
  std::string Text(int row, int col, int len) const;
  // The whole screen, rows joined by '\n', trailing blanks removed from each row.
  std::string Screen() const;
  uint8_t AttrAt(int row, int col) const;
  uint8_t CharAt(int row, int col) const;  // the CP437 byte

  // ---- What happened ----
  int Bells() const { return bells_; }
  // Virtual milliseconds passed: the pauses, the polls' cost (SetPollCost) and the
  // waits for keys typed at a time (TypedAt).
  int64_t ElapsedMs() const { return elapsedMs_; }
  struct PauseRecord {
    int ms;
    std::string screen;  // Screen() at the moment the pause began
  };
  const std::vector<PauseRecord>& Pauses() const { return pauses_; }
  // How often the kit showed the screen.
  int Shows() const { return shows_; }
  // Each showing: the virtual time and Screen() as the terminal got it.
  struct ShowRecord {
    int64_t ms;
    std::string screen;
  };
  const std::vector<ShowRecord>& Shown() const { return shown_; }

  // ---- Settings ----
  void SetToday(int year, int month, int day);
  void SetColor(bool color) { color_ = color; }
  // Virtual milliseconds each KeyReady takes: the work a program does between two
  // polls (0 unless set).
  void SetPollCost(int ms) { pollCostMs_ = ms; }

  // ---- Terminal ----
  void Show(const ScreenModel& screen) override;
  void Bell() override;
  bool KeyReady() override;
  std::optional<KeyCode> ReadKey() override;
  // A key typed at a time (TypedAt) after the deadline comes too late: the clock moves
  // on to the deadline and the wait times out.
  TimedKey ReadKeyBefore(int64_t deadlineMs) override;
  void Sleep(int ms) override;
  CivilDate Today() override;
  bool HasColor() override { return color_; }
  [[noreturn]] void EndAfterHangUp() override;
  int64_t NowMs() override { return elapsedMs_; }

 private:
  enum class Kind { Key, Action, Wait, HangUp, TypedAt };
  struct Entry {
    Kind kind;
    KeyCode key = 0;
    std::function<void()> action;
    int64_t at_ms = 0;
  };
  // Runs the actions at the head of the script and passes the TypedAt marks whose
  // time has come.
  void RunActions();

  std::deque<Entry> script_;
  int bells_ = 0;
  int64_t elapsedMs_ = 0;
  std::vector<PauseRecord> pauses_;
  int shows_ = 0;
  std::vector<ShowRecord> shown_;
  int pollCostMs_ = 0;
  int idlePolls_ = 0;  // KeyReady answers of "no" in a row, the screen unchanged
  ScreenModel lastPolledScreen_;
  CivilDate today_{2024, 6, 15};
  bool color_ = true;
};

}  // namespace ravlet
