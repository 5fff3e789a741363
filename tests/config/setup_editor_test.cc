// ravsetup's dialogue on the scripted terminal: the screens' texts and colours, the
// colour keys, the movement between fields, and what the save question does to the file.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "config/setup_editor.h"
#include "screenkit/kit.h"
#include "screenkit/program_notices.h"
#include "os/file_io.h"
#include "storage/status.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/scripted_kit.h"
#include "tests/config/scratch_dir.h"

namespace ravlet {
namespace {

constexpr KeyCode kCtrlY = 0x1519;  // clears the line editor's field

// Mode letters C: the configured colours 31 030 014 078 are used on any screen.
const std::string kFile =
    "Ravlet Log Book\r\n"
    "C:\\LOG\\\r\n"
    "031 030 014 078\r\n"
    "C\r\n"
    "C:\\BBS\\\r\n"
    "Date:\r\n"
    "Name:\r\n"
    "From:\r\n"
    "Phone:\r\n"
    "System:\r\n"
    "Speed:\r\n"
    "Modem:\r\n"
    "Subject:\r\n"
    "a fourteenth line\r\n";

// The file as Y with no change writes it: same lines, no fourteenth.
std::string Resaved(const std::string& colorLine = "031 030 014 078") {
  std::string bytes = kFile.substr(0, kFile.find("a fourteenth"));
  bytes.replace(bytes.find("031 030 014 078"), 15, colorLine);
  return bytes;
}

// Replaces line `line` (1-based) of a file's bytes.
std::string WithLine(std::string bytes, int line, const std::string& text) {
  std::size_t start = 0;
  for (int i = 1; i < line; ++i) start = bytes.find("\r\n", start) + 2;
  bytes.replace(start, bytes.find("\r\n", start) - start, text);
  return bytes;
}

class SetupTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    setenv("PATH", dir().c_str(), 1);
    WriteFile("R7vt.CFG", kFile);
  }
  // Runs ravsetup with the keys scripted in term_ and checks it ends with exit code 0.
  void Run() {
    EXPECT_EQ(RunSetup(), 0);
    EXPECT_EQ(term_.KeysLeft(), 0u);
  }

  // Esc through Parts I and II without changes.
  ScriptedTerminal& SkipToLabels() { return term_.Key(kKeyEsc).Key(kKeyEsc); }

  std::string Saved() const { return ReadFile("R7vt.CFG"); }

  // Checks `text` at (row, col) in `attr`.
  void ExpectText(int row, int col, const std::string& text, uint8_t attr) {
    EXPECT_EQ(term_.Text(row, col, static_cast<int>(text.size())), text)
        << "row " << row << " col " << col;
    EXPECT_EQ(term_.AttrAt(row, col), attr) << "row " << row << " col " << col << " " << text;
  }

  testing::ScriptedKit kit_;
  ScriptedTerminal& term_ = kit_.term;
};

TEST_F(SetupTest, ColourScreenShowsItsTextsValuesAndTestWindow) {
  term_.Then([&] {
    ExpectText(6, 1, "First part of Ravlet Config is the color setup.", 30);
    ExpectText(8, 1, "Press: F1/F2 for 'REVERSE'.", 30);
    ExpectText(9, 8, "F3/F4 for 'DIM'.", 30);
    ExpectText(10, 8, "F5/F6 for 'BRIGHT'.", 30);
    ExpectText(11, 8, "F7/F8 for 'BRIGHT2'.", 30);
    ExpectText(25, 1, "Press <ESC> to continue.", 30);
    ExpectText(14, 53, "<rev> <dim> <br1> <br2>", 30);
    EXPECT_EQ(term_.Text(15, 54, 21), "31    30    14    78 ");
    EXPECT_EQ(term_.AttrAt(15, 54), 30);
    // The test window.
    EXPECT_EQ(term_.CharAt(6, 50), 0xD5);
    EXPECT_EQ(term_.CharAt(6, 80), 0xB8);
    EXPECT_EQ(term_.CharAt(13, 50), 0xD4);
    EXPECT_EQ(term_.AttrAt(6, 50), 30);
    ExpectText(6, 59, " Test Window ", 31);
    ExpectText(7, 51, "  Start: ", 14);
    ExpectText(7, 60, "01/92 ", 30);
    ExpectText(7, 66, " Stop: ", 14);
    ExpectText(7, 73, "12/92  ", 30);
    ExpectText(8, 50, "╞═══════< MEMO FIELD >════════╡", 30);
    ExpectText(9, 51, " A Highlighted BAR for PICKS ", 31);
    ExpectText(10, 51, " Normal text for most all of ", 30);
    ExpectText(11, 51, " verbage made in the Ravlet. ", 30);
    ExpectText(12, 51, "  Special Instructions Also  ", 78);
  });
  SkipToLabels().Key(kKeyEsc).Type("n");
  Run();
  EXPECT_EQ(Saved(), kFile);
}

