// The swap of the packed files into place: its order on the disk, the names and
// permissions it keeps, and the leftovers of earlier runs it clears away.
#include "packer/pack_swap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "packer/pack_run.h"
#include "os/file_io.h"
#include "storage/in_use_lock.h"
#include "storage/log_pair.h"
#include "storage/status.h"
#include "storage/error_messages.h"
#include "tests/packer/pack_fixture.h"
#include "tests/support/faulty_file_system.h"

namespace ravlet::packtest {
namespace {

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Records creates, renames, deletes and syncs, in order, by file name.
class EventLog final : public ForwardingFileSystem {
 public:
  uint16_t Open(const std::string& name, OpenMode mode, std::unique_ptr<File>& file) override {
    if (mode == OpenMode::Create) events.push_back("create " + BaseName(name));
    return Base().Open(name, mode, file);
  }
  uint16_t Rename(const std::string& from, const std::string& to) override {
    events.push_back("rename " + BaseName(from) + " " + BaseName(to));
    return Base().Rename(from, to);
  }
  uint16_t Remove(const std::string& name) override {
    events.push_back("remove " + BaseName(name));
    return Base().Remove(name);
  }
  uint16_t SyncFile(const std::string& name) override {
    events.push_back("sync " + BaseName(name));
    return syncStatus;
  }
  uint16_t SyncDirectory(const std::string&) override {
    events.push_back("sync directory");
    return directoryStatus;
  }

  size_t Index(const std::string& event) const {
    auto found = std::find(events.begin(), events.end(), event);
    EXPECT_NE(found, events.end()) << event;
    return static_cast<size_t>(found - events.begin());
  }

  std::vector<std::string> events;
  uint16_t syncStatus = 0;
  uint16_t directoryStatus = 0;
};

class PackSwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTestLog(dir_.path(), {{false, "one", {}}, {true, "two", {}}, {false, "three", {}}});
  }
  PackNames Names() const { return PackNames::In(dir_.path()); }

  ScratchDir dir_;
};

// Both work files are on the disk before the marker, the marker's name before the
// first rename, and the marker goes only after both renames.
TEST_F(PackSwapTest, TheSwapReachesTheDiskInOrder) {
  EventLog log;
  RecordingScreen screen;
  {
    ScopedFileSystem useFiles(log);
    ASSERT_EQ(RunPacker(Names(), screen).Result, PackResult::Packed);
  }
  ASSERT_EQ(screen.successes, 1);
  const size_t marker = log.Index("create R7vtPack.SWP");
  EXPECT_LT(log.Index("sync R7vtPack.DBF"), marker);
  EXPECT_LT(log.Index("sync Temp.DBT"), marker);
  const size_t table = log.Index("rename R7vtPack.DBF R7vt.DBF");
  const size_t memo = log.Index("rename Temp.DBT R7vt.DBT");
  const size_t firstRename = std::min(table, memo);
  auto syncedDir = std::find(log.events.begin() + static_cast<std::ptrdiff_t>(marker),
                             log.events.end(), "sync directory");
  EXPECT_LT(static_cast<size_t>(syncedDir - log.events.begin()), firstRename);
  EXPECT_GT(log.Index("remove R7vtPack.SWP"), std::max(table, memo));
}

TEST_F(PackSwapTest, AFailedSyncLeavesTheOldLog) {
  const std::string table = ReadBytes(dir_ / "R7vt.DBF");
  const std::string memo = ReadBytes(dir_ / "R7vt.DBT");
  EventLog log;
  log.syncStatus = kDosAccessDenied;
  RecordingScreen screen;
  {
    ScopedFileSystem useFiles(log);
    ASSERT_EQ(RunPacker(Names(), screen).Result, PackResult::Failed);
  }
  ASSERT_EQ(screen.errors.size(), 1u);
  EXPECT_EQ(screen.errors[0].message, " Trouble on the Close Out! ");
  EXPECT_EQ(screen.errors[0].status, kDosAccessDenied);
  EXPECT_TRUE(ReadBytes(dir_ / "R7vt.DBF") == table);
  EXPECT_TRUE(ReadBytes(dir_ / "R7vt.DBT") == memo);
  for (const char* name : {"R7vtPack.DBF", "Temp.DBT", "R7vtPack.SWP"})
    EXPECT_FALSE(FileExists(dir_ / name)) << name;
}

