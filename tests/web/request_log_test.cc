// The request line's client and time stamp: the address a trusted proxy forwards, and
// whether standard error is the journal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "web/http_server.h"

namespace ravlet {
namespace {

TEST(LoggedClient, TheForwardedAddressCountsOnlyFromATrustedProxy) {
  const std::vector<std::string> trusted = {"127.0.0.1", "::1"};
  struct Case {
    const char* Peer;
    const char* ForwardedFor;
    const char* Logged;
  };
  const Case cases[] = {
      {"127.0.0.1", "203.0.113.9", "203.0.113.9"},
      {"::1", "2001:db8:0:0::7", "2001:db8::7"},
      // The proxy appends the address it saw: what comes before, the client wrote.
      {"127.0.0.1", "10.0.0.1, 203.0.113.9", "203.0.113.9"},
      {"127.0.0.1", "203.0.113.9 ,  198.51.100.2 ", "198.51.100.2"},
      // Not from a trusted proxy: the header is the client's own word.
      {"192.0.2.50", "203.0.113.9", "192.0.2.50"},
      {"127.0.0.2", "203.0.113.9", "127.0.0.2"},
      // Anything but an address keeps the proxy's own.
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1", "203.0.113.9, ", "127.0.0.1"},
      {"127.0.0.1", "unknown", "127.0.0.1"},
      {"127.0.0.1", "1.2.3.4\" 200 0 0.1ms\nravweb: forged", "127.0.0.1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoggedClient(c.Peer, c.ForwardedFor, trusted), c.Logged)
        << c.Peer << " / " << c.ForwardedFor;
  }
  EXPECT_EQ(LoggedClient("127.0.0.1", "203.0.113.9", {}), "127.0.0.1");
}

TEST(LineTimeStamp, IsUtcToTheMillisecond) {
  // 2026-12-13 20:40:01.123456789 UTC.
  EXPECT_EQ(LineTimeStamp(1797194401123456789LL), "2026-12-13T20:40:01.123Z ");
  EXPECT_EQ(LineTimeStamp(0), "1970-01-01T00:00:00.000Z ");
}

// JOURNAL_STREAM names the device and inode of the journal's stream; a program whose
// standard error was redirected elsewhere inherits the variable all the same.
TEST(StandardErrorIsJournal, ComparesTheStreamWithStandardError) {
  testing::ScratchDir dir;
  const int file = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  struct stat status {};
  ASSERT_EQ(::fstat(file, &status), 0);
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(file, STDERR_FILENO), STDERR_FILENO);
  const std::string same = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  const std::string other = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino + 1);
  const char* before = std::getenv("JOURNAL_STREAM");
  const std::string kept = before != nullptr ? before : "";
  struct Case {
    const char* Value;  // nullptr: unset
    bool Journal;
  };
  const Case cases[] = {{same.c_str(), true}, {other.c_str(), false}, {"garbage", false},
                        {nullptr, false}};
  std::vector<bool> seen;
  for (const Case& c : cases) {
    if (c.Value != nullptr) {
      ::setenv("JOURNAL_STREAM", c.Value, 1);
    } else {
      ::unsetenv("JOURNAL_STREAM");
    }
    seen.push_back(StandardErrorIsJournal());
  }
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(file);
  if (before != nullptr) {
    ::setenv("JOURNAL_STREAM", kept.c_str(), 1);
  } else {
    ::unsetenv("JOURNAL_STREAM");
  }
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], cases[i].Journal) << (cases[i].Value ? cases[i].Value : "(unset)");
  }
}

}  // namespace
}  // namespace ravlet
