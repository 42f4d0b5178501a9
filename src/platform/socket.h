#pragma once
// Blocking-style TCP connections with time-outs, built on non-blocking
// sockets and poll. Every wait can be interrupted from another thread with
// Shutdown, so a thread that is being stopped never hangs in a call. The
// transport knows nothing of what it carries.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

namespace kestrin::platform {

// Milliseconds left of a timeout begun at start; 0 once it has passed, -1
// when timeoutMs is negative (no timeout).
int RemainingMs(int timeoutMs, std::chrono::steady_clock::time_point start);

// Base of every transport failure. The kinds below are distinct classes (not
// one chain) so that a caller can treat each its own way.
class ETransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A socket call failed on an open connection.
class ESocketError : public ETransportError {
 public:
  using ETransportError::ETransportError;
};
// A read or write did not complete within its time-out.
class ESocketTimeout : public ESocketError {
 public:
  using ESocketError::ESocketError;
};
// The peer could not be reached (refused, unreachable, unknown host).
class EConnectError : public ETransportError {
 public:
  using ETransportError::ETransportError;
};
// The connection was not made within the connect time-out.
class EConnectTimeout : public EConnectError {
 public:
  using EConnectError::EConnectError;
};
// The peer closed the connection, or it was shut down locally.
class EConnectionClosed : public ETransportError {
 public:
  using ETransportError::ETransportError;
};

// A wait ended by an interrupt signal (the owner is stopping), not by the peer.
class EInterrupted : public ETransportError {
 public:
  using ETransportError::ETransportError;
};

// No time-out: wait until done or shut down.
inline constexpr int kInfiniteTimeout = -1;

// A signal shared by every connection of one owner: raised from any thread,
// it ends every wait of those connections (connects, name lookups, reads,
// writes, TLS and SOCKS handshakes) with EInterrupted, now and later, until
// it is cleared.
class TInterruptSignal {
 public:
  TInterruptSignal();
  ~TInterruptSignal();
  TInterruptSignal(const TInterruptSignal&) = delete;
  TInterruptSignal& operator=(const TInterruptSignal&) = delete;

  void Raise();
  void Clear();
  bool Raised() const { return raised_.load(); }
  // Readable while raised (for poll).
  int Handle() const { return fd_; }
  // Raises EInterrupted when raised.
  void Check() const;
  // Empties a wake-up left readable while not raised.
  void DrainStale() const;

 private:
  int fd_ = -1;
  std::atomic<bool> raised_{false};
};

// One address a name resolved to.
struct TSocketAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family = 0;
};
// Resolves host (name or address) with port to its addresses; raises
// EConnectError when the name is unknown. It may block; callers run it
// where it can be abandoned.
using TNameResolver = std::function<std::vector<TSocketAddress>(const std::string& host, int port)>;
// The system's resolver (getaddrinfo).
std::vector<TSocketAddress> SystemResolve(const std::string& host, int port);

// What a connect may be stopped by, and who looks names up.
struct TConnectControl {
  std::shared_ptr<TInterruptSignal> interrupt;  // none: not interruptible
  TNameResolver resolver;                       // empty: the system's
};

// The addresses of host:port within timeoutMs. An address literal is taken
// at once; a name is looked up on a helper thread that is abandoned when
// the time-out passes (EConnectTimeout) or the interrupt is raised
// (EInterrupted), so no lookup holds its caller.
std::vector<TSocketAddress> ResolveHost(const std::string& host, int port, int timeoutMs,
                                        const TConnectControl& control = {});

// A byte connection (plain TCP, or TLS over it).
class TConnection {
 public:
  virtual ~TConnection() = default;
  // Reads 1..n bytes, waiting at most timeoutMs while no byte arrives;
  // raises ESocketTimeout, EConnectionClosed (peer closed or Shutdown) or
  // ESocketError.
  virtual std::size_t ReadSome(void* buffer, std::size_t n, int timeoutMs) = 0;
  // Writes all n bytes, however long that takes while bytes keep moving;
  // raises ESocketTimeout once for timeoutMs the connection has taken no
  // byte and none has left its send queue (a slow line is not a dead one),
  // EConnectionClosed or ESocketError.
  virtual void WriteAll(const void* buffer, std::size_t n, int timeoutMs) = 0;
  // Wakes every waiting call (it raises EConnectionClosed) and closes the
  // connection for both directions; safe from any thread, more than once.
  virtual void Shutdown() = 0;
  // Ends the connection at once and for good: the bytes written that have
  // not left this machine are dropped and the peer is reset instead of
  // getting them (a request given up must not reach the server later);
  // every wait ends as after Shutdown. Safe from any thread, more than once.
  // A connection that cannot drop its bytes shuts down.
  virtual void Abort() { Shutdown(); }
  // The peer's address as "host:port", for logs.
  virtual std::string PeerText() const = 0;
  // False when the peer has closed the connection or it holds bytes nobody
  // asked for, so that it cannot carry a call; never waits. A connection
  // that cannot tell answers true.
  virtual bool Usable() { return true; }
  // Every later wait of the connection ends by deadline (ESocketTimeout),
  // however its bytes keep moving, until another deadline or none is set. A
  // connection that cannot wait (a test's) ignores it.
  virtual void SetDeadline(std::optional<std::chrono::steady_clock::time_point> /*deadline*/) {}
  // Every wait of the connection ends by cutAt (ESocketTimeout), also one
  // under way and whatever later deadlines say; from any thread. The first
  // cut holds. A connection that cannot wait ignores it.
  virtual void CutShortAt(std::chrono::steady_clock::time_point /*cutAt*/) {}
  // How many of the bytes written have not yet left this machine (the peer
  // has not acknowledged them): a write ends once the kernel holds its
  // bytes, which on a slow line may be megabytes from the peer. 0 for a
  // connection that cannot tell.
  virtual std::size_t UnsentBytes() { return 0; }
  // Waits until fewer than `than` of the bytes written are unsent, and
  // answers how many are; raises ESocketTimeout once none has left for
  // timeoutMs (or the deadline passed), EConnectionClosed or ESocketError.
  // A connection that cannot tell answers 0 at once.
  virtual std::size_t WaitUnsentBelow(std::size_t /*than*/, int /*timeoutMs*/) { return 0; }

