// The text area editor (editors.h).
//
// The text is held as lines without their CR LF. Its stored size is the sum of the
// line lengths, two bytes per line break and the end mark; every change is checked
// against the buffer size and the line limit before it is made, so a refused key
// changes nothing and the text always fits the caller's buffer.
#include <algorithm>
#include <vector>

#include "screenkit/editors.h"
#include "screenkit/key_bindings.h"
#include "screenkit/kit.h"

namespace ravlet {
namespace {

bool IsControl(uint8_t b) { return b < 0x20 || b == 0x7F; }

class TextArea {
 public:
  TextArea(std::span<char> buffer, int lineLength, int lineLimit)
      : buffer_(buffer),
        lineLength_(std::max(lineLength, 1)),
        lineLimit_(std::max(lineLimit, 1)) {
    Load();
  }

  // Stored size of the text with its end mark.
  size_t StoredSize() const {
    size_t n = 1 + 2 * (lines_.size() - 1);
    for (const std::string& l : lines_) n += l.size();
    return n;
  }

  bool Fits(size_t size, size_t lineCount) const {
    return size <= buffer_.size() && lineCount <= static_cast<size_t>(lineLimit_);
  }

  void Save() const {
    size_t i = 0;
    for (size_t r = 0; r < lines_.size(); ++r) {
      if (r > 0) {
        buffer_[i++] = '\r';
        buffer_[i++] = '\n';
      }
      for (char c : lines_[r]) buffer_[i++] = c;
    }
    buffer_[i] = kEditedTextEnd;
  }

  // ---- Editing; each returns false (and changes nothing) when a limit forbids it.

  bool InsertChar(char c, bool insert) {
    std::string& line = lines_[row_];
    if (!insert && col_ < line.size()) {
      line[col_++] = c;
      return true;
    }
    return WrapOrUndo([&] {
      line.insert(col_, 1, c);
      ++col_;
    });
  }

  bool NewLine() {
    if (!Fits(StoredSize() + 2, lines_.size() + 1)) return false;
    std::string tail = lines_[row_].substr(col_);
    lines_[row_].resize(col_);
    lines_.insert(lines_.begin() + static_cast<long>(row_) + 1, tail);
    ++row_;
    col_ = 0;
    return true;
  }

  bool Backspace() {
    if (col_ > 0) {
      lines_[row_].erase(col_ - 1, 1);
      --col_;
      return true;
    }
    if (row_ == 0) return true;
    return JoinWithNext(row_ - 1, lines_[row_ - 1].size());
  }

  bool Delete() {
    if (col_ < lines_[row_].size()) {
      lines_[row_].erase(col_, 1);
      return true;
    }
    if (row_ + 1 == lines_.size()) return true;
    return JoinWithNext(row_, col_);
  }

  void DeleteLine() {
    if (lines_.size() == 1) {
      lines_[0].clear();
    } else {
      lines_.erase(lines_.begin() + static_cast<long>(row_));
      row_ = std::min(row_, lines_.size() - 1);
    }
    col_ = std::min(col_, lines_[row_].size());
  }

  // ---- Moving

  void MoveTo(size_t row, size_t col) {
    row_ = std::min(row, lines_.size() - 1);
    col_ = std::min(col, lines_[row_].size());
  }
  void Left() {
    if (col_ > 0) {
      --col_;
    } else if (row_ > 0) {
      --row_;
      col_ = lines_[row_].size();
    }
  }
  void Right() {
    if (col_ < lines_[row_].size()) {
      ++col_;
    } else if (row_ + 1 < lines_.size()) {
      ++row_;
      col_ = 0;
    }
  }
  void Vertical(long delta, size_t goalCol) {
    long r = static_cast<long>(row_) + delta;
    r = std::clamp(r, 0L, static_cast<long>(lines_.size()) - 1);
    MoveTo(static_cast<size_t>(r), goalCol);
  }

  const std::vector<std::string>& Lines() const { return lines_; }
  size_t Row() const { return row_; }
  size_t Col() const { return col_; }

