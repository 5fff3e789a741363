// The web view's HTTP side, on libmicrohttpd: one thread that answers every request in
// turn, so the log is read by one request at a time and no lock is held while the
// server waits for a client.
//
// For each request: the target is read (web/request_target.h) and planned (web/site.h);
// a plan that needs the log opens it as far as its version (web/log_reader.h), takes
// the validator (web/validator.h), and answers a matching If-None-Match with 304 or
// sends the cached answer for this target and validator; only otherwise is the log
// opened for its records and the answer made by the site. The log is closed before
// the answer is queued. Every answer carries a Content-Security-Policy
// that runs no script, and one line per request goes to standard error.
//
// The cache holds the answers of trusted validators only (web/validator.h), at most
// kCacheEntries of them and kCacheBytes of bodies, the least recently used going first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

class WebServer {
 public:
  WebServer(Site& site, LogFiles files);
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
