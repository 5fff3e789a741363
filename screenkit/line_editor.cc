// The line editor and the two questions built on its key reader: EditLine,
// AskYesNo, AskChar (editors.h).
#include <algorithm>

#include "screenkit/editors.h"
#include "screenkit/key_bindings.h"
#include "screenkit/kit.h"

namespace ravlet {
namespace {

EditLineOptions gOptions;
bool gInsert = true;  // insert or overwrite; kept from one edit to the next

bool IsControl(uint8_t b) { return b < 0x20 || b == 0x7F; }

bool IsWordChar(char c) { return c != ' '; }

void Trim(std::string& s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) {
    s.clear();
    return;
  }
  size_t last = s.find_last_not_of(' ');
  s = s.substr(first, last - first + 1);
}

void DrawField(const std::string& text, int row, int col, int width, uint8_t textAttr,
               uint8_t ctrlAttr) {
  for (int i = 0; i < width; ++i) {
    char c = i < static_cast<int>(text.size()) ? text[static_cast<size_t>(i)] : ' ';
    PutText(std::string_view(&c, 1), row, col + i,
            IsControl(static_cast<uint8_t>(c)) ? ctrlAttr : textAttr);
  }
}

}  // namespace

void SetEditLineOptions(const EditLineOptions& options) { gOptions = options; }

void ResetLineEditor() {
  gOptions = EditLineOptions{};
  gInsert = true;
}
EditLineOptions GetEditLineOptions() { return gOptions; }

int EditLine(std::string_view prompt, int row, int col, int maxLength, uint8_t promptAttr,
             uint8_t textAttr, uint8_t ctrlAttr, std::string& text) {
  const EditLineOptions options = gOptions;
  const CursorShape shapeBefore = CurrentCursorShape();
  maxLength = std::clamp(maxLength, 1, kScreenCols);
  const int fieldCol = col + static_cast<int>(prompt.size());
  const std::string original = text;
  std::string work = text.substr(0, static_cast<size_t>(maxLength));
  size_t pos = work.size();
  bool firstKey = true;
  int command = kCmdNone;

  PutText(prompt, row, col, promptAttr);
  while (command == kCmdNone) {
    DrawField(work, row, fieldCol, maxLength, textAttr, ctrlAttr);
    MoveCursor(row, fieldCol + std::min(static_cast<int>(pos), maxLength - 1));
    SetCursorShape(gInsert ? CursorShape::Normal : CursorShape::Tall);
    const KeyCode key = ReadEditorKey();
    const bool clearNow = firstKey && options.ClearAtFirstKey;
    firstKey = false;
    if (int bound = MatchBinding(BoundEditor::Line, key)) {
      command = bound;
      break;
    }
    const uint8_t ch = KeyChar(key);
    if (key == kKeyEnter || (ch == '\r' && KeyScan(key) == 0)) {
      command = kCmdEnter;
    } else if (key == kKeyEsc || ch == 0x1B) {
      command = kCmdEscape;
    } else if (key == kKeyLeft) {
      if (pos > 0) --pos;
    } else if (key == kKeyRight) {
      if (pos < work.size()) ++pos;
    } else if (key == kKeyHome) {
      pos = 0;
    } else if (key == kKeyEnd) {
      pos = work.size();
    } else if (key == kKeyCtrlLeft) {
      while (pos > 0 && !IsWordChar(work[pos - 1])) --pos;
      while (pos > 0 && IsWordChar(work[pos - 1])) --pos;
    } else if (key == kKeyCtrlRight) {
      while (pos < work.size() && IsWordChar(work[pos])) ++pos;
      while (pos < work.size() && !IsWordChar(work[pos])) ++pos;
    } else if (key == kKeyBackspace || ch == 0x08 || ch == 0x7F) {
      if (pos > 0) {
        work.erase(pos - 1, 1);
        --pos;
      }
    } else if (key == kKeyDel) {
      if (pos < work.size()) work.erase(pos, 1);
    } else if (key == kKeyIns) {
      gInsert = !gInsert;
    } else if (ch == 0x19) {  // Ctrl-Y: empty the field
      work.clear();
      pos = 0;
    } else if (ch != 0 && !IsControl(ch)) {
      if (clearNow) {
        work.clear();
        pos = 0;
      }
      const char c = static_cast<char>(ch);
      if (gInsert || pos >= work.size()) {
        if (static_cast<int>(work.size()) < maxLength) {
          work.insert(pos, 1, c);
          ++pos;
        } else {
          RingForRefusedKey();  // the field is full
        }
      } else {
        work[pos++] = c;
      }
    }
  }

  if (command == kCmdEscape && options.EscapeRestores) {
    text = original;
  } else {
    if (options.TrimBlanks) Trim(work);
    text = work;
  }
  DrawField(text.substr(0, static_cast<size_t>(maxLength)), row, fieldCol, maxLength,
            textAttr, ctrlAttr);
  SetCursorShape(shapeBefore);
  return command;
}

bool AskYesNo(std::string_view prompt, int row, int col, uint8_t attr, char defaultAnswer) {
  const char def = static_cast<char>(defaultAnswer >= 'a' && defaultAnswer <= 'z'
                                         ? defaultAnswer - 32
                                         : defaultAnswer);
  std::string shown(prompt);
  shown += " [";
  shown += def;
  shown += "] ";
  PutText(shown, row, col, attr);
  const CursorShape shapeBefore = CurrentCursorShape();
  MoveCursor(row, col + static_cast<int>(shown.size()));
  SetCursorShape(CursorShape::Normal);
  bool answer = false;
  for (;;) {
    const uint8_t ch = KeyChar(ReadEditorKey());
    if (ch == 'Y' || ch == 'y') {
      answer = true;
      break;
    }
    if (ch == 'N' || ch == 'n') break;
    if (ch == '\r') {
      answer = def == 'Y';
      break;
    }
  }
  SetCursorShape(shapeBefore);
  return answer;
}

void AskChar(std::string_view prompt, int row, int col, uint8_t attr, std::string_view allowed,
             char& answer) {
  PutText(prompt, row, col, attr);
  const CursorShape shapeBefore = CurrentCursorShape();
  MoveCursor(row, std::min(col + static_cast<int>(prompt.size()), kScreenCols));
  SetCursorShape(CursorShape::Normal);
  for (;;) {
    uint8_t ch = KeyChar(ReadEditorKey());
    if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 32);
    if (ch != 0 && allowed.find(static_cast<char>(ch)) != std::string_view::npos) {
      answer = static_cast<char>(ch);
      break;
    }
  }
  SetCursorShape(shapeBefore);
}

}  // namespace ravlet
