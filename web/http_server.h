// The web view's HTTP side, on libmicrohttpd: one thread that answers every request in
// turn, so the log is read by one request at a time and no lock is held while the
// server waits for a client.
//
// For each request: the target is read (web/request_target.h) and planned (web/site.h);
// a plan that needs the log opens it as far as its version (web/log_reader.h), takes
// the validator (web/validator.h), and sends the cached answer for this target and
// validator; only otherwise is the log opened for its records and the answer made by
// the site. A matching If-None-Match turns an answer into a 304 only when that answer
// is a 200 (a cached one, or one just made). The log is closed before
// the answer is queued. Every answer carries a Content-Security-Policy
// that runs no script, and one line per request goes to standard error.
//
// The cache holds the answers of trusted validators only (web/validator.h), at most
// kCacheEntries of them and kCacheBytes of bodies, the least recently used going first.
//
// Requests that the library lets through but that can be read two ways are refused
// with 400 before they are planned: two Content-Length headers (the body's end would be
// a guess, and what follows could be read as another request), a NUL byte in the
// request line, and an HTTP/1.1 request without a Host header or with two. Those
// answers close the connection. Clients are bounded by ServerLimits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "web/log_reader.h"
#include "web/site.h"

namespace ravlet {

inline constexpr std::size_t kCacheEntries = 256;
inline constexpr std::size_t kCacheBytes = 8 << 20;

// The policy every answer carries: nothing but the site's own style sheet loads, no
// script runs, forms go only to the site, and no other site may frame it.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; style-src 'self'; form-action 'self'; base-uri 'none'; "
    "frame-ancestors 'none'";

// Where to listen: an IPv4 address or a bracketed IPv6 address, a colon and a port
// ("127.0.0.1:8080", "[::1]:8080"). False for anything else; port 0 picks a free one.
struct ListenAddress {
  std::string Host;
  uint16_t Port = 0;
};
bool ParseListenAddress(std::string_view text, ListenAddress& address);

// What one client may take of the server, so that a few cannot shut the others out.
struct ServerLimits {
  // Connections at once from one client address; 0 for no limit (behind a proxy every
  // client comes from the proxy's address).
  unsigned PerAddress = 32;
  // How long a connection may take to send a whole request header, counted from its
  // opening or from the end of its previous answer, in milliseconds. A connection that
  // takes longer is closed, however steadily its bytes trickle in.
  int HeaderDeadlineMs = 10000;
  // The bytes of answer bodies held at most (the cache's and those queued for clients
  // that have not read them yet); a request whose answer would go past it gets a 503.
  std::size_t HeldBodyBytes = 32 << 20;
};

// What the line each request writes to standard error says of it.
struct RequestLogOptions {
  // The numeric addresses of the reverse proxies whose X-Forwarded-For is believed.
  std::vector<std::string> TrustedProxies;
  // Each line starts with the time (UTC, to the millisecond); the journal stamps its
  // lines itself.
  bool TimeStamps = false;
};

// The client a request line names: `peer`, the address the connection comes from;
// or, when that is one of `trusted`, the last address of `forwardedFor` (the one the
// proxy put there), when it is an IPv4 or IPv6 address. Everything before it was sent
// by the client and may be made up.
std::string LoggedClient(std::string_view peer, std::string_view forwardedFor,
                         const std::vector<std::string>& trusted);

// Whether standard error goes to the journal: JOURNAL_STREAM names its device and inode.
bool StandardErrorIsJournal();

// The time stamp of a line: "2026-12-13T20:40:01.123Z ".
std::string LineTimeStamp(int64_t wallClockNs);

// The most connections at once, from every client together, and the most of them that
// may wait for a request header: past that the one that has waited longest is closed,
// so that slow senders leave room for new clients.
inline constexpr unsigned kMaxConnections = 512;
inline constexpr std::size_t kMaxAwaitingHeader = kMaxConnections * 3 / 4;

class WebServer {
 public:
  WebServer(Site& site, LogFiles files, ServerLimits limits = {},
            RequestLogOptions logging = {});
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Starts listening. Returns an empty string, or what went wrong.
  std::string Start(const ListenAddress& address);

  // The port listened on (the one picked for port 0).
  uint16_t Port() const;

  // Answers requests until `stopRequested` answers true; it is asked at least every
  // half second, and whenever a signal has interrupted the wait.
  void Run(const std::function<bool()>& stopRequested);

  // Stops listening and closes every connection.
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ravlet
