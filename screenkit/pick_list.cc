// The pick list (editors.h): a column of items with a selection bar.
#include <algorithm>

#include "screenkit/editors.h"
#include "screenkit/key_bindings.h"
#include "screenkit/kit.h"

namespace ravlet {
namespace {

std::function<void(int)> gPickHook;

}  // namespace

void SetPickHook(std::function<void(int item)> hook) { gPickHook = std::move(hook); }

int PickFromList(const PickItemText& itemText, int count, int left, int top, int right,
                  int bottom, bool framed, const PickAttrs& attrs, std::string_view header,
                  int& current) {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, kScreenCols);
  bottom = std::min(bottom, kScreenRows);
  int inLeft = left, inTop = top, inRight = right, inBottom = bottom;
  if (framed) {
    ++inLeft;
    ++inTop;
    --inRight;
    --inBottom;
  }
  if (count <= 0 || inLeft > inRight || inTop > inBottom) {
    return kCmdEscape;
  }
  if (framed) DrawFrame(left, top, right, bottom, attrs.Frame, attrs.Header, header);

  const int rows = inBottom - inTop + 1;
  const int width = inRight - inLeft + 1;
  current = std::clamp(current, 1, count);
  int first = std::max(1, current - rows + 1);
  const CursorShape shapeBefore = CurrentCursorShape();
  SetCursorShape(CursorShape::Hidden);

  int command = kCmdNone;
  while (command == kCmdNone) {
    // Keep the bar in view.
    if (current < first) first = current;
    if (current >= first + rows) first = current - rows + 1;
    for (int r = 0; r < rows; ++r) {
      const int item = first + r;
      std::string line;
      uint8_t attr = attrs.Empty;
      if (item <= count) {
        line = itemText(item);
        attr = item == current ? attrs.Selected : attrs.Text;
      }
      line.resize(static_cast<size_t>(width), ' ');
      PutText(line, inTop + r, inLeft, attr);
    }
    if (framed) {
      // More items above or below: arrows on the right side of the frame.
      PutText(first > 1 ? "\x18" : "\xB3", inTop, right, first > 1 ? attrs.More : attrs.Frame);
      const bool below = first + rows <= count;
      PutText(below ? "\x19" : "\xB3", inBottom, right, below ? attrs.More : attrs.Frame);
    }
    if (gPickHook) gPickHook(current);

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
  SetCursorShape(shapeBefore);
  return command;
}

}  // namespace ravlet
