// The web view's test helpers (see web_fixture.h).
#include "web_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "config/config_file.h"
#include "storage/dbf_table.h"
#include "storage/dbt_memo.h"
#include "storage/field_table.h"
#include "storage/log_format.h"
#include "storage/settings.h"
#include "tests/support/run_program.h"
#include "tools/mklog/log_writer.h"

namespace ravlet::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The result is clamped at zero, so poll never receives a negative timeout, which would make it
// wait indefinitely.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// The cast to unsigned char keeps bytes above 0x7F out of tolower's undefined negative range.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A default reply comes back unless the bytes start with "HTTP/1.1 " and contain a blank line.
// Header names are lowercased and the spaces after the colon are skipped, so "Content-Type:
// text/html" is stored under "content-type" as "text/html". The body is everything after the blank
// line.
HttpReply ParseReply(const std::string& bytes) {
  HttpReply reply;
  const std::size_t headEnd = bytes.find("\r\n\r\n");
  if (bytes.compare(0, 9, "HTTP/1.1 ") != 0 || headEnd == std::string::npos) return reply;
  reply.status = std::atoi(bytes.c_str() + 9);
  // The status line ends at the first CR LF, which is sure to exist because headEnd was found.
  std::size_t line = bytes.find("\r\n") + 2;
  while (line < headEnd) {
    const std::size_t end = bytes.find("\r\n", line);
    const std::string header = bytes.substr(line, end - line);
    const std::size_t colon = header.find(':');
    if (colon != std::string::npos) {
      std::size_t value = colon + 1;
      while (value < header.size() && header[value] == ' ') ++value;
      reply.headers[Lower(header.substr(0, colon))] = header.substr(value);
    }
    line = end + 2;
  }
  reply.body = bytes.substr(headEnd + 4);
  return reply;
}

// Whether `bytes` hold a whole answer: its head and as many body bytes as its
// Content-Length says.
bool AnswerComplete(const std::string& bytes) {
  // Without a Content-Length header this returns false, so Raw keeps reading until the server
  // closes or the deadline passes. For example, a 100-byte head with "Content-Length: 20" needs at
  // least 124 bytes.
  const std::size_t head = bytes.find("\r\n\r\n");
  if (head == std::string::npos) return false;
  const std::string lower = Lower(bytes.substr(0, head));
  const std::size_t length = lower.find("\r\ncontent-length:");
  if (length == std::string::npos) return false;
  // The offset of 17 is the length of "\r\ncontent-length:". stoul skips the spaces that follow.
  return bytes.size() >= head + 4 + std::stoul(lower.substr(length + 17));
}

}  // namespace

void WriteWebConfig(const std::string& dir, const std::string& dataPath) {
  Config config;
  config.Title = std::string(kTestTitle);
  config.DataPath = dataPath;
  config.ModeLetters = "N";
  config.DoorPath = "";
  for (std::size_t i = 0; i < 8; ++i) config.FieldLabels[i] = kTestLabels[i];
  // The config is written in binary mode so FormatConfig's bytes reach the file unchanged. The
  // code string is passed through as it stands.
  std::ofstream(dir + "/R7vt.CFG", std::ios::binary) << FormatConfig(config, "063 023 031 030");
}

void WriteGeneratedLog(const std::string& dir, int32_t records, int32_t deletedEvery) {
  LogWriterOptions options;
  options.Records = records;
  options.DeletedEvery = deletedEvery;
  // Aborting stops the whole test binary, so no test goes on with a missing log.
  if (WriteLog(dir, options) != 0) std::abort();
}

int32_t AppendEntry(const std::string& dir, const NewEntry& entry) {
  DbfTablePtr table;
  DbtMemoPtr memo;
  uint16_t s = DbfOpen(dir + "/R7vt.DBF", kShareExclusive, table);
  if (s == 0) s = DbtOpen(dir + "/R7vt.DBT", kShareExclusive, memo);
  // The text goes into a zero-filled buffer of MemoMaxLength bytes, with kTextEndMark placed right
  // after the last byte.
  std::vector<char> text(static_cast<std::size_t>(MemoMaxLength), '\0');
  std::copy(entry.text.begin(), entry.text.end(), text.begin());
  text[entry.text.size()] = kTextEndMark;
  std::string block;
  if (s == 0) s = DbtAppendMemo(memo.get(), text, block);
  // If the table did not open, the record is empty and the number is 0, and the puts below do
  // nothing because s is already non-zero.
  std::vector<char> record(table ? table->RecordLength : 0, ' ');
  const int32_t number = table ? DbfRecordCount(table.get()) + 1 : 0;
  const std::string digits = RecordNumberText(entry.number != 0 ? entry.number : number);
  // The field type that DbfPutField reports is not used here.
  auto put = [&](std::string_view name, std::string_view value) {
    char type = ' ';
    if (s == 0) s = DbfPutField(table.get(), name, type, record, value);
  };
  put("FN01", digits);
  static constexpr const char* kNames[7] = {"FN02", "FN03", "FN04", "FN05",
                                            "FN06", "FN07", "FN08"};
  for (std::size_t i = 0; i < 7; ++i) put(kNames[i], entry.fields[i]);
  put("FN17", entry.owner);
  put("MEMOFLD", block);
  if (s == 0) s = DbfAddRecord(table.get(), AppendAtEnd, record);
  // Both files are closed even after a failure. A failed close also turns the result into 0.
  if (memo && DbtClose(memo) != 0) s = 1;
  if (table && DbfClose(table) != 0) s = 1;
  return s == 0 ? number : 0;
}

