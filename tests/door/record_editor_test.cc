// The record editor on the scripted terminal, over a real log in a scratch directory:
// both ways in, the field loop's commands, the escape question, the import, every way a
// record is filed or abandoned, a hang-up at each wait, and two nodes saving one record.
#include "door/record_editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "door/caller_info.h"
#include "door/main_screen.h"
#include "door/owner_key.h"
#include "door/log_book.h"
#include "door/record_view.h"
#include "door/startup.h"
#include "door/text_import.h"
#include "storage/dbf_table.h"
#include "tests/support/faulty_file_system.h"
#include "os/file_io.h"
#include "storage/locks.h"
#include "tests/door/record_fixture.h"

namespace ravlet::testing {
namespace {

// Key codes for the three control keys the script presses: Ctrl-P opens the text area, Ctrl-R
// starts the import prompt, and in the text area each Ctrl-Y removes one line (ten of them turn
// Lines(0, 11) into Lines(10, 11) below).
constexpr KeyCode kCtrlP = 0x1910, kCtrlR = 0x1312, kCtrlY = 0x1519;

// Labels of their full widths, so each field's input starts at its value's column.
const std::array<std::string, 8> kLabels = {"Entry #:  ", "Date:         ", "Name:       ",
                                            "From:    ",  "Phone:    ",      "Phone2: ",
                                            "Comment: ",  "Subject:  "};

// A line of the texts below: 48 copies of one letter.
std::string Line(int i) { return std::string(48, static_cast<char>('a' + i % 26)); }

// Lines first..last joined with CR LF.
std::string Lines(int first, int last) {
  // Each line is 48 characters and each join adds 2, so n lines come to 50n - 2 characters;
  // Lines(0, 9) is 498, which the 512-character rewrite case tops up with CR LF and 12 'q's.
  std::string text;
  for (int i = first; i <= last; ++i) text += (i > first ? "\r\n" : "") + Line(i);
  return text;
}

// The row-10 divider as the main screen draws it.
std::string Divider10() {
  // The divider is 80 cells wide: 1 + 32 + 13 for "< Text Area >" + 33 + 1. Tests compare row 10
  // against it after a question or the import prompt has overwritten that row.
  std::string row = "╞";
  for (int i = 0; i < 32; ++i) row += "═";
  row += "< Text Area >";
  for (int i = 0; i < 33; ++i) row += "═";
  return row + "╡";
}

// The field the cursor stands in, with `door`'s labels: 1 to 8, kTextAreaField, or 0.
int FieldAtCursor(const Door& door) {
  // The text-area rows are checked first, so any column on them counts as kTextAreaField. Outside
  // them the cursor must be on a label's row, at or after the label's end, within the field's
  // width.
  const CursorPlace at = CursorPos();
  if (at.Row >= kTextAreaTop && at.Row <= kTextAreaBottom) return kTextAreaField;
  for (int field = 1; field <= 8; ++field) {
    const ScreenPlace place = kFieldLabelPlaces[field - 1];
    // The input start depends on the door's current label, so clearing a label moves where its
    // field begins.
    const int start = place.Col + static_cast<int>(door.DoorConfig.FieldLabels[field - 1].size());
    const int width = static_cast<int>(kRecordFields[field - 1].Width);
    if (at.Row == place.Row && at.Col >= start && at.Col < start + width) return field;
  }
  // 0 covers every other place, such as the cursor resting on a question or the import prompt.
  return 0;
}

// Runs the editor in the scratch directory with fixed labels, key, date and node name, so screen
// columns and stored values can be compared literally.
class RecordEditorTest : public RecordFixture {
 protected:
  void SetUp() override {
    RecordFixture::SetUp();
    // Import names are short: the files lie in the current directory.
    oldCwd_ = std::filesystem::current_path();
    // The working directory is restored in TearDown before RecordFixture::TearDown runs.
    std::filesystem::current_path(dir_);
    for (std::size_t i = 0; i < kLabels.size(); ++i) door_.DoorConfig.FieldLabels[i] = kLabels[i];
    // The editor's highlighting comes from this pair; the hint on row 22 is checked to be drawn in
    // Bright.
    door_.HighlightAttributes = {door_.Colors.Dim, door_.Colors.Bright};
    door_.Caller = CallerInfo{};
    door_.OwnerKey = "sysop key";
    // New records take this day, which shows as "06/15/24" on screen and in FN02.
    door_.NewRecordDay = DayNumber(2024, 6, 15);
    ::setenv("NETNAME", "NODE7", 1);
    OpenLog();
    // Draws the main screen last, so each test starts where the menu would hand over.
    ResetKit();
  }

  // The kit afresh (bindings included) with the main screen drawn, as the menu leaves it.
  void ResetKit() {
    // The terminal is chosen before the bindings and the drawing, so both act on this script's
    // terminal.
    UseTerminal(&term_);
    BindDoorKeys();
    SetTextAttr(door_.Colors.Dim);
    DrawMainScreen(door_);
  }

  void TearDown() override {
    ::unsetenv("NETNAME");
    // Clears any hook set by the hang-up test so it cannot act after this test.
    SetHangUpHook(nullptr);
    std::filesystem::current_path(oldCwd_);
    RecordFixture::TearDown();
  }

  std::filesystem::path oldCwd_;
  // The editor as the program keeps it for the whole run.
  RecordEditor editor_;
  std::optional<PickedRecord> picked_;  // the record HandOver gave, if any

  // The record HandOver gave, handed to the editor once: the next run adds.
  std::optional<PickedRecord> TakePicked() { return std::exchange(picked_, std::nullopt); }

