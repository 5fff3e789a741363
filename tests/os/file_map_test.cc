// Reads through a mapping of the file: the same bytes a read brings, as the file
// changes under it, and no bus error when another program makes it shorter.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "os/file_io.h"
#include "os/status.h"
#include "tests/os/os_fixture.h"

namespace ravlet {
namespace {

using testing::OsTest;
using testing::WriteBytes;

class FileMapTest : public OsTest {
 protected:
  std::unique_ptr<File> OpenMapped(const std::string& name) {
    std::unique_ptr<File> f;
    EXPECT_EQ(PosixFileSystem().Open(Path(name), FileSystem::OpenMode::Existing, f), kOk);
    if (f) f->ReadThroughMapping();
    return f;
  }

  static std::string Read(File& f, int64_t offset, size_t length) {
    std::string out(length, '#');
    size_t got = 99;
    EXPECT_EQ(f.ReadAt(offset, out, got), kOk);
    return out.substr(0, got);
  }

  static std::string ReadUpTo(File& f, int64_t offset, size_t length, char stop) {
    std::string out(length, '#');
    size_t got = 99;
    EXPECT_EQ(f.ReadUpTo(offset, out, stop, got), kOk);
    EXPECT_EQ(out.substr(got), std::string(length - got, '#'));  // the rest left as it was
    return out.substr(0, got);
  }
};

TEST_F(FileMapTest, MappedReadsFollowTheFileAsOtherHandlesChangeIt) {
  const std::string page(4096, 'a');
  WriteBytes(Path("f"), page + "text one\x1A" + "text two\x1A");
  auto mapped = OpenMapped("f");
  std::unique_ptr<File> other;
  ASSERT_EQ(PosixFileSystem().Open(Path("f"), FileSystem::OpenMode::Existing, other), kOk);

  EXPECT_EQ(Read(*mapped, 4090, 10), "aaaaaatext");
  EXPECT_EQ(ReadUpTo(*mapped, 4096, 100, '\x1A'), "text one\x1A");
  EXPECT_EQ(ReadUpTo(*mapped, 4096, 4, '\x1A'), "text");         // no stop byte within
  EXPECT_EQ(ReadUpTo(*mapped, 4105, 100, '!'), "text two\x1A");  // the file ends first

  // Written through another handle: seen at once, also past the old end.
  ASSERT_EQ(other->WriteAt(4096, std::string("TEXT")), kOk);
  ASSERT_EQ(other->WriteAt(8192, std::string("grown\x1A")), kOk);
  EXPECT_EQ(ReadUpTo(*mapped, 4096, 100, '\x1A'), "TEXT one\x1A");
  EXPECT_EQ(Read(*mapped, 8190, 20), std::string("\0\0grown\x1A", 8));
  EXPECT_EQ(ReadUpTo(*mapped, 8192, 100, '\x1A'), "grown\x1A");

  // Made shorter by this handle: reads stop at the new end.
  ASSERT_EQ(mapped->Truncate(4100), kOk);
  EXPECT_EQ(Read(*mapped, 4096, 100), "TEXT");
  EXPECT_EQ(Read(*mapped, 8192, 10), "");
}

// Another program cuts the file while it is mapped: the pages past the new end are
// gone, and touching them raises SIGBUS. The read answers as a read of the file does.
TEST_F(FileMapTest, AFileCutByAnotherProgramGivesAShortReadAndNoBusError) {
  WriteBytes(Path("f"), std::string(3 * 4096, 'b'));
  auto mapped = OpenMapped("f");
  EXPECT_EQ(Read(*mapped, 8192, 4), "bbbb");  // mapped now
  ASSERT_EQ(truncate(Path("f").c_str(), 100), 0);
  EXPECT_EQ(Read(*mapped, 8192, 4), "");
  EXPECT_EQ(ReadUpTo(*mapped, 4096, 64, '\x1A'), "");
  EXPECT_EQ(Read(*mapped, 96, 10), "bbbb");
}

// A bus error that is no copy from a mapping still reaches the handler that was in
// place before (the terminal's, which puts the screen back before the program ends).
TEST_F(FileMapTest, OtherBusErrorsReachTheHandlerInPlaceBefore) {
  WriteBytes(Path("f"), std::string(2 * 4096, 'c'));
  for (const bool sent : {true, false}) {
    SCOPED_TRACE(sent ? "a signal sent" : "a fault of the program's own");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGBUS, [](int) { _exit(42); });
      auto mapped = OpenMapped("f");
      if (Read(*mapped, 0, 4) != "cccc") _exit(1);  // maps the file and puts the guard in place
      if (sent) {
        raise(SIGBUS);
      } else {
        const int fd = open(Path("f").c_str(), O_RDONLY);
        auto* own = static_cast<volatile char*>(mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
        if (truncate(Path("f").c_str(), 10) != 0) _exit(2);
        (void)own[4096];
      }
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    WriteBytes(Path("f"), std::string(2 * 4096, 'c'));
  }
}

}  // namespace
}  // namespace ravlet
