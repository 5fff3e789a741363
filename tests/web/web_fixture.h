// What the web view's tests share: a scratch log with R7vt.CFG beside it, entries of a
// test's own written into it, ravweb run as a program on it, and a plain HTTP client
// that sends exactly the bytes a test gives (hostile requests included).
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace ravlet::testing {

// The labels the scratch R7vt.CFG gives the eight fields.
inline const std::array<std::string, 8> kTestLabels = {
    "Entry #", "Date", "Name", "From", "Phone", "Phone 2", "Comment", "Subject"};
inline constexpr std::string_view kTestTitle = "Harbour Log";

// An entry to add: FN02..FN08 (FN01 is given its number), the owner key and the text.
struct NewEntry {
  int32_t number = 0;                 // FN01's number; 0 for the record count plus one
  std::array<std::string, 7> fields;  // FN02 .. FN08
  std::string owner = "owner-key-of-the-caller";
  std::string text;                   // lines end with CR LF
};

// Writes R7vt.CFG (network mode, the test labels, data path "" or `dataPath`) in `dir`.
void WriteWebConfig(const std::string& dir, const std::string& dataPath = "");

// Writes a log of `records` generated entries (every `deletedEvery`-th deleted) in `dir`.
void WriteGeneratedLog(const std::string& dir, int32_t records, int32_t deletedEvery = 0);

// Appends `entry` to the log in `dir`; returns its record number (0 on failure).
int32_t AppendEntry(const std::string& dir, const NewEntry& entry);

// Marks record `n` of the log in `dir` deleted.
void MarkDeleted(const std::string& dir, int32_t n);

// Sets the time of the last write of both files of the log in `dir` to an hour ago, as
// for a log nobody has written to for a while: the web view then trusts its validator.
void SettleLog(const std::string& dir);

// The bytes of the file at `path`.
std::string FileBytes(const std::string& path);

struct HttpReply {
  int status = 0;  // 0 when no answer could be read
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// ravweb run on the log in a directory, listening on a free port of 127.0.0.1. Its
// standard error is read through a pipe: Start waits for the line that says it
// listens, and every request drains what it wrote since (Log()).
class RavwebProcess {
 public:
  RavwebProcess() = default;
  ~RavwebProcess();
  RavwebProcess(const RavwebProcess&) = delete;
  RavwebProcess& operator=(const RavwebProcess&) = delete;

  // Starts ravweb in `dir` with -C dir/R7vt.CFG and `options`. False, with Log() telling
  // why, when it did not come up within a few seconds.
  bool Start(const std::string& dir, const std::vector<std::string>& options = {});

  // Sends `request` as it is on a new connection and reads the answer: up to the end
  // of its body, or until the server closes the connection.
  HttpReply Raw(std::string_view request);
  // A GET of `target` with the given extra header lines ("Name: value").
  HttpReply Get(std::string_view target, const std::vector<std::string>& headers = {});

  // Sends SIGTERM and waits for the end; the exit code, or -1.
  int Terminate();

  bool Running();
  pid_t pid() const { return pid_; }
  uint16_t port() const { return port_; }
  // All that ravweb wrote on standard error so far.
  const std::string& Log();
  // Whether ravweb writes `text` on standard error within `timeoutMs`: a line it writes
  // after an answer or a closed connection may come a moment later.
  bool WaitForLog(std::string_view text, int timeoutMs);

 private:
  // Reads what ravweb wrote, waiting up to `timeoutMs` for something to come.
  void Drain(int timeoutMs);

  pid_t pid_ = -1;
  int errors_ = -1;
  uint16_t port_ = 0;
  std::string log_;
};

// The exit code of ravcheck run on the log in `dir` with `options`, its output in
// `output`.
int CheckLog(const std::string& dir, std::string& output,
             const std::vector<std::string>& options = {});

}  // namespace ravlet::testing