 private:
  void Load() {
    std::string_view all(buffer_.data(), buffer_.size());
    size_t end = all.find(kEditedTextEnd);
    std::string_view text;
    if (end != std::string_view::npos) {
      text = all.substr(0, end);
    } else {
      size_t last = all.find_last_not_of(' ');
      text = last == std::string_view::npos ? std::string_view() : all.substr(0, last + 1);
    }
    lines_.assign(1, std::string());
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\r' || c == '\n') {
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        lines_.emplace_back();
      } else {
        lines_.back() += c;
      }
    }
    // A text that does not fit the buffer with its end mark (no end mark, or a
    // lone CR or LF that will be stored as CR LF) is cut to fit.
    while (StoredSize() > buffer_.size()) {
      if (!lines_.back().empty()) {
        lines_.back().pop_back();
      } else if (lines_.size() > 1) {
        lines_.pop_back();
      } else {
        break;  // an empty buffer: nothing can be stored
      }
    }
  }

  // Breaks the cursor's line (and what its tail spills into) at the line length:
  // at the last blank that fits, or hard at the length when there is none. The
  // cursor moves along with its character.
  void Wrap() {
    size_t r = row_;
    while (r < lines_.size() && lines_[r].size() > static_cast<size_t>(lineLength_)) {
      std::string& line = lines_[r];
      size_t limit = static_cast<size_t>(lineLength_);
      size_t blank = line.rfind(' ', limit);
      size_t cut, skip;
      if (blank != std::string::npos && blank > 0) {
        cut = blank;
        skip = 1;  // the blank at the break goes
      } else {
        cut = limit;
        skip = 0;
      }
      std::string tail = line.substr(cut + skip);
      line.resize(cut);
      lines_.insert(lines_.begin() + static_cast<long>(r) + 1, tail);
      if (r == row_ && col_ > cut) {
        row_ = r + 1;
        col_ = col_ >= cut + skip ? col_ - cut - skip : 0;
      }
      ++r;
    }
  }

  // Joins line `row` with the one below, the cursor at (row, col), and wraps the
  // result. The wrapped lines can outnumber the two joined ones (a word break
  // leaves room unused); if they break a limit the join is refused.
  bool JoinWithNext(size_t row, size_t col) {
    return WrapOrUndo([&] {
      lines_[row] += lines_[row + 1];
      lines_.erase(lines_.begin() + static_cast<long>(row) + 1);
      row_ = row;
      col_ = col;
    });
  }

  // Makes `change`, then wraps. If the wrapped text breaks a limit, lines and cursor
  // are put back as they were and false is returned.
  template <typename Change>
  bool WrapOrUndo(Change change) {
    std::vector<std::string> saved = lines_;
    const size_t savedRow = row_, savedCol = col_;
    change();
    Wrap();
    if (Fits(StoredSize(), lines_.size())) return true;
    lines_ = std::move(saved);
    row_ = savedRow;
    col_ = savedCol;
    return false;
  }

  std::span<char> buffer_;
  int lineLength_;
  int lineLimit_;
  std::vector<std::string> lines_;
  size_t row_ = 0;
  size_t col_ = 0;
};

}  // namespace

