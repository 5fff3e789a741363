// Reading a text file into the text of the record being edited (Ctrl-R in the editor,
// at the keyboard only).
//
// The name is asked for over the row-10 divider. The file's bytes are filtered: LF, CR
// and the bytes 32 to 255 are kept; Tab, Ctrl-Z and every other control byte are
// dropped. They replace a new record's untouched text or are appended to the text in
// the door's MemoBuffer. The length is tested before each 256-byte block: while the text holds at
// most 7903 characters another block is read, so the text with its end mark stays
// within the 8192 bytes of MemoBuffer.
//
// Only regular files are read: a directory, FIFO, device or socket counts as not found
// (a FIFO would block the door, a device might never end). A file that cannot be read
// to its end leaves the text as it was before the import.
#pragma once

#include <cstddef>
#include <string_view>

namespace ravlet {

// Longest text, in characters, after which no further block is read.
inline constexpr std::size_t kImportLimit = 7903;
// Bytes read at a time.
inline constexpr std::size_t kImportBlockSize = 256;

inline constexpr std::string_view kImportPrompt = " Enter the import file: ";
inline constexpr int kImportNameLength = 25;
// Shown over the divider for 2000 milliseconds, then the name is asked for again.
inline constexpr std::string_view kFileNotFoundLine =
    "                FILE NOT FOUND!                  ";
inline constexpr std::string_view kFileReadErrorLine =
    "                FILE READ ERROR!                 ";
inline constexpr int kImportMessagePauseMs = 2000;

struct Door;
struct RecordEditorState;

// Ctrl-R. In door mode it does nothing. Otherwise it asks for a file name until a file
// has been read, the name is empty, or the prompt ends with Esc (editor.LineEscaped is
// then set, and the editor asks whether to save). After a file was read its text is in
// door.MemoBuffer with one end mark, editor.NewText clear and editor.ImportDone set. The
// row-10 divider is drawn again on the way out.
void ImportTextFile(Door& door, RecordEditorState& editor);

}  // namespace ravlet
