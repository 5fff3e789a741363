// Key bindings of the line editor, the pick list and the text editor.
//
// A bound key code matches a keystroke with the same code. A code with a character
// also matches that character typed with scan code 0 (characters that arrive
// without a key position, as from a paste or an Alt-number entry), and the reverse.
#include "screenkit/key_bindings.h"

#include <array>
#include <vector>

#include "screenkit/editors.h"
#include "screenkit/kit.h"

namespace ravlet {
namespace {

constexpr size_t kMaxBindings = 64;

struct Binding {
  int Command;
  int KeyCount;
  KeyCode Key1;
  KeyCode Key2;
};

std::array<std::vector<Binding>, 3>& Tables() {
  static auto* tables = new std::array<std::vector<Binding>, 3>;
  return *tables;
}

bool SameKey(KeyCode bound, KeyCode key) {
  if (bound == key) return true;
  if (KeyChar(bound) == 0 || KeyChar(bound) != KeyChar(key)) return false;
  return KeyScan(bound) == 0 || KeyScan(key) == 0;
}

bool Bind(BoundEditor editor, int command, int keyCount, KeyCode key1, KeyCode key2) {
  if (command == 0 || (keyCount != 1 && keyCount != 2)) return false;
  auto& table = Tables()[static_cast<size_t>(editor)];
  for (Binding& b : table) {
    if (b.KeyCount == keyCount && b.Key1 == key1 && (keyCount == 1 || b.Key2 == key2)) {
      b.Command = command;
      return true;
    }
  }
  if (table.size() >= kMaxBindings) return false;
  table.push_back(Binding{command, keyCount, key1, keyCount == 2 ? key2 : KeyCode{0}});
  return true;
}

}  // namespace

bool BindEditKey(int command, int keyCount, KeyCode key1, KeyCode key2) {
  return Bind(BoundEditor::Line, command, keyCount, key1, key2);
}
bool BindPickKey(int command, int keyCount, KeyCode key1, KeyCode key2) {
  return Bind(BoundEditor::Pick, command, keyCount, key1, key2);
}
bool BindTextKey(int command, int keyCount, KeyCode key1, KeyCode key2) {
  return Bind(BoundEditor::Text, command, keyCount, key1, key2);
}

void ClearKeyBindings() {
  for (auto& table : Tables()) table.clear();
}

int MatchBinding(BoundEditor editor, KeyCode key) {
  const auto& table = Tables()[static_cast<size_t>(editor)];
  // An exact code wins over a character-only match.
  for (const Binding& b : table)
    if (b.KeyCount == 1 && b.Key1 == key) return b.Command;
  for (const Binding& b : table)
    if (b.KeyCount == 1 && SameKey(b.Key1, key)) return b.Command;
  bool startsPair = false;
  for (const Binding& b : table)
    if (b.KeyCount == 2 && SameKey(b.Key1, key)) startsPair = true;
  if (!startsPair) return 0;
  KeyCode second = ReadEditorKey();
  for (const Binding& b : table)
    if (b.KeyCount == 2 && SameKey(b.Key1, key) && SameKey(b.Key2, second)) return b.Command;
  return 0;
}

}  // namespace ravlet
