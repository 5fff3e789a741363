// The web view's site: which address names what, the checks of a request's parameters,
// and the answer to each, as a status, a media type and a body. The HTTP side
// (web/http_server.h) adds the headers, the validator and the cache.
//
//   /                 page 1 of the newest entries (HTML); /?page=N page N
//   /entry/N          the entry numbered N (HTML): "00017", "17" or "A0000" (see
//                     web/entry_number.h)
//   /search           the search form; /search?field=F&q=TEXT its hits
//   /feed.atom        the Atom feed of the newest entries
//   /api/...          the JSON interface (web/json_api.h)
//   /style.css        the style sheet
//
// A request is planned first (Site::Plan), without the log: an address that names
// nothing or a parameter that is not what it must be is answered there, so that a
// bad request never opens the log. Only a plan that needs the log is answered with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_file.h"
#include "web/entry_view.h"
#include "web/log_queries.h"
#include "web/log_reader.h"
#include "web/request_target.h"

namespace ravlet {

inline constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
inline constexpr std::string_view kJsonType = "application/json";
inline constexpr std::string_view kAtomType = "application/atom+xml; charset=utf-8";
inline constexpr std::string_view kCssType = "text/css; charset=utf-8";

// How long a client is told to wait while a pack runs, in seconds.
inline constexpr int kPackRetrySeconds = 10;

struct Reply {
  int Status = 200;
  std::string_view ContentType = kHtmlType;
  std::string Body;
  bool FromLog = false;  // the body shows the log: it holds for one version of it only
  int RetryAfter = 0;    // seconds; 0 for none
};

// What a request asks for, its parameters checked.
struct RequestPlan {
  enum class Kind { Answered, FrontPage, Entry, Search, Feed,
                    ApiEntry, ApiNewest, ApiAfter, ApiSearch };
  Kind What = Kind::Answered;
  bool Json = false;       // errors are answered as JSON
  int64_t Number = 0;      // the page, the entry, or the number after which
  int Count = 0;           // how many entries
  int Choice = 0;          // the search choice, 1-7
  std::string KeyText;     // the search text as given (UTF-8)
  std::string UpperKey;    // the search text in code page 437, upper-cased; empty when
                           // it holds a character that code page 437 lacks
  Reply Answer;            // Answered: the answer
};

// The settings the pages show, from R7vt.CFG.
SiteSettings SettingsFromConfig(const Config& config);

class Site {
 public:
  explicit Site(SiteSettings settings) : settings_(std::move(settings)) {}

  const SiteSettings& Settings() const { return settings_; }

  // Plans the request for `target`.
  RequestPlan Plan(const RequestTarget& target) const;

  // Answers a plan that needs the log, with the log open in `reader`; `versionTrusted`
  // as the validator says (web/validator.h).
  Reply Answer(const RequestPlan& plan, LogReader& reader, bool versionTrusted);

  // The answers that need no plan: a target that cannot be read, a method other than
  // GET and HEAD, a pack under way, a server busy, a log that cannot be opened.
  Reply BadTarget() const;
  Reply MethodNotAllowed(bool json) const;
  Reply PackUnderWay(bool json) const;
  // Too many answers wait for clients that do not read them.
  Reply Busy(bool json) const;
  Reply LogUnreadable(bool json, uint16_t status) const;

 private:
  Reply Error(bool json, int status, std::string_view heading, std::string_view message) const;
  Reply Failed(bool json, uint16_t status) const;

  SiteSettings settings_;
  PageIndex pages_;
};

}  // namespace ravlet
