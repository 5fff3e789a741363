// The web view's HTTP side on libmicrohttpd (see http_server.h).
#include "web/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <list>
#include <optional>
#include <vector>
#include <unordered_map>
#include <utility>

#include "web/request_target.h"
#include "web/validator.h"

namespace ravlet {

namespace {

using Clock = std::chrono::steady_clock;

// What one request did, for its line on standard error. Made when the request line has
// been read and written out when the request is done.
struct RequestRecord {
  std::string Target;
  // The request line's target as the library found it, before it was decoded, and its
  // length as a C string: a NUL byte in the target makes that shorter than the target.
  const char* RawTarget = nullptr;
  std::size_t RawLength = 0;
  std::string Method;
  std::string Client;  // as the request line names it; empty until the headers are in
  int Status = 0;
  std::size_t Bytes = 0;
  Clock::time_point Start = Clock::now();
};

int64_t WallClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Whether an If-None-Match header names `etag` (or is "*"). Weak tags compare by their
// opaque part, as RFC 9110 asks of If-None-Match.
bool NoneMatchNames(std::string_view header, std::string_view etag) {
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    std::string_view tag = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
    while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
    if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
  }
  return false;
}

// A response made once and queued for any number of requests; MHD counts its users.
class SharedResponse {
 public:
  explicit SharedResponse(MHD_Response* response) : response_(response) {}
  ~SharedResponse() {
    if (response_ != nullptr) MHD_destroy_response(response_);
  }
  SharedResponse(const SharedResponse&) = delete;
  SharedResponse& operator=(const SharedResponse&) = delete;
  MHD_Response* Get() const { return response_; }

 private:
  MHD_Response* response_;
};

// Answers of trusted validators, by request target; the least recently used go first.
class ResponseCache {
 public:
  struct Entry {
    std::string ETag;
    int Status = 0;
    std::size_t Bytes = 0;
    std::shared_ptr<SharedResponse> Response;
  };

  const Entry* Find(const std::string& target, const std::string& etag) {
    const auto found = index_.find(target);
    if (found == index_.end()) return nullptr;
    if (found->second->second.ETag != etag) {
      Erase(found->second);
      return nullptr;
    }
    order_.splice(order_.begin(), order_, found->second);
    return &found->second->second;
  }

  void Put(const std::string& target, Entry entry) {
    if (entry.Bytes > kCacheBytes / 4) return;  // one answer never pushes out the rest
    const auto found = index_.find(target);
    if (found != index_.end()) Erase(found->second);
    bytes_ += entry.Bytes;
    order_.emplace_front(target, std::move(entry));
    index_[target] = order_.begin();
    while (order_.size() > kCacheEntries || bytes_ > kCacheBytes) Erase(std::prev(order_.end()));
  }

 private:
  using Order = std::list<std::pair<std::string, Entry>>;

  void Erase(Order::iterator it) {
    bytes_ -= it->second.Bytes;
    index_.erase(it->first);
    order_.erase(it);
  }

  Order order_;
  std::unordered_map<std::string, Order::iterator> index_;
  std::size_t bytes_ = 0;
};

// The count of the request's headers called `name` (any case).
int HeaderCount(MHD_Connection* connection, const char* name) {
  struct Count {
    const char* Name;
    int N;
  } count{name, 0};
  MHD_get_connection_values(
      connection, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char*) -> MHD_Result {
        auto* c = static_cast<Count*>(cls);
        if (key != nullptr && ::strcasecmp(key, c->Name) == 0) ++c->N;
        return MHD_YES;
      },
      &count);
  return count.N;
}

// An answer's body, owned by its response and counted in `held` until the library lets
// the response go.
struct HeldBody {
  std::string Bytes;
  std::size_t* Held;

  static void Release(void* cls) {
    auto* body = static_cast<HeldBody*>(cls);
    *body->Held -= body->Bytes.size();
    delete body;
  }
};

MHD_Response* MakeResponse(const Reply& reply, const std::string* etag, std::size_t& held) {
  auto* body = new (std::nothrow) HeldBody{reply.Body, &held};
  if (body == nullptr) return nullptr;
  MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
      body->Bytes.size(), body->Bytes.data(), &HeldBody::Release, body);
  if (response == nullptr) {
    delete body;
    return nullptr;
  }
  held += body->Bytes.size();
  const std::string type(reply.ContentType);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type.c_str());
  MHD_add_response_header(response, "Content-Security-Policy",
                          std::string(kContentSecurityPolicy).c_str());
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  // Every answer is checked again before use: with its tag that costs a 304.
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
  if (etag != nullptr) MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, etag->c_str());
  if (reply.Status == 405) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  if (reply.RetryAfter > 0) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER,
                            std::to_string(reply.RetryAfter).c_str());
  }
  return response;
}

