/*
 * Wraps one non-blocking UDP socket together with an eventfd that serves only to wake a waiting
 * Receive. Bind and SendTo resolve numeric addresses with getaddrinfo. ConnectTo resolves through
 * ResolveHost and connects to the first address, so the kernel filters incoming datagrams by
 * sender. Receive loops: it checks the interrupt and the shut flag, tries recvfrom, and on no data
 * polls the socket, the wake descriptor and the interrupt handle for the time left. Shutdown sets
 * the flag and writes the eventfd once, from any thread.
 */
#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/system_error.h"

namespace kestrin::platform {

namespace {

// Owns the getaddrinfo result, so it is freed when the scope ends, also when Resolve or bind
// throws.
struct AddrList {
  addrinfo* list = nullptr;
  ~AddrList() {
    if (list != nullptr) freeaddrinfo(list);
  }
};

// An empty host passes a null node, which with AI_PASSIVE yields the wildcard address; callers use
// only the first entry of the list.
void Resolve(AddrList& out, const std::string& host, int port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = flags;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &out.list);
  if (rc != 0 || out.list == nullptr) throw EConnectError("Cannot resolve " + host + ": " + gai_strerror(rc));
}

// Non-blocking, so recvfrom returns at once and all waiting happens in Receive's poll, which can
// also watch the wake and interrupt descriptors.
int OpenSocket(int family) {
  int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw ESocketError("Socket error: " + SystemErrorMessage(errno));
  return fd;
}

// The counter starts at zero, so poll sees it readable only after Shutdown has written to it.
int OpenWake() {
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) throw ESocketError("Socket error: " + SystemErrorMessage(errno));
  return fd;
}

}  // namespace

std::unique_ptr<TUdpSocket> TUdpSocket::Bind(const std::string& host, int port) {
  AddrList a;
  Resolve(a, host, port, AI_PASSIVE | AI_NUMERICHOST);
  int fd = OpenSocket(a.list->ai_family);
  // On failure errno is saved before close can change it.
  if (::bind(fd, a.list->ai_addr, a.list->ai_addrlen) != 0) {
    int err = errno;
    ::close(fd);
    throw ESocketError("Cannot bind " + HostPortText(host, port) + ": " + SystemErrorMessage(err));
  }
  return std::unique_ptr<TUdpSocket>(new TUdpSocket(fd, OpenWake()));
}

std::unique_ptr<TUdpSocket> TUdpSocket::ConnectTo(const std::string& host, int port, int timeoutMs,
                                                  const TConnectControl& control) {
  // The lookup takes the time-out and the control, so it can end early on the interrupt; only the
  // front address is tried.
  std::vector<TSocketAddress> addresses = ResolveHost(host, port, timeoutMs, control);
  if (addresses.empty()) throw EConnectError("Cannot resolve " + host + ": no address");
  const TSocketAddress& a = addresses.front();
  int fd = OpenSocket(a.family);
  // Connecting a UDP socket sends nothing: it fixes the peer, so Send needs no address and
  // datagrams from other senders are dropped.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length) != 0) {
    int err = errno;
    ::close(fd);
    throw EConnectError("Cannot reach " + HostPortText(host, port) + ": " + SystemErrorMessage(err));
  }
  std::unique_ptr<TUdpSocket> socket(new TUdpSocket(fd, OpenWake()));
  // Kept so that every later Receive checks and waits on the same interrupt.
  socket->interrupt_ = control.interrupt;
  return socket;
}

TUdpSocket::~TUdpSocket() {
  ::close(fd_);
  ::close(wakeFd_);
}

// Reads back the bound address, so after binding port 0 it reports the port the system chose, for
// either address family.
int TUdpSocket::Port() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
  return ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                                  : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

void TUdpSocket::Send(const std::string& bytes) {
  if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
    throw ESocketError("UDP send failed: " + SystemErrorMessage(errno));
  }
}

void TUdpSocket::SendTo(const std::string& bytes, const std::string& host, int port) {
  AddrList a;
  Resolve(a, host, port, AI_NUMERICHOST);
  if (::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, a.list->ai_addr, a.list->ai_addrlen) < 0) {
    throw ESocketError("UDP send failed: " + SystemErrorMessage(errno));
  }
}

// The time-out counts from the start of the call; a negative value waits without limit. For
// example, timeoutMs 1000 with 400 ms spent gives poll 600 ms.
std::optional<TDatagram> TUdpSocket::Receive(int timeoutMs) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (interrupt_) interrupt_->Check();
    // Checked before every recvfrom, so after Shutdown even datagrams already queued are not
    // returned.
    if (shut_.load()) throw EConnectionClosed("Connection closed");
    char buf[65536];
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ssize_t r = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&ss), &len);
    if (r >= 0) {
      TDatagram d;
      d.bytes.assign(buf, static_cast<std::size_t>(r));
      char host[NI_MAXHOST] = {};
      char serv[NI_MAXSERV] = {};
      // When getnameinfo fails, host stays empty and port stays 0.
      if (getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host, sizeof host, serv, sizeof serv,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        d.host = host;
        d.port = std::atoi(serv);
      }
      return d;
    }
    // A refused earlier send (ICMP port unreachable) is reported here; keep waiting.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNREFUSED) {
      throw ESocketError("UDP receive failed: " + SystemErrorMessage(errno));
    }
    int left = -1;
    if (timeoutMs >= 0) {
      auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      // A time-out of 0 allows exactly one recvfrom attempt.
      if (spent >= timeoutMs) return std::nullopt;
      left = static_cast<int>(timeoutMs - spent);
    }
    // Without an interrupt the third entry is -1, which poll skips.
    pollfd fds[3] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {interrupt_ ? interrupt_->Handle() : -1, POLLIN, 0}};
    int p = ::poll(fds, 3, left);
    const int pollError = errno;  // before Check and DrainStale can change it
    if (interrupt_) {
      interrupt_->Check();
      if (p > 0 && fds[2].revents != 0) interrupt_->DrainStale();
    }
    if (p < 0 && pollError != EINTR) throw ESocketError("UDP receive failed: " + SystemErrorMessage(pollError));
    // A readable wake descriptor means Shutdown ran; it is never drained, and the shut flag also
    // stops every later Receive.
    if (p > 0 && fds[1].revents != 0) throw EConnectionClosed("Connection closed");
  }
}

void TUdpSocket::Shutdown() {
  // exchange makes every call after the first return here, so the eventfd is written only once.
  if (shut_.exchange(true)) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(wakeFd_, &one, sizeof one);
}

}  // namespace kestrin::platform