// A file system that cannot sync a directory (EINVAL, ENOTSUP) still gets its pack;
// any other failure of the directory sync stops it before the log changes.
TEST_F(PackSwapTest, DirectorySyncsTheFileSystemCannotDoAreNoFailure) {
  const struct {
    int error;
    bool packed;
  } cases[] = {{EINVAL, true}, {ENOTSUP, true}, {EIO, false}};
  for (const auto& c : cases) {
    WriteTestLog(dir_.path(), {{false, "one", {}}, {true, "two", {}}, {false, "three", {}}});
    const std::string table = ReadBytes(dir_ / "R7vt.DBF");
    EventLog log;
    log.directoryStatus = StatusFromErrno(c.error);
    RecordingScreen screen;
    {
      ScopedFileSystem useFiles(log);
      ASSERT_EQ(RunPacker(Names(), screen).Result, c.packed ? PackResult::Packed : PackResult::Failed);
    }
    EXPECT_EQ(screen.successes, c.packed ? 1 : 0) << c.error;
    EXPECT_EQ(screen.errors.size(), c.packed ? 0u : 1u) << c.error;
    EXPECT_EQ(ReadBytes(dir_ / "R7vt.DBF") == table, !c.packed) << c.error;
    EXPECT_EQ(LiveTexts(dir_.path()), (std::vector<std::string>{"one", "three"})) << c.error;
    for (const char* name : {"R7vtPack.DBF", "Temp.DBT", "R7vtPack.SWP"})
      EXPECT_FALSE(FileExists(dir_ / name)) << name << " " << c.error;
  }
}

// A log carried over with other letter cases keeps its names.
TEST_F(PackSwapTest, TheLogKeepsItsActualNames) {
  ASSERT_EQ(std::rename((dir_ / "R7vt.DBF").c_str(), (dir_ / "r7vt.dbf").c_str()), 0);
  ASSERT_EQ(std::rename((dir_ / "R7vt.DBT").c_str(), (dir_ / "R7VT.DBT").c_str()), 0);
  RecordingScreen screen;
  ASSERT_EQ(RunPacker(Names(), screen).Result, PackResult::Packed);
  EXPECT_EQ(screen.successes, 1);
  EXPECT_TRUE(FileExists(dir_ / "r7vt.dbf"));
  EXPECT_TRUE(FileExists(dir_ / "R7VT.DBT"));
  EXPECT_FALSE(FileExists(dir_ / "R7vt.DBF"));
  EXPECT_FALSE(FileExists(dir_ / "R7vt.DBT"));
  EXPECT_EQ(LiveTexts(dir_.path()), (std::vector<std::string>{"one", "three"}));
}

// Leftovers of earlier runs: a Temp.DBT (deleted before the new one is made), a
// R7vtPack.DBF without a marker (an unfinished pass) and an R7vt.BAK.
TEST_F(PackSwapTest, LeftoversAreCleared) {
  WriteBytes(dir_ / "Temp.DBT", "stale memo file");
  WriteBytes(dir_ / "R7vtPack.DBF", "stale table");
  WriteBytes(dir_ / "R7vt.BAK", "old backup");
  EventLog log;
  RecordingScreen screen;
  {
    ScopedFileSystem useFiles(log);
    ASSERT_EQ(RunPacker(Names(), screen).Result, PackResult::Packed);
  }
  EXPECT_EQ(screen.successes, 1);
  EXPECT_LT(log.Index("remove Temp.DBT"), log.Index("create Temp.DBT"));
  for (const char* name : {"R7vtPack.DBF", "Temp.DBT", "R7vtPack.SWP", "R7vt.BAK"}) {
    EXPECT_FALSE(FileExists(dir_ / name)) << name;
  }
  EXPECT_EQ(LiveTexts(dir_.path()), (std::vector<std::string>{"one", "three"}));
}

