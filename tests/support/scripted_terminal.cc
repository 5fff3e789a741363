// The scripted terminal for tests (see scripted_terminal.h).
#include "tests/support/scripted_terminal.h"

#include <algorithm>

#include "screenkit/kit.h"

namespace ravlet {
namespace {

// A program that polls KeyReady this many times in a row without reading a key or
// changing the screen is waiting for one: the wait mark in its way is then passed,
// and with no key left at all the test fails instead of spinning for ever. (A scan
// that polls between records and shows its progress never counts as idle.)
constexpr int kIdlePollLimit = 10000;

}  // namespace

ScriptedTerminal::ScriptedTerminal() = default;

ScriptedTerminal& ScriptedTerminal::Key(KeyCode key) {
  script_.push_back(Entry{Kind::Key, key, {}});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::Keys(std::initializer_list<KeyCode> keys) {
  for (KeyCode k : keys) Key(k);
  return *this;
}

ScriptedTerminal& ScriptedTerminal::Type(std::string_view text) {
  // Each byte is taken as uint8_t, so bytes above 127 reach KeyForChar as 128-255 and not as
  // negative values.
  for (char c : text) Key(KeyForChar(static_cast<uint8_t>(c)));
  return *this;
}

ScriptedTerminal& ScriptedTerminal::Then(std::function<void()> action) {
  script_.push_back(Entry{Kind::Action, 0, std::move(action)});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::WaitMark() {
  script_.push_back(Entry{Kind::Wait, 0, {}});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::HangUp() {
  script_.push_back(Entry{Kind::HangUp, 0, {}});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::TypedAt(int64_t ms) {
  script_.push_back(Entry{Kind::TypedAt, 0, {}, ms});
  return *this;
}

size_t ScriptedTerminal::KeysLeft() const {
  size_t n = 0;
  // Only Key entries count; actions, marks and hang-ups are not keys.
  for (const Entry& e : script_) n += e.kind == Kind::Key;
  return n;
}

std::string ScriptedTerminal::Row(int row) const {
  if (row < 1 || row > kScreenRows) return {};
  return Cp437ToUtf8(KitScreen().RowBytes(row));
}

std::string ScriptedTerminal::Text(int row, int col, int len) const {
  if (row < 1 || row > kScreenRows || col < 1 || len <= 0) return {};
  std::string bytes = KitScreen().RowBytes(row);
  if (col > kScreenCols) return {};
  // substr clips at the end of the row: col 78 with len 10 on an 80-column row gives 3 columns.
  return Cp437ToUtf8(std::string_view(bytes).substr(static_cast<size_t>(col - 1),
                                                    static_cast<size_t>(len)));
}

std::string ScriptedTerminal::Screen() const {
  std::string out;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string bytes = KitScreen().RowBytes(row);
    size_t end = bytes.find_last_not_of(' ');
    // An all-blank row becomes empty, but the rows are still joined, so the result always has
    // kScreenRows - 1 newlines.
    bytes.resize(end == std::string::npos ? 0 : end + 1);
    out += Cp437ToUtf8(bytes);
    if (row < kScreenRows) out += '\n';
  }
  return out;
}

uint8_t ScriptedTerminal::AttrAt(int row, int col) const {
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return 0;
  return KitScreen().At(row, col).Attr;
}

uint8_t ScriptedTerminal::CharAt(int row, int col) const {
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return 0;
  return KitScreen().At(row, col).Ch;
}

void ScriptedTerminal::SetToday(int year, int month, int day) { today_ = {year, month, day}; }

void ScriptedTerminal::Show(const ScreenModel&) {
  ++shows_;
  shown_.push_back(ShowRecord{elapsedMs_, Screen()});
}

void ScriptedTerminal::Bell() { ++bells_; }

void ScriptedTerminal::RunActions() {
  // The action is moved out and popped before it runs, so the action may add to the script without
  // leaving `e` dangling. The loop stops at the first Key, Wait, HangUp or not-yet-due TypedAt.
  while (!script_.empty()) {
    Entry& e = script_.front();
    if (e.kind == Kind::TypedAt && e.at_ms <= elapsedMs_) {
      script_.pop_front();
    } else if (e.kind == Kind::Action) {
      auto action = std::move(e.action);
      script_.pop_front();
      action();
    } else {
      return;
    }
  }
}

bool ScriptedTerminal::KeyReady() {
  // Every poll advances the virtual clock by the poll cost, which is what lets a TypedAt mark come
  // due while the program only polls.
  elapsedMs_ += pollCostMs_;
  RunActions();
  if (!script_.empty() && script_.front().kind == Kind::Key) {
    idlePolls_ = 0;
    return true;
  }
  // A hang-up counts as ready so that the program's next ReadKey reaches it and returns no key.
  if (!script_.empty() && script_.front().kind == Kind::HangUp) return true;
  // Any change of the screen resets the idle count, so a program that shows progress between polls
  // never counts as idle.
  if (KitScreen() != lastPolledScreen_) {
    lastPolledScreen_ = KitScreen();
    idlePolls_ = 0;
  }
  // After kIdlePollLimit idle polls, a Wait mark is passed, or the clock jumps to a TypedAt mark's
  // time, and the poll is repeated. For example, at clock 100 with TypedAt(3000) at the head, the
  // clock becomes 3000 and a key that follows is then ready. An empty script throws.
  if (++idlePolls_ >= kIdlePollLimit) {
    idlePolls_ = 0;
    if (!script_.empty() && script_.front().kind == Kind::Wait) {
      script_.pop_front();
      return KeyReady();
    }
    if (!script_.empty() && script_.front().kind == Kind::TypedAt) {
      elapsedMs_ = std::max(elapsedMs_, script_.front().at_ms);
      script_.pop_front();
      return KeyReady();
    }
    if (script_.empty())
      throw OutOfKeys("the program polls for a key but the script has none left; screen:\n" +
                      Screen());
  }
  return false;
}

std::optional<KeyCode> ScriptedTerminal::ReadKey() {
  // Entries are consumed until a key or a hang-up. A Wait mark is simply dropped, and a TypedAt
  // mark moves the clock on to its time, never backwards.
  idlePolls_ = 0;
  for (;;) {
    RunActions();
    if (script_.empty())
      throw OutOfKeys("the program reads a key but the script has none left; screen:\n" +
                      Screen());
    Entry e = std::move(script_.front());
    script_.pop_front();
    if (e.kind == Kind::Key) return e.key;
    if (e.kind == Kind::HangUp) return std::nullopt;
    if (e.kind == Kind::TypedAt) elapsedMs_ = std::max(elapsedMs_, e.at_ms);
    // A wait mark: the program waits, so the keys after it are typed now.
  }
}

Terminal::TimedKey ScriptedTerminal::ReadKeyBefore(int64_t deadlineMs) {
  idlePolls_ = 0;
  RunActions();
  // Only the head after the due actions is looked at. With deadline 1000 and TypedAt(1500), the
  // clock becomes 1000 and the mark stays, so a later ReadKey moves the clock to 1500.
  if (!script_.empty() && script_.front().kind == Kind::TypedAt &&
      script_.front().at_ms > deadlineMs) {
    elapsedMs_ = std::max(elapsedMs_, deadlineMs);
    return TimedKey{std::nullopt, true};
  }
  // Nothing is consumed on this timeout.
  if (elapsedMs_ >= deadlineMs) return TimedKey{std::nullopt, true};
  // ReadKey may still throw OutOfKeys here.
  return TimedKey{ReadKey(), false};
}

void ScriptedTerminal::Sleep(int ms) {
  // The screen is recorded before the clock moves on.
  pauses_.push_back(PauseRecord{ms, Screen()});
  elapsedMs_ += ms;
}

CivilDate ScriptedTerminal::Today() { return today_; }

void ScriptedTerminal::EndAfterHangUp() { throw HungUp("input ended (scripted hang-up)"); }

}  // namespace ravlet
