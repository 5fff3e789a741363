// The pick list (editors.h): a column of items with a selection bar.
#include <algorithm>

#include "screenkit/editors.h"
#include "screenkit/key_bindings.h"
#include "screenkit/kit.h"

namespace ravlet {
namespace {

int g_pick_command = kCmdNone;
std::function<void(int)> g_pick_hook;

}  // namespace

int PickCommand() { return g_pick_command; }

void SetPickHook(std::function<void(int item)> hook) { g_pick_hook = std::move(hook); }

void PickFromList(const PickItemText& item_text, int count, int left, int top, int right,
                  int bottom, bool framed, const PickAttrs& attrs, std::string_view header,
                  int& current) {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, kScreenCols);
  bottom = std::min(bottom, kScreenRows);
  int in_left = left, in_top = top, in_right = right, in_bottom = bottom;
  if (framed) {
    ++in_left;
    ++in_top;
    --in_right;
    --in_bottom;
  }
  if (count <= 0 || in_left > in_right || in_top > in_bottom) {
    g_pick_command = kCmdEscape;
    return;
  }
  if (framed) DrawFrame(left, top, right, bottom, attrs.frame, attrs.header, header);

  const int rows = in_bottom - in_top + 1;
  const int width = in_right - in_left + 1;
  current = std::clamp(current, 1, count);
  int first = std::max(1, current - rows + 1);
  const CursorShape shape_before = CurrentCursorShape();
  SetCursorShape(CursorShape::Hidden);

  int command = kCmdNone;
  while (command == kCmdNone) {
    // Keep the bar in view.
    if (current < first) first = current;
    if (current >= first + rows) first = current - rows + 1;
    for (int r = 0; r < rows; ++r) {
      const int item = first + r;
      std::string line;
      uint8_t attr = attrs.empty;
      if (item <= count) {
        line = item_text(item);
        attr = item == current ? attrs.selected : attrs.text;
      }
      line.resize(static_cast<size_t>(width), ' ');
      PutText(line, in_top + r, in_left, attr);
    }
    if (framed) {
      // More items above or below: arrows on the right side of the frame.
      PutText(first > 1 ? "\x18" : "\xB3", in_top, right, first > 1 ? attrs.more : attrs.frame);
      const bool below = first + rows <= count;
      PutText(below ? "\x19" : "\xB3", in_bottom, right, below ? attrs.more : attrs.frame);
    }
    if (g_pick_hook) g_pick_hook(current);

    const KeyCode key = ReadEditorKey();
    if (int bound = MatchBinding(BoundEditor::Pick, key)) {
      command = bound;
      break;
    }
    if (key == kKeyEnter) {
      command = kCmdEnter;
    } else if (key == kKeyEsc) {
      command = kCmdEscape;
    } else if (key == kKeyUp) {
      if (current > 1) --current;
    } else if (key == kKeyDown) {
      if (current < count) ++current;
    } else if (key == kKeyPgUp) {
      current = std::max(1, current - rows);
      first = std::max(1, first - rows);
    } else if (key == kKeyPgDn) {
      current = std::min(count, current + rows);
      first = std::min(std::max(1, count - rows + 1), first + rows);
    } else if (key == kKeyHome || key == kKeyCtrlPgUp || key == kKeyCtrlHome) {
      current = 1;
    } else if (key == kKeyEnd || key == kKeyCtrlPgDn || key == kKeyCtrlEnd) {
      current = count;
    }
  }
  SetCursorShape(shape_before);
  g_pick_command = command;
}

}  // namespace ravlet
