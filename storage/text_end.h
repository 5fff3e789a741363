// The end mark, Ctrl-Z (26, 0x1A): it follows a table's last record, ends every memo's
// text in the memo file, and ends the texts the programs hold in their buffers and
// edit.
#pragma once

namespace ravlet {

inline constexpr char kTextEndMark = 0x1A;

}  // namespace ravlet
