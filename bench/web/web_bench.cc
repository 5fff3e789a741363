// The web view's speed and memory, each against a named peer in one run.
//
//   web_bench [--records N] [--seconds S] [--rounds R]
//       Writes a log of N entries (default 100,000; every 17th deleted) and runs:
//
//   throughput   the first page, 8 clients over keep-alive connections (wrk, 2
//                threads, S seconds), from ravweb and from nginx serving the same page
//                saved as a static file; alternating, R rounds each. Goal: ravweb at
//                least a third of nginx's requests per second.
//   deep page    /?page=2000 from a ravweb just started (nothing counted or kept yet),
//                timed at the client, against the door's reads of the same records:
//                the door's record operations in network mode (its LogBook, as its
//                search runs them) scanning from the newest record down to the first
//                live record after that page: the headers read again under the locks,
//                then every record fetched through the scan's batches (the ten fields
//                got out of each). Goal: at most the door's time.
//   no hits      a text search that finds nothing, the same way, against the door's
//                reads for its search: every record as above and, for a live one, its
//                text read through the scan (ReadMemo) and the quick look for the key.
//                And a field search that finds nothing against the record reads alone.
//                Both the wall time and the processor time (ravweb's process; the
//                loop's) are given: the processor time is the cost, and shows less of
//                the load other programs put on the machine.
//
//   web_bench --memory DIR
//       Starts ravweb on the log in DIR (make one with mklog DIR --records 1000000),
//       asks it for the first page, pages 2,000 and 20,000, a text and a field search
//       that find nothing, the feed and the newest 100 as JSON, and reports the peak
//       resident memory of the process (VmHWM). Goal: under 32 MB.
//
//   web_bench --hostile [--records N]
//       Writes a log of N entries (default 20,000) and runs ravweb on it with its
//       default limits, against loopback clients only (127.0.0.0/8):
//       slow headers  520 connections from 26 addresses each send a request header one
//                     byte a second for up to 15 s; meanwhile another client asks for
//                     the style sheet twice a second. Reported: how many of its requests
//                     were answered and their slowest time, and when the slow
//                     connections were all closed. Goal: every request answered; the
//                     slow connections closed at the header deadline (10 s).
//       one address   520 connections from one address: how many ravweb keeps.
//       no readers    500 clients from 20 addresses each ask for the newest 100 entries
//                     as JSON with a small receive buffer and never read; the log is
//                     written just before, so no answer is shared through the cache.
//                     Reported: the answers' statuses and ravweb's peak resident memory
//                     (VmHWM). Goal: under 64 MB.
//
//   web_bench --searches [--records N] [--seconds S]
//       Writes a log of N entries (default 1,000,000) and runs ravweb on it, side by
//       side in one run: for S seconds (default 10) without other clients, then for S
//       seconds while four clients loop text searches that find nothing. Meanwhile a
//       client asks for the style sheet and for the first page (answered from the
//       cache) every 50 ms, and ravpack runs now and then. Reported: the times of
//       those answers (median, 99th percentile) and how many packs were refused.
//       Goals: the answers within 50 ms at the 99th percentile, and no pack refused.
//       (Each pack renumbers nothing and rewrites the pair, so it also stands for a
//       log that changes under the searches.)
//
// The figures are medians; the ratios are printed beside them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/config_file.h"
#include "door/log_record.h"
#include "door/log_book.h"
#include "door/record_screen.h"
#include "door/session.h"
#include "storage/text_match.h"
#include "tools/mklog/log_writer.h"

extern char** environ;

