// The real printer against a print server of the test's own: a private cupsd on a
// socket in a scratch directory, with queues that write their jobs to files. Checks the
// ready test on queues in each state and that a printed record reaches the queue's
// output byte for byte. Skipped where no cupsd is installed or the test is not root
// (the server must be able to run its filter as another user).
#include "door/cups_printer.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door/printer.h"
#include "door/record_dialogs.h"
#include "tests/door/actions_fixture.h"

namespace ravlet::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCupsd = "/usr/sbin/cupsd";

// Watches a directory for files being created or written and closed. The watch is set
// before the action that makes the file, so its event is never missed.
class DirectoryWatch {
 public:
  DirectoryWatch(const fs::path& dir, uint32_t events) : fd_(inotify_init1(IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), events);
  }
  ~DirectoryWatch() {
    if (fd_ >= 0) close(fd_);
  }
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // Waits, up to `timeoutMs`, for an event on the file `name`. True if one came.
  bool WaitFor(const std::string& name, int timeoutMs) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (fd_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
      alignas(inotify_event) char buffer[4096];
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name == event->name) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

 private:
  int fd_;
};

void WriteText(const fs::path& path, const std::string& text) {
  WriteBytes(path.string(), text);
}

// A cupsd of its own in a scratch directory, serving three queues on a local socket:
// "lpt1" (the default, idle, taking jobs), "stopped" and "rejecting". Each queue passes
// a job through unchanged into <dir>/out/<queue>.prn.
class PrivatePrintServer {
 public:
  bool Start() {
    char pattern[] = "/tmp/ravlet-cups-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    dir_ = pattern;
    for (const char* sub : {"root/ppd", "spool", "cache", "state", "tmp", "log", "out",
                            "bin/filter"}) {
      fs::create_directories(dir_ / sub);
    }
    // The filter runs as the server's own user, which must reach it.
    for (const fs::path& p : {dir_, dir_ / "bin", dir_ / "bin" / "filter"}) chmod(p.c_str(), 0755);
    fs::create_directory_symlink("/usr/lib/cups/daemon", dir_ / "bin" / "daemon");
    const std::string d = dir_.string();
    WriteText(dir_ / "root" / "cups-files.conf",
              "ServerRoot " + d + "/root\nRequestRoot " + d + "/spool\nCacheDir " + d +
                  "/cache\nStateDir " + d + "/state\nTempDir " + d + "/tmp\nErrorLog " + d +
                  "/log/error_log\nAccessLog " + d + "/log/access_log\nPageLog " + d +
                  "/log/page_log\nPrintcap " + d + "/printcap\nFileDevice Yes\nServerBin " +
                  d + "/bin\nDataDir /usr/share/cups\n");
    WriteText(dir_ / "root" / "cupsd.conf",
              "Listen " + Socket() +
                  "\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
    std::string printers;
    for (const char* queue : {"lpt1", "stopped", "rejecting"}) {
      const std::string q = queue;
      printers += (q == "lpt1" ? "<DefaultPrinter " : "<Printer ") + q + ">\nDeviceURI file://" +
                  d + "/out/" + q + ".prn\nState " + (q == "stopped" ? "Stopped" : "Idle") +
                  "\nAccepting " + (q == "rejecting" ? "No" : "Yes") + "\n" +
                  (q == "lpt1" ? "</DefaultPrinter>\n" : "</Printer>\n");
      WriteText(dir_ / "root" / "ppd" / (q + ".ppd"),
                "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
                "*PCFileName: \"LINE.PPD\"\n*Manufacturer: \"Test\"\n*Product: \"(Line)\"\n"
                "*ModelName: \"Line\"\n*ShortNickName: \"Line\"\n*NickName: \"Line\"\n"
                "*PSVersion: \"(3010.000) 0\"\n"
                "*cupsFilter: \"application/vnd.cups-raw 0 passthrough\"\n");
    }
    WriteText(dir_ / "root" / "printers.conf", printers);
    WriteText(dir_ / "bin" / "filter" / "passthrough", "#!/bin/sh\nexec cat \"$6\"\n");
    chmod((dir_ / "bin" / "filter" / "passthrough").c_str(), 0755);

    const std::string filesConf = d + "/root/cups-files.conf";
    const std::string conf = d + "/root/cupsd.conf";
    std::vector<std::string> args = {kCupsd, "-f", "-c", conf, "-s", filesConf};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    DirectoryWatch watch(dir_, IN_CREATE);
    if (posix_spawn(&pid_, kCupsd, nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      return false;
    }
    return watch.WaitFor("cups.sock", 10000);
  }

  ~PrivatePrintServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  std::string Socket() const { return (dir_ / "cups.sock").string(); }
  fs::path OutDir() const { return dir_ / "out"; }
  std::string Log() const { return ReadBytes((dir_ / "log" / "error_log").string()); }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
};

class CupsPrinterTest : public ActionsFixture {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0 || !fs::exists(kCupsd)) return;
    server_ = new PrivatePrintServer;
    if (!server_->Start()) {
      delete server_;
      server_ = nullptr;
    }
  }

  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (geteuid() != 0 || !fs::exists(kCupsd)) GTEST_SKIP() << "needs root and " << kCupsd;
    ASSERT_NE(server_, nullptr) << "the private print server did not start";
    ActionsFixture::SetUp();
    cupsSetServer(server_->Socket().c_str());
    unsetenv("LPDEST");
    unsetenv("PRINTER");
  }

  void TearDown() override {
    if (server_ == nullptr) return;
    unsetenv("PRINTER");
    cupsSetServer(nullptr);
    ActionsFixture::TearDown();
  }

  static PrivatePrintServer* server_;
};