// A door holds the in-use lock: not even the leftovers of an unfinished pack, a marker
// beside a complete pair included, are touched.
TEST_F(PackSwapTest, NothingIsTouchedWhileADoorHoldsTheLog) {
  CopyFile(dir_ / "R7vt.DBF", dir_ / "R7vtPack.DBF");
  WriteBytes(dir_ / "Temp.DBT", ReadBytes(dir_ / "R7vt.DBT"));
  WriteBytes(dir_ / "R7vtPack.SWP", "");
  std::vector<std::string> before;
  const char* names[] = {"R7vt.DBF", "R7vt.DBT", "R7vtPack.DBF", "Temp.DBT", "R7vtPack.SWP"};
  for (const char* name : names) before.push_back(ReadBytes(dir_ / name));
  InUseLock door;
  ASSERT_EQ(door.Take(dir_ / "R7vt.DBF", InUseLock::Mode::Shared), kOk);
  EventLog log;
  RecordingScreen screen;
  {
    ScopedFileSystem useFiles(log);
    ASSERT_EQ(RunPacker(Names(), screen).Result, PackResult::Refused);
  }
  ASSERT_EQ(screen.errors.size(), 1u);
  EXPECT_EQ(screen.errors[0].message, kPackLogInUseMessage);
  EXPECT_EQ(screen.errors[0].status, kLockRefused);
  EXPECT_EQ(screen.opened, 0);
  EXPECT_EQ(screen.finishes, 1);
  EXPECT_TRUE(log.events.empty()) << log.events.front();
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_TRUE(ReadBytes(dir_ / names[i]) == before[i]) << names[i];
  }
}

// A Temp.DBT that can be neither deleted nor made (here a directory of that name):
// the box, and the log as it was.
TEST_F(PackSwapTest, AWorkMemoFileThatCannotBeMadeLeavesTheLog) {
  const std::string table = ReadBytes(dir_ / "R7vt.DBF");
  const std::string memo = ReadBytes(dir_ / "R7vt.DBT");
  ASSERT_EQ(::mkdir((dir_ / "Temp.DBT").c_str(), 0755), 0);
  RecordingScreen screen;
  ASSERT_EQ(RunPacker(Names(), screen).Result, PackResult::Failed);
  ASSERT_EQ(screen.errors.size(), 1u);
  EXPECT_EQ(screen.errors[0].message, " Trouble with our new Temp.DBT ?????? ");
  EXPECT_NE(screen.errors[0].status, kOk);
  EXPECT_EQ(screen.successes, 0);
  EXPECT_EQ(screen.dots, 0);
  EXPECT_TRUE(ReadBytes(dir_ / "R7vt.DBF") == table);
  EXPECT_TRUE(ReadBytes(dir_ / "R7vt.DBT") == memo);
  EXPECT_FALSE(FileExists(dir_ / "R7vtPack.DBF"));
}