std::string ClientAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return "-";
  char text[INET6_ADDRSTRLEN] = "-";
  const sockaddr* address = info->client_addr;
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
              sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
              sizeof text);
  }
  return text;
}

// The value of the last header `name` of the request, or empty.
std::string LastHeader(MHD_Connection* connection, const char* name) {
  struct Last {
    const char* name;
    std::string value;
  } last{name, {}};
  MHD_get_connection_values(
      connection, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
        auto* l = static_cast<Last*>(cls);
        if (key != nullptr && ::strcasecmp(key, l->name) == 0) l->value = value ? value : "";
        return MHD_YES;
      },
      &last);
  return last.value;
}

// The request's target as it appears in the log line: cut, and with every byte that is
// not printable ASCII written as \xHH, so that a hostile target cannot forge lines.
std::string LoggedTarget(std::string_view target) {
  constexpr std::size_t kLongest = 200;
  std::string out;
  for (const char c : target.substr(0, kLongest)) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b > 0x7E || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      out += escaped;
    } else {
      out += c;
    }
  }
  if (target.size() > kLongest) out += "...";
  return out;
}

}  // namespace

bool ParseListenAddress(std::string_view text, ListenAddress& address) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return false;
  }
  const auto number = ParseDecimal(port);
  if (host.empty() || !number || *number > 65535) return false;
  const std::string hostText(host);
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, hostText.c_str(), &v4) != 1 &&
      inet_pton(AF_INET6, hostText.c_str(), &v6) != 1) {
    return false;
  }
  address.Host = hostText;
  address.Port = static_cast<uint16_t>(*number);
  return true;
}

struct WebServer::Impl {
  Impl(Site& s, LogFiles f, ServerLimits l, RequestLogOptions o)
      : site(s), files(std::move(f)), limits(l), logging(std::move(o)),
        settingsHash(s.Settings().Hash()) {}

  Site& site;
  LogFiles files;
  ServerLimits limits;
  RequestLogOptions logging;
  uint64_t settingsHash;
  // The bytes of answer bodies the library holds (see ServerLimits::HeldBodyBytes).
  std::size_t heldBodyBytes = 0;
  // The connections waiting for a request header, and since when.
  std::unordered_map<MHD_Connection*, Clock::time_point> awaitingHeader;

  static void ConnectionChanged(void* self, MHD_Connection* connection, void**,
                                MHD_ConnectionNotificationCode how) {
    auto* impl = static_cast<Impl*>(self);
    if (how == MHD_CONNECTION_NOTIFY_STARTED) {
      impl->awaitingHeader[connection] = Clock::now();
    } else {
      impl->awaitingHeader.erase(connection);
    }
  }

  // When the first connection waiting for a header runs out of time, if any waits.
  std::optional<Clock::time_point> NextHeaderDeadline() const {
    std::optional<Clock::time_point> next;
    for (const auto& [connection, since] : awaitingHeader) {
      if (!next || since < *next) next = since;
    }
    if (next) *next += std::chrono::milliseconds(limits.HeaderDeadlineMs);
    return next;
  }

