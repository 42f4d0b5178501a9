#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include "platform/system_error.h"
#include "platform/thread.h"

namespace kestrin::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    throw ESocketError("Socket error: " + SystemErrorMessage(errno));
  }
}

int MakeWakeFd() {
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) throw ESocketError("Socket error: " + SystemErrorMessage(errno));
  return fd;
}

void Wake(int wakeFd) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(wakeFd, &one, sizeof one);
}

enum class TPollResult { Ready, TimedOut, Cut };

// Polls a socket for events (none asked: it waits only for the time)
// together with its wake descriptor, a connection's cut descriptor (when
// given) and the interrupt (when any). Ready when the socket is; Cut when a
// cut was set meanwhile, so that the caller measures its wait again.
TPollResult PollSocket(int fd, short events, int wakeFd, int cutFd, int timeoutMs, const std::atomic<bool>& shut,
                       const TInterruptSignal* interrupt) {
  auto start = SteadyClock::now();
  for (;;) {
    if (interrupt != nullptr) interrupt->Check();
    if (shut.load()) throw EConnectionClosed("Connection closed");
    pollfd fds[4] = {{events != 0 ? fd : -1, events, 0},
                     {wakeFd, POLLIN, 0},
                     {cutFd, POLLIN, 0},
                     {interrupt ? interrupt->Handle() : -1, POLLIN, 0}};
    int r = ::poll(fds, 4, RemainingMs(timeoutMs, start));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw ESocketError("Socket error: " + SystemErrorMessage(errno));
    }
    if (interrupt != nullptr) {
      interrupt->Check();
      // Readable but not raised: a Clear that overtook its Raise left the
      // count behind; the flag decides, the count is only a wake-up.
      if (fds[3].revents != 0) interrupt->DrainStale();
    }
    if (fds[1].revents != 0 || shut.load()) throw EConnectionClosed("Connection closed");
    if (fds[2].revents != 0) return TPollResult::Cut;
    if (r == 0) return TPollResult::TimedOut;
    if (fds[0].revents != 0) return TPollResult::Ready;
  }
}