void MarkDeleted(const std::string& dir, int32_t n) {
  DbfTablePtr table;
  if (DbfOpen(dir + "/R7vt.DBF", kShareExclusive, table) != 0 ||
      DbfMarkDeleted(table.get(), n) != 0 || DbfClose(table) != 0) {
    std::abort();
  }
}

// Both timestamps of the table and the memo file are set to one hour before the current time, and
// the test binary aborts if either change fails.
void SettleLog(const std::string& dir) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  for (const char* name : {"/R7vt.DBF", "/R7vt.DBT"}) {
    if (::utimensat(AT_FDCWD, (dir + name).c_str(), times, 0) != 0) std::abort();
  }
}

// A file that cannot be opened gives an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// SIGKILL followed by waitpid ends and reaps any server still running.
RavwebProcess::~RavwebProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (errors_ >= 0) ::close(errors_);
}

// Listening on port 0 leaves the choice of a free port to the system. The child writes its
// standard error into the pipe, and the parent reads the port back from the first line that
// announces it. The result is false if the fork fails, the child exits without new output, or ten
// seconds pass.
bool RavwebProcess::Start(const std::string& dir, const std::vector<std::string>& options) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  const std::string config = dir + "/R7vt.CFG";
  std::vector<std::string> args = {"ravweb", "-C", config, "--listen", "127.0.0.1:0"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  // The argv pointers point into args, which stays alive until execv has run.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipeEnds[1], STDERR_FILENO);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execv(RAVWEB_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  errors_ = pipeEnds[0];
  if (pid_ < 0) return false;
  // The line "ravweb: serving ... on http://127.0.0.1:PORT/" says it listens.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  constexpr std::string_view kMark = "on http://127.0.0.1:";
  while (Clock::now() < deadline) {
    const std::size_t at = log_.find(kMark);
    // The port is read only once the "/" after it has arrived, so a number split across two reads
    // is never taken.
    if (at != std::string::npos && log_.find('/', at + kMark.size()) != std::string::npos) {
      port_ = static_cast<uint16_t>(std::atoi(log_.c_str() + at + kMark.size()));
      return port_ != 0;
    }
    const std::size_t before = log_.size();
    Drain(RemainingMs(deadline));
    // If no new bytes arrived and the child has ended, the announcement will never come.
    if (log_.size() == before && !Running()) return false;
  }
  return false;
}

// Only the first poll waits for the timeout. At end of file or on a read error, the pipe is closed
// and errors_ is set to -1, which the other methods treat as a program that has finished writing.
void RavwebProcess::Drain(int timeoutMs) {
  if (errors_ < 0) return;
  pollfd fd{errors_, POLLIN, 0};
  int wait = timeoutMs;
  while (::poll(&fd, 1, wait) > 0) {
    char buffer[4096];
    const ssize_t n = ::read(errors_, buffer, sizeof buffer);
    if (n <= 0) {
      ::close(errors_);
      errors_ = -1;
      return;
    }
    log_.append(buffer, static_cast<std::size_t>(n));
    wait = 0;  // take what is there, then return
  }
}

const std::string& RavwebProcess::Log() {
  Drain(0);
  return log_;
}

// The result is false once the deadline passes or standard error has closed without the text
// appearing.
bool RavwebProcess::WaitForLog(std::string_view text, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (Log().find(text) != std::string::npos) return true;
    const int left = RemainingMs(deadline);
    if (left <= 0 || errors_ < 0) return false;
    Drain(left);
  }
}

bool RavwebProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // A reaped child gets pid_ -1, so the destructor and Terminate no longer signal it.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

// A default reply means the connection could not be made. MSG_NOSIGNAL turns a peer that has
// closed into a failed send instead of SIGPIPE. Reading stops at a complete answer, at close, or
// after 20 seconds.
HttpReply RavwebProcess::Raw(std::string_view request) {
  HttpReply reply;
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return reply;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(sock);
    return reply;
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(sock, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may refuse a long request before it is all sent
    sent += static_cast<std::size_t>(n);
  }
  std::string bytes;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  pollfd fd{sock, POLLIN, 0};
  while (::poll(&fd, 1, RemainingMs(deadline)) > 0) {
    char buffer[16384];
    const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (AnswerComplete(bytes)) break;
  }
  ::close(sock);
  // Whatever the server logged while answering is collected into log_ here.
  Drain(0);
  return ParseReply(bytes);
}

HttpReply RavwebProcess::Get(std::string_view target, const std::vector<std::string>& headers) {
  std::string request = "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const std::string& header : headers) request += header + "\r\n";
  // The server closes the connection after this one reply, which ends the read loop in Raw even
  // without a Content-Length.
  request += "Connection: close\r\n\r\n";
  return Raw(request);
}

// The result is the exit status, or -1 if the process was killed by a signal or did not end within
// ten seconds. After a timeout pid_ is kept, so the destructor still kills it.
int RavwebProcess::Terminate() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Its last lines are read while it ends, so that a full pipe never holds it up.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (RemainingMs(deadline) == 0) return -1;
    if (errors_ < 0) {
      // Standard error is closed: the program is ending.
      ::waitpid(pid_, &status, 0);
      break;
    }
    Drain(RemainingMs(deadline));
  }
  pid_ = -1;
  Drain(0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int CheckLog(const std::string& dir, std::string& output,
             const std::vector<std::string>& options) {
  std::vector<std::string> args = {RAVCHECK_BINARY};
  args.insert(args.end(), options.begin(), options.end());
  // The options come before the directory, which is always the last argument.
  args.push_back(dir);
  const ProgramRun run = RunProgram(args, Capture::OutputAndErrors);
  output = run.output;
  return run.exitCode;
}

}  // namespace ravlet::testing