  // Closes every connection whose request header is late, and while more than
  // kMaxAwaitingHeader wait for one, the longest waiting: so that connections that
  // trickle their headers in never take the places of new clients. A socket is shut
  // down, and the library meets its end at the next read and lets the connection go.
  // Returns whether it closed any.
  bool CloseLateHeaders() {
    bool closed = false;
    const Clock::time_point now = Clock::now();
    Clock::time_point late = now - std::chrono::milliseconds(limits.HeaderDeadlineMs);
    if (awaitingHeader.size() > kMaxAwaitingHeader) {
      std::vector<Clock::time_point> since;
      since.reserve(awaitingHeader.size());
      for (const auto& [connection, time] : awaitingHeader) since.push_back(time);
      const auto keep = since.end() - kMaxAwaitingHeader;
      std::nth_element(since.begin(), keep, since.end());
      late = std::max(late, *keep - std::chrono::nanoseconds(1));
    }
    for (auto it = awaitingHeader.begin(); it != awaitingHeader.end();) {
      if (it->second > late) {
        ++it;
        continue;
      }
      const MHD_ConnectionInfo* info =
          MHD_get_connection_info(it->first, MHD_CONNECTION_INFO_CONNECTION_FD);
      if (info != nullptr) {
        ::shutdown(info->connect_fd, SHUT_RDWR);
        const std::string line =
            StampOf() + "ravweb: " + ClientAddress(it->first) + " sent no whole request header in " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                               now - it->second).count()) +
            " ms: connection closed\n";
        (void)!::write(STDERR_FILENO, line.data(), line.size());
        closed = true;
      }
      it = awaitingHeader.erase(it);
    }
    return closed;
  }
  // The start of a line on standard error: its time stamp, when lines have one.
  std::string StampOf() const {
    return logging.TimeStamps ? LineTimeStamp(WallClockNs()) : std::string();
  }

  MHD_Daemon* daemon = nullptr;
  ResponseCache cache;
  LogReader reader;

  // Called when the request line has been read, with its target as sent (up to a NUL).
  static void* RequestStarted(void*, const char* uri, MHD_Connection*) {
    auto* record = new (std::nothrow) RequestRecord;
    if (record != nullptr && uri != nullptr) {
      record->Target = uri;
      record->RawTarget = uri;
      record->RawLength = record->Target.size();
    }
    return record;
  }

  static void RequestDone(void* self, MHD_Connection* connection, void** context,
                          MHD_RequestTerminationCode how) {
    // A connection kept open has the same time for its next request header.
    static_cast<Impl*>(self)->awaitingHeader[connection] = Clock::now();
    auto* impl = static_cast<Impl*>(self);
    auto* record = static_cast<RequestRecord*>(*context);
    *context = nullptr;
    if (record == nullptr) return;
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::now() - record->Start).count();
    char line[600];
    const int n = std::snprintf(
        line, sizeof line, "%sravweb: %s \"%s %s\" %d %zu %.2fms%s\n", impl->StampOf().c_str(),
        record->Client.empty() ? ClientAddress(connection).c_str() : record->Client.c_str(), LoggedTarget(record->Method).c_str(),
        LoggedTarget(record->Target).c_str(), record->Status, record->Bytes, ms,
        how == MHD_REQUEST_TERMINATED_COMPLETED_OK ? "" : " (not completed)");
    if (n > 0) {
      const auto length = std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1);
      (void)!::write(STDERR_FILENO, line, length);
    }
    delete record;
  }

  // Called first when the headers are in, then for each piece of a request body, then
  // once more when the request is complete; the answer is queued then, so that the
  // connection can be kept for the client's next request.
  static MHD_Result Handle(void* self, MHD_Connection* connection, const char*,
                           const char* method, const char* version, const char*,
                           size_t* uploadSize, void** context) {
    auto* impl = static_cast<Impl*>(self);
    auto* record = static_cast<RequestRecord*>(*context);
    if (record == nullptr) return MHD_NO;  // out of memory: the connection is closed
    if (record->Method.empty()) {
      record->Method = method;
      impl->awaitingHeader.erase(connection);
      if (!impl->logging.TrustedProxies.empty()) {
        record->Client = LoggedClient(ClientAddress(connection),
                                      LastHeader(connection, "X-Forwarded-For"),
                                      impl->logging.TrustedProxies);
      }
      if (!impl->Unambiguous(connection, *record, version)) return impl->RefuseAmbiguous(connection, *record);
      return MHD_YES;
    }
    if (record->Status != 0) {  // refused at its header: its body is not looked at
      *uploadSize = 0;
      return MHD_YES;
    }
    if (*uploadSize != 0) {
      *uploadSize = 0;  // a body is read and dropped: nothing here takes one
      return MHD_YES;
    }
    return static_cast<Impl*>(self)->Answer(connection, *record);
  }

  // Whether the request can be read one way only (see http_server.h). The library ends
  // the request line's target with a NUL right before the version: the target reaches
  // up to the version unless the client sent a NUL of its own.
  bool Unambiguous(MHD_Connection* connection, const RequestRecord& record,
                   const char* version) const {
    if (record.RawTarget == nullptr || version == nullptr ||
        record.RawTarget + record.RawLength + 1 != version) {
      return false;
    }
    if (HeaderCount(connection, MHD_HTTP_HEADER_CONTENT_LENGTH) > 1) return false;
    const int hosts = HeaderCount(connection, MHD_HTTP_HEADER_HOST);
    if (hosts > 1) return false;
    return hosts == 1 || std::strcmp(version, MHD_HTTP_VERSION_1_1) != 0;
  }

  MHD_Result RefuseAmbiguous(MHD_Connection* connection, RequestRecord& record) {
    Reply reply = site.BadTarget();
    MHD_Response* response = MakeResponse(reply, nullptr, heldBodyBytes);
    if (response == nullptr) return MHD_NO;
    // What follows on the connection cannot be told from this request: it goes.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = Queue(connection, record, reply.Status, response, reply.Body.size());
    MHD_destroy_response(response);
    return queued;
  }

  MHD_Result Queue(MHD_Connection* connection, RequestRecord& record, int status,
                   MHD_Response* response, std::size_t bytes) {
    record.Status = status;
    record.Bytes = bytes;
    return MHD_queue_response(connection, static_cast<unsigned>(status), response);
  }

  MHD_Result Send(MHD_Connection* connection, RequestRecord& record, const Reply& reply,
                  const std::string* etag) {
    MHD_Response* response = MakeResponse(reply, etag, heldBodyBytes);
    if (response == nullptr) return MHD_NO;
    const MHD_Result queued = Queue(connection, record, reply.Status, response, reply.Body.size());
    MHD_destroy_response(response);
    return queued;
  }

  MHD_Result Answer(MHD_Connection* connection, RequestRecord& record) {
    const bool head = record.Method == MHD_HTTP_METHOD_HEAD;
    RequestTarget target;
    if (!ParseRequestTarget(record.Target, target)) {
      return Send(connection, record, site.BadTarget(), nullptr);
    }
    if (!head && record.Method != MHD_HTTP_METHOD_GET) {
      return Send(connection, record, site.MethodNotAllowed(target.Path.rfind("/api/", 0) == 0),
                  nullptr);
    }
    const RequestPlan plan = site.Plan(target);
    if (plan.What == RequestPlan::Kind::Answered) {
      return Send(connection, record, plan.Answer, nullptr);
    }

    // First only as far as the validator: an answer made before may still hold.
    switch (reader.Open(files, LogReader::Need::Version)) {
      case LogReader::Outcome::Open:
        break;
      case LogReader::Outcome::PackUnderWay:
        return Send(connection, record, site.PackUnderWay(plan.Json), nullptr);
      case LogReader::Outcome::Failed:
        return Send(connection, record, site.LogUnreadable(plan.Json, reader.Status()), nullptr);
    }
    const Validator validator = MakeValidator(reader.Version(), settingsHash, WallClockNs());

    // Only an answer that is a 200 may become a 304: a tag that names the log's state
    // says nothing of whether this target names an entry or a page in it. The cache
    // holds 200s only, so a hit tells; otherwise the answer is made first.
    const char* noneMatch =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH);
    const bool tagNamed = noneMatch != nullptr && NoneMatchNames(noneMatch, validator.ETag);
    if (validator.Trusted) {
      if (const ResponseCache::Entry* hit = cache.Find(record.Target, validator.ETag)) {
        reader.Close();
        if (tagNamed) return NotModified(connection, record, validator.ETag);
        return Queue(connection, record, hit->Status, hit->Response->Get(), hit->Bytes);
      }
    }

    // Then the records. The tag holds only when the files opened are the ones stamped.
    if (reader.Open(files, LogReader::Need::Records) != LogReader::Outcome::Open) {
      return Send(connection, record, site.LogUnreadable(plan.Json, reader.Status()), nullptr);
    }
    const bool trusted =
        validator.Trusted &&
        MakeValidator(reader.Version(), settingsHash, WallClockNs()).ETag == validator.ETag;
    const Reply reply = site.Answer(plan, reader, trusted);
    reader.Close();  // before the answer goes out: no lock waits on the client
    if (heldBodyBytes + reply.Body.size() > limits.HeldBodyBytes) {
      // Clients that do not read their answers hold too much already.
      return Send(connection, record, site.Busy(plan.Json), nullptr);
    }
    const bool tagged = reply.FromLog && reply.Status == 200 && trusted;
    MHD_Response* response =
        MakeResponse(reply, tagged ? &validator.ETag : nullptr, heldBodyBytes);
    if (response == nullptr) return MHD_NO;
    auto shared = std::make_shared<SharedResponse>(response);
    if (tagged) {
      cache.Put(record.Target, {validator.ETag, reply.Status, reply.Body.size(), shared});
      if (tagNamed) return NotModified(connection, record, validator.ETag);
    }
    return Queue(connection, record, reply.Status, response, reply.Body.size());
  }

  MHD_Result NotModified(MHD_Connection* connection, RequestRecord& record,
                         const std::string& etag) {
    MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, etag.c_str());
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
    const MHD_Result queued = Queue(connection, record, MHD_HTTP_NOT_MODIFIED, response, 0);
    MHD_destroy_response(response);
    return queued;
  }
};

