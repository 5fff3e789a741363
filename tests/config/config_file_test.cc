// Reading and writing R7vt.CFG: the thirteen lines, the search for the file, and what
// a failed read or write tells its caller.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "screenkit/kit.h"
#include "os/file_io.h"
#include "storage/status.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/lock_probe.h"
#include "tests/support/scripted_kit.h"
#include "tests/config/scratch_dir.h"

namespace ravlet {
namespace {

// A complete file as ravsetup writes it: every line ended by CR LF.
const std::string kSampleFile =
    "Ravlet Log Book\r\n"
    "C:\\LOG\\\r\n"
    "031 030 014 078\r\n"
    "cn\r\n"
    "C:\\BBS\\NODE1\\\r\n"
    "Date:\r\n"
    "Name:\r\n"
    " From: \r\n"
    "Phone:\r\n"
    "System:\r\n"
    "Speed:\r\n"
    "Modem:\r\n"
    "Subject:\r\n";

Config SampleConfig() {
  Config c;
  c.Title = "Ravlet Log Book";
  c.DataPath = "C:\\LOG\\";
  c.ColorLine = "031 030 014 078";
  c.ConfiguredColors = {31, 30, 14, 78};
  c.ModeLetters = "cn";
  c.DoorPath = "C:\\BBS\\NODE1\\";
  c.FieldLabels = {"Date:", "Name:", " From: ", "Phone:", "System:", "Speed:", "Modem:",
                   "Subject:"};
  return c;
}

TEST(ParseConfig, ReadsTheThirteenLinesAndDecodesColoursAndLetters) {
  Config config;
  ModeSwitches modes;
  ParseConfig(kSampleFile + "line 14 is ignored\r\n", kDoorLineCapacity, config, modes);
  EXPECT_EQ(config, SampleConfig());
  EXPECT_EQ(modes, (ModeSwitches{.ConfigColors = true, .NetworkMode = true}));
}

// kSampleFile with each CR LF replaced in turn by the ends in `lineEnds`.
std::string WithLineEnds(const std::vector<std::string>& lineEnds) {
  std::string text;
  std::size_t n = 0;
  for (std::size_t start = 0; start < kSampleFile.size(); ++n) {
    const std::size_t end = kSampleFile.find("\r\n", start);
    text += kSampleFile.substr(start, end - start) + lineEnds[n % lineEnds.size()];
    start = end + 2;
  }
  return text;
}

TEST(ParseConfig, LfAloneAndCrAloneReadLikeCrLf) {
  // A file saved by a Unix editor ends its lines with LF alone; one touched by several
  // editors may mix the forms.
  const std::vector<std::string> forms[] = {{"\n"}, {"\r"}, {"\n", "\r\n"}, {"\r", "\n", "\r\n"}};
  for (const std::vector<std::string>& lineEnds : forms) {
    const std::string file = WithLineEnds(lineEnds);
    for (std::size_t capacity : {kDoorLineCapacity, kSetupLineCapacity}) {
      Config config;
      ModeSwitches modes;
      ParseConfig(file, capacity, config, modes);
      EXPECT_EQ(config, SampleConfig()) << ::testing::PrintToString(file);
      EXPECT_EQ(modes, (ModeSwitches{.ConfigColors = true, .NetworkMode = true}));
    }
  }
}

TEST(ParseConfig, CutsEveryLineToItsWidth) {
  std::string file;
  for (int line = 0; line < kConfigLineCount; ++line) file += std::string(60, 'a' + line) + "\r\n";
  Config config;
  ModeSwitches modes;
  ParseConfig(file, kSetupLineCapacity, config, modes);
  EXPECT_EQ(config.Title, std::string(35, 'a'));
  EXPECT_EQ(config.DataPath, std::string(30, 'b'));
  EXPECT_EQ(config.ColorLine, std::string(15, 'c'));
  EXPECT_EQ(config.ModeLetters, std::string(8, 'd'));
  EXPECT_EQ(config.DoorPath, std::string(20, 'e'));
  for (std::size_t k = 0; k < kFieldLabelCount; ++k) {
    EXPECT_EQ(config.FieldLabels[k], std::string(kFieldLabelWidths[k], static_cast<char>('f' + k)));
  }
}

TEST(ParseConfig, ShortFileGivesEmptyMissingLines) {
  Config config;
  ModeSwitches modes;
  ParseConfig("Title\r\nPATH\\\r\n112 007", kDoorLineCapacity, config, modes);
  EXPECT_EQ(config.Title, "Title");
  EXPECT_EQ(config.DataPath, "PATH\\");
  EXPECT_EQ(config.ConfiguredColors, (ScreenColors{112, 7, 1, 1}));
  EXPECT_EQ(config.ModeLetters, "");
  EXPECT_EQ(modes, ModeSwitches{});
  for (const std::string& label : config.FieldLabels) EXPECT_EQ(label, "");
}

TEST(FormatConfig, WritesLinesAsHeldAndReadsBackUnchanged) {
  Config original = SampleConfig();
  original.FieldLabels[7] = "  Topic   ";  // blanks around a label stay
  original.Title = "";
  original.ColorLine = EncodeColorLine(original.ConfiguredColors);
  std::string bytes = FormatConfig(original, original.ColorLine);
  EXPECT_EQ(bytes.substr(0, 19), "\r\nC:\\LOG\\\r\n031 030 ");
  EXPECT_EQ(bytes.substr(bytes.size() - 12), "  Topic   \r\n");

  for (std::size_t capacity : {kDoorLineCapacity, kSetupLineCapacity}) {
    Config back;
    ModeSwitches modes;
    ParseConfig(bytes, capacity, back, modes);
    EXPECT_EQ(back, original);
  }
}

class ConfigFileTest : public ScratchDirTest {
 protected:
  testing::ScriptedKit kit_;
  ScriptedTerminal& term_ = kit_.term;
};

TEST_F(ConfigFileTest, ReadsTheFileInTheCurrentDirectory) {
  WriteFile("R7vt.CFG", kSampleFile);
  Config config;
  ModeSwitches modes;
  ASSERT_EQ(ReadConfig(config, modes, kDoorLineCapacity).Status, 0);
  EXPECT_EQ(config, SampleConfig());
  EXPECT_EQ(term_.ElapsedMs(), 0);
}

// The door and ravweb only read the configuration: a file the user may read but not
// write (root's, mode 0644, in /etc) serves them. Run as the superuser, the read is made
// by a child that has become nobody.
TEST_F(ConfigFileTest, ReadsAFileTheUserMayNotWrite) {
  WriteFile("R7vt.CFG", kSampleFile);
  const std::string path = (dir() / "R7vt.CFG").string();
  const auto readAsIs = [&path] {
    Config config;
    ModeSwitches modes;
    const FileRead read = ReadConfigFile(path, config, modes, kDoorLineCapacity);
    return read.Status == 0 && config == SampleConfig();
  };
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_TRUE(readAsIs());
    return;
  }
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
  const uid_t kNobody = 65534;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    // Nobody may not write it: the read below is the read of a reader only.
    if (::access(path.c_str(), W_OK) == 0) ::_exit(3);
    ::_exit(readAsIs() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not read, 2: could not become nobody, 3: writable";
}

TEST_F(ConfigFileTest, FindsTheFileAlongPathAndAnUpperCaseName) {
  std::filesystem::create_directories("bin/empty");
  std::filesystem::create_directories("bin/conf");
  WriteFile("bin/conf/R7VT.CFG", kSampleFile);
  setenv("PATH", (dir() / "bin/empty").string().append(":").append((dir() / "bin/conf").string()).c_str(), 1);
  Config config;
  ModeSwitches modes;
  ASSERT_EQ(ReadConfig(config, modes, kDoorLineCapacity).Status, 0);
  EXPECT_EQ(config.Title, "Ravlet Log Book");

  // An exact name in the current directory comes first.
  WriteFile("R7vt.CFG", "Here\r\n");
  ASSERT_EQ(ReadConfig(config, modes, kDoorLineCapacity).Status, 0);
  EXPECT_EQ(config.Title, "Here");
}

TEST_F(ConfigFileTest, DirectoriesAreTriedInOrderEachWithItsExactNameThenAnotherCase) {
  std::filesystem::create_directories("bin/a");
  std::filesystem::create_directories("bin/b");
  WriteFile("bin/a/R7VT.CFG", "A upper\r\n");
  WriteFile("bin/b/R7vt.CFG", "B exact\r\n");
  setenv("PATH", (dir() / "bin/a").string().append(":").append((dir() / "bin/b").string()).c_str(), 1);
  Config config;
  ModeSwitches modes;
  // An earlier directory wins even when only a later one has the exact name.
  ASSERT_EQ(ReadConfig(config, modes, kDoorLineCapacity).Status, 0);
  EXPECT_EQ(config.Title, "A upper");

  // Within one directory the exact name comes before another case.
  WriteFile("bin/a/R7vt.CFG", "A exact\r\n");
  ASSERT_EQ(ReadConfig(config, modes, kDoorLineCapacity).Status, 0);
  EXPECT_EQ(config.Title, "A exact");

  // A DOS-era name in the current directory comes before everything along PATH.
  WriteFile("r7vt.cfg", "Here\r\n");
  ASSERT_EQ(ReadConfig(config, modes, kDoorLineCapacity).Status, 0);
  EXPECT_EQ(config.Title, "Here");
}

// A failed open gives the DOS code and leaves the report to the caller: the reader
// shows nothing and changes nothing.
TEST_F(ConfigFileTest, MissingFileGivesTheDosCodeAndShowsNothing) {
  setenv("PATH", dir().c_str(), 1);
  Config config = SampleConfig();
  ModeSwitches modes;
  const FileRead read = ReadConfig(config, modes, kDoorLineCapacity);
  EXPECT_EQ(read.Status, kDosFileNotFound);
  EXPECT_FALSE(read.Opened);
  EXPECT_EQ(read.Name, "R7vt.CFG");
  EXPECT_EQ(config, SampleConfig());
  EXPECT_TRUE(term_.Pauses().empty());
  EXPECT_EQ(term_.Bells(), 0);
}

TEST_F(ConfigFileTest, NameThatCannotBeOpenedIsAFailure) {
  std::filesystem::create_directory("R7vt.CFG");
  setenv("PATH", dir().c_str(), 1);
  Config config;
  ModeSwitches modes;
  const FileRead read = ReadConfig(config, modes, kDoorLineCapacity);
  EXPECT_NE(read.Status, 0);
  EXPECT_FALSE(read.Opened);
}

// A read that fails after the open is told apart from a failed open, for the caller's
// fatal report.
TEST_F(ConfigFileTest, ReadErrorAfterTheOpen) {
  WriteFile("R7vt.CFG", kSampleFile);
  FaultyFileSystem disk;
  disk.FailReads(StatusFromErrno(EIO));
  ScopedFileSystem use(disk);
  Config config;
  ModeSwitches modes;
  const FileRead read = ReadConfig(config, modes, kDoorLineCapacity);
  EXPECT_EQ(read.Status, StatusFromErrno(EIO));
  EXPECT_TRUE(read.Opened);
  EXPECT_EQ(read.Name, "R7vt.CFG");
  EXPECT_EQ(config, Config{});
}

TEST_F(ConfigFileTest, WriteErrorKeepsTheOldFile) {
  WriteFile("R7vt.CFG", kSampleFile);
  FaultyFileSystem disk;
  disk.FailWrite(1, StatusFromErrno(ENOSPC));
  ScopedFileSystem use(disk);
  std::string name;
  EXPECT_EQ(WriteConfig(SampleConfig(), "112 007 015 015", name), kWriteFault);
  EXPECT_EQ(name, "R7vt.CFG");
  EXPECT_EQ(ReadFile("R7vt.CFG"), kSampleFile);
}

TEST_F(ConfigFileTest, WriteReplacesTheFileInTheCurrentDirectory) {
  WriteFile("R7vt.CFG", "old contents that are longer than the new ones\r\n" + kSampleFile);
  std::filesystem::permissions("R7vt.CFG", std::filesystem::perms(0640));
  Config config = SampleConfig();
  std::string name;
  ASSERT_EQ(WriteConfig(config, "112 007 015 015", name), 0);
  std::string expected = kSampleFile;
  expected.replace(expected.find("031 030 014 078"), 15, "112 007 015 015");
  EXPECT_EQ(ReadFile("R7vt.CFG"), expected);
  EXPECT_EQ(std::filesystem::status("R7vt.CFG").permissions(), std::filesystem::perms(0640));
  // Nothing else is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
}

// A save stopped part-way (ravsetup killed) leaves its new file beside R7vt.CFG. The
// next save removes such leftovers: files of exactly the name pattern a save makes that
// no running save holds locked. Everything else stays, a save in progress in another
// ravsetup among it.
TEST_F(ConfigFileTest, WriteRemovesLeftoversOfAStoppedSaveOnly) {
  WriteFile("R7vt.CFG", kSampleFile);
  const std::vector<std::string> leftovers = {"R7vt.CFG.saving-a8ZkQ2", "R7vt.CFG.saving-000000"};
  for (const std::string& name : leftovers) WriteFile(name, kSampleFile.substr(0, 20));
  std::filesystem::permissions(leftovers[1], std::filesystem::perms(0444));
  const std::vector<std::string> kept = {
      "R7vt.CFG.saving-Busy01",  // another ravsetup's save in progress
      "R7vt.CFG.backup",         "R7vt.CFG.saving-abc", "R7vt.CFG.saving-abc-12",
      "R7vt.CFG.saving-a8ZkQ2x", "Other.CFG.saving-a8ZkQ2", "r7vt.cfg.saving-a8ZkQ2",
  };
  for (const std::string& name : kept) WriteFile(name, "keep me\r\n");
  std::filesystem::create_symlink("R7vt.CFG.backup", "R7vt.CFG.saving-Link01");
  const int busy = testing::HoldLock("R7vt.CFG.saving-Busy01", 0, 1);
  ASSERT_GE(busy, 0);

  std::string name;
  ASSERT_EQ(WriteConfig(SampleConfig(), "001 002 003 004", name), 0);
  ::close(busy);
  EXPECT_NE(ReadFile("R7vt.CFG").find("001 002 003 004\r\n"), std::string::npos);
  for (const std::string& left : leftovers) EXPECT_FALSE(std::filesystem::exists(left)) << left;
  for (const std::string& other : kept) EXPECT_EQ(ReadFile(other), "keep me\r\n") << other;
  EXPECT_TRUE(std::filesystem::is_symlink("R7vt.CFG.saving-Link01"));
  // Nothing else is in the directory: the save left no file of its own either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}),
            static_cast<std::ptrdiff_t>(kept.size() + 2));
}

// A file saved by the superuser stays the file of the user and group it belonged to.
TEST_F(ConfigFileTest, WriteKeepsTheOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give files away";
  WriteFile("R7vt.CFG", kSampleFile);
  ASSERT_EQ(::chown("R7vt.CFG", 4321, 4322), 0);
  ASSERT_EQ(::chmod("R7vt.CFG", 0640), 0);
  std::string name;
  ASSERT_EQ(WriteConfig(SampleConfig(), "001 002 003 004", name), 0);
  struct stat info {};
  ASSERT_EQ(::stat("R7vt.CFG", &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 4322u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_NE(ReadFile("R7vt.CFG").find("001 002 003 004\r\n"), std::string::npos);
}

TEST_F(ConfigFileTest, WriteKeepsTheNameOfAFileDifferingInCase) {
  WriteFile("R7VT.CFG", kSampleFile);
  std::string name;
  ASSERT_EQ(WriteConfig(SampleConfig(), "001 002 003 004", name), 0);
  EXPECT_EQ(name, "R7VT.CFG");
  EXPECT_FALSE(std::filesystem::exists("R7vt.CFG"));
  EXPECT_NE(ReadFile("R7VT.CFG").find("001 002 003 004\r\n"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
}

TEST_F(ConfigFileTest, WriteThroughASymbolicLinkKeepsTheLink) {
  std::filesystem::create_directory("shared");
  WriteFile("shared/site.cfg", kSampleFile);
  std::filesystem::create_symlink("shared/site.cfg", "R7vt.CFG");
  std::string name;
  ASSERT_EQ(WriteConfig(SampleConfig(), "001 002 003 004", name), 0);
  EXPECT_TRUE(std::filesystem::is_symlink("R7vt.CFG"));
  EXPECT_NE(ReadFile("shared/site.cfg").find("001 002 003 004\r\n"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("shared"), {}), 1);
}

// A directory where no new file can be made: the one-step replacement is refused as
// without write permission on the directory (EACCES), making nothing. With
// `readOnly` the opens are refused as well, as on a read-only file system.
class NoNewFilesInTheDirectory final : public ForwardingFileSystem {
 public:
  uint16_t ReplaceContents(const std::string&, std::string_view) override {
    return StatusFromErrno(readOnly ? EROFS : EACCES);
  }
  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>& file) override {
    if (!readOnly) return Base().Open(name, mode, file);
    file.reset();
    return StatusFromErrno(EROFS);
  }
  uint16_t SyncFile(const std::string& name) override {
    ++syncs;
    return Base().SyncFile(name);
  }
  bool readOnly = false;
  int syncs = 0;
};

// Where only the file itself may be written, it is written in place: emptied, written
// and synced, with nothing left beside it. A write that fails there is reported.
TEST_F(ConfigFileTest, WriteInPlaceWhereNoNewFileCanBeMade) {
  const std::string oldFile = "old contents that are longer than the new ones\r\n" + kSampleFile;
  std::string expected = kSampleFile;
  expected.replace(expected.find("031 030 014 078"), 15, "112 007 015 015");
  const struct {
    const char* what;
    bool exists;
    bool readOnly;
    int64_t failingWrite;  // the nth write of the in-place path fails (0: none)
    uint16_t status;
  } cases[] = {
      {"written in place", true, false, 0, kOk},
      {"read-only file system", true, true, 0, kDosAccessDenied},
      {"no file to write in place", false, false, 0, kDosAccessDenied},
      {"the in-place write fails", true, false, 2, kWriteFault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("R7vt.CFG");
    if (c.exists) {
      WriteFile("R7vt.CFG", oldFile);
      std::filesystem::permissions("R7vt.CFG", std::filesystem::perms(0640));
    }
    FaultyFileSystem disk;
    disk.FailWrite(c.failingWrite, StatusFromErrno(ENOSPC));
    ScopedFileSystem useDisk(disk);
    NoNewFilesInTheDirectory directory;
    directory.readOnly = c.readOnly;
    ScopedFileSystem useDirectory(directory);
    std::string name;
    EXPECT_EQ(WriteConfig(SampleConfig(), "112 007 015 015", name), c.status);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), c.exists ? 1 : 0);
    if (!c.exists) continue;
    if (c.status == kOk) {
      EXPECT_EQ(ReadFile("R7vt.CFG"), expected);
      EXPECT_EQ(std::filesystem::status("R7vt.CFG").permissions(), std::filesystem::perms(0640));
      EXPECT_EQ(directory.syncs, 1);
    } else if (c.readOnly) {
      EXPECT_EQ(ReadFile("R7vt.CFG"), oldFile);
    }
  }
}

}  // namespace
}  // namespace ravlet