int64_t SteadyNs(SteadyClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// A name lookup that its caller may abandon: the helper thread keeps this
// state alive and writes done when it has finished.
struct TLookup {
  std::mutex lock;
  bool finished = false;
  std::vector<TSocketAddress> addresses;
  std::exception_ptr failure;
  int done = -1;  // eventfd
  ~TLookup() {
    if (done >= 0) ::close(done);
  }
};

std::string AddressText(const sockaddr* sa) {
  char host[NI_MAXHOST] = {};
  char serv[NI_MAXSERV] = {};
  socklen_t len = sa->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (getnameinfo(sa, len, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  return HostPortText(host, std::atoi(serv));
}

}  // namespace

int RemainingMs(int timeoutMs, SteadyClock::time_point start) {
  if (timeoutMs < 0) return -1;
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
  return spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
}

TInterruptSignal::TInterruptSignal() : fd_(MakeWakeFd()) {}

TInterruptSignal::~TInterruptSignal() { ::close(fd_); }

void TInterruptSignal::Raise() {
  if (!raised_.exchange(true)) Wake(fd_);
}

void TInterruptSignal::Clear() {
  if (!raised_.exchange(false)) return;
  uint64_t count = 0;
  [[maybe_unused]] ssize_t r = ::read(fd_, &count, sizeof count);
}

void TInterruptSignal::DrainStale() const {
  if (raised_.load()) return;
  uint64_t count = 0;
  [[maybe_unused]] ssize_t r = ::read(fd_, &count, sizeof count);
}

void TInterruptSignal::Check() const {
  if (raised_.load()) throw EInterrupted("Interrupted");
}

// The socket addresses of a lookup's answer, in its order.
static std::vector<TSocketAddress> AddressesOf(const addrinfo* list) {
  std::vector<TSocketAddress> out;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    TSocketAddress a;
    std::memcpy(&a.address, ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    a.family = ai->ai_family;
    out.push_back(a);
  }
  return out;
}

std::vector<TSocketAddress> SystemResolve(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) throw EConnectError("Cannot resolve " + host + ": " + gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(list, &freeaddrinfo);
  return AddressesOf(list);
}

std::vector<TSocketAddress> ResolveHost(const std::string& host, int port, int timeoutMs,
                                        const TConnectControl& control) {
  if (control.interrupt) control.interrupt->Check();
  // An address literal needs no lookup (and cannot hang).
  {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    if (!control.resolver && getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) {
      std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(list, &freeaddrinfo);
      return AddressesOf(list);
    }
  }
  auto lookup = std::make_shared<TLookup>();
  lookup->done = MakeWakeFd();
  TNameResolver resolver = control.resolver ? control.resolver : TNameResolver(&SystemResolve);
  // Detached on purpose: a blocking lookup cannot be cancelled, so it is
  // left to finish on its own while the caller goes on; it touches only the
  // shared state.
  std::thread helper;
  try {
    helper = std::thread([lookup, resolver, host, port] {
      TAltSignalStack altStack;  // a crash here still leaves its report
      std::vector<TSocketAddress> addresses;
      std::exception_ptr failure;
      try {
        addresses = resolver(host, port);
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> guard(lookup->lock);
      lookup->addresses = std::move(addresses);
      lookup->failure = failure;
      lookup->finished = true;
      Wake(lookup->done);
    });
  } catch (const std::system_error& e) {
    throw EConnectError("Cannot look up " + host + ": " + e.what());
  }
  helper.detach();
  auto begin = SteadyClock::now();
  const int interruptFd = control.interrupt ? control.interrupt->Handle() : -1;
  for (;;) {
    pollfd fds[2] = {{lookup->done, POLLIN, 0}, {interruptFd, POLLIN, 0}};
    int r = ::poll(fds, 2, RemainingMs(timeoutMs, begin));
    if (r < 0 && errno == EINTR) continue;
    if (control.interrupt) control.interrupt->Check();
    if (r > 0 && fds[0].revents == 0 && control.interrupt) {
      control.interrupt->DrainStale();
      continue;
    }
    break;
  }
  std::lock_guard<std::mutex> guard(lookup->lock);
  if (!lookup->finished) throw EConnectTimeout("Name lookup of " + host + " timed out");
  if (lookup->failure) std::rethrow_exception(lookup->failure);
  return lookup->addresses;
}

std::string HostPortText(std::string_view host, int port) {
  std::string h(host);
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  return h + ":" + std::to_string(port);
}

void TConnection::ReadExact(void* buffer, std::size_t n, int timeoutMs) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    std::size_t got = ReadSome(p, n, timeoutMs);
    p += got;
    n -= got;
  }
}

std::unique_ptr<TTcpSocket> TTcpSocket::Connect(const std::string& host, int port, int timeoutMs,
                                                const TConnectControl& control) {
  const std::string where = HostPortText(host, port);
  auto start = SteadyClock::now();
  std::vector<TSocketAddress> addresses = ResolveHost(host, port, timeoutMs, control);

  std::string lastError = "no address";
  bool timedOut = false;
  for (const TSocketAddress& a : addresses) {
    const auto* sa = reinterpret_cast<const sockaddr*>(&a.address);
    int fd = ::socket(a.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      lastError = SystemErrorMessage(errno);
      continue;
    }
    auto sock = std::make_unique<TTcpSocket>(fd, AddressText(sa));
    sock->SetInterrupt(control.interrupt);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, sa, a.length) == 0) return sock;
    if (errno != EINPROGRESS) {
      lastError = SystemErrorMessage(errno);
      continue;
    }
    int left = RemainingMs(timeoutMs, start);
    if (!sock->WaitWritable(left)) {
      timedOut = true;
      lastError = "timed out";
      continue;
    }
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err == 0) return sock;
    lastError = SystemErrorMessage(err);
  }
  if (timedOut) throw EConnectTimeout("Connect to " + where + " timed out");
  throw EConnectError("Cannot connect to " + where + ": " + lastError);
}

TTcpSocket::TTcpSocket(int fd, std::string peer) : fd_(fd), peer_(std::move(peer)) {
  wakeFd_ = MakeWakeFd();
  cutFd_ = MakeWakeFd();
  SetNonBlocking(fd_);
}

