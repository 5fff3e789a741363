// Reading a text file into the record's text (see text_import.h).
#include "door/text_import.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "door/log_record.h"
#include "door/main_screen.h"
#include "door/record_editor.h"
#include "door/record_text.h"
#include "door/session.h"
#include "screenkit/kit.h"
#include "storage/file_io.h"
#include "storage/status.h"

namespace ravlet {
namespace {

constexpr int kPromptRow = 10;
constexpr int kPromptColumn = kNoticeColumn;
// The divider from column 16 to 65, written again over the prompt.
constexpr std::string_view kPromptStretch = kTextAreaDivider.substr(15, 50);
static_assert(kPromptStretch.substr(18, 13) == "< Text Area >");

static_assert(kImportLimit + kImportBlockSize + 1 <= kMemoBufferSize,
              "a text that passes the limit by one block still fits with its end mark");

enum class ReadResult { kDone, kNotFound, kReadError };

bool Kept(unsigned char byte) { return byte == '\n' || byte == '\r' || byte >= 32; }

// Whether `name` is a regular file (a link to one counts). Checked before the open, as
// opening a FIFO or a serial line can itself block.
bool IsRegularFile(const std::string& name) {
  FileSystem& fs = CurrentFileSystem();
  return fs.IsRegularFile(fs.ResolveFileName(name));
}

// Reads the file into MemoBuffer from `start` on, filtered, and ends the text. The
// file's size is taken once at the open: its end is there, so a file that is not what
// its name promised (a device put in its place after the check has no size) gives
// nothing more. On a read error the end mark goes back to `start`, so the text before
// it is as it was.
ReadResult ReadInto(const std::string& name, std::size_t start, std::size_t count) {
  if (!IsRegularFile(name)) return ReadResult::kNotFound;
  std::unique_ptr<File> file;
  if (CurrentFileSystem().Open(name, FileSystem::OpenMode::kExisting, file) != kOk) {
    return ReadResult::kNotFound;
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
      assert(cursor < kMemoBufferSize - 1);
      MemoBuffer[cursor++] = block[i];
      ++count;
    }
  }
  // The file was only read: a failed close loses nothing.
  (void)file->Close();
  if (s != kOk) {
    MemoBuffer[start] = kTextEndMark;
    return ReadResult::kReadError;
  }
  MemoBuffer[cursor++] = kTextEndMark;
  TextCursor = cursor;
  Editor.ImportCount = count;
  return ReadResult::kDone;
}

}  // namespace

void ImportTextFile() {
  Editor.ImportDone = false;
  if (Session.DoorMode) return;
  for (;;) {
    std::string name;
    bool escaped = false;
    EditLine(kImportPrompt, kPromptRow, kPromptColumn, kImportNameLength, Colors.Bright,
             Colors.Dim, Colors.Dim, escaped, name);
    Editor.LineEscaped = escaped;
    if (escaped || name.empty()) break;

    // A new record's untouched text is replaced; any other text is appended to, its end
    // mark overwritten. The count runs from the end mark's position counted from 1.
    std::size_t start = 0;
    std::size_t count = 0;
    if (!Editor.NewText) {
      start = EndText(MemoBuffer);
      count = start + 1;
    }
    const ReadResult result = ReadInto(name, start, count);
    if (result == ReadResult::kDone) {
      Editor.NewText = false;
      Editor.FirstImport = false;
      Editor.ImportDone = true;
      break;
    }
    PutText(result == ReadResult::kNotFound ? kFileNotFoundLine : kFileReadErrorLine,
            kPromptRow, kPromptColumn, Colors.Dim);
    Pause(kImportMessagePauseMs);
  }
  PutText(kPromptStretch, kPromptRow, kPromptColumn, Colors.Dim);
}

}  // namespace ravlet