WebServer::WebServer(Site& site, LogFiles files, ServerLimits limits,
                     RequestLogOptions logging)
    : impl_(std::make_unique<Impl>(site, std::move(files), limits, std::move(logging))) {}

std::string LoggedClient(std::string_view peer, std::string_view forwardedFor,
                         const std::vector<std::string>& trusted) {
  if (std::find(trusted.begin(), trusted.end(), peer) == trusted.end()) return std::string(peer);
  const std::size_t comma = forwardedFor.rfind(',');
  std::string_view last = comma == std::string_view::npos ? forwardedFor
                                                          : forwardedFor.substr(comma + 1);
  const std::size_t first = last.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string(peer);
  last = last.substr(first, last.find_last_not_of(" \t") + 1 - first);
  // Only an address is taken, written as the server writes one.
  const std::string text(last);
  unsigned char bytes[16];
  char canonical[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
    return inet_ntop(AF_INET, bytes, canonical, sizeof canonical);
  }
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
    return inet_ntop(AF_INET6, bytes, canonical, sizeof canonical);
  }
  return std::string(peer);
}

bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat status {};
  if (::fstat(STDERR_FILENO, &status) != 0) return false;
  return static_cast<unsigned long long>(status.st_dev) == device &&
         static_cast<unsigned long long>(status.st_ino) == inode;
}

