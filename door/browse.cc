// Browse (see browse.h).
//
// One pass of the loop shows the record BrowseRecord and acts on one key:
//
//   1. a new record: the data area is blanked, the labels written, the help line's tail
//      put back (a deleted record's U hint covers it);
//   2. in NetworkMode, after End, Down, PgDn, 1, 2 or 3, the headers are read again, so
//      records added on other nodes can be reached;
//   3. a new record is fetched;
//   4. a deleted record is marked (FullAccess) or passed over by the skip rules, with no
//      key read; too many in a row end Browse;
//   5. a new record's values and text are shown;
//   6. a key is read and acted on; BrowseResume follows BrowseRecord.
//
// Everything a pass writes reaches the terminal in one update when the key is read, so
// a record passed over is never seen and a held-down key never leaves half a screen.
#include "door/browse.h"

#include <algorithm>
#include <string>

#include "door/call_log.h"
#include "door/door.h"
#include "door/main_screen.h"
#include "door/messages.h"
#include "door/record_dialogs.h"
#include "door/record_view.h"
#include "door/startup.h"
#include "screenkit/kit.h"
#include "screenkit/program_notices.h"
#include "storage/status.h"

namespace ravlet {

namespace {

constexpr int kTitleRow = kBottomDividerRow, kTitleColumn = 30;
constexpr std::string_view kTitle = "\xF9" "BROWSE FUNCTION" "\xF9";
static_assert(kTitle.size() == 17);

constexpr int kHelpRow = kPromptRow;
const std::string kDataBlanks(78, ' ');

// "Text Area" in the row-10 divider, where a deleted record's mark stands.
constexpr int kMarkColumn = 36;
constexpr std::string_view kTextAreaName = "Text Area";
constexpr std::string_view kDeletedMark = " DELETED ";
static_assert(kDeletedMark.size() == kTextAreaName.size());

// The top frame line from the "Read" indicator to the corner (the number can run to the
// frame's edge).
constexpr std::string_view kFrameOverRead = "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB8";
static_assert(kReadIndicatorColumn + kFrameOverRead.size() - 1 == kFrameRight);

// The help line of each mode. Its tail, from the D of "<D>" on, is written again when
// the record changes, over the U hint of a deleted record; the hint covers the tail.
struct HelpLine {
  int Column;
  std::string_view Line;
  int TailColumn;
  std::string_view Tail;
  std::string_view UndeleteHint;
};

constexpr HelpLine kLocalHelp = {
    5, "Use keypad to browse, <D> to delete, <P> to print, or <ENTER> to edit.", 28,
    "D> to delete, <P> to print, or <ENTER> to edit.",
    "U> to un-delete the record.                      "};
constexpr HelpLine kDoorHelp = {12, "Use keypad to browse, <D> to delete, or <ENTER> to edit.",
                                35, "D> to delete, or <ENTER> to edit.",
                                "U> to un-delete the record.      "};

constexpr bool TailFits(const HelpLine& h) {
  return h.Line.substr(static_cast<std::size_t>(h.TailColumn - h.Column)) == h.Tail &&
         h.UndeleteHint.size() >= h.Tail.size();
}
static_assert(TailFits(kLocalHelp) && TailFits(kDoorHelp));

// The keys Browse acts on. Extended keys are known by scan code, character keys by
// their character (after a-z became A-Z); the keypad's digits are its keys with
// NumLock on.
enum class BrowseKey { Other, Home, Up, PgUp, End, Down, PgDn, Delete, Undelete, Print, Pick };

struct KeyName {
  std::uint8_t Scan;  // an extended key (character 0) with this scan code
  std::uint8_t Ch;    // a key with this character
  BrowseKey Key;
};
constexpr KeyName kKeyNames[] = {
    {KeyScan(kKeyHome), '7', BrowseKey::Home}, {KeyScan(kKeyUp), '8', BrowseKey::Up},
    {0, '-', BrowseKey::Up},                   {KeyScan(kKeyPgUp), '9', BrowseKey::PgUp},
    {KeyScan(kKeyEnd), '1', BrowseKey::End},   {KeyScan(kKeyDown), '2', BrowseKey::Down},
    {0, '+', BrowseKey::Down},                 {KeyScan(kKeyPgDn), '3', BrowseKey::PgDn},
    {0, 'D', BrowseKey::Delete},               {0, 'U', BrowseKey::Undelete},
    {0, 'P', BrowseKey::Print},                {0, kCharEnter, BrowseKey::Pick},
};

BrowseKey KeyOf(KeyCode key) {
  const std::uint8_t ch = KeyChar(key);
  for (const KeyName& name : kKeyNames) {
    if (ch != 0 ? name.Ch == ch : name.Scan != 0 && name.Scan == KeyScan(key)) return name.Key;
  }
  return BrowseKey::Other;
}

// The last keys after which the headers are read again in NetworkMode: End, Down and
// PgDn, and the digits 1, 2 and 3 (the grey + is not one of them).
constexpr KeyName kRefreshKeys[] = {{KeyScan(kKeyEnd), '1', BrowseKey::End},
                                    {KeyScan(kKeyDown), '2', BrowseKey::Down},
                                    {KeyScan(kKeyPgDn), '3', BrowseKey::PgDn}};

bool RefreshesAfter(KeyCode key) {
  const std::uint8_t ch = KeyChar(key);
  return std::any_of(std::begin(kRefreshKeys), std::end(kRefreshKeys), [&](const KeyName& k) {
    return ch != 0 ? k.Ch == ch : k.Scan == KeyScan(key);
  });
}

constexpr std::int32_t kPage = 20;

// The record a move leads to from `record` in a log of `count` records.
std::int32_t Moved(BrowseKey key, std::int32_t record, std::int32_t count) {
  switch (key) {
    case BrowseKey::Home: return 1;
    case BrowseKey::Up: return record > 1 ? record - 1 : record;
    case BrowseKey::PgUp: return record > kPage ? record - kPage : 1;
    case BrowseKey::End: return count;
    case BrowseKey::Down: return record < count ? record + 1 : record;
    case BrowseKey::PgDn: return record < count - (kPage - 1) ? record + kPage : count;
    default: return record;
  }
}

// How a deleted record is passed over, by the last key: one step forward (+1) or back
// (-1), and the key that then counts as the last key (0: it stays). A step that would
// leave the log turns back, and then counts as Up (turned at the end) or Down (turned
// at record 1) unless the rule names its own key. In a log of one record nothing
// moves. Keys that move nothing (none read yet) go forward.
struct SkipRule {
  BrowseKey Last;
  int Step;
  KeyCode ThenAs;
};
constexpr SkipRule kSkipRules[] = {
    {BrowseKey::Other, +1, 0},        {BrowseKey::Home, +1, kKeyDown},
    {BrowseKey::Up, -1, 0},           {BrowseKey::PgUp, -1, 0},
    {BrowseKey::End, -1, kKeyUp},     {BrowseKey::Down, +1, 0},
    {BrowseKey::PgDn, +1, 0},         {BrowseKey::Delete, +1, 0},
};

// The help line of the running mode.
const HelpLine& HelpOf(const Door& door) {
  return door.Session.DoorMode ? kDoorHelp : kLocalHelp;
}

KeyCode UpperCased(KeyCode key) {
  return MakeKey(KeyScan(key), UpperCaseLetter(KeyChar(key)));
}

}  // namespace

void Browser::PassOverDeleted(std::int32_t count, KeyCode& last) {
  const BrowseKey key = KeyOf(last);
  const SkipRule* rule = &kSkipRules[0];
  for (const SkipRule& r : kSkipRules) {
    if (r.Last == key) rule = &r;
  }
  int step = rule->Step;
  KeyCode thenAs = rule->ThenAs;
  if (step > 0 && BrowseRecord >= count) {
    step = -1;
    if (thenAs == 0) thenAs = kKeyUp;
  } else if (step < 0 && BrowseRecord <= 1) {
    step = +1;
    if (thenAs == 0) thenAs = kKeyDown;
  }
  const std::int32_t next = BrowseRecord + step;
  if (next >= 1 && next <= count) BrowseRecord = next;
  if (thenAs != 0) last = thenAs;
}

// After the delete and undelete dialogs, whatever the answer: one on, or one back from
// the last record.
void Browser::StepAfterDialog(std::int32_t count) {
  if (BrowseRecord < count) {
    ++BrowseRecord;
  } else if (BrowseRecord > 1) {
    --BrowseRecord;
  }
}

std::optional<PickedRecord> Browser::BrowseLoop(Door& door) {
  const ScreenColors& colors = door.Colors;
  const SessionFlags& session = door.Session;
  const HelpLine& help = HelpOf(door);
  LogBook& log = door.Log;
  std::int32_t shown = 0;  // the record whose values are on the screen; 0 for none
  std::optional<PickedRecord> picked;
  KeyCode last = 0;
  DeletedRun = 0;
  for (;;) {
    const bool changed = BrowseRecord != shown;
    if (changed) {
      for (int row = kDataFirstRow; row <= kDataLastRow; ++row) {
        PutText(kDataBlanks, row, 2, colors.Dim);
      }
      // The old values are gone: a pass that comes back to that record shows it anew.
      shown = 0;
      ShowFieldLabels(door.DoorConfig, door.Colors);
      PutText(kTextAreaName, kDividerRow, kMarkColumn, colors.Dim);
      PutText(help.Tail, kHelpRow, help.TailColumn, colors.Bright2);
    }
    if (session.NetworkMode && RefreshesAfter(last)) door.DbStatus = log.RefreshFiles();
    bool fetched = !changed;
    if (changed) {
      door.CurrentRecord = BrowseRecord;
      door.DbStatus = log.FetchRecord(BrowseRecord);
      fetched = door.DbStatus == kOk;
    }
    // A record that could not be read (the box has said so) is not shown and not acted
    // on; the next pass tries it again.
    if (fetched) {
      if (!log.RecordDeleted) {
        DeletedRun = 0;
      } else if (session.FullAccess) {
        PutText(kDeletedMark, kDividerRow, kMarkColumn, colors.Reverse);
        PutText(help.UndeleteHint, kHelpRow, help.TailColumn, colors.Bright2);
      } else {
        if (++DeletedRun > kMaxDeletedRun) {
          ShowReturning(colors, kTooManyDeletedMessage);
          BrowseResume = BrowseRecord;
          break;
        }
        PassOverDeleted(log.RecordCount(), last);
        continue;
      }
      if (changed) {
        door.EditBuffer = log.LogRecord;
        ShowFieldValues(door.EditBuffer, door.Colors);
        (void)ShowTextPreview(door.Log, door.EditBuffer, door.MemoBuffer, door.Colors);
        shown = BrowseRecord;
      }
    }

    last = UpperCased(WaitKey());
    const BrowseKey key = KeyOf(last);
    const bool on_screen = shown == BrowseRecord;
    const bool live = on_screen && !log.RecordDeleted;
    if (key == BrowseKey::Delete && live) {
      const DialogCaller caller{door.OwnerKey, CallerNamed(door.Caller, session.DoorMode)};
      (void)DeleteDialog(log, door.CurrentRecord, door.EditBuffer, caller, session, colors);
      StepAfterDialog(log.RecordCount());
    } else if (key == BrowseKey::Undelete && on_screen && log.RecordDeleted) {
      (void)UndeleteDialog(log, door.CurrentRecord, door.EditBuffer,
                           CallerNamed(door.Caller, session.DoorMode), colors);
      StepAfterDialog(log.RecordCount());
    } else if (key == BrowseKey::Print && live) {
      (void)PrintDialog(log, door.CurrentRecord, door.EditBuffer, door.DoorConfig, session, colors);
    } else if (key == BrowseKey::Pick && live) {
      if (!session.FullAccess && !door.CallerOwns(door.EditBuffer.FN17)) {
        ShowReturning(colors, kNotYourRecordMessage);
        BrowseResume = BrowseRecord;
        break;
      }
      picked = PickedRecord{BrowseRecord, door.EditBuffer};
      break;
    } else {
      BrowseRecord = Moved(key, BrowseRecord, log.RecordCount());
    }
    BrowseResume = BrowseRecord;
    if (KeyChar(last) == kCharEsc) break;
  }
  PutText(kTextAreaName, kDividerRow, kMarkColumn, colors.Bright2);
  return picked;
}

std::optional<PickedRecord> Browser::Browse(Door& door) {
  SessionFlags& session = door.Session;
  // A refresh that fails now ends Browse (its box has said why); a failure an earlier
  // operation left has been shown already and keeps nobody out.
  if (session.NetworkMode && door.Log.RefreshFiles() != kOk) return std::nullopt;
  const std::int32_t count = door.Log.RecordCount();
  if (count <= 0) {
    ShowReturning(door.Colors, kNoRecordsToBrowseMessage);
    return std::nullopt;
  }
  BrowseRecord = FirstBrowse ? 1 : std::clamp(BrowseResume, 1, count);
  FirstBrowse = false;

  session.BrowseLamp = true;
  session.AtMainMenu = false;
  DrawMenuBar(door);
  PutText(kTitle, kTitleRow, kTitleColumn, door.Colors.Bright2);
  const HelpLine& help = HelpOf(door);
  PutText(help.Line, kHelpRow, help.Column, door.Colors.Bright2);

  std::optional<PickedRecord> picked = BrowseLoop(door);

  if (!picked) session.BrowseLamp = false;
  PutText(kFrameOverRead, kReadIndicatorRow, kReadIndicatorColumn, door.Colors.Dim);
  return picked;
}

}  // namespace ravlet