namespace ravlet {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTextKey = "zebra crossing";  // in no generated text
constexpr const char* kFieldKey = "zebra";          // in no generated name
constexpr int kDeepPage = 2000;
constexpr int kPerPage = 25;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& cwd, int stdoutFd,
            int stderrFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// Runs a program to its end and returns what it wrote on standard output.
std::string Capture(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = Spawn(args, "", out[1], -1);
  close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return text;
}

uint16_t FreePort() {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  close(sock);
  return ntohs(address.sin_port);
}

// One GET on a new connection; the whole answer, and the time from connect to its end.
std::string Get(uint16_t port, const std::string& target, double* ms = nullptr) {
  const auto begin = Clock::now();
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string bytes;
  if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (send(sock, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[65536];
      ssize_t n;
      while ((n = recv(sock, buffer, sizeof buffer, 0)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  close(sock);
  if (ms != nullptr) *ms = Ms(Clock::now() - begin);
  return bytes;
}

// Waits until something answers on `port`: connect is tried again on each refusal, at
// most 2,000 times, with a poll of 5 ms between tries.
bool AwaitPort(uint16_t port) {
  for (int tries = 0; tries < 2000; ++tries) {
    if (Get(port, "/").rfind("HTTP/1.1 ", 0) == 0) return true;
    poll(nullptr, 0, 5);
  }
  return false;
}

struct Server {
  pid_t pid = -1;
  uint16_t port = 0;
  ~Server() { Stop(); }
  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
};

bool StartRavweb(const std::string& dir, Server& server) {
  server.port = FreePort();
  const int devnull = open("/dev/null", O_WRONLY);
  server.pid = Spawn({RAVWEB_BINARY, "-C", dir + "/R7vt.CFG", "--listen",
                      "127.0.0.1:" + std::to_string(server.port)},
                     dir, devnull, devnull);
  close(devnull);
  return server.pid > 0 && AwaitPort(server.port);
}

bool WriteConfigIn(const std::string& dir) {
  Config config;
  config.Title = "Benchmark Log";
  config.DataPath = "";
  config.ModeLetters = "N";
  config.FieldLabels = {"Entry #", "Date", "Name", "From", "Phone", "Phone 2", "Comment",
                        "Subject"};
  std::ofstream(dir + "/R7vt.CFG", std::ios::binary) << FormatConfig(config, "063 023 031 030");
  return true;
}

// The log as nobody has written it for an hour: the web view trusts its validator.
void Settle(const std::string& dir) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  utimensat(AT_FDCWD, (dir + "/R7vt.DBF").c_str(), times, 0);
  utimensat(AT_FDCWD, (dir + "/R7vt.DBT").c_str(), times, 0);
}

// wrk's requests per second on `url`.
double Wrk(const std::string& url, int seconds) {
  const std::string out =
      Capture({"wrk", "-t2", "-c8", "-d" + std::to_string(seconds) + "s", url});
  const std::size_t at = out.find("Requests/sec:");
  if (at == std::string::npos) {
    std::fprintf(stderr, "wrk gave no figure:\n%s\n", out.c_str());
    return 0;
  }
  return std::atof(out.c_str() + at + 13);
}

// ---------------------------------------------------------------------------------
// The door's reads, through its own record operations in network mode.

// The record operations' screen, silent: the benchmark shows nothing.
class SilentRecordScreen final : public RecordScreen {
 public:
  void ShowStorageError(uint16_t, std::string_view) override { failed = true; }
  void ShowRecordRead(int32_t) override {}
  void HangUp() override { failed = true; }
  bool failed = false;
};

// The door's reads for the records of page `page` (counting down from the newest),
// its reads for a text search, or for a field search, in ms.
enum class Reads { kDeepPage, kTextSearch, kFieldSearch };

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The processor time a process has used so far (user and system, all its threads), in
// ms, from its processor clock: to the nanosecond, where /proc/PID/stat counts in ticks
// of 10 ms, as long as some of the requests take.
double ProcessCpuMs(pid_t pid) {
  clockid_t clock;
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return -1;
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

Timing TimeDoorReads(const std::string& dir, Reads what) {
  SessionFlags session;
  session.NetworkMode = true;
  SilentRecordScreen screen;
  LogBook log(session, screen);
  if (log.OpenLogFiles(dir + "/R7vt.DBF", dir + "/R7vt.DBT") != 0) return {-1, -1};
  std::string key = what == Reads::kTextSearch ? kTextKey : kFieldKey;
  UpperCase437(key);
  auto text = std::make_unique<MemoText>();
  const auto begin = Clock::now();
  const double cpuBegin = CpuMs();
  if (log.RefreshFiles() != 0) return {-1, -1};
  const int32_t count = log.RecordCount();
  const int64_t needed = int64_t{kDeepPage} * kPerPage + 1;
  int64_t live = 0;
  bool found = false;
  log.StartScan(count, 1, what == Reads::kTextSearch);
  for (int32_t n = count; n >= 1; --n) {
    if (log.FetchRecord(n) != 0) return {-1, -1};
    if (log.RecordDeleted) continue;
    ++live;
    if (what == Reads::kDeepPage && live == needed) break;
    if (what == Reads::kTextSearch) {
      if (log.ReadMemo(log.LogRecord.MEMOFLD, *text) != 0) return {-1, -1};
      found = found || TextContainsKey(*text, key);
    }
    if (what == Reads::kFieldSearch) found = found || ContainsKey(log.LogRecord.FN03, key);
  }
  log.EndScan();
  const Timing timing{Ms(Clock::now() - begin), CpuMs() - cpuBegin};
  if (found || screen.failed || log.CloseLogFiles() != 0) return {-1, -1};
  return timing;
}

int RunRounds(int32_t records, int seconds, int rounds) {
  char pattern[] = "/tmp/ravlet-web-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  std::fprintf(stderr, "writing a log of %d entries in %s ...\n", records, dir.c_str());
  if (WriteLog(dir, {.Records = records, .DeletedEvery = 17, .Seed = 7}) != 0) return 1;
  WriteConfigIn(dir);
  Settle(dir);

  // Throughput: the same first page from ravweb and, saved as a file, from nginx.
  Server web;
  if (!StartRavweb(dir, web)) {
    std::fprintf(stderr, "ravweb did not start\n");
    return 1;
  }
  const std::string answer = Get(web.port, "/");
  const std::size_t body = answer.find("\r\n\r\n");
  if (answer.rfind("HTTP/1.1 200", 0) != 0 || body == std::string::npos) return 1;
  const std::string root = dir + "/static";
  mkdir(root.c_str(), 0755);
  std::ofstream(root + "/index.html", std::ios::binary) << answer.substr(body + 4);
  const uint16_t nginxPort = FreePort();
  std::ofstream(dir + "/nginx.conf")
      << "worker_processes 2;\npid " << dir << "/nginx.pid;\nerror_log " << dir
      << "/nginx.err;\ndaemon off;\nevents { worker_connections 256; }\nhttp {\n"
      << "  access_log off;\n  keepalive_requests 1000000;\n"
      << "  server { listen 127.0.0.1:" << nginxPort << "; root " << root << "; }\n}\n";
  Server nginx;
  nginx.port = nginxPort;
  nginx.pid = Spawn({"nginx", "-c", dir + "/nginx.conf"}, dir, -1, -1);
  if (nginx.pid <= 0 || !AwaitPort(nginxPort)) {
    std::fprintf(stderr, "nginx did not start (is nginx-light installed?)\n");
    return 1;
  }
  std::vector<double> webRps, nginxRps;
  for (int round = 0; round < rounds; ++round) {
    nginxRps.push_back(Wrk("http://127.0.0.1:" + std::to_string(nginxPort) + "/", seconds));
    webRps.push_back(Wrk("http://127.0.0.1:" + std::to_string(web.port) + "/", seconds));
    std::fprintf(stderr, "round %d: nginx %.0f/s, ravweb %.0f/s\n", round + 1,
                 nginxRps.back(), webRps.back());
  }
  nginx.Stop();
  web.Stop();

  // Deep page and searches that find nothing: a fresh ravweb each time.
  struct Cost {
    const char* name;
    std::string target;
    Reads reads;
    std::vector<double> web, door, webCpu, doorCpu;
  };
  std::vector<Cost> costs = {
      {"page 2,000", "/?page=" + std::to_string(kDeepPage), Reads::kDeepPage, {}, {}, {}, {}},
      {"text search, no hit", "/search?field=7&q=zebra+crossing", Reads::kTextSearch, {}, {}, {}, {}},
      {"field search, no hit", "/search?field=3&q=zebra", Reads::kFieldSearch, {}, {}, {}, {}},
  };
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms the page cache
    for (Cost& c : costs) {
      Server fresh;
      if (!StartRavweb(dir, fresh)) return 1;
      double ms = 0;
      const double cpuBefore = ProcessCpuMs(fresh.pid);
      const std::string reply = Get(fresh.port, c.target, &ms);
      const double cpu = ProcessCpuMs(fresh.pid) - cpuBefore;
      if (reply.rfind("HTTP/1.1 200", 0) != 0) {
        std::fprintf(stderr, "%s: %s\n", c.name, reply.substr(0, 200).c_str());
        return 1;
      }
      fresh.Stop();
      const Timing door = TimeDoorReads(dir, c.reads);
      if (door.wall < 0) return 1;
      if (round > 0) {
        c.web.push_back(ms);
        c.door.push_back(door.wall);
        c.webCpu.push_back(cpu);
        c.doorCpu.push_back(door.cpu);
      }
    }
  }

  std::printf("web view on a log of %d entries (every 17th deleted), medians of %d rounds\n",
              records, rounds);
  const double web1 = Median(webRps), nginx1 = Median(nginxRps);
  std::printf("  first page, 8 clients, keep-alive: ravweb %.0f req/s, nginx (static copy) "
              "%.0f req/s, ratio %.2f (goal >= 0.33)\n",
              web1, nginx1, nginx1 > 0 ? web1 / nginx1 : 0);
  for (const Cost& c : costs) {
    const double w = Median(c.web), d = Median(c.door);
    const double wc = Median(c.webCpu), dc = Median(c.doorCpu);
    std::printf("  %-21s ravweb %7.1f ms (processor %7.1f ms), the door's reads %7.1f ms "
                "(processor %7.1f ms), ratio %.2f wall, %.2f processor (goal <= 1)\n",
                c.name, w, wc, d, dc, d > 0 ? w / d : 0, dc > 0 ? wc / dc : 0);
  }
  std::filesystem::remove_all(dir);
  return 0;
}

long PeakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

int RunMemory(const std::string& dir) {
  WriteConfigIn(dir);
  Settle(dir);
  Server web;
  if (!StartRavweb(dir, web)) {
    std::fprintf(stderr, "ravweb did not start on %s\n", dir.c_str());
    return 1;
  }
  const char* targets[] = {"/", "/?page=2000", "/?page=20000", "/feed.atom",
                           "/api/entries?newest=100", "/search?field=7&q=zebra+crossing",
                           "/search?field=3&q=zebra", "/api/entries?after=500000"};
  std::printf("web view memory on the log in %s\n", dir.c_str());
  for (const char* target : targets) {
    double ms = 0;
    const std::string reply = Get(web.port, target, &ms);
    std::printf("  %-36s %s %8.1f ms, peak so far %6.1f MB\n", target,
                reply.substr(9, 3).c_str(), ms, PeakKb(web.pid) / 1024.0);
  }
  const long peak = PeakKb(web.pid);
  std::printf("  peak resident memory (VmHWM): %.1f MB (goal < 32 MB)\n", peak / 1024.0);
  return 0;
}

// A connection to `port` on 127.0.0.1 from the loopback address 127.0.0.`host`,
// non-blocking; -1 when it could not be made. `receiveBuffer` > 0 sets SO_RCVBUF.
int ConnectFrom(int host, uint16_t port, int receiveBuffer = 0) {
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  if (receiveBuffer > 0) {
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in source{};
  source.sin_family = AF_INET;
  source.sin_addr.s_addr = htonl((127u << 24) | static_cast<uint32_t>(host));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(sock, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(sock);
    return -1;
  }
  fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
  return sock;
}

// Whether the server has closed `sock` (a read gives its end or an error).
bool ClosedByServer(int sock) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(sock, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

int RunHostile(int32_t records) {
  char pattern[] = "/tmp/ravlet-web-hostile-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  if (WriteLog(dir, {.Records = records, .DeletedEvery = 17, .Seed = 7}) != 0) return 1;
  WriteConfigIn(dir);
  Settle(dir);
  int status = 0;
  {
    Server web;
    if (!StartRavweb(dir, web)) return 1;
    std::printf("ravweb under hostile clients, a log of %d entries\n", records);

    // Slow headers: 520 connections, 20 from each of 26 addresses.
    std::vector<int> slow;
    for (int i = 0; i < 520; ++i) {
      const int sock = ConnectFrom(10 + i / 20, web.port);
      if (sock >= 0) slow.push_back(sock);
    }
    for (const int sock : slow) (void)!send(sock, "GET / HTTP/1.1\r\nX-Slow: ", 24, MSG_NOSIGNAL);
    const auto start = Clock::now();
    std::vector<double> times;
    int asked = 0;
    int answered = 0;
    double allClosedAt = -1;
    while (Clock::now() - start < std::chrono::seconds(15)) {
      for (int half = 0; half < 2; ++half) {
        double ms = 0;
        ++asked;
        if (Get(web.port, "/style.css", &ms).rfind("HTTP/1.1 200", 0) == 0) {
          ++answered;
          times.push_back(ms);
        }
        poll(nullptr, 0, 500);
      }
      int open = 0;
      for (int& sock : slow) {
        if (sock < 0) continue;
        if (ClosedByServer(sock) || send(sock, "a", 1, MSG_NOSIGNAL) != 1) {
          close(sock);
          sock = -1;
        } else {
          ++open;
        }
      }
      if (open == 0 && allClosedAt < 0) allClosedAt = Ms(Clock::now() - start) / 1000;
      if (open == 0) break;
    }
    for (const int sock : slow) {
      if (sock >= 0) close(sock);
    }
    const double slowest = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    std::printf("  slow headers: %zu of 520 connected; another client got %d of %d answers, "
                "median %.1f ms, slowest %.1f ms (goal: all)\n",
                slow.size(), answered, asked, Median(times), slowest);
    if (allClosedAt >= 0) {
      std::printf("  slow headers: all closed after %.1f s (goal: at the 10 s deadline)\n",
                  allClosedAt);
    } else {
      std::printf("  slow headers: still open after 15 s (goal: closed at 10 s)\n");
    }
    if (answered != asked || allClosedAt < 0) status = 1;

    // One address: how many of 520 connections ravweb keeps.
    std::vector<int> same;
    for (int i = 0; i < 520; ++i) {
      const int sock = ConnectFrom(99, web.port);
      if (sock >= 0) same.push_back(sock);
    }
    poll(nullptr, 0, 500);
    int kept = 0;
    for (const int sock : same) {
      if (!ClosedByServer(sock)) ++kept;
      close(sock);
    }
    std::printf("  one address: ravweb kept %d of %zu connections (limit 32)\n", kept, same.size());
  }

  // No readers: the log written just now, so every answer is made for its request.
  {
    Server web;
    if (!StartRavweb(dir, web)) return 1;
    const std::size_t answerBytes = Get(web.port, "/api/entries?newest=100").size();
    const long before = PeakKb(web.pid);
    const std::string table = dir + "/R7vt.DBF";
    utimensat(AT_FDCWD, table.c_str(), nullptr, 0);  // written now: no trusted tag
    std::vector<int> readers;
    const std::string request =
        "GET /api/entries?newest=100 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int i = 0; i < 500; ++i) {
      const int sock = ConnectFrom(120 + i / 25, web.port, 4096);
      if (sock < 0) continue;
      (void)!send(sock, request.data(), request.size(), MSG_NOSIGNAL);
      readers.push_back(sock);
    }
    // Each client's first bytes tell its status; the rest stays unread.
    int ok = 0;
    int busy = 0;
    const auto start = Clock::now();
    std::vector<bool> seen(readers.size(), false);
    std::size_t left = readers.size();
    while (left > 0 && Clock::now() - start < std::chrono::seconds(20)) {
      for (std::size_t i = 0; i < readers.size(); ++i) {
        if (seen[i]) continue;
        char head[16];
        const ssize_t n = recv(readers[i], head, 12, MSG_PEEK | MSG_DONTWAIT);
        if (n < 12) continue;
        seen[i] = true;
        --left;
        if (std::string_view(head, 12) == "HTTP/1.1 200") ++ok;
        if (std::string_view(head, 12) == "HTTP/1.1 503") ++busy;
      }
      poll(nullptr, 0, 50);
    }
    const long peak = PeakKb(web.pid);
    std::printf("  no readers: %zu clients asking for %.0f KB each, %d answered 200, %d 503, "
                "%zu no answer in 20 s\n",
                readers.size(), answerBytes / 1024.0, ok, busy, left);
    std::printf("  no readers: peak resident memory %.1f MB (%.1f MB before; goal < 64 MB)\n",
                peak / 1024.0, before / 1024.0);
    if (peak > 64 * 1024) status = 1;
    for (const int sock : readers) close(sock);
  }
  std::filesystem::remove_all(dir);
  return status;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

// Runs ravpack in `dir` to its end; its exit status (2: refused).
int RunPack(const std::string& dir) {
  const int devnull = open("/dev/null", O_WRONLY);
  const pid_t pid = Spawn({RAVPACK_BINARY}, dir, devnull, devnull);
  close(devnull);
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int RunSearches(int32_t records, int seconds) {
  char pattern[] = "/tmp/ravlet-web-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  std::fprintf(stderr, "writing a log of %d entries in %s ...\n", records, dir.c_str());
  if (WriteLog(dir, {.Records = records, .DeletedEvery = 17, .Seed = 7}) != 0) return 1;
  WriteConfigIn(dir);
  Settle(dir);
  Server web;
  if (!StartRavweb(dir, web)) {
    std::fprintf(stderr, "ravweb did not start\n");
    return 1;
  }
  const std::string search = "/search?field=7&q=zebra+crossing+";
  int status = 0;
  for (const int searchers : {0, 4}) {
    std::atomic<bool> done{false};
    std::atomic<int> searches{0};
    std::atomic<int> found{0};
    std::atomic<int> unavailable{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < searchers; ++i) {
      clients.emplace_back([&, i] {
        // A key of its own each time: no answer comes from the cache.
        for (int n = 0; !done; ++n) {
          const std::string answer = Get(web.port, search + std::to_string(i) + "x" + std::to_string(n));
          ++searches;
          if (answer.rfind("HTTP/1.1 200", 0) == 0) ++found;
          // 503: a pack runs (or met the search), and the search is to be tried later.
          if (answer.rfind("HTTP/1.1 503", 0) == 0) ++unavailable;
        }
      });
    }
    std::vector<double> sheet;
    std::vector<double> page;
    int packs = 0;
    int refused = 0;
    int failed = 0;
    const auto start = Clock::now();
    auto nextPack = start + std::chrono::seconds(1);
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
      double ms = 0;
      if (Get(web.port, "/style.css", &ms).rfind("HTTP/1.1 200", 0) == 0) sheet.push_back(ms);
      const std::string answer = Get(web.port, "/", &ms);
      if (answer.rfind("HTTP/1.1 200", 0) == 0) page.push_back(ms);
      if (Clock::now() >= nextPack) {
        const int exit = RunPack(dir);
        ++packs;
        if (exit == 2) ++refused;
        if (exit != 0 && exit != 2) ++failed;
        Settle(dir);
        // The first page after the pack fills the cache again.
        (void)Get(web.port, "/");
        nextPack = Clock::now() + std::chrono::seconds(2);
      }
      poll(nullptr, 0, 50);
    }
    done = true;
    for (std::thread& client : clients) client.join();
    std::printf("  %d searching clients: %d searches, %d answered 200, %d 503\n", searchers,
                searches.load(), found.load(), unavailable.load());
    std::printf("  %d searching clients (%d searches): style sheet %.1f ms median, %.1f ms "
                "p99; cached first page %.1f ms median, %.1f ms p99 (goal p99 <= 50 ms)\n",
                searchers, searches.load(), Median(sheet), Percentile(sheet, 99), Median(page),
                Percentile(page, 99));
    std::printf("  %d searching clients: %d packs, %d refused, %d failed (goal: none refused)\n",
                searchers, packs, refused, failed);
    if (Percentile(sheet, 99) > 50 || Percentile(page, 99) > 50 || refused > 0) status = 1;
  }
  web.Stop();
  std::filesystem::remove_all(dir);
  return status;
}

}  // namespace
}  // namespace ravlet

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) return ravlet::RunMemory(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "--hostile") == 0) {
    const int32_t records = argc == 4 && std::strcmp(argv[2], "--records") == 0
                                ? std::atoi(argv[3])
                                : 20000;
    return ravlet::RunHostile(records);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--searches") == 0) {
    int32_t records = 1000000;
    int seconds = 10;
    for (int i = 2; i + 1 < argc; i += 2) {
      if (std::strcmp(argv[i], "--records") == 0) records = std::atoi(argv[i + 1]);
      else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    }
    return ravlet::RunSearches(records, seconds);
  }
  int32_t records = 100000;
  int seconds = 5;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--records") == 0) records = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  return ravlet::RunRounds(records, seconds, rounds);
}
