// One run of the door: everything that lives from start-up to exit. The program's main
// builds one Door and passes it down to every part of the door; a test builds a fresh
// one for each case. One thread reads and writes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/colors.h"
#include "config/config_file.h"
#include "door/call_limits.h"
#include "door/caller_info.h"
#include "door/log_record.h"
#include "door/log_book.h"
#include "door/record_screen.h"
#include "door/session.h"
#include "base/dates.h"
#include "screenkit/screen_model.h"

namespace ravlet {

struct Door {
  // The log and the door's storage messages report through `screen`; without one
  // through the door's own screen on the kit.
  explicit Door(RecordScreen* screen = nullptr)
      : Screen(screen != nullptr ? *screen : kitScreen_), Log(Session, Screen) {}
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // The run-time switches (session.h).
  SessionFlags Session;
  // The values of R7vt.CFG, read once at start-up.
  Config DoorConfig;

  // The colour roles in force, set when the main screen starts, and the two sets
  // derived from them.
  ScreenColors Colors = kMonoColors;
  std::array<std::uint8_t, 6> PickAttributes = PickColors(kMonoColors);
  std::array<std::uint8_t, 2> HighlightAttributes = HighlightPair(kMonoColors);

  // The full names of the log table and memo file.
  std::string DbfName;
  std::string DbtName;

  // Who the caller is (caller_info.h).
  CallerInfo Caller;
  // The caller's ownership key, at most 40 characters, never trimmed. Records store it
  // only in the hashed form of owner_key.h.
  std::string OwnerKey;

  // Number, from 1, of the record in hand; 0 after start-up.
  std::int32_t CurrentRecord = 0;
  // The working copy that the record editor edits and that Browse and Search show; its
  // MEMOFLD names the text that MemoBuffer holds.
  RecordFields EditBuffer;
  // The text of the record in hand: lines end with CR LF, the text ends at byte 26.
  MemoText MemoBuffer{};

  // The day the main menu last took as today.
  std::int32_t NewRecordDay = kBadDate;

  // The text attribute in force when the door started, put back at the end.
  std::uint8_t StartTextAttr = kDefaultAttr;

  // The status of the last set-up, Browse or Search fetch or editor save, 0 for success.
  // The dialogs return theirs instead. The failing operation has reported its failure,
  // and nothing in the door decides on this value afterwards.
  std::uint16_t DbStatus = 0;

  // The idle limit and the caller's time, and how the run ended (call_limits.h).
  CallLimits Limits;

  // True when the record whose FN17 holds `stored` belongs to this caller (OwnerKey,
  // see owner_key.h). FullAccess, which lifts the rule, is checked separately.
  bool CallerOwns(std::string_view stored) const;

 private:
  KitRecordScreen kitScreen_{Colors, DbfName, DbtName};

 public:
  // Where storage failures are shown (the error box), the "Read" indicator and the
  // hang-up during a lock wait.
  RecordScreen& Screen;
  LogBook Log;
};

}  // namespace ravlet