TEST_F(SetupTest, FunctionKeysChangeTheColoursWrappingAsBytes) {
  WriteFile("R7vt.CFG", WithLine(kFile, 3, "000 255 014 078"));
  term_.Keys({kKeyF2, kKeyF4, kKeyF4, kKeyF5, kKeyF8})
      .Then([&] {
        EXPECT_EQ(term_.Text(15, 54, 21), "255   253   15    77 ");
        // The sample and the values are redrawn in the new colours; the texts above
        // keep the colour they were written in.
        EXPECT_EQ(term_.AttrAt(15, 54), 253);
        EXPECT_EQ(term_.AttrAt(6, 50), 253);
        EXPECT_EQ(term_.AttrAt(9, 51), 255);
        EXPECT_EQ(term_.AttrAt(12, 51), 77);
        EXPECT_EQ(term_.AttrAt(6, 1), 255);
      })
      .Keys({kKeyF1, kKeyF3, kKeyF3, kKeyF3, kKeyF6, kKeyF7})
      .Type("x ")  // ordinary keys change nothing
      .Key(kKeyPgDn)  // an extended key without a colour changes nothing
      .Then([&] { EXPECT_EQ(term_.Text(15, 54, 21), "0     0     14    78 "); })
      .Key(kKeyEsc);
  term_.Key(kKeyEsc).Key(kKeyEsc).Type("y");
  Run();
  EXPECT_EQ(Saved(), Resaved("000 000 014 078"));
}

TEST_F(SetupTest, MonochromeScreenWithoutLetterCSavesTheMonochromeValues) {
  WriteFile("R7vt.CFG", WithLine(kFile, 4, "N"));
  term_.SetColor(false);
  term_.Then([&] { EXPECT_EQ(term_.Text(15, 54, 21), "112   7     15    15 "); })
      .Key(kKeyEsc);
  term_.Key(kKeyEsc).Key(kKeyEsc).Type("Y");
  Run();
  EXPECT_EQ(Saved(), WithLine(Resaved("112 007 015 015"), 4, "N"));
}

TEST_F(SetupTest, SettingsScreenShowsTheLoadedValues) {
  term_.Key(kKeyEsc).Then([&] {
    ExpectText(6, 1, "Part II has: title, datapath, parmeters, and doorpath.", 30);
    ExpectText(8, 3, "Ravlet Log Book", 14);
    ExpectText(9, 3, "C:\\LOG\\", 14);
    ExpectText(10, 3, "C", 14);
    ExpectText(11, 3, "C:\\BBS\\", 14);
    ExpectText(8, 39, "=> Ravlet Log Book", 78);
    EXPECT_EQ(term_.AttrAt(8, 42), 30);
    ExpectText(25, 1, "Press <ESC> to continue.", 30);
  });
  term_.Key(kKeyEsc).Then([&] {
    ExpectText(6, 1, "Part III has: the eight entry field labels.", 30);
    const char* labels[] = {"Date:", "Name:", "From:", "Phone:", "System:", "Speed:",
                            "Modem:", "Subject:"};
    for (int k = 0; k < 8; ++k) ExpectText(8 + k, 3, labels[k], 14);
    ExpectText(8, 22, "=> Date:", 78);
  });
  term_.Key(kKeyEsc).Then([&] {
    ExpectText(25, 3, " DONE!  Save the changes? [N]", 78);
    EXPECT_EQ(term_.Text(25, 1, 2), "  ");
  });
  term_.Key(kKeyEnter);
  Run();
  EXPECT_EQ(Saved(), kFile);
}

TEST_F(SetupTest, SettingsMoveBetweenFieldsAndEscKeepsTheOldText) {
  term_.Key(kKeyEsc);
  // Up on the title goes to the door path; Down there goes back to the title.
  term_.Key(kKeyUp).Key(kCtrlY).Type("D:\\DOOR\\").Key(kKeyDown);
  // End goes to the door path, Home to the title; Up from the data path to the title.
  term_.Key(kKeyEnd).Key(kKeyHome).Key(kKeyDown).Key(kKeyUp);
  // Enter moves on: title, data path, then the letters get lower case n.
  term_.Key(kCtrlY).Type("New Title").Key(kKeyEnter).Key(kKeyEnter).Key(kCtrlY).Type("n");
  // Down to the door path, which is edited and left with Esc: its old text stays.
  term_.Key(kKeyDown).Key(kCtrlY).Type("LOST").Key(kKeyEsc);
  term_.Key(kKeyEsc).Type("y");
  Run();
  std::string expected = WithLine(WithLine(WithLine(Resaved(), 1, "New Title"), 4, "n"), 5,
                                  "D:\\DOOR\\");
  EXPECT_EQ(Saved(), expected);
}

