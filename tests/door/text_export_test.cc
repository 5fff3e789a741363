// The text export (T): which records go to DATALOG.TXT from which start, byte for byte,
// and what a failed export leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "door/record_dialogs.h"
#include "storage/error_messages.h"
#include "tests/support/faulty_file_system.h"
#include "tests/door/actions_fixture.h"

namespace ravlet::testing {
namespace {

namespace fs = std::filesystem;

const std::string kOldExport = "an earlier export\r\n";

std::string Pad(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

// Record `n` of the test log in the export's layout: its fields as the fixture adds
// them, then `text`'s lines.
std::string Block(int n, const std::string& name, const std::vector<std::string>& text) {
  char number[32];
  std::snprintf(number, sizeof number, "Record Number: %4d", n);
  char fn01[8];
  std::snprintf(fn01, sizeof fn01, "%05d", n);
  const std::string b20(20, ' ');
  std::string out;
  for (const std::string& line : {std::string(number),
                                  "Label1" + std::string(fn01) + "  Label206/15/24",
                                  "Label3" + Pad(name, 20) + "  Label4" + b20,
                                  "Label5" + b20 + "  Label6" + b20,
                                  "Label7" + std::string(30, ' '),
                                  "Label8" + Pad("line of " + name, 55),
                                  std::string(65, '-')}) {
    out += line + "\r\n";
  }
  for (const std::string& line : text) out += line + "\r\n";
  return out + "\r\n\r\n";
}

class TextExportTest : public ActionsFixture {
 protected:
  void SetUp() override {
    ActionsFixture::SetUp();
    OpenLog();
    AddOwnedEntry("Ann", "", "first line\r\nsecond line");
    AddOwnedEntry("Bob", "", "");
    AddOwnedEntry("Cid", "", "gone");
    ASSERT_EQ(log_.DeleteRecord(door_.CurrentRecord), 0) << LastError();
    AddOwnedEntry("Dee", "", "a\r\n\r\n" + std::string(100, 'x') + "\r\nend");
    AddOwnedEntry("Eve", "", "last\r\n");
    blocks_ = {"",
               Block(1, "Ann", {"first line", "second line"}),
               Block(2, "Bob", {""}),
               Block(3, "Cid", {"gone"}),
               Block(4, "Dee", {"a", "", std::string(76, 'x'), "end"}),
               Block(5, "Eve", {"last", ""})};
  }

  // The blocks of these records, in order.
  std::string Records(std::initializer_list<int> numbers) const {
    std::string out;
    for (int n : numbers) out += blocks_[n];
    return out;
  }

  // The names in the scratch directory.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }

  std::vector<std::string> blocks_;
};

TEST_F(TextExportTest, WritesTheRecordsFromTheStartByteForByte) {
  const KeyCode y = KeyForChar('Y');
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;
    bool fullAccess;
    std::optional<std::string> expected;  // none: no export, the earlier file stays
  } cases[] = {
      {"Enter on the unchanged 1", {y, kKeyEnter}, false, Records({1, 2, 4, 5})},
      {"Esc on the unchanged 1", {y, kKeyEsc}, false, Records({1, 2, 4, 5})},
      {"a middle start", {y, KeyForChar('4'), kKeyEnter}, false, Records({4, 5})},
      {"Esc keeps the typed start", {y, KeyForChar('4'), kKeyEsc}, false, Records({4, 5})},
      {"a start on a deleted record", {y, KeyForChar('3'), kKeyEnter}, false, Records({4, 5})},
      {"0 counts as 1", {y, KeyForChar('0'), kKeyEnter}, false, Records({1, 2, 4, 5})},
      {"a negative start counts as 1", {y, KeyForChar('-'), KeyForChar('7'), kKeyEnter}, false,
       Records({1, 2, 4, 5})},
      {"the last record", {y, KeyForChar('5'), kKeyEnter}, false, Records({5})},
      {"past the count: an empty file", {y, KeyForChar('9'), kKeyEnter}, false, ""},
      {"full access writes deleted records, unmarked", {y, kKeyEnter}, true,
       Records({1, 2, 3, 4, 5})},
      {"not a number", {y, KeyForChar('x'), kKeyEnter}, false, std::nullopt},
      {"a number and more", {y, KeyForChar('1'), KeyForChar('x'), kKeyEnter}, false,
       std::nullopt},
      {"an empty entry", {y, kKeyBackspace, kKeyEnter}, false, std::nullopt},
      {"answered N", {KeyForChar('N')}, false, std::nullopt},
      {"answered Enter", {kKeyEnter}, false, std::nullopt},
  };
  const mode_t oldUmask = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Path("DATALOG.TXT").string(), kOldExport);
    door_.Session.FullAccess = c.fullAccess;
    for (KeyCode key : c.keys) pausing_.Key(key);
    EXPECT_EQ(Export(), 0);
    EXPECT_EQ(pausing_.KeysLeft(), 0u);
    EXPECT_EQ(pausing_.Bells(), 0) << pausing_.Screen();
    EXPECT_TRUE(screen_.errors.empty()) << LastError();
    EXPECT_EQ(ReadBytes(Path("DATALOG.TXT").string()), c.expected.value_or(kOldExport));
    EXPECT_EQ(Names(), (std::set<std::string>{"DATALOG.TXT", "R7vt.DBF", "R7vt.DBT"}));
    if (c.expected) {
      EXPECT_EQ(fs::status(Path("DATALOG.TXT")).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                    fs::perms::others_read);
    }
  }
  ::umask(oldUmask);
}