std::string LineTimeStamp(int64_t wallClockNs) {
  const std::time_t seconds = static_cast<std::time_t>(wallClockNs / 1000000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ ",
                static_cast<int>(wallClockNs % 1000000000 / 1000000));
  return text;
}

WebServer::~WebServer() { Stop(); }

std::string WebServer::Start(const ListenAddress& address) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  unsigned flags = MHD_USE_EPOLL | MHD_USE_TURBO | MHD_USE_ERROR_LOG;
  if (address.Host.find(':') != std::string::npos) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(address.Port);
    if (inet_pton(AF_INET6, address.Host.c_str(), &v6->sin6_addr) != 1) return "bad address";
    length = sizeof *v6;
    flags |= MHD_USE_IPv6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(address.Port);
    if (inet_pton(AF_INET, address.Host.c_str(), &v4->sin_addr) != 1) return "bad address";
    length = sizeof *v4;
  }
  (void)length;
  impl_->daemon = MHD_start_daemon(
      flags, address.Port, nullptr, nullptr, &Impl::Handle, impl_.get(),
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&storage),
      MHD_OPTION_URI_LOG_CALLBACK, &Impl::RequestStarted, impl_.get(),
      MHD_OPTION_NOTIFY_COMPLETED, &Impl::RequestDone, impl_.get(),
      MHD_OPTION_NOTIFY_CONNECTION, &Impl::ConnectionChanged, impl_.get(),
      // The request line and headers must fit here: a longer one is refused (414, 431).
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(32 * 1024),
      MHD_OPTION_CONNECTION_LIMIT, kMaxConnections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, impl_->limits.PerAddress,
      // A connection that neither sends nor reads for this long goes; one that sends
      // its header slowly goes at the header deadline (Run).
      MHD_OPTION_CONNECTION_TIMEOUT, 30u,
      MHD_OPTION_END);
  if (impl_->daemon == nullptr) return std::string("cannot listen: ") + std::strerror(errno);
  return {};
}

uint16_t WebServer::Port() const {
  if (impl_->daemon == nullptr) return 0;
  const MHD_DaemonInfo* info = MHD_get_daemon_info(impl_->daemon, MHD_DAEMON_INFO_BIND_PORT);
  return info == nullptr ? 0 : info->port;
}

void WebServer::Run(const std::function<bool()>& stopRequested) {
  constexpr int64_t kWaitMs = 500;
  while (impl_->daemon != nullptr && !stopRequested()) {
    int64_t waitMs = kWaitMs;
    if (const auto deadline = impl_->NextHeaderDeadline()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      waitMs = std::clamp<int64_t>(left.count(), 0, kWaitMs);
    }
    (void)MHD_run_wait(impl_->daemon, static_cast<int32_t>(waitMs));
    // The connections shut down here are let go at once, before new ones are taken.
    if (impl_->CloseLateHeaders()) (void)MHD_run_wait(impl_->daemon, 0);
  }
}

void WebServer::Stop() {
  if (impl_->daemon != nullptr) {
    MHD_stop_daemon(impl_->daemon);
    impl_->daemon = nullptr;
  }
}

}  // namespace ravlet