  // Adds record with this text, as a node that filed it earlier would have.
  void Seed(const std::string& text, const std::string& owner_field = "") {
    // The buffer is cleared first so no field of a record typed earlier carries into the seeded
    // one.
    door_.EditBuffer = RecordFields{};
    door_.EditBuffer.FN01 = "#####";
    door_.EditBuffer.FN02 = "06/01/24";
    door_.EditBuffer.FN03 = "Old name";
    door_.EditBuffer.FN08 = "Old subject";
    door_.EditBuffer.FN17 = owner_field;
    log_.LogRecord = door_.EditBuffer;
    SetMemoText(door_.MemoBuffer, text);
    // ASSERT in this void helper ends only the helper; the calling test goes on and later checks
    // fail instead.
    ASSERT_EQ(log_.PutFields(), 0) << LastError();
    ASSERT_EQ(log_.AppendRecord(door_.MemoBuffer, door_.EditBuffer, door_.CurrentRecord), 0)
        << LastError();
  }

  // Hands record `n` to the editor as Browse (or Search) does.
  void HandOver(int32_t n, bool browse = true) {
    // The picked copy is taken after PickRecord, so it holds the record as fetched.
    PickRecord(n);
    picked_ = PickedRecord{n, door_.EditBuffer};
    (browse ? door_.Session.BrowseLamp : door_.Session.SearchLamp) = true;
  }

  // Record `n` as stored, with its text.
  std::pair<RecordFields, std::string> Stored(int32_t n) {
    // Overwrites CurrentRecord, EditBuffer and MemoBuffer. Call it only after the editor has
    // returned, never while a run still uses them.
    door_.CurrentRecord = n;
    // EXPECT rather than ASSERT, since a void-returning helper is needed for ASSERT and this one
    // returns a value.
    EXPECT_EQ(log_.FetchRecord(n), 0) << LastError();
    door_.EditBuffer = log_.LogRecord;
    EXPECT_EQ(log_.ReadMemo(door_.EditBuffer.MEMOFLD, door_.MemoBuffer), 0) << LastError();
    return {log_.LogRecord, MemoText(door_.MemoBuffer)};
  }

  // Types a text into the text area: CR LF as Enter.
  void TypeText(const std::string& text) {
    // CR becomes Enter and LF is dropped, so "a\r\nb" types a, Enter, b. A bare LF types nothing.
    for (char c : text) {
      if (c == '\r') term_.Key(kKeyEnter);
      if (c != '\r' && c != '\n') term_.Type(std::string(1, c));
    }
  }

  // How many pauses of `ms` began with `text` on the screen.
  int PausesWith(const std::string& text, int ms = 4000) const {
    // The duration must match exactly: 4000 ms is the confirmation pause. Pauses pile up across
    // loop cases, so callers compare counts taken before and after a run.
    int n = 0;
    for (const auto& pause : term_.Pauses()) {
      if (pause.ms == ms && pause.screen.find(text) != std::string::npos) ++n;
    }
    return n;
  }
  bool PausedWith(const std::string& text, int ms = 4000) const {
    return PausesWith(text, ms) > 0;
  }

  // Runs the editor to the end of the script's hang-up.
  void RunToHangUp() { EXPECT_THROW(editor_.EditRecord(door_, TakePicked()), ScriptedTerminal::HungUp); }