TTcpSocket::~TTcpSocket() {
  if (fd_ >= 0) ::close(fd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  if (cutFd_ >= 0) ::close(cutFd_);
}

bool TTcpSocket::Wait(short events, int timeoutMs) {
  const auto start = SteadyClock::now();
  for (;;) {
    // A cut set after this reading wakes the poll through cutFd_, and the
    // wait is measured again; one set before it ends the wait as a deadline.
    const int64_t cut = cutNs_.load();
    const int64_t deadline = std::min(deadlineNs_.load(), cut);
    int wait = RemainingMs(timeoutMs, start);
    bool byDeadline = false;
    if (deadline != kNoDeadline) {
      // Whole milliseconds, rounded up: the wait never ends before the deadline.
      const int64_t leftNs = deadline - SteadyNs(SteadyClock::now());
      const int64_t left = leftNs <= 0 ? 0 : (leftNs + 999'999) / 1'000'000;
      if (wait < 0 || left <= wait) {
        wait = static_cast<int>(std::min<int64_t>(left, INT32_MAX));
        byDeadline = true;
      }
    }
    switch (PollSocket(fd_, events, wakeFd_, cut == kNoDeadline ? cutFd_ : -1, wait, shut_, interrupt_.get())) {
      case TPollResult::Ready: return true;
      case TPollResult::Cut: continue;
      case TPollResult::TimedOut:
        if (byDeadline) throw ESocketTimeout("Too slow: the deadline passed");
        return false;
    }
  }
}

void TTcpSocket::SetDeadline(std::optional<SteadyClock::time_point> deadline) {
  deadlineNs_.store(deadline ? SteadyNs(*deadline) : kNoDeadline);
}

void TTcpSocket::CutShortAt(SteadyClock::time_point cutAt) {
  int64_t none = kNoDeadline;
  if (cutNs_.compare_exchange_strong(none, SteadyNs(cutAt))) Wake(cutFd_);
}

std::size_t TTcpSocket::UnsentBytes() {
  // An aborted connection has dropped its queue (the system's count is
  // meaningless then).
  if (aborted_.load()) return 0;
  int queued = 0;
  if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

std::size_t TTcpSocket::WaitUnsentBelow(std::size_t than, int timeoutMs) {
  // The kernel tells no event for bytes acknowledged: the queue is looked at
  // after waits that grow from 1 ms to 100 ms. The first bytes that arrive
  // end a wait at once, as they carry the peer's acknowledgement; bytes left
  // unread (a TLS session ticket) would end every wait, so only the first.
  const auto start = SteadyClock::now();
  int slice = 1;
  short events = POLLIN;
  for (;;) {
    const std::size_t unsent = UnsentBytes();
    if (unsent < than) return unsent;
    // A reset leaves the count where it was: the state tells.
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_CLOSE)
      throw EConnectionClosed("Connection reset by " + peer_);
    const int left = RemainingMs(timeoutMs, start);
    if (left == 0) throw ESocketTimeout("Write timed out: " + std::to_string(unsent) + " bytes not taken");
    if (Wait(events, left < 0 ? slice : std::min(slice, left))) events = 0;
    slice = std::min(slice * 2, 100);
  }
}

bool TTcpSocket::Usable() {
  if (shut_.load()) return false;
  pollfd fds[1] = {{fd_, POLLIN | POLLRDHUP, 0}};
  int r = ::poll(fds, 1, 0);
  if (r < 0) return false;
  // Readable with nothing asked: either the end of the stream or bytes out
  // of step with the calls; both make the connection unusable.
  return r == 0 || fds[0].revents == 0;
}
bool TTcpSocket::WaitReadable(int timeoutMs) { return Wait(POLLIN, timeoutMs); }
bool TTcpSocket::WaitWritable(int timeoutMs) { return Wait(POLLOUT, timeoutMs); }

std::size_t TTcpSocket::ReadSome(void* buffer, std::size_t n, int timeoutMs) {
  if (n == 0) return 0;
  for (;;) {
    ssize_t r;
    int error;
    {
      std::shared_lock<std::shared_mutex> transfer(transferLock_);
      r = ::recv(fd_, buffer, n, 0);
      error = errno;
    }
    if (r > 0) return static_cast<std::size_t>(r);
    if (r == 0) throw EConnectionClosed("Connection closed by " + peer_);
    if (error == EINTR) continue;
    if (error != EAGAIN && error != EWOULDBLOCK) {
      // ENOTCONN: the connection was aborted.
      if (error == ECONNRESET || error == EPIPE || error == ENOTCONN)
        throw EConnectionClosed("Connection reset by " + peer_);
      throw ESocketError("Socket error: " + SystemErrorMessage(error));
    }
    if (!WaitReadable(timeoutMs)) throw ESocketTimeout("Read timed out");
  }
}

void TTcpSocket::WriteAll(const void* buffer, std::size_t n, int timeoutMs) {
  const auto* p = static_cast<const char*>(buffer);
  // The time-out counts from the last moment bytes moved: the socket took
  // some, or some left its send queue (the peer acknowledged them). While
  // the socket takes nothing, the queue is looked at between waits of at
  // most kLookMs and the send is tried again after each, as the system may
  // take bytes long before it tells the socket writable.
  constexpr int kLookMs = 200;
  auto lastMoved = SteadyClock::now();
  // The send queue at the last look; kNotLooked after bytes were taken.
  constexpr std::size_t kNotLooked = SIZE_MAX;
  std::size_t queued = kNotLooked;
  while (n > 0) {
    ssize_t r;
    int error;
    {
      std::shared_lock<std::shared_mutex> transfer(transferLock_);
      r = ::send(fd_, p, n, MSG_NOSIGNAL);
      error = errno;
    }
    if (r > 0) {
      p += r;
      n -= static_cast<std::size_t>(r);
      lastMoved = SteadyClock::now();
      queued = kNotLooked;
      continue;
    }
    if (r < 0 && error == EINTR) continue;
    if (r < 0 && error != EAGAIN && error != EWOULDBLOCK) {
      if (error == ECONNRESET || error == EPIPE || error == ENOTCONN)
        throw EConnectionClosed("Connection reset by " + peer_);
      throw ESocketError("Socket error: " + SystemErrorMessage(error));
    }
    const std::size_t unsent = UnsentBytes();
    if (queued != kNotLooked && unsent != queued) lastMoved = SteadyClock::now();
    queued = unsent;
    const int left = RemainingMs(timeoutMs, lastMoved);
    if (left == 0) {
      throw ESocketTimeout("Write timed out: no byte moved for " + std::to_string(timeoutMs) + " ms, " +
                           std::to_string(unsent) + " bytes not taken by " + peer_);
    }
    Wait(POLLOUT, left < 0 ? kLookMs : std::min(kLookMs, left));
  }
}

void TTcpSocket::Shutdown() {
  if (shut_.exchange(true)) return;
  ::shutdown(fd_, SHUT_RDWR);
  Wake(wakeFd_);
}

void TTcpSocket::Abort() {
  if (aborted_.exchange(true)) return;
  // Closing without lingering resets the connection and drops what its queue
  // holds; dissolving the association (a connect to AF_UNSPEC) does the same
  // at once, while the descriptor stays open for the threads that wait on it.
  {
    std::unique_lock<std::shared_mutex> transfers(transferLock_);
    linger reset{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    [[maybe_unused]] int r = ::connect(fd_, &unspecified, sizeof unspecified);
  }
  shut_.store(true);
  Wake(wakeFd_);
}

TTcpListener::TTcpListener(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) throw ESocketError("Cannot resolve " + host + ": " + gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(list, &freeaddrinfo);
  fd_ = ::socket(list->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw ESocketError("Socket error: " + SystemErrorMessage(errno));
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd_, list->ai_addr, list->ai_addrlen) != 0 || ::listen(fd_, 64) != 0) {
    int err = errno;
    ::close(fd_);
    throw ESocketError("Cannot listen on " + HostPortText(host, port) + ": " + SystemErrorMessage(err));
  }
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
  port_ = ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  SetNonBlocking(fd_);
  wakeFd_ = MakeWakeFd();
}

TTcpListener::~TTcpListener() {
  if (fd_ >= 0) ::close(fd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::unique_ptr<TTcpSocket> TTcpListener::Accept(int timeoutMs) {
  auto start = SteadyClock::now();
  for (;;) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
    if (fd >= 0) {
      auto sock = std::make_unique<TTcpSocket>(fd, AddressText(reinterpret_cast<sockaddr*>(&ss)));
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return sock;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) throw ESocketError("Accept failed: " + SystemErrorMessage(errno));
    if (PollSocket(fd_, POLLIN, wakeFd_, -1, RemainingMs(timeoutMs, start), shut_, nullptr) != TPollResult::Ready)
      return nullptr;
  }
}

void TTcpListener::Shutdown() {
  if (shut_.exchange(true)) return;
  Wake(wakeFd_);
}

}  // namespace kestrin::platform
