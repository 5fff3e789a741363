// Reading a text file into the record's text (see text_import.h).
#include "door/text_import.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "door/door.h"
#include "door/main_screen.h"
#include "door/record_editor.h"
#include "screenkit/kit.h"
#include "os/file_io.h"
#include "storage/status.h"

namespace ravlet {
namespace {

// The name is asked for over the row-10 divider; the divider from column 16 to 65 is
// written again over the prompt.
constexpr int kImportRow = kDividerRow;
constexpr int kImportColumn = kNoticeColumn;
constexpr std::string_view kPromptStretch = kTextAreaDivider.substr(15, 50);
static_assert(kPromptStretch.substr(18, 13) == "< Text Area >");

static_assert(kImportLimit + kImportBlockSize + 1 <= kLogTextSize,
              "a text that passes the limit by one block still fits with its end mark");

enum class ReadResult { Done, NotFound, ReadError };

bool Kept(unsigned char byte) { return byte == '\n' || byte == '\r' || byte >= 32; }

// Whether `name` is a regular file (a link to one counts). Checked before the open, as
// opening a FIFO or a serial line can itself block.
bool IsRegularFile(const std::string& name) {
  FileSystem& fs = CurrentFileSystem();
  return fs.IsRegularFile(fs.ResolveFileName(name));
}

// Reads the file into `text` from `start` on, filtered, and ends the text. The
// file's size is taken once at the open: its end is there, so a file that is not what
// its name promised (a device put in its place after the check has no size) gives
// nothing more. On a read error the end mark goes back to `start`, so the text before
// it is as it was.
ReadResult ReadInto(const std::string& name, std::span<char> text, std::size_t start,
                    std::size_t count, RecordEditorState& editor) {
  if (!IsRegularFile(name)) return ReadResult::NotFound;
  std::unique_ptr<File> file;
  if (CurrentFileSystem().Open(name, FileSystem::OpenMode::Existing, file) != kOk) {
    return ReadResult::NotFound;
  }
  int64_t size = 0;
  uint16_t s = file->Size(size);
  std::size_t cursor = start;
  int64_t offset = 0;
  std::array<char, kImportBlockSize> block;
  while (s == kOk && offset < size && count <= kImportLimit) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<int64_t>(size - offset, kImportBlockSize));
    std::size_t got = 0;
    s = file->ReadAt(offset, std::span<char>(block.data(), want), got);
    if (s != kOk || got == 0) break;  // an error, or the file shrank: its end
    offset += static_cast<int64_t>(got);
    for (std::size_t i = 0; i < got; ++i) {
      if (!Kept(static_cast<unsigned char>(block[i]))) continue;
      assert(cursor < text.size() - 1);
      text[cursor++] = block[i];
      ++count;
    }
  }
  // The file was only read: a failed close loses nothing.
  (void)file->Close();
  if (s != kOk) {
    text[start] = kTextEndMark;
    return ReadResult::ReadError;
  }
  text[cursor] = kTextEndMark;
  editor.ImportCount = count;
  return ReadResult::Done;
}

}  // namespace

void ImportTextFile(Door& door, RecordEditorState& editor) {
  const ScreenColors& colors = door.Colors;
  editor.ImportDone = false;
  if (door.Session.DoorMode) return;
  for (;;) {
    std::string name;
    const int command = EditLine(kImportPrompt, kImportRow, kImportColumn, kImportNameLength,
                                 colors.Bright, colors.Dim, colors.Dim, name);
    editor.LineEscaped = command == kCmdEscape;
    if (editor.LineEscaped || name.empty()) break;

    // A new record's untouched text is replaced; any other text is appended to, its end
    // mark overwritten. The count runs from the end mark's position counted from 1.
    std::size_t start = 0;
    std::size_t count = 0;
    if (!editor.NewText) {
      start = EndBufferText(door.MemoBuffer);
      count = start + 1;
    }
    const ReadResult result = ReadInto(name, door.MemoBuffer, start, count, editor);
    if (result == ReadResult::Done) {
      editor.NewText = false;
      editor.FirstImport = false;
      editor.ImportDone = true;
      break;
    }
    PutText(result == ReadResult::NotFound ? kFileNotFoundLine : kFileReadErrorLine,
            kImportRow, kImportColumn, colors.Dim);
    Pause(kImportMessagePauseMs);
  }
  PutText(kPromptStretch, kImportRow, kImportColumn, colors.Dim);
}

}  // namespace ravlet