  void ExpectLeftClean() {
    // Every finished run, saved or not, must leave both the add and rewrite flags off.
    EXPECT_FALSE(door_.Session.AddLamp);
    EXPECT_FALSE(door_.Session.RewriteMode);
  }
};

TEST_F(RecordEditorTest, NewRecordStartsWithTheCallersData) {
  // Each case files a new record at once with Ctrl-Enter. The cases differ in mode and key:
  // keyboard mode takes the node name, while door mode takes the caller's data and starts on field
  // 8.
  struct Case {
    const char* what;
    bool door_mode;
    std::string key;
    int field;        // where the editing starts
    int hint_column;  // of the key hint on row 22
    std::string fn03, fn04, fn05, fn06, fn07;
  } cases[] = {
      {"keyboard", false, "sysop key", 3, 3, "NODE7", "", "", "", ""},
      {"keyboard, no key", false, "", 3, 3, "NODE7", "", "", "", ""},
      {"door", true, "JOHN DOE SECRET", 8, 13, "JOHN DOE", "Springfield, IL", "555-1234",
       "555-9876", "Likes modems and long calls, t"},
  };
  // Door-mode caller data stays set for later cases, but only the door case reads it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    door_.Session.DoorMode = c.door_mode;
    door_.OwnerKey = c.key;
    if (c.door_mode) {
      door_.Caller.CallerName = "JOHN DOE";
      door_.Caller.CallerFrom = "Springfield, IL";
      // The trailing blanks and the control byte are not kept: FN05 is expected as "555-1234".
      door_.Caller.DataPhone = "555-1234   \x01";
      door_.Caller.HomePhone = "555-9876  ";
      // This 40-character comment is expected in FN07 cut to its first 30 characters, "Likes
      // modems and long calls, t".
      door_.Caller.CallerComment = "Likes modems and long calls, thirty-nine";
    }
    SetMemoText(door_.MemoBuffer, "a text left from another record");
    // The check runs when the script reaches it, here once the editor waits for the Ctrl-Enter
    // queued after it.
    term_.Then([&] {
      EXPECT_EQ(FieldAtCursor(door_), c.field);
      // A new record shows "#####" until it is filed and numbered.
      EXPECT_EQ(term_.Text(3, 15, 5), "#####");
      EXPECT_EQ(term_.Text(3, 46, 8), "06/15/24");
      EXPECT_EQ(door_.EditBuffer.FN03, c.fn03);
      EXPECT_EQ(door_.EditBuffer.FN04, c.fn04);
      EXPECT_EQ(door_.EditBuffer.FN05, c.fn05);
      EXPECT_EQ(door_.EditBuffer.FN06, c.fn06);
      EXPECT_EQ(door_.EditBuffer.FN07, c.fn07);
      EXPECT_EQ(term_.Text(5, 15, static_cast<int>(c.fn03.size())), c.fn03);
      // The key is kept only in its hashed form; an empty key leaves the field empty.
      if (c.key.empty()) {
        EXPECT_EQ(door_.EditBuffer.FN17, "");
      } else {
        EXPECT_TRUE(IsHashedOwnerKey(door_.EditBuffer.FN17)) << door_.EditBuffer.FN17;
        EXPECT_TRUE(OwnerKeyMatches(door_.EditBuffer.FN17, c.key));
      }
      const std::string_view hint = c.door_mode ? kDoorKeyHint : kLocalKeyHint;
      EXPECT_EQ(term_.Text(22, c.hint_column, static_cast<int>(hint.size())), hint);
      EXPECT_EQ(term_.AttrAt(22, c.hint_column), door_.Colors.Bright);
      EXPECT_EQ(term_.Text(23, 28, 5), "<ON >");
      EXPECT_FALSE(door_.Session.AtMainMenu);
    });
    // Filed at once: the text left in the buffer from another record is not this one's.
    term_.Key(kKeyCtrlEnter);
    // Ctrl-Enter on a new record files it with no R/N question; that question is asked only for
    // handed-over records.
    editor_.EditRecord(door_, TakePicked());
    ExpectLeftClean();
    const auto [fields, text] = Stored(door_.CurrentRecord);
    // An empty stored text shows the editor cleared the leftover memo buffer for the new record.
    EXPECT_EQ(text, "");
    EXPECT_EQ(TrimTrailingBlanks(fields.FN03), c.fn03);
    EXPECT_EQ(TrimTrailingBlanks(fields.FN07), c.fn07);
  }
}

TEST_F(RecordEditorTest, HandedOverRecordStartsWithItsTrimmedValuesAndText) {
  Seed("first line\r\nsecond line");
  // The raw stored record is compared after both runs: leaving with N must not touch it.
  const std::string before = FileRecord(1);
  for (bool browse : {true, false}) {
    SCOPED_TRACE(browse ? "browse" : "search");
    // Each pass hands the record over again, since TakePicked used up the earlier one.
    HandOver(1, browse);
    term_.Then([&] {
      EXPECT_EQ(FieldAtCursor(door_), 3);
      EXPECT_EQ(door_.EditBuffer.FN03, "Old name");
      EXPECT_EQ(door_.EditBuffer.FN08, "Old subject");
      EXPECT_EQ(term_.Text(11, 3, 10), "first line");
      EXPECT_EQ(term_.Text(12, 3, 11), "second line");
      EXPECT_EQ(term_.Text(23, 28, 5), "<ON >");
      // The editor clears the browse or search lamp that HandOver set and announces the mode
      // change in a 4000 ms pause.
      EXPECT_TRUE(door_.Session.RewriteMode);  // taken as an existing record
      EXPECT_FALSE(door_.Session.BrowseLamp);
      EXPECT_FALSE(door_.Session.SearchLamp);
    });
    // Esc then N leaves without saving.
    term_.Key(kKeyEsc).Type("n");
    editor_.EditRecord(door_, TakePicked());
    EXPECT_TRUE(PausedWith(std::string("changing from ") + (browse ? "BROWSE" : "SEARCH") +
                           " to EDIT mode, returning..."));
    ExpectLeftClean();
  }
  EXPECT_EQ(FileRecord(1), before);
}

// Each case drives the cursor with to_start, presses one key, checks the field and hangs up. No
// case may file anything.
TEST_F(RecordEditorTest, FieldCommandsMoveBetweenFields) {
  struct Case {
    const char* what;
    std::vector<KeyCode> to_start;  // from field 3 (8 in door mode)
    KeyCode key;
    int expected;
    int unlabeled = 0;  // a field whose label is empty
    bool door_mode = false;
  } cases[] = {
      {"Up", {}, kKeyUp, 2},
      {"Up on field 1 wraps to 8", {kKeyHome}, kKeyUp, 8},
      {"Down on field 1", {kKeyHome}, kKeyDown, 2},
      {"Down", {}, kKeyDown, 4},
      {"Home on field 1 stays", {kKeyHome}, kKeyHome, 1},
      {"Home", {kKeyDown, kKeyDown}, kKeyHome, 1},
      {"End", {}, kKeyEnd, 8},
      {"End on field 8 stays", {kKeyEnd}, kKeyEnd, 8},
      {"Enter moves on", {}, kKeyEnter, 4},
      {"Down on field 8 opens the text area", {kKeyEnd}, kKeyDown, kTextAreaField},
      {"Enter on field 8 opens the text area", {kKeyEnd}, kKeyEnter, kTextAreaField},
      {"Ctrl-P opens the text area", {kKeyDown, kKeyDown}, kCtrlP, kTextAreaField},
      {"the kit's command 29 stays", {kKeyDown, kKeyDown}, kKeyF2, 5},
      {"Esc in the text area goes back to field 3", {kCtrlP}, kKeyEsc, 3},
      {"Up onto an unlabeled field lands below it", {}, kKeyUp, 3, 2},
      {"Down over an unlabeled field", {kKeyHome}, kKeyDown, 3, 2},
      {"Enter over an unlabeled field", {}, kKeyEnter, 5, 4},
      {"door mode: back from the text area to field 8", {kCtrlP}, kKeyEsc, 8, 0, true},
      {"door mode: Ctrl-R does nothing", {}, kCtrlR, 8, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With no owner key, the key hint and hashing play no part in these moves.
    door_.OwnerKey.clear();
    // The labels are restored for every case, because an earlier case may have cleared one.
    for (std::size_t i = 0; i < kLabels.size(); ++i) door_.DoorConfig.FieldLabels[i] = kLabels[i];
    if (c.unlabeled != 0) door_.DoorConfig.FieldLabels[c.unlabeled - 1].clear();
    door_.Session.DoorMode = c.door_mode;
    ResetKit();
    // F2 is bound to the kit's stay command, so from field 5 it must leave the cursor there.
    ASSERT_TRUE(BindEditKey(kCmdFieldStay, 1, kKeyF2, 0));  // the kit's own command 29
    for (KeyCode key : c.to_start) term_.Key(key);
    term_.Key(c.key);
    term_.Then([&] { EXPECT_EQ(FieldAtCursor(door_), c.expected); });
    // The hang-up is the only way out of these runs; RunToHangUp expects the throw.
    term_.HangUp();
    RunToHangUp();
  }
  // Checked once after all cases: none of the moves wrote a record.
  EXPECT_EQ(FileRecordCount(), 0u);
}

TEST_F(RecordEditorTest, EscapeQuestionAnswers) {
  struct Case {
    const char* what;
    bool at_import_prompt;  // Esc at the import prompt instead of in a field
    // Plain letters are stored as their character code and turned into keys when pressed; Enter
    // stays a key code.
    KeyCode answer;
    bool saved;
  } cases[] = {
      {"N leaves without saving", false, 'n', false},
      {"Enter leaves without saving", false, kKeyEnter, false},
      {"Y files the record", false, 'y', true},
      {"Esc at the import prompt asks too", true, 'N', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The count and pause total carry over between cases, so each case is judged against its own
    // starting values.
    const uint32_t count = FileRecordCount();
    const std::size_t pauses = term_.Pauses().size();
    // Down moves from field 3 to field 4 (From), where "Town" is typed.
    term_.Key(kKeyDown).Type("Town");
    if (c.at_import_prompt) term_.Key(kCtrlR);
    term_.Key(kKeyEsc);
    term_.Then([&] {
      // The question covers part of row 10 in Bright2; once it is answered the divider must be
      // drawn again.
      EXPECT_EQ(term_.Text(10, 17, static_cast<int>(kEscapeQuestion.size())), kEscapeQuestion);
      EXPECT_EQ(term_.AttrAt(10, 17), door_.Colors.Bright2);
    });
    // Codes below 0x100 are characters and go through KeyForChar; larger ones are already key
    // codes.
    term_.Key(c.answer < 0x100 ? KeyForChar(static_cast<uint8_t>(c.answer)) : c.answer);
    editor_.EditRecord(door_, TakePicked());
    ExpectLeftClean();
    EXPECT_EQ(term_.Row(10), Divider10());
    if (c.saved) {
      EXPECT_EQ(FileRecordCount(), count + 1);
      // Only the Y case saves, with count 0, so the fixed "0000" prefix gives "00001".
      EXPECT_TRUE(PausedWith("*** Post-It 0000" + std::to_string(count + 1) + " Added ***"));
      // Esc keeps what was typed in the field.
      EXPECT_EQ(TrimTrailingBlanks(Stored(count + 1).first.FN04), "Town");
    } else {
      EXPECT_EQ(FileRecordCount(), count);
      // Leaving without saving shows no pause at all.
      EXPECT_EQ(term_.Pauses().size(), pauses) << "no message is shown";
    }
  }
}

TEST_F(RecordEditorTest, EscThenEscGoesOnEditingTheSameField) {
  // The second Esc answers the escape question, which returns to editing field 4 with "Town" still
  // in it.
  term_.Key(kKeyDown).Type("Town").Key(kKeyEsc).Key(kKeyEsc);
  term_.Then([&] {
    EXPECT_EQ(FieldAtCursor(door_), 4);
    EXPECT_EQ(term_.Row(10), Divider10());
  });
  term_.Key(kKeyCtrlEnter);
  editor_.EditRecord(door_, TakePicked());
  EXPECT_EQ(FileRecordCount(), 1u);
  EXPECT_EQ(TrimTrailingBlanks(Stored(1).first.FN04), "Town");
}

TEST_F(RecordEditorTest, ImportFiltersAndAppends) {
  // The bytes dropped are the tab, 0x1a, 0x01 and 0x1b. CR LF, 0x7f, 0xe9 and 0xff all survive, as
  // the expected texts show.
  WriteBytes("notes.txt", "one\ttab\r\ntwo\x1a\x01\x7f\xe9\xff\x1b end\r\n");
  WriteBytes("long.txt", std::string(10000, 'x'));
  WriteBytes("empty.txt", "");
  door_.OwnerKey.clear();
  // Record 1 holds "abc" and record 2 holds 100 'y's; the cases add the imported text to these.
  Seed("abc");
  Seed(std::string(100, 'y'));
  struct Case {
    const char* what;
    int record;  // 0: a new record
    std::string file;
    std::string expected;
  } cases[] = {
      {"new record: control bytes dropped, CR LF kept", 0, "notes.txt",
       "onetab\r\ntwo\x7f\xe9\xff end\r\n"},
      {"appended to the record's text", 1, "notes.txt",
       "abconetab\r\ntwo\x7f\xe9\xff end\r\n"},
      {"an empty file adds nothing", 1, "empty.txt", "abc"},
      // Blocks are read while the text holds at most 7903 characters.
      {"new record: the limit", 0, "long.txt", std::string(31 * 256, 'x')},
      {"appended: the limit counts the text", 2, "long.txt",
       std::string(100, 'y') + std::string(31 * 256, 'x')},
      {"a name found ignoring case", 0, "NOTES.TXT", "onetab\r\ntwo\x7f\xe9\xff end\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Record cases hand the record over, so the import appends to its text; the other cases import
    // into a new record.
    if (c.record != 0) HandOver(c.record);
    // Ctrl-R opens the prompt, the name is typed and Enter reads the file.
    term_.Key(kCtrlR).Type(c.file).Key(kKeyEnter);
    // The import opens the text area with the text in it, the divider drawn again.
    term_.Then([&] {
      EXPECT_EQ(FieldAtCursor(door_), kTextAreaField);
      EXPECT_EQ(MemoText(door_.MemoBuffer), c.expected);
      EXPECT_TRUE(editor_.Editor.ImportDone);
      EXPECT_EQ(term_.Row(10), Divider10());
    });
    term_.HangUp();
    // Each case hangs up in the text area without filing. ResetKit then redraws the screen and
    // binds the keys for the next case.
    RunToHangUp();
    ResetKit();
  }
}

TEST_F(RecordEditorTest, ImportRefusesWhatItCannotRead) {
  // A directory, a FIFO and a device must all be refused like a missing file, without reading
  // them.
  ASSERT_EQ(::mkdir("adir", 0700), 0);
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  Seed("kept text");
  struct Case {
    const char* what;
    std::string name;
  } cases[] = {
      {"missing file", "missing.txt"},
      {"directory", "adir"},
      {"FIFO", "fifo"},
      {"device", "/dev/zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The "FILE NOT FOUND!" count is taken per case, so each case must add exactly one.
    const int not_found = PausesWith("FILE NOT FOUND!", kImportMessagePauseMs);
    HandOver(1);
    term_.Key(kCtrlR).Type(c.name).Key(kKeyEnter);
    // Asked again; an empty name ends the prompt and the editor stays on the field.
    term_.Then([&] {
      EXPECT_EQ(term_.Text(10, 16, static_cast<int>(kImportPrompt.size())), kImportPrompt);
    });
    // An empty name at the repeated prompt ends it.
    term_.Key(kKeyEnter);
    term_.Then([&] {
      EXPECT_EQ(FieldAtCursor(door_), 3);
      EXPECT_EQ(term_.Row(10), Divider10());
      EXPECT_FALSE(editor_.Editor.ImportDone);
    });
    // The record is rewritten with R; its stored text must still be the seeded one.
    term_.Key(kKeyCtrlEnter).Type("r");
    editor_.EditRecord(door_, TakePicked());
    EXPECT_EQ(PausesWith("FILE NOT FOUND!", kImportMessagePauseMs), not_found + 1);
    EXPECT_EQ(Stored(1).second, "kept text");
  }
}

// A file system whose files named *bad.txt fail every read after the first.
class FailingReadFileSystem final : public ForwardingFileSystem {
 public:
  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>& file) override {
    // Only files that open successfully and whose names end in "bad.txt" are wrapped; all others
    // pass through unchanged.
    uint16_t s = ForwardingFileSystem::Open(name, mode, file);
    if (s == kOk && name.ends_with("bad.txt")) {
      file = std::make_unique<FailingFile>(std::move(file));
    }
    return s;
  }

 private:
  // The read count is kept per opened file, so each open of bad.txt gets one good read.
  class FailingFile final : public ForwardingFile {
   public:
    using ForwardingFile::ForwardingFile;
    uint16_t ReadAt(int64_t offset, std::span<char> out, size_t& got) override {
      // Post-increment: the first call sees 0 and reads normally, and every later call fails with
      // EIO and reports no bytes.
      if (reads_++ > 0) {
        got = 0;
        return kOsErrorBase + EIO;
      }
      return ForwardingFile::ReadAt(offset, out, got);
    }

   private:
    int reads_ = 0;
  };
};

TEST_F(RecordEditorTest, ReadErrorKeepsTheTextAndTheEntry) {
  // 600 bytes need more than one read, so the import hits the failing second read.
  WriteBytes("bad.txt", std::string(600, 'z'));
  Seed("kept text");
  FailingReadFileSystem failing;
  ScopedFileSystem scope(failing);
  HandOver(1);
  // The subject is edited before the failing import; the save must keep this change even though
  // the import fails.
  term_.Key(kKeyEnd).Type("edited subject");
  term_.Key(kCtrlR).Type("bad.txt").Key(kKeyEnter);
  term_.Then([&] {
    EXPECT_EQ(term_.Text(10, 16, static_cast<int>(kImportPrompt.size())), kImportPrompt);
    // Nothing from the part already read is added to the text when a later read fails.
    EXPECT_EQ(MemoText(door_.MemoBuffer), "kept text");
  });
  // Enter on the empty prompt ends it, then Ctrl-Enter and R rewrite the record.
  term_.Key(kKeyEnter).Key(kKeyCtrlEnter).Type("r");
  editor_.EditRecord(door_, TakePicked());
  EXPECT_TRUE(PausedWith("FILE READ ERROR!", kImportMessagePauseMs));
  EXPECT_TRUE(PausedWith("*** Post-It 00001 Revised ***"));
  const auto [fields, text] = Stored(1);
  EXPECT_EQ(text, "kept text");
  EXPECT_EQ(TrimTrailingBlanks(fields.FN08), "edited subject");
  // Dropped while `failing` and `scope` are still alive, since both are destroyed when the test
  // ends.
  log_.DropLogFiles();  // reopened through the scoped file system
}

TEST_F(RecordEditorTest, AddingFilesTheFieldsAndText) {
  // Name goes in field 3, Enter moves to field 4 for "Springfield", and Ctrl-P opens the text
  // area.
  term_.Type("Ann Smith").Key(kKeyEnter).Type("Springfield").Key(kCtrlP);
  term_.Then([&] {
    EXPECT_EQ(term_.Text(22, 3, static_cast<int>(kTextAreaHint.size())), kTextAreaHint);
  });
  TypeText("first line\r\nsecond line");
  term_.Key(kKeyCtrlEnter);
  editor_.EditRecord(door_, TakePicked());
  ExpectLeftClean();
  EXPECT_TRUE(PausedWith("*** Post-It 00001 Added ***"));
  // Besides the 4000 ms confirmation, a 250 ms pause is taken with the text's first line on
  // screen.
  EXPECT_TRUE(PausedWith("first line", 250));
  // The 27-character confirmation appears on row 6 starting at column 26.
  EXPECT_EQ(term_.Text(6, 26, 27), "*** Post-It 00001 Added ***");
  const auto [fields, text] = Stored(1);
  // Filing replaces the "#####" placeholder with the 5-digit record number.
  EXPECT_EQ(fields.FN01, "00001");
  EXPECT_EQ(fields.FN02, "06/15/24");
  EXPECT_EQ(TrimTrailingBlanks(fields.FN03), "Ann Smith");
  EXPECT_EQ(TrimTrailingBlanks(fields.FN04), "Springfield");
  // FN17 holds the owner key in its hashed form, which OwnerKeyMatches checks against the plain
  // key.
  EXPECT_TRUE(OwnerKeyMatches(fields.FN17, "sysop key"));
  EXPECT_EQ(text, "first line\r\nsecond line");
}

TEST_F(RecordEditorTest, RewriteGivesTheTextNewBlocks) {
  // Each case rewrites record 1 while record 2's text follows it in the memo file. The new text
  // must never spill over record 2's blocks.
  struct Case {
    const char* what;
    std::string old_text;
    std::vector<KeyCode> keys;  // in the text area, from its start
    std::string typed;          // then typed
    std::string expected;
  } cases[] = {
      {"shorter", Lines(0, 11), std::vector<KeyCode>(10, kCtrlY), "", Lines(10, 11)},
      {"grown to three blocks", Lines(0, 11), {kKeyCtrlEnd}, "\r\n" + Lines(12, 22),
       Lines(0, 22)},
      {"an empty text given a first line", "", {}, Lines(0, 3), Lines(0, 3)},
      // 512 characters fill one block, but their end mark needs a second one.
      {"exactly 512 characters", Line(0), {kKeyCtrlEnd},
       "\r\n" + Lines(1, 9) + "\r\n" + std::string(12, 'q'),
       Lines(0, 9) + "\r\n" + std::string(12, 'q')},
  };
  // Confirms the worked length of the 512 case: 498 + 2 + 12.
  ASSERT_EQ(cases[3].expected.size(), 512u);
  // Closed before the loop, because each case writes a fresh empty table and memo file under the
  // names and then reopens them.
  ASSERT_EQ(log_.CloseLogFiles(), 0) << LastError();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(door_.DbfName, TableImage(LogTableFields(), {}));
    WriteBytes(door_.DbtName, EmptyMemoBytes());
    OpenLog();
    Seed(c.old_text);
    Seed("the next record's text");
    // The memo pointer before the rewrite, compared below to show the text moved to new blocks.
    const std::string old_memo = Stored(1).first.MEMOFLD;
    HandOver(1);
    term_.Key(kCtrlP);
    for (KeyCode key : c.keys) term_.Key(key);
    TypeText(c.typed);
    term_.Key(kKeyCtrlEnter);
    term_.Then([&] {
      // The R/N question is a box from column 17 to 62 on rows 21 and 22. The cursor waits at
      // column 58 in the normal shape.
      EXPECT_EQ(term_.Text(21, 17, 1), "╒");
      EXPECT_EQ(term_.Text(21, 62, 1), "╕");
      EXPECT_EQ(term_.Text(22, 17, 1), "│");
      EXPECT_EQ(term_.Text(22, 62, 1), "│");
      EXPECT_EQ(term_.Text(22, 19, static_cast<int>(kRewriteQuestion.size())), kRewriteQuestion);
      EXPECT_EQ(term_.AttrAt(22, 19), door_.Colors.Bright2);
      EXPECT_EQ(CursorPos().Col, 58);
      EXPECT_EQ(CursorPos().Row, 22);
      EXPECT_EQ(CurrentCursorShape(), CursorShape::Normal);
    });
    term_.Type("r");
    const int revised = PausesWith("*** Post-It 00001 Revised ***");
    editor_.EditRecord(door_, TakePicked());
    ExpectLeftClean();
    EXPECT_EQ(PausesWith("*** Post-It 00001 Revised ***"), revised + 1);
    const auto [fields, text] = Stored(1);
    EXPECT_EQ(text, c.expected);
    // The text went to new blocks, whatever its length; the old ones wait for a pack.
    EXPECT_NE(fields.MEMOFLD, old_memo);
    EXPECT_EQ(TrimTrailingBlanks(fields.FN03), "Old name");
    // Record 2's text must survive record 1's rewrite unchanged.
    EXPECT_EQ(Stored(2).second, "the next record's text");
    EXPECT_EQ(FileRecordCount(), 2u);
    // Closed at the end of every case so the next case can replace the files.
    EXPECT_EQ(log_.CloseLogFiles(), 0) << LastError();
  }
}

TEST_F(RecordEditorTest, NewAtTheQuestionAddsACopyAndKeepsTheOld) {
  // The stored form of another caller's key: the copy must keep it rather than take this node's
  // key.
  const std::string owner = OwnerKeyStoredForm("another caller");
  Seed("the old text", owner);
  const std::string old_record = FileRecord(1);
  HandOver(1);
  // End moves to the subject field; N at the R/N question files a new record instead of rewriting.
  term_.Key(kKeyEnd).Type("New subject").Key(kKeyCtrlEnter).Type("n");
  editor_.EditRecord(door_, TakePicked());
  ExpectLeftClean();
  EXPECT_TRUE(PausedWith("*** Post-It 00002 Added ***"));
  // The original record's bytes are untouched; only a copy is added.
  EXPECT_EQ(FileRecord(1), old_record);
  const auto [fields, text] = Stored(2);
  EXPECT_EQ(fields.FN01, "00002");
  // The copy keeps the old record's date, not NewRecordDay.
  EXPECT_EQ(fields.FN02, "06/01/24");
  EXPECT_EQ(TrimTrailingBlanks(fields.FN03), "Old name");
  EXPECT_EQ(TrimTrailingBlanks(fields.FN08), "New subject");
  EXPECT_EQ(TrimTrailingBlanks(fields.FN17), owner);
  EXPECT_EQ(text, "the old text");
}

TEST_F(RecordEditorTest, AbandonAtTheQuestion) {
  Seed("the old text");
  const std::string table = ReadBytes(door_.DbfName);

  // Esc, then no: the question comes back (as after any other key) and R saves.
  HandOver(1);
  // "x" is not an answer, so the question stays. Esc then brings up the abandon question with N as
  // its default.
  term_.Key(kKeyEnd).Type("kept").Key(kKeyCtrlEnter).Type("x").Key(kKeyEsc);
  term_.Then([&] {
    EXPECT_EQ(term_.Text(22, 18, 40), std::string(kAbandonQuestion) + " [N] ");
  });
  term_.Type("n");
  // N at the abandon question brings back the R/N question.
  term_.Then([&] { EXPECT_EQ(term_.Text(22, 19, 39), kRewriteQuestion); });
  term_.Type("r");
  editor_.EditRecord(door_, TakePicked());
  EXPECT_EQ(TrimTrailingBlanks(Stored(1).first.FN08), "kept");

  // Esc, then yes: abandoned with its message, nothing written.
  const std::string saved_table = ReadBytes(door_.DbfName), saved_memo = ReadBytes(door_.DbtName);
  HandOver(1);
  term_.Key(kKeyEnd).Type("lost").Key(kKeyCtrlEnter).Key(kKeyEsc).Type("y");
  editor_.EditRecord(door_, TakePicked());
  ExpectLeftClean();
  EXPECT_TRUE(PausedWith("*** ABANDONING THE POST-IT ***"));
  EXPECT_EQ(ReadBytes(door_.DbfName), saved_table);
  EXPECT_EQ(ReadBytes(door_.DbtName), saved_memo);
  // The first part did write, so the table differs from its seeded state.
  EXPECT_NE(saved_table, table);
}

TEST_F(RecordEditorTest, SaveRefusedAfterAnotherNodeChangedTheRecord) {
  Seed("the old text");
  HandOver(1);
  std::string theirs;
  term_.Key(kKeyEnd).Type("mine");
  // Runs between the typing and the Ctrl-Enter: the other node writes FN08 through its own table
  // handle with network sharing.
  term_.Then([&] {
    // Another node re-writes the record meanwhile.
    DbfTablePtr table;
    ASSERT_EQ(DbfOpen(door_.DbfName, kShareNetwork, table), 0);
    RecordImage image{};
    int16_t deleted = 0;
    ASSERT_EQ(DbfReadRecord(table.get(), 1, image, deleted), 0);
    char type = ' ';
    ASSERT_EQ(DbfPutField(table.get(), "FN08", type, image, "theirs"), 0);
    ASSERT_EQ(DbfWriteRecord(table.get(), 1, image), 0);
    ASSERT_EQ(DbfClose(table), 0);
    // The raw record after the other node's write; the refused save must leave exactly this.
    theirs = FileRecord(1);
  });
  term_.Key(kKeyCtrlEnter).Type("r");
  editor_.EditRecord(door_, TakePicked());
  ExpectLeftClean();
  // One error box with the record-changed message and status 0: the save is refused without any
  // failing storage call.
  ASSERT_EQ(screen_.errors.size(), 1u);
  EXPECT_EQ(screen_.errors[0].message, kRecordChangedMessage);
  EXPECT_EQ(screen_.errors[0].status, 0);
  EXPECT_FALSE(PausedWith("Revised"));
  EXPECT_EQ(FileRecord(1), theirs);
}

TEST_F(RecordEditorTest, FailedStorageCallShowsNoConfirmation) {
  Seed("the old text");
  ASSERT_EQ(log_.CloseLogFiles(), 0) << LastError();
  struct Case {
    const char* what;
    bool rewrite;
    // The close_table case is the only one that closes the table instead of failing a write.
    bool close_table;  // instead of a failing write: the table closed under the editor
    std::string_view box;
  } cases[] = {
      {"append", false, false, kAppendMemoFailedMessage},
      {"re-write", true, false, kSaveMemoFailedMessage},
      // A record image that cannot be built is not filed, and no text goes to the memo
      // file for it.
      {"fields not put", false, true, kPutFailedMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case opens the log through its own faulty file system and drops it before `scope` ends.
    FaultyFileSystem faulty;
    ScopedFileSystem scope(faulty);
    OpenLog();
    const std::string table = ReadBytes(door_.DbfName), memo = ReadBytes(door_.DbtName);
    if (c.rewrite) HandOver(1);
    term_.Key(kKeyEnd).Type("never filed").Key(kCtrlP).Type("new text");
    term_.Then([&] {
      // The failure is armed inside the script, after the typing and before the save.
      if (!c.close_table) {
        faulty.FailWrite(1);
        return;
      }
      // Network mode is turned off before the files are closed quietly; it is turned back on at
      // the end of the case for the next one.
      door_.Session.NetworkMode = false;
      (void)log_.CloseLogFilesQuietly();
    });
    term_.Key(kKeyCtrlEnter);
    if (c.rewrite) term_.Type("r");
    const std::size_t pauses = term_.Pauses().size();
    screen_.errors.clear();
    editor_.EditRecord(door_, TakePicked());
    ExpectLeftClean();
    // One box, the failing step's: the save stops there.
    ASSERT_EQ(screen_.errors.size(), 1u);
    EXPECT_EQ(screen_.errors[0].message, c.box);
    EXPECT_NE(screen_.errors[0].status, 0);
    EXPECT_EQ(door_.DbStatus, screen_.errors[0].status);
    // Only pauses taken during this run are searched; none may show a confirmation.
    for (std::size_t i = pauses; i < term_.Pauses().size(); ++i) {
      EXPECT_EQ(term_.Pauses()[i].screen.find("*** Post-It"), std::string::npos);
    }
    // Neither file may change, and all locks must be free, whichever step failed.
    EXPECT_EQ(ReadBytes(door_.DbfName), table);
    EXPECT_EQ(ReadBytes(door_.DbtName), memo);
    EXPECT_TRUE(LocksFree());
    door_.Session.NetworkMode = true;
    log_.DropLogFiles();
  }
}

TEST_F(RecordEditorTest, HangUpAnywhereWritesNothingAndHoldsNoLock) {
  Seed("the old text");
  struct Case {
    const char* what;
    bool editing;
    std::vector<KeyCode> keys;
  } cases[] = {
      {"a field", false, {'T', 'y', 'p', 'e', 'd'}},
      {"the text area", false, {kCtrlP, 'x'}},
      {"the import prompt", false, {kCtrlR, 'f'}},
      {"the escape question", false, {kKeyEsc}},
      {"the R/N question", true, {kKeyEnd, 'x', kKeyCtrlEnter}},
      {"the abandon question", true, {kKeyCtrlEnter, kKeyEsc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    door_.OwnerKey.clear();
    ResetKit();
    // The hook closes the log on hang-up; the checks after the run expect it closed and the files
    // unchanged.
    SetHangUpHook([this] { (void)door_.Log.CloseLogFilesQuietly(); });
    const std::string table = ReadBytes(door_.DbfName), memo = ReadBytes(door_.DbtName);
    // The two question cases hand a record over, since the R/N and abandon questions need an
    // existing record.
    if (c.editing) HandOver(1);
    for (KeyCode key : c.keys) term_.Key(key < 0x100 ? KeyForChar(static_cast<uint8_t>(key)) : key);
    // At each wait, before the hang-up, no lock may be held.
    term_.Then([this] { EXPECT_TRUE(LocksFree()); });
    term_.HangUp();
    RunToHangUp();
    EXPECT_EQ(ReadBytes(door_.DbfName), table);
    EXPECT_EQ(ReadBytes(door_.DbtName), memo);
    EXPECT_FALSE(log_.IsOpen());
    // The hook closed the log, so it is reopened for the next case.
    OpenLog();
  }
}

// Two door processes on one log: while this node has record 1 in its editor, another
// node saves a change to it. This node's save is then refused and the record keeps the
// other node's save.
TEST_F(RecordEditorTest, TwoNodesOneRecordSecondSaveRefused) {
  Seed("shared text");
  HandOver(1);
  // -1 stays if the child never ran or did not exit normally.
  int other_node = -1;
  term_.Key(kKeyEnd).Type("changed by node 1");
  term_.Then([&] {
    // The child process is node 2 and runs a whole save while the parent sits at the point where
    // this check runs.
    const pid_t pid = fork();
    if (pid == 0) {
      // The other node: a door of its own (its own handles, screen and keys) set up as
      // this one; this node's handles are left alone and go with _exit.
      ScriptedTerminal other;
      UseTerminal(&other);
      BindDoorKeys();
      RecordingScreen otherScreen;
      Door node2{&otherScreen};
      node2.Session.NetworkMode = door_.Session.NetworkMode;
      node2.DoorConfig = door_.DoorConfig;
      node2.Colors = door_.Colors;
      node2.HighlightAttributes = door_.HighlightAttributes;
      node2.OwnerKey = door_.OwnerKey;
      node2.NewRecordDay = door_.NewRecordDay;
      // Each exit code names the failing step: 10 open, 11 fetch, 12 editor threw, 13 save not
      // clean. _exit skips exit handlers and stdio flushing inherited from the parent.
      if (node2.Log.OpenLogFiles(door_.DbfName, door_.DbtName) != 0) _exit(10);
      node2.CurrentRecord = 1;
      if (node2.Log.FetchRecord(1) != 0) _exit(11);
      node2.EditBuffer = node2.Log.LogRecord;
      const PickedRecord picked{1, node2.EditBuffer};
      node2.Session.BrowseLamp = true;
      other.Key(kKeyEnd).Type("changed by node 2").Key(kKeyCtrlEnter).Type("r");
      RecordEditor editor2;
      try {
        editor2.EditRecord(node2, picked);
      } catch (...) {
        _exit(12);
      }
      // 0 only if node 2's save went through with no error and its record was found unchanged.
      _exit(node2.DbStatus == 0 && node2.Log.RecordUnchanged ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The parent waits for node 2 to finish before saving, so its save always comes second.
    other_node = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  });
  term_.Key(kKeyCtrlEnter).Type("r");
  editor_.EditRecord(door_, TakePicked());
  EXPECT_EQ(other_node, 0);
  ASSERT_EQ(screen_.errors.size(), 1u);
  EXPECT_EQ(screen_.errors[0].message, kRecordChangedMessage);
  EXPECT_EQ(screen_.errors[0].status, 0);
  EXPECT_FALSE(PausedWith("Revised"));
  const auto [fields, text] = Stored(1);
  // The refused save leaves node 2's subject and the untouched shared text.
  EXPECT_EQ(TrimTrailingBlanks(fields.FN08), "changed by node 2");
  EXPECT_EQ(text, "shared text");
}

TEST(EndBufferTextTest, EndsATextAtItsMarkOrCutsAFullBufferInside) {
  ravlet::MemoText text{};
  SetMemoText(text, "abc");
  // With its end mark present, the length is the text's own, 3 here.
  EXPECT_EQ(EndBufferText(text), 3u);
  text.fill('x');
  // A buffer with no end mark is cut inside it: the mark goes in the last slot and the length is
  // kLogTextSize - 1.
  EXPECT_EQ(EndBufferText(text), kLogTextSize - 1);
  EXPECT_EQ(text.back(), kTextEndMark);
  // Calling it again on the cut buffer gives the same length.
  EXPECT_EQ(EndBufferText(text), kLogTextSize - 1);
}

}  // namespace
}  // namespace ravlet::testing
