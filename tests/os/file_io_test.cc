// The POSIX file seam: name lookup ignoring case, error codes, reads and writes, syncs
// and whole-file reads.
#include "os/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "os/status.h"
#include "tests/support/faulty_file_system.h"
#include "tests/os/os_fixture.h"

namespace ravlet {
namespace {

using testing::ReadBytes;
using testing::OsTest;
using testing::WriteBytes;

class FileIoTest : public OsTest {};

std::string ResolveFileName(const std::string& name) {
  return PosixFileSystem().ResolveFileName(name);
}

TEST_F(FileIoTest, ResolveFileNameIgnoresCaseOnlyWhenTheExactNameIsMissing) {
  WriteBytes(Path("R7VT.DBF"), "upper");
  WriteBytes(Path("r7vt.dbt"), "lower");
  WriteBytes(Path("Door.Sys"), "mixed");
  WriteBytes(Path("door.sys"), "lower too");
  EXPECT_EQ(ResolveFileName(Path("R7vt.DBF")), Path("R7VT.DBF"));
  EXPECT_EQ(ResolveFileName(Path("R7vt.DBT")), Path("r7vt.dbt"));
  EXPECT_EQ(ResolveFileName(Path("door.sys")), Path("door.sys"));  // exact name wins
  EXPECT_EQ(ResolveFileName(Path("DOOR.SYS")), Path("Door.Sys"));  // lowest in byte order
  EXPECT_EQ(ResolveFileName(Path("nothing.cfg")), Path("nothing.cfg"));
  EXPECT_EQ(ResolveFileName(dir_ + "/NOSUCHDIR/x"), dir_ + "/NOSUCHDIR/x");
}

TEST_F(FileIoTest, ResolveFileNameWithoutDirectory) {
  // A bare name is looked up in the current directory and keeps no directory part.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  WriteBytes("R7VT.CFG", "x");
  std::string resolved = ResolveFileName("r7vt.cfg");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(resolved, "R7VT.CFG");
}

// A symbolic link is followed to the file at its end, in whatever directory that lies;
// any other name, a link to nothing and a loop of links come back as the case lookup
// gives them (the loop with its failure).
TEST_F(FileIoTest, RealFileNameFollowsLinksToTheFileItself) {
  namespace fs = std::filesystem;
  fs::create_directory(Path("store"));
  WriteBytes(Path("store/R7vt.DBF"), "table");
  fs::create_symlink(Path("store/R7vt.DBF"), Path("full"));
  fs::create_symlink("store/R7vt.DBF", Path("relative"));
  fs::create_symlink("relative", Path("r7vt.dbt"));  // a link to a link
  fs::create_symlink("store/missing", Path("dangling"));
  fs::create_symlink("loop2", Path("loop1"));
  fs::create_symlink("loop1", Path("loop2"));
  const std::string real = fs::canonical(Path("store/R7vt.DBF")).string();
  const struct {
    std::string name;
    std::string want;
    uint16_t status;
  } cases[] = {
      {Path("full"), real, kOk},
      {Path("relative"), real, kOk},
      {Path("R7vt.DBT"), real, kOk},  // found ignoring case
      {Path("store/r7vt.dbf"), Path("store/R7vt.DBF"), kOk},
      {Path("dangling"), Path("dangling"), kOk},
      {Path("nothing"), Path("nothing"), kOk},
      {Path("loop1"), Path("loop1"), StatusFromErrno(ELOOP)},
  };
  for (const auto& c : cases) {
    std::string got;
    EXPECT_EQ(PosixFileSystem().RealFileName(c.name, got), c.status) << c.name;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST_F(FileIoTest, OpenUsesTheResolvedNameAndCreateTheGivenOne) {
  WriteBytes(Path("R7VT.DBF"), "content");
  std::unique_ptr<File> f;
  ASSERT_EQ(PosixFileSystem().Open(Path("r7vt.dbf"), FileSystem::OpenMode::Existing, f), kOk);
  std::string buf(7, ' ');
  size_t got = 0;
  ASSERT_EQ(f->ReadAt(0, buf, got), kOk);
  EXPECT_EQ(buf, "content");
  ASSERT_EQ(f->Close(), kOk);
  EXPECT_EQ(f->Close(), kFileNotOpen);
  EXPECT_EQ(f->WriteAt(0, buf), kFileNotOpen);
  // A created file gets the name as given; a replaced one keeps its actual name.
  ASSERT_EQ(PosixFileSystem().Open(Path("R7vt.dbf"), FileSystem::OpenMode::Create, f), kOk);
  EXPECT_EQ(ReadBytes(Path("R7VT.DBF")), "");
  EXPECT_FALSE(std::filesystem::exists(Path("R7vt.dbf")));
  ASSERT_EQ(PosixFileSystem().Open(Path("new.dbt"), FileSystem::OpenMode::Create, f), kOk);
  EXPECT_TRUE(PosixFileSystem().Exists(Path("NEW.DBT")));
  ASSERT_EQ(PosixFileSystem().Rename(Path("NEW.dbt"), Path("Renamed.DBT")), kOk);
  EXPECT_EQ(ReadBytes(Path("Renamed.DBT")), "");
  WriteBytes(Path("source"), "moved");
  ASSERT_EQ(PosixFileSystem().Rename(Path("source"), Path("RENAMED.dbt")), kOk);
  EXPECT_EQ(ReadBytes(Path("Renamed.DBT")), "moved");
  ASSERT_EQ(PosixFileSystem().Remove(Path("renamed.dbt")), kOk);
  EXPECT_FALSE(PosixFileSystem().Exists(Path("Renamed.DBT")));
}

TEST_F(FileIoTest, ErrorsMapToDosCodes) {
  std::unique_ptr<File> f;
  EXPECT_EQ(PosixFileSystem().Open(Path("missing"), FileSystem::OpenMode::Existing, f), kDosFileNotFound);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(PosixFileSystem().Open(Path("missing/x"), FileSystem::OpenMode::Create, f), kDosFileNotFound);
  WriteBytes(Path("plain"), "x");
  EXPECT_EQ(PosixFileSystem().Open(Path("plain/x"), FileSystem::OpenMode::Create, f), kDosPathNotFound);
  EXPECT_EQ(PosixFileSystem().Open(dir_, FileSystem::OpenMode::Existing, f), kDosAccessDenied);
  EXPECT_EQ(StatusFromErrno(EROFS), kDosAccessDenied);
  EXPECT_EQ(StatusFromErrno(ENOSPC), kWriteFault);
  EXPECT_EQ(StatusFromErrno(EIO), kOsErrorBase + EIO);
}

TEST_F(FileIoTest, ReadsStopAtTheEndOfTheFile) {
  WriteBytes(Path("f"), "12345");
  std::unique_ptr<File> f;
  ASSERT_EQ(PosixFileSystem().Open(Path("f"), FileSystem::OpenMode::Existing, f), kOk);
  std::string buf(10, '#');
  size_t got = 99;
  ASSERT_EQ(f->ReadAt(3, buf, got), kOk);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(buf.substr(0, 3), "45#");
  ASSERT_EQ(f->ReadAt(100, buf, got), kOk);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(f->WriteAt(7, std::string("ab")), kOk);
  ASSERT_EQ(f->Truncate(8), kOk);
  int64_t size = 0;
  ASSERT_EQ(f->Size(size), kOk);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(ReadBytes(Path("f")), std::string("12345\0\0a", 8));
}

// The real syncs work on real files and report a missing one; a directory is not a
// regular file.
TEST_F(FileIoTest, SyncsAndRegularFiles) {
  WriteBytes(Path("file"), "x");
  EXPECT_EQ(PosixFileSystem().SyncFile(Path("FILE")), kOk);
  EXPECT_EQ(PosixFileSystem().SyncDirectory(dir_), kOk);
  EXPECT_EQ(PosixFileSystem().SyncFile(Path("missing")), kDosFileNotFound);
  EXPECT_TRUE(PosixFileSystem().IsRegularFile(Path("file")));
  EXPECT_FALSE(PosixFileSystem().IsRegularFile(Path("FILE")));  // no case lookup here
  EXPECT_FALSE(PosixFileSystem().IsRegularFile(dir_));
}

// A whole-file read tells a failed open from a failure after it.
TEST_F(FileIoTest, ReadWholeFile) {
  WriteBytes(Path("Door.Sys"), "line 1\r\nline 2\r\n");
  std::string bytes;
  FileRead read = ReadWholeFile(Path("DOOR.SYS"), bytes);
  EXPECT_EQ(read.Status, kOk);
  EXPECT_EQ(bytes, "line 1\r\nline 2\r\n");

  read = ReadWholeFile(Path("missing"), bytes);
  EXPECT_EQ(read.Status, kDosFileNotFound);
  EXPECT_FALSE(read.Opened);

  FaultyFileSystem failing;
  failing.FailReads(kOsErrorBase + EIO);
  ScopedFileSystem use(failing);
  read = ReadWholeFile(Path("Door.Sys"), bytes);
  EXPECT_EQ(read.Status, kOsErrorBase + EIO);
  EXPECT_TRUE(read.Opened);
  EXPECT_EQ(read.Name, Path("Door.Sys"));
  EXPECT_EQ(bytes, "");
}

}  // namespace
}  // namespace ravlet