TEST_F(TextExportTest, StartPromptStandsAfterTheQuestion) {
  std::string prompt, entry;
  uint8_t promptAttr = 0, entryAttr = 0;
  pausing_.Type("Y").Then([&] {
    prompt = pausing_.Text(10, 26, 24);
    entry = pausing_.Text(10, 50, 3);
    promptAttr = pausing_.AttrAt(10, 26);
    entryAttr = pausing_.AttrAt(10, 50);
  });
  pausing_.Key(kKeyEnter);
  (void)Export();
  EXPECT_EQ(prompt, " Starting after record? ");
  EXPECT_EQ(promptAttr, door_.Colors.Bright);
  EXPECT_EQ(entry, "1  ");
  EXPECT_EQ(entryAttr, door_.Colors.Dim);
}

TEST_F(TextExportTest, FailedExportSaysSoAndLeavesTheEarlierFile) {
  struct Case {
    const char* what;
    std::function<void()> arrange;  // makes the failure
    int failWrite;                  // > 0: that write fails as on a full disk
    std::string_view message;
    uint16_t status;
    std::set<std::string> extraNames;  // besides the log and DATALOG.TXT
  } cases[] = {
      {"DATALOG.TXT links to another file",
       [&] {
         fs::remove(Path("DATALOG.TXT"));
         WriteBytes(Path("target.txt").string(), kOldExport);
         fs::create_symlink("target.txt", Path("DATALOG.TXT"));
       },
       0, kExportRefusedMessage, 5, {"target.txt"}},
      {"DATALOG.TXT links to nothing yet",
       [&] {
         fs::remove(Path("DATALOG.TXT"));
         fs::create_symlink("planted.txt", Path("DATALOG.TXT"));
       },
       0, kExportRefusedMessage, 5, {}},
      {"DATALOG.TXT is a directory",
       [&] {
         fs::remove(Path("DATALOG.TXT"));
         fs::create_directory(Path("DATALOG.TXT"));
       },
       0, kExportRefusedMessage, 5, {}},
      {"the disk is full at the first write", [] {}, 1, kExportWriteFailedMessage, 101, {}},
      {"the disk is full at a later write", [] {}, 3, kExportWriteFailedMessage, 101, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(Path("DATALOG.TXT"), ignored);
    fs::remove(Path("target.txt"), ignored);
    WriteBytes(Path("DATALOG.TXT").string(), kOldExport);
    c.arrange();
    const fs::file_type typeBefore = fs::symlink_status(Path("DATALOG.TXT")).type();
    FaultyFileSystem faulty;
    ScopedFileSystem scope(faulty);
    if (c.failWrite > 0) faulty.FailWrite(c.failWrite, kWriteFault, true);
    screen_.errors.clear();
    pausing_.Type("Y").Key(kKeyEnter);
    EXPECT_EQ(Export(), c.status);
    // One error box, with the export's message and the failure's status.
    ASSERT_EQ(screen_.errors.size(), 1u);
    EXPECT_EQ(screen_.errors[0].message, c.message);
    EXPECT_EQ(screen_.errors[0].status, c.status);
    // Nothing was written through the name, and no working file is left.
    EXPECT_EQ(fs::symlink_status(Path("DATALOG.TXT")).type(), typeBefore);
    if (typeBefore == fs::file_type::regular) {
      EXPECT_EQ(ReadBytes(Path("DATALOG.TXT").string()), kOldExport);
    }
    if (fs::exists(Path("target.txt"))) {
      EXPECT_EQ(ReadBytes(Path("target.txt").string()), kOldExport);
    }
    std::set<std::string> names = {"DATALOG.TXT", "R7vt.DBF", "R7vt.DBT"};
    names.insert(c.extraNames.begin(), c.extraNames.end());
    EXPECT_EQ(Names(), names);
  }
}

TEST_F(TextExportTest, ExportThatCannotCreateItsFileSaysSo) {
  // The current directory is gone: nothing can be created in it.
  fs::create_directory(Path("gone"));
  fs::current_path(Path("gone"));
  fs::remove(Path("gone"));
  pausing_.Type("Y").Key(kKeyEnter);
  EXPECT_EQ(Export(), kDosFileNotFound);
  ASSERT_EQ(screen_.errors.size(), 1u);
  EXPECT_EQ(screen_.errors[0].message, kExportCreateFailedMessage);
  EXPECT_EQ(screen_.errors[0].status, kDosFileNotFound);
  fs::current_path(dir_);
}

TEST_F(TextExportTest, RecordWhoseTextCannotBeReadStopsTheExport) {
  // Record 4's memo field names no block.
  std::string table = ReadBytes(door_.DbfName);
  const std::size_t headerLength = 32 + 32 * 10 + 1;
  const std::size_t memoFieldAt = 1 + 40 + 5 + 8 + 20;  // after FN17, FN01, FN02, FN03
  table.replace(headerLength + 3 * kRecordImageSize + memoFieldAt, 10, "   garbage");
  WriteBytes(door_.DbfName, table);
  WriteBytes(Path("DATALOG.TXT").string(), kOldExport);
  pausing_.Type("Y").Key(kKeyEnter);
  EXPECT_EQ(Export(), kNoSuchName);
  // The memo's own box came first, then the export's.
  ASSERT_EQ(screen_.errors.size(), 2u);
  EXPECT_EQ(screen_.errors[0].message, kMemoReadFailedMessage);
  EXPECT_EQ(screen_.errors[0].status, kNoSuchName);
  EXPECT_EQ(screen_.errors[1].message, kExportWriteFailedMessage);
  EXPECT_EQ(screen_.errors[1].status, kNoSuchName);
  EXPECT_EQ(ReadBytes(Path("DATALOG.TXT").string()), kOldExport);
  EXPECT_EQ(Names(), (std::set<std::string>{"DATALOG.TXT", "R7vt.DBF", "R7vt.DBT"}));
}

// A terminal for the cases below: it can say that it shows UTF-8, and that the caller
// hung up once the program has asked a number of times.
class ExportTerminal final : public ScriptedTerminal {
 public:
  bool utf8 = false;
  int endAfterAsks = -1;  // EndRequested answers yes from this many asks on; -1 never

  bool ShowsUtf8() override { return utf8; }
  bool EndRequested() override { return endAfterAsks >= 0 && asks_++ >= endAfterAsks; }

 private:
  int asks_ = 0;
};

// Stored control bytes never reach the export file as controls: a terminal that shows
// the file runs nothing. On a CP437 terminal they are written as "?"; on a UTF-8 one the
// whole file is UTF-8 and every byte is the glyph the screen shows for it.
TEST_F(TextExportTest, StoredControlBytesAreWrittenAsNoControl) {
  const std::string hostile = "x\x1b[2J\x07\x0e\x0f\x7f\x9b" "1m\x1b]52;c;QUJD\x07y";
  AddOwnedEntry(hostile, "", "before " + hostile + "\r\nafter");
  const int32_t record = door_.CurrentRecord;
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8 terminal" : "CP437 terminal");
    ExportTerminal terminal;
    terminal.utf8 = utf8;
    UseTerminal(&terminal);
    terminal.Key(KeyForChar('Y')).Type(std::to_string(record)).Key(kKeyEnter);
    ASSERT_EQ(Export(), 0) << LastError();
    const std::string file = ReadBytes(Path("DATALOG.TXT").string());
    // Only the layout's own line ends remain of the control bytes.
    std::string rest = file;
    for (std::size_t at; (at = rest.find("\r\n")) != std::string::npos;) rest.erase(at, 2);
    for (unsigned char c : rest) {
      EXPECT_FALSE(c < 0x20 || c == 0x7F) << "control byte " << static_cast<int>(c);
    }
    if (utf8) {
      EXPECT_NE(file.find("before x\u2190[2J\u2022\u266B\u263C\u2302\u00A21m\u2190]52;c;QUJD\u2022y"),
                std::string::npos)
          << file;
      EXPECT_EQ(file.find('\x9b'), std::string::npos);
    } else {
      EXPECT_NE(file.find("before x?[2J????\x9b" "1m?]52;c;QUJD?y"), std::string::npos) << file;
    }
    EXPECT_NE(file.find("\r\nafter\r\n"), std::string::npos);
  }
  UseTerminal(&pausing_);
}