PrivatePrintServer* CupsPrinterTest::server_ = nullptr;

TEST_F(CupsPrinterTest, ReadyOnlyForAnIdleDefaultQueueThatTakesJobs) {
  struct Case {
    const char* what;
    const char* queue;   // PRINTER; null: the server's default
    bool noServer;
    bool ready;
    bool takesJobs;  // a stopped queue takes the job and holds it
    bool prints;      // the job comes out of the default queue
  } cases[] = {
      {"the server's default queue", nullptr, false, true, true, true},
      {"a stopped queue", "stopped", false, false, true, false},
      {"a queue that refuses jobs", "rejecting", false, false, false, false},
      {"a queue that does not exist", "missing", false, false, false, false},
      {"no print server", nullptr, true, false, false, false},
  };
  CupsPrinter printer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.queue != nullptr) setenv("PRINTER", c.queue, 1);
    const std::string nowhere = Path("no-server.sock").string();
    if (c.noServer) cupsSetServer(nowhere.c_str());
    if (c.ready) {
      EXPECT_EQ(printer.Status(), kPrinterReady);
    } else {
      EXPECT_NE(printer.Status(), kPrinterReady);
    }
    DirectoryWatch watch(server_->OutDir(), IN_CLOSE_WRITE);
    EXPECT_EQ(printer.PrintRaw("a line\r\n"), c.takesJobs);
    if (c.prints) {
      ASSERT_TRUE(watch.WaitFor("lpt1.prn", 10000)) << server_->Log();
      EXPECT_EQ(ReadBytes((server_->OutDir() / "lpt1.prn").string()), "a line\r\n");
    }
    unsetenv("PRINTER");
    cupsSetServer(server_->Socket().c_str());
  }
}

// Without the library (not installed, or a copy that lacks a function) there is no
// printer: not ready, and a job goes nowhere. No print server is needed for this.
TEST(CupsPrinterLibrary, MissingLibraryIsNoPrinterReady) {
  for (const char* library : {"libcups-absent.so.2", "libc.so.6"}) {
    SCOPED_TRACE(library);
    CupsPrinter printer(library);
    EXPECT_NE(printer.Status(), kPrinterReady);
    EXPECT_FALSE(printer.PrintRaw("a line\r\n"));
  }
}

// A printer that keeps the one job it is given.
class KeepingPrinter final : public Printer {
 public:
  std::string job;
  std::uint8_t Status() override { return kPrinterReady; }
  bool PrintRaw(std::string_view bytes) override {
    job = bytes;
    return true;
  }
};

TEST_F(CupsPrinterTest, PrintedRecordReachesTheDefaultQueueByteForByte) {
  OpenLog();
  AddOwnedEntry("Ann", "", "first line\r\n" + std::string(90, 'w') + "\r\nlast line");
  PickRecord(1);
  KeepingPrinter kept;
  {
    ScopedPrinter scope(kept);
    pausing_.Type("Y");
    (void)Print();
  }
  ASSERT_FALSE(kept.job.empty());

  // The same dialog, now with the door's own printer.
  DirectoryWatch watch(server_->OutDir(), IN_CLOSE_WRITE);
  pausing_.Type("Y");
  (void)Print();
  ASSERT_TRUE(watch.WaitFor("lpt1.prn", 10000)) << server_->Log();
  EXPECT_EQ(ReadBytes((server_->OutDir() / "lpt1.prn").string()), kept.job);
  EXPECT_EQ(pausing_.Bells(), 0);
  EXPECT_TRUE(screen_.errors.empty()) << LastError();
}

}  // namespace
}  // namespace ravlet::testing