TEST_F(SetupTest, LabelsMoveWrapKeepBlanksAndEscAtTheQuestionGoesBack) {
  SkipToLabels();
  // End goes to label 8; Down there wraps to label 1; Up on label 1 wraps to label 8.
  term_.Key(kKeyEnd).Key(kCtrlY).Type(" Topic ").Key(kKeyDown);
  term_.Key(kCtrlY).Type("When").Key(kKeyUp).Key(kKeyUp).Key(kKeyUp);
  // Now on label 6: changed, then Esc discards the change and asks the question.
  term_.Key(kCtrlY).Type("Baud").Key(kKeyEsc);
  // Esc at the question returns to label 6 with the other edits in place.
  term_.Key(kKeyEsc).Then([&] {
    ExpectText(25, 1, "Press <ESC> to continue.       ", 30);
    ExpectText(13, 22, "=> Speed:", 78);
    ExpectText(8, 22, "=> When", 78);
  });
  term_.Key(kCtrlY).Type("  Rate  ").Key(kKeyEnter).Key(kKeyEsc).Type("Y");
  Run();
  std::string expected = WithLine(WithLine(WithLine(Resaved(), 6, "When"), 11, "  Rate  "),
                                  13, " Topic ");
  EXPECT_EQ(Saved(), expected);
}

TEST_F(SetupTest, FieldsTakeNoMoreThanTheirWidths) {
  term_.Key(kKeyEsc);
  for (char c : std::string("abcd")) term_.Key(kCtrlY).Type(std::string(40, c)).Key(kKeyEnter);
  term_.Key(kKeyEsc);
  for (char c : std::string("efghijkl")) {
    term_.Key(kCtrlY).Type(std::string(20, c)).Key(kKeyEnter);
  }
  term_.Key(kKeyEsc).Type("y");
  Run();
  std::string expected;
  const std::pair<char, std::size_t> lines[] = {
      {'a', 35}, {'b', 30}, {0, 0}, {'c', 8}, {'d', 20}, {'e', 10}, {'f', 14},
      {'g', 12}, {'h', 9},  {'i', 10}, {'j', 8}, {'k', 9},  {'l', 10}};
  for (auto [c, width] : lines) {
    expected += c == 0 ? std::string("031 030 014 078") : std::string(width, c);
    expected += "\r\n";
  }
  EXPECT_EQ(Saved(), expected);
}

TEST_F(SetupTest, AnswersOtherThanYLeaveTheFileAsItWas) {
  for (KeyCode answer : {KeyForChar('n'), KeyForChar('N'), kKeyEnter}) {
    testing::ScriptedKit answerKit;  // each answer on a kit of its own
    ScriptedTerminal& term = answerKit.term;
    // Changes in all three parts, then an answer that does not save.
    term.Key(kKeyF1).Key(kKeyEsc);
    term.Key(kCtrlY).Type("Other").Key(kKeyEnter).Key(kKeyEsc);
    term.Key(kCtrlY).Type("Other").Key(kKeyEnter).Key(kKeyEsc);
    term.Type("x").Key(answer);  // a key outside Y, N, Enter and Esc is ignored
    EXPECT_EQ(RunSetup(), 0);
    EXPECT_EQ(term.KeysLeft(), 0u);
    EXPECT_EQ(Saved(), kFile) << "answer " << answer;
  }
}

TEST_F(SetupTest, ConfigurationFoundAlongPathIsSavedInTheCurrentDirectory) {
  std::filesystem::create_directory("conf");
  std::filesystem::rename("R7vt.CFG", "conf/R7vt.CFG");
  std::filesystem::create_directory("work");
  std::filesystem::current_path("work");
  setenv("PATH", (dir() / "conf").c_str(), 1);
  SkipToLabels().Key(kKeyEsc).Type("y");
  Run();
  EXPECT_EQ(ReadFile("R7vt.CFG"), Resaved());
  EXPECT_EQ(ReadFile(dir() / "conf/R7vt.CFG"), kFile);
}

// A save that cannot be written ends the program with the fatal report; the old file
// stays as it was.
TEST_F(SetupTest, FailedSaveEndsWithTheFatalReport) {
  SkipToLabels().Key(kKeyEsc).Type("y");
  FaultyFileSystem failing;
  failing.FailWrite(1, StatusFromErrno(ENOSPC));
  ScopedFileSystem use(failing);
  EXPECT_EXIT(
      {
        UseTerminal(&term_);
        (void)RunSetup();
      },
      ::testing::ExitedWithCode(kFatalIoExitCode), "writing R7vt.CFG: No space");
  EXPECT_EQ(Saved(), kFile);
}

TEST_F(SetupTest, MissingConfigurationStopsBeforeTheDialogue) {
  std::filesystem::remove("R7vt.CFG");
  Run();
  EXPECT_EQ(term_.Text(2, 1, 60), std::string(kConfigNotFoundMessage) + " ");
  EXPECT_EQ(term_.Bells(), 1);
  ASSERT_EQ(term_.Pauses().size(), 1u);
  EXPECT_EQ(term_.Pauses()[0].ms, 2000);
  EXPECT_FALSE(std::filesystem::exists("R7vt.CFG"));
}

}  // namespace
}  // namespace ravlet