// A caller who hangs up during the export stops it between two records: the door takes
// its hang-up path (the log closed, no lock held), the unfinished file is gone and an
// earlier export is left as it was.
TEST_F(TextExportTest, HangUpStopsTheExportAndLeavesNoWorkFile) {
  WriteBytes(Path("DATALOG.TXT").string(), kOldExport);
  ExportTerminal terminal;
  terminal.endAfterAsks = 2;  // after two records are written
  UseTerminal(&terminal);
  bool hookRan = false;
  SetHangUpHook([&] {
    hookRan = true;
    (void)log_.CloseLogFilesQuietly();
  });
  terminal.Key(KeyForChar('Y')).Key(kKeyEnter);
  EXPECT_THROW((void)Export(), ScriptedTerminal::HungUp);
  EXPECT_TRUE(hookRan);
  EXPECT_FALSE(log_.IsOpen());
  EXPECT_TRUE(LocksFree());
  EXPECT_EQ(ReadBytes(Path("DATALOG.TXT").string()), kOldExport);
  EXPECT_EQ(Names(), (std::set<std::string>{"DATALOG.TXT", "R7vt.DBF", "R7vt.DBT"}));
  SetHangUpHook(nullptr);
  UseTerminal(&pausing_);
}

}  // namespace
}  // namespace ravlet::testing
