// Programs on a telnet connection for end-to-end tests (see socket_session.h).
#include "tests/support/socket_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/child_environment.h"
#include "tests/support/child_process.h"

namespace ravlet::testing {
namespace {

// A connected pair of TCP sockets over the loopback: the caller's end and the end the
// BBS accepted. False with `error` set when the system refuses.
bool ConnectedPair(int& client, int& accepted, std::string& error) {
  // addr has port 0, so bind lets the system pick a free loopback port. getsockname writes that
  // port back into addr, which connect then uses.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = listener >= 0 && client >= 0 &&
            bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
            connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  // Accept is tried only if every step before it succeeded. On failure, errno is whatever the last
  // failing call left.
  accepted = ok ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  if (accepted < 0) error = std::string("cannot make a loopback connection: ") + std::strerror(errno);
  // The listener is closed in every case. The client stays in `client` even on failure, for the
  // caller to close.
  if (listener >= 0) close(listener);
  return accepted >= 0;
}

}  // namespace

SocketSession::SocketSession(const Options& opt)
    : emu_(std::make_unique<EmulatedScreen>(25, 80, !opt.utf8_screen)) {
  int accepted = -1;
  if (!ConnectedPair(socket_, accepted, error_)) return;
  int out[2];
  // O_CLOEXEC keeps the program's copies of the pipe from surviving exec, except those that setUp
  // dup2s onto 1 and 2, since dup2 clears the flag on its target.
  if (pipe2(out, O_CLOEXEC) != 0) {
    error_ = std::string("pipe failed: ") + std::strerror(errno);
    close(accepted);
    return;
  }

  const int descriptor = opt.descriptor;
  const int pipeEnd = out[1];
  const auto setUp = [accepted, descriptor, pipeEnd] {
    // Standard output and error first: the connection may then take the number of
    // the pipe's descriptor.
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, 0) < 0 || dup2(pipeEnd, 1) < 0 || dup2(pipeEnd, 2) < 0) return false;
    // dup2 of a descriptor onto itself changes nothing and leaves its close-on-exec flag set, so
    // this case clears the flag directly.
    if (accepted == descriptor) {
      fcntl(descriptor, F_SETFD, 0);  // inherited across exec
      return true;
    }
    return dup2(accepted, descriptor) >= 0;
  };
  if (!child_.Start(opt.program, opt.args,
                    ChildEnvironment(opt.utf8_locale, opt.virtual_pauses, {}, opt.env), setUp,
                    error_)) {
    close(accepted);
    close(out[0]);
    close(out[1]);
    return;
  }
  // The parent closes its copies, so the program holds the only write end of the pipe and the read
  // end sees end of file once the program has closed it.
  close(accepted);
  close(out[1]);
  output_ = out[0];
  // Both descriptors are non-blocking, so Pump's read loops stop on EAGAIN.
  fcntl(socket_, F_SETFL, fcntl(socket_, F_GETFL) | O_NONBLOCK);
  fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
}

SocketSession::~SocketSession() {
  if (child_.started() && !child_.ExitCode()) {
    Drop();
    if (!WaitForExit(2000)) child_.Kill();
  }
  if (socket_ >= 0) close(socket_);
  if (output_ >= 0) close(output_);
}

void SocketSession::Send(std::string_view bytes) {
  size_t done = 0;
  const int64_t deadline = NowMs() + 5000;
  while (socket_ >= 0 && done < bytes.size() && NowMs() < deadline) {
    // MSG_NOSIGNAL makes sending to a closed peer fail with EPIPE, which ends the loop, instead of
    // raising SIGPIPE in the test.
    ssize_t n = send(socket_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      Pump(10);  // the program is busy: read its output while waiting
    } else {
      break;
    }
  }
}

void SocketSession::Pump(int timeoutMs) {
  // Once the connection has ended, its pollfd gets -1, which poll ignores, so only the program's
  // output pipe is watched.
  const int connection = connectionEnded_ ? -1 : socket_;
  struct pollfd fds[2] = {{connection, POLLIN, 0}, {output_, POLLIN, 0}};
  if (poll(fds, 2, timeoutMs) <= 0) return;
  char buf[8192];
  for (;;) {
    ssize_t n = connection >= 0 ? recv(connection, buf, sizeof buf, 0) : -1;
    // End of stream or a hard error marks the connection ended. EAGAIN and EINTR only end this
    // round of reading.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) connectionEnded_ = true;
    if (n <= 0) break;
    wire_.append(buf, static_cast<size_t>(n));
    std::string data;
    for (char c : std::string_view(buf, static_cast<size_t>(n))) {
      // Telnet IAC handling: IAC IAC becomes one 0xFF data byte, while IAC followed by any other
      // byte drops both and sets sawCommand_. afterIac_ persists across reads, so a pair split
      // between two reads is still handled. The bytes 41 FF FF 42 feed 41 FF 42; wire_ keeps the
      // raw bytes.
      const bool iac = static_cast<uint8_t>(c) == 0xFF;
      if (afterIac_) {
        if (iac) data += c;
        else sawCommand_ = true;
        afterIac_ = false;
      } else if (iac) {
        afterIac_ = true;
      } else {
        data += c;
      }
    }
    emu_->Feed(data);
  }
  for (;;) {
    ssize_t n = output_ >= 0 ? read(output_, buf, sizeof buf) : -1;
    // End of file means every writer has closed the pipe. An error such as EAGAIN only ends this
    // round.
    if (n == 0) {
      close(output_);  // every writer has gone
      output_ = -1;
    }
    if (n <= 0) break;
    stdout_.append(buf, static_cast<size_t>(n));
  }
}

bool SocketSession::WaitForText(std::string_view text, int timeoutMs) {
  // The wait has no closed-connection check, so it runs until the text appears or the deadline
  // passes.
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    if (emu_->Contains(text)) return true;
    int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    Pump(static_cast<int>(std::min<int64_t>(left, 100)));
  }
}

bool SocketSession::WaitForExit(int timeoutMs) {
  // The callback reads first, then waits on the pidfd, the connection and the pipe together; poll
  // ignores any negative descriptor among them.
  const bool ended = child_.WaitForExit(timeoutMs, [this](int pidfd, int waitMs) {
    Pump(0);
    struct pollfd fds[3] = {
        {pidfd, POLLIN, 0}, {connectionEnded_ ? -1 : socket_, POLLIN, 0}, {output_, POLLIN, 0}};
    poll(fds, 3, waitMs);
  });
  // Collects what the program wrote just before it ended.
  Pump(0);
  return ended;
}

void SocketSession::Drop(bool reset) {
  if (socket_ < 0) return;
  if (reset) {
    struct linger abort {1, 0};  // close sends a reset instead of an orderly end
    setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  close(socket_);
  // With socket_ at -1, Send does nothing and the destructor skips closing it.
  socket_ = -1;
}

}  // namespace ravlet::testing