// The packed files keep the old ones' permissions, and their owner and group: a log
// of the BBS user packed by the superuser stays the BBS user's.
TEST_F(PackSwapTest, PermissionsAndOwnersAreCarriedOver) {
  const bool root = ::geteuid() == 0;
  const struct {
    const char* name;
    mode_t mode;
    uid_t uid;
    gid_t gid;
  } files[] = {{"R7vt.DBF", 0660, 4321, 4322}, {"R7vt.DBT", 0604, 4323, 4324}};
  for (const auto& f : files) {
    ASSERT_EQ(::chmod((dir_ / f.name).c_str(), f.mode), 0);
    if (root) {
      ASSERT_EQ(::chown((dir_ / f.name).c_str(), f.uid, f.gid), 0);
    }
  }
  RecordingScreen screen;
  ASSERT_EQ(RunPacker(Names(), screen).Result, PackResult::Packed);
  ASSERT_EQ(screen.successes, 1);
  for (const auto& f : files) {
    struct stat info {};
    ASSERT_EQ(::stat((dir_ / f.name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, f.mode) << f.name;
    if (!root) continue;  // only the superuser can give files away
    EXPECT_EQ(info.st_uid, f.uid) << f.name;
    EXPECT_EQ(info.st_gid, f.gid) << f.name;
  }
}

// A log kept elsewhere and linked into a node's directory: R7vt.DBF and R7vt.DBT are
// symbolic links into one store, or into two.
class LinkedLogTest : public ::testing::Test {
 protected:
  // Writes the log in `tableDir`, moves its memo file to `memoDir`, and links both
  // into the node's directory: the table by its full name, the memo file by a name
  // relative to the node's directory.
  void LinkLog(const ScratchDir& tableDir, const ScratchDir& memoDir) {
    WriteTestLog(tableDir.path(), {{false, "one", {}},
                                   {true, "two", {}},
                                   {false, std::string(900, 'x'), {}},
                                   {true, "four", {}},
                                   {false, "five", {}}});
    if (&memoDir != &tableDir) {
      std::filesystem::rename(tableDir / "R7vt.DBT", memoDir / "R7vt.DBT");
    }
    // The packer's own result on a plain copy is what the linked files must become.
    CopyFile(tableDir / "R7vt.DBF", plain_ / "R7vt.DBF");
    CopyFile(memoDir / "R7vt.DBT", plain_ / "R7vt.DBT");
    RecordingScreen screen;
    ASSERT_EQ(RunPacker(PackNames::In(plain_.path()), screen).Result, PackResult::Packed);
    ASSERT_EQ(screen.successes, 1);

    tableTarget_ = tableDir / "R7vt.DBF";
    memoTarget_ = std::filesystem::relative(memoDir / "R7vt.DBT", node_.path());
    std::filesystem::create_symlink(tableTarget_, node_ / "R7vt.DBF");
    std::filesystem::create_symlink(memoTarget_, node_ / "R7vt.DBT");
  }

  // The node's directory holds the two links, as they were, and nothing else; each
  // store holds the log's file(s) and nothing else.
  void ExpectLinksAndStoresOnly(const ScratchDir& tableDir, const ScratchDir& memoDir) {
    EXPECT_EQ(Entries(node_.path()), (std::vector<std::string>{"R7vt.DBF", "R7vt.DBT"}));
    EXPECT_TRUE(std::filesystem::is_symlink(node_ / "R7vt.DBF"));
    EXPECT_TRUE(std::filesystem::is_symlink(node_ / "R7vt.DBT"));
    EXPECT_EQ(std::filesystem::read_symlink(node_ / "R7vt.DBF"), tableTarget_);
    EXPECT_EQ(std::filesystem::read_symlink(node_ / "R7vt.DBT"), memoTarget_);
    if (&memoDir == &tableDir) {
      EXPECT_EQ(Entries(tableDir.path()), (std::vector<std::string>{"R7vt.DBF", "R7vt.DBT"}));
    } else {
      EXPECT_EQ(Entries(tableDir.path()), (std::vector<std::string>{"R7vt.DBF"}));
      EXPECT_EQ(Entries(memoDir.path()), (std::vector<std::string>{"R7vt.DBT"}));
    }
  }

  // The files the links point to are the packed log.
  void ExpectPacked(const ScratchDir& tableDir, const ScratchDir& memoDir) {
    EXPECT_TRUE(ReadBytes(tableDir / "R7vt.DBF") == ReadBytes(plain_ / "R7vt.DBF"));
    EXPECT_TRUE(ReadBytes(memoDir / "R7vt.DBT") == ReadBytes(plain_ / "R7vt.DBT"));
    EXPECT_EQ(LiveTexts(node_.path()),
              (std::vector<std::string>{"one", std::string(900, 'x'), "five"}));
  }

  static std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir node_, store_, memoStore_, plain_;
  std::filesystem::path tableTarget_, memoTarget_;
};

TEST_F(LinkedLogTest, TheFilesLinkedToArePackedAndTheLinksStay) {
  for (const ScratchDir* memoDir : {&store_, &memoStore_}) {
    SCOPED_TRACE(memoDir == &store_ ? "one store" : "two stores");
    EmptyDirectory(node_.path());
    EmptyDirectory(store_.path());
    EmptyDirectory(memoStore_.path());
    EmptyDirectory(plain_.path());
    LinkLog(store_, *memoDir);
    ASSERT_FALSE(HasFatalFailure());
    RecordingScreen screen;
    ASSERT_EQ(RunPacker(PackNames::In(node_.path()), screen).Result, PackResult::Packed);
    EXPECT_EQ(screen.successes, 1);
    EXPECT_TRUE(screen.errors.empty());
    ExpectPacked(store_, *memoDir);
    ExpectLinksAndStoresOnly(store_, *memoDir);
  }
}

// A swap stopped between its marker and its renames: the marker lies beside the files
// themselves, where a door looking through the links sees it, and the next run finds
// it again through the same links and settles the pack there.
TEST_F(LinkedLogTest, AnUnfinishedSwapIsFoundAgainThroughTheLinks) {
  LinkLog(store_, store_);
  ASSERT_FALSE(HasFatalFailure());
  {
    FaultyFileSystem disk;
    disk.FailRenames(kDosAccessDenied);
    ScopedFileSystem use(disk);
    RecordingScreen screen;
    ASSERT_EQ(RunPacker(PackNames::In(node_.path()), screen).Result, PackResult::Failed);
    ASSERT_EQ(screen.errors.size(), 1u);
    EXPECT_EQ(screen.errors[0].message, kPackCloseOutMessage);
  }
  EXPECT_TRUE(FileExists(store_ / "R7vtPack.SWP"));
  EXPECT_EQ(Entries(node_.path()), (std::vector<std::string>{"R7vt.DBF", "R7vt.DBT"}));
  EXPECT_TRUE(LogBeingReplaced(node_ / "R7vt.DBF"));

  RecordingScreen screen;
  ASSERT_EQ(RunPacker(PackNames::In(node_.path()), screen).Result, PackResult::Packed);
  EXPECT_EQ(screen.successes, 1);
  EXPECT_TRUE(screen.errors.empty());
  EXPECT_FALSE(LogBeingReplaced(node_ / "R7vt.DBF"));
  ExpectPacked(store_, store_);
  ExpectLinksAndStoresOnly(store_, store_);
}

// A link that points at nothing is a log that cannot be opened: the opening box, and
// nothing made or changed on either side of the links.
TEST_F(LinkedLogTest, ADanglingLinkIsALogThatCannotBeOpened) {
  for (const char* dangling : {"R7vt.DBF", "R7vt.DBT"}) {
    SCOPED_TRACE(dangling);
    EmptyDirectory(node_.path());
    EmptyDirectory(store_.path());
    EmptyDirectory(plain_.path());
    LinkLog(store_, store_);
    ASSERT_FALSE(HasFatalFailure());
    std::filesystem::remove(store_ / dangling);
    const std::string other = dangling == std::string("R7vt.DBF") ? "R7vt.DBT" : "R7vt.DBF";
    const std::string otherBytes = ReadBytes(node_ / other);
    RecordingScreen screen;
    ASSERT_EQ(RunPacker(PackNames::In(node_.path()), screen).Result, PackResult::Failed);
    ASSERT_EQ(screen.errors.size(), 1u);
    EXPECT_EQ(screen.errors[0].message, kOpenFailedMessage);
    EXPECT_EQ(screen.errors[0].status, kDosFileNotFound);
    EXPECT_EQ(screen.successes, 0);
    EXPECT_EQ(Entries(node_.path()), (std::vector<std::string>{"R7vt.DBF", "R7vt.DBT"}));
    EXPECT_TRUE(std::filesystem::is_symlink(node_ / dangling));
    EXPECT_EQ(Entries(store_.path()).size(), 1u);
    EXPECT_TRUE(ReadBytes(node_ / other) == otherBytes);
  }
}

}  // namespace
}  // namespace ravlet::packtest