  // Reads exactly n bytes; timeoutMs applies to each wait for more bytes.
  void ReadExact(void* buffer, std::size_t n, int timeoutMs);
};

// A connected TCP socket.
class TTcpSocket : public TConnection {
 public:
  // Connects to host:port (name or address, IPv4 or IPv6) within timeoutMs
  // for the name lookup and the connect together. Raises EConnectTimeout,
  // EConnectError with the host, port and reason, or EInterrupted when
  // control's interrupt is raised; the socket keeps the interrupt for every
  // later wait.
  static std::unique_ptr<TTcpSocket> Connect(const std::string& host, int port, int timeoutMs,
                                             const TConnectControl& control = {});
  // Adopts a connected descriptor (from an accept).
  explicit TTcpSocket(int fd, std::string peer);
  ~TTcpSocket() override;
  TTcpSocket(const TTcpSocket&) = delete;
  TTcpSocket& operator=(const TTcpSocket&) = delete;

  std::size_t ReadSome(void* buffer, std::size_t n, int timeoutMs) override;
  // The system tells that the socket takes bytes again only once about a
  // third of its buffer is free, which on a slow line with a buffer of
  // megabytes takes minutes while bytes leave all along: the write also
  // counts bytes leaving the send queue as moving.
  void WriteAll(const void* buffer, std::size_t n, int timeoutMs) override;
  void Shutdown() override;
  void Abort() override;
  std::string PeerText() const override { return peer_; }

  int Handle() const { return fd_; }
  // Waits until the socket is readable (true) or timeoutMs passes (false);
  // raises EConnectionClosed once Shutdown was called, EInterrupted once the
  // interrupt was raised.
  bool WaitReadable(int timeoutMs);
  bool WaitWritable(int timeoutMs);
  // Every later wait also ends when interrupt is raised.
  void SetInterrupt(std::shared_ptr<TInterruptSignal> interrupt) { interrupt_ = std::move(interrupt); }
  const std::shared_ptr<TInterruptSignal>& Interrupt() const { return interrupt_; }
  // False when the peer has closed the connection or sent bytes nobody
  // asked for (an idle connection then cannot carry a call); never waits.
  bool Usable() override;
  void SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) override;
  void CutShortAt(std::chrono::steady_clock::time_point cutAt) override;
  // The socket's send queue (TIOCOUTQ): bytes not yet acknowledged; 0 once
  // aborted.
  std::size_t UnsentBytes() override;
  std::size_t WaitUnsentBelow(std::size_t than, int timeoutMs) override;

 private:
  static constexpr int64_t kNoDeadline = INT64_MAX;
  // Waits for events on the socket (none: only for the time, a shutdown or
  // the interrupt) within timeoutMs and the deadline or cut.
  bool Wait(short events, int timeoutMs);

  int fd_ = -1;
  int wakeFd_ = -1;  // eventfd written by Shutdown
  std::atomic<bool> shut_{false};
  std::atomic<bool> aborted_{false};
  // Held shared by each recv and send, alone by Abort while it resets the
  // connection: a reset is a connect, which ThreadSanitizer takes for the
  // descriptor made anew, so a transfer on another thread is ordered with it.
  std::shared_mutex transferLock_;
  std::shared_ptr<TInterruptSignal> interrupt_;
  // Steady-clock nanoseconds (kNoDeadline: none); set by the thread that
  // waits, read by every wait.
  std::atomic<int64_t> deadlineNs_{kNoDeadline};
  // Steady-clock nanoseconds of CutShortAt (kNoDeadline: none), set once
  // from any thread; cutFd_ (an eventfd) wakes a wait that began before it.
  std::atomic<int64_t> cutNs_{kNoDeadline};
  int cutFd_ = -1;
  std::string peer_;
};

// A listening TCP socket (used by test servers and tools).
class TTcpListener {
 public:
  // Binds host:port (port 0 picks a free one) and listens; raises ESocketError.
  TTcpListener(const std::string& host, int port);
  ~TTcpListener();
  TTcpListener(const TTcpListener&) = delete;
  TTcpListener& operator=(const TTcpListener&) = delete;

  // The port actually bound.
  int Port() const { return port_; }
  // The listening descriptor, for the socket options of a test server.
  int Handle() const { return fd_; }
  // The next connection, or null when timeoutMs passed; raises
  // EConnectionClosed once Shutdown was called.
  std::unique_ptr<TTcpSocket> Accept(int timeoutMs);
  // Wakes a waiting Accept and refuses further ones; safe from any thread.
  void Shutdown();

 private:
  int fd_ = -1;
  int wakeFd_ = -1;
  int port_ = 0;
  std::atomic<bool> shut_{false};
};

// "host:port", with brackets around an IPv6 address.
std::string HostPortText(std::string_view host, int port);

}  // namespace kestrin::platform