int EditText(int left, int top, int right, int bottom, uint8_t textAttr, uint8_t ctrlAttr,
             int lineLength, int lineLimit, std::span<char> buffer) {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, kScreenCols);
  bottom = std::min(bottom, kScreenRows);
  if (buffer.empty() || left > right || top > bottom) return kCmdEscape;

  TextArea area(buffer, lineLength, lineLimit);
  const int rows = bottom - top + 1;
  const int width = right - left + 1;
  size_t firstRow = 0;   // the line shown on the window's top row
  size_t firstCol = 0;   // horizontal scroll, for lines wider than the window
  size_t goalCol = 0;    // the column Up and Down aim for
  bool insert = true;
  const CursorShape shapeBefore = CurrentCursorShape();
  int command = kCmdNone;

  while (command == kCmdNone) {
    const size_t row = area.Row(), col = area.Col();
    if (row < firstRow) firstRow = row;
    if (row >= firstRow + static_cast<size_t>(rows)) firstRow = row - static_cast<size_t>(rows) + 1;
    if (col < firstCol) firstCol = col;
    if (col > firstCol + static_cast<size_t>(width)) firstCol = col - static_cast<size_t>(width);
    const auto& lines = area.Lines();
    for (int r = 0; r < rows; ++r) {
      const size_t n = firstRow + static_cast<size_t>(r);
      std::string_view line = n < lines.size() ? std::string_view(lines[n]) : std::string_view();
      for (int c = 0; c < width; ++c) {
        const size_t i = firstCol + static_cast<size_t>(c);
        const char ch = i < line.size() ? line[i] : ' ';
        PutText(std::string_view(&ch, 1), top + r, left + c,
                IsControl(static_cast<uint8_t>(ch)) ? ctrlAttr : textAttr);
      }
    }
    // The cursor may stand just right of a full line, outside the window.
    MoveCursor(top + static_cast<int>(row - firstRow),
               std::min(left + static_cast<int>(col - firstCol), kScreenCols));
    SetCursorShape(insert ? CursorShape::Normal : CursorShape::Tall);

    const KeyCode key = ReadEditorKey();
    if (int bound = MatchBinding(BoundEditor::Text, key)) {
      command = bound;
      break;
    }
    const uint8_t ch = KeyChar(key);
    bool vertical = false;
    if (key == kKeyEsc) {
      command = kCmdEscape;
    } else if (key == kKeyEnter) {
      if (!area.NewLine()) RingForRefusedKey();
    } else if (key == kKeyLeft) {
      area.Left();
    } else if (key == kKeyRight) {
      area.Right();
    } else if (key == kKeyUp || key == kKeyDown || key == kKeyPgUp || key == kKeyPgDn) {
      long delta = key == kKeyUp ? -1 : key == kKeyDown ? 1 : key == kKeyPgUp ? -rows : rows;
      area.Vertical(delta, goalCol);
      if (key == kKeyPgUp)
        firstRow = firstRow > static_cast<size_t>(rows) ? firstRow - static_cast<size_t>(rows) : 0;
      if (key == kKeyPgDn) firstRow += static_cast<size_t>(rows);
      firstRow = std::min(firstRow, area.Lines().size() - 1);
      vertical = true;
    } else if (key == kKeyHome) {
      area.MoveTo(area.Row(), 0);
    } else if (key == kKeyEnd) {
      area.MoveTo(area.Row(), area.Lines()[area.Row()].size());
    } else if (key == kKeyCtrlHome || key == kKeyCtrlPgUp) {
      area.MoveTo(0, 0);
    } else if (key == kKeyCtrlEnd || key == kKeyCtrlPgDn) {
      area.MoveTo(area.Lines().size() - 1, area.Lines().back().size());
    } else if (key == kKeyBackspace || ch == 0x08 || ch == 0x7F) {
      if (!area.Backspace()) RingForRefusedKey();
    } else if (key == kKeyDel) {
      if (!area.Delete()) RingForRefusedKey();
    } else if (key == kKeyIns) {
      insert = !insert;
    } else if (ch == 0x19) {  // Ctrl-Y
      area.DeleteLine();
    } else if (ch == '\t') {
      const TextArea before = area;
      const size_t spaces = 8 - area.Col() % 8;
      for (size_t i = 0; i < spaces; ++i) {
        if (!area.InsertChar(' ', true)) {
          area = before;  // all of the tab or nothing
          RingForRefusedKey();
          break;
        }
      }
    } else if (ch != 0 && !IsControl(ch)) {
      if (!area.InsertChar(static_cast<char>(ch), insert)) RingForRefusedKey();
    }
    if (!vertical) goalCol = area.Col();
  }
  area.Save();
  SetCursorShape(shapeBefore);
  return command;
}

}  // namespace ravlet
