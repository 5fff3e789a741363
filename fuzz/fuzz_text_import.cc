// Fuzzes the import of a text file into a record's text (Ctrl-R in the editor): the
// input is an imported file's bytes, with a few bytes in front that choose the text
// already there and how often the file's bytes repeat (so files pass the import limit).
// Whatever the file holds, the text must end up as the text before it followed by the
// file's kept bytes (LF, CR and 32-255), read in 256-byte blocks while the text holds at
// most 7903 characters, with one end mark, inside the door's MemoBuffer; the import's
// running count is the text's length, counted from 1 at the old end mark when the file
// was appended.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "door/door.h"
#include "door/log_record.h"
#include "door/record_editor.h"
#include "door/text_import.h"
#include "screenkit/kit.h"
#include "tests/support/scripted_terminal.h"

namespace {

using namespace ravlet;

// The imported file lies in a scratch directory of a short name (the prompt takes 25
// characters), made and removed by each run.
constexpr char kScratchPattern[] = "/tmp/rfiXXXXXX";

// What the import must leave: `before` and the kept bytes of the file.
std::string Expected(const std::string& before, std::size_t count, const std::string& file) {
  std::string text = before;
  for (std::size_t offset = 0; offset < file.size() && count <= kImportLimit;
       offset += kImportBlockSize) {
    for (std::size_t i = offset; i < std::min(file.size(), offset + kImportBlockSize); ++i) {
      const unsigned char byte = static_cast<unsigned char>(file[i]);
      if (byte == '\n' || byte == '\r' || byte >= 32) {
        text += file[i];
        ++count;
      }
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Byte 0: bit 0 a new record's untouched text; bit 1 a text that fills the buffer
  // without an end mark. Bytes 1-2: the length of the text already there. Byte 3: how
  // many times the file's bytes follow one another.
  const bool new_text = (data[0] & 1) != 0;
  const bool full = (data[0] & 2) != 0;
  const std::size_t length = (data[1] | (data[2] << 8)) % kLogTextSize;
  const int repeats = 1 + data[3] % 64;
  const std::string chunk(reinterpret_cast<const char*>(data) + 4, size - 4);
  std::string file;
  for (int i = 0; i < repeats; ++i) file += chunk;
  char dir[sizeof kScratchPattern];
  std::copy_n(kScratchPattern, sizeof kScratchPattern, dir);
  if (mkdtemp(dir) == nullptr) std::abort();
  const std::string name = std::string(dir) + "/in.txt";
  static_assert(sizeof kScratchPattern - 1 + 7 <= kImportNameLength);
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << file;
  }

  // The text already there: `length` characters and the end mark, or a full buffer of
  // characters, which the import ends at its last byte.
  Door door;
  MemoText& memo = door.MemoBuffer;
  memo.fill('e');
  if (!full) memo[length] = kTextEndMark;
  const std::size_t end = full ? kLogTextSize - 1 : length;
  const std::string before = new_text ? "" : std::string(end, 'e');
  const std::string expected = Expected(before, new_text ? 0 : end + 1, file);

  ScriptedTerminal term;
  UseTerminal(&term);
  RecordEditorState editor;
  editor.NewText = new_text;
  term.Type(name).Key(kKeyEnter);
  ImportTextFile(door, editor);
  UseTerminal(nullptr);
  std::remove(name.c_str());
  rmdir(dir);

  if (!editor.ImportDone || term.KeysLeft() != 0) __builtin_trap();
  if (expected.size() >= memo.size()) __builtin_trap();
  if (std::string(memo.data(), expected.size()) != expected) __builtin_trap();
  if (memo[expected.size()] != kTextEndMark) __builtin_trap();
  if (editor.ImportCount != expected.size() + (new_text ? 0 : 1)) __builtin_trap();
  return 0;
}
