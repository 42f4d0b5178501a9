#pragma once
// The pooled request client: service calls over a pool of at most ten
// request connections, one call at a time on each. It holds the request and
// response streams that the service clients share, and the client id the
// server handed out at authentication. Of the idle connections that have
// carried a call it keeps one (more only while callers wait for one), so a
// caller that makes one call at a time holds two connections at most: that
// one, and the one a call that writes opens for itself.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/link_errors.h"
#include "client/link_transport.h"
#include "client/wire_protocol.h"
#include "client/wire_value.h"
#include "platform/stream.h"

namespace kestrin::client {

// Whether a call may go out a second time, on a new connection, when the
// reused connection it was sent on fails before any byte of its answer has
// come: a server closes idle connections when it likes, and a call can cross
// that close. Only a call whose second arrival changes nothing on the server
// (one that only reads) says IfUnanswered; a call that writes is never sent
// again blindly, its caller decides.
enum class TResend { Never, IfUnanswered };

class TPooledClient {
 public:
  static constexpr int kMaxConnections = 10;
  // A call whose request or answer moves more slowly than this (bytes a
  // second) ends: each of its two steps may take its time-out plus a second
  // for every kMinBytesPerSecond bytes it has moved, however its bytes trickle.
  static constexpr int64_t kMinBytesPerSecond = 4096;
  // How long a call that writes may still take for its answer once a stop
  // has come (StopCalls): the server may have stored what it sent, and a
  // call cut short then goes again after the restart.
  static constexpr int kStopWriteGraceMs = 5000;

  TPooledClient() = default;
  // Deactivating only closes the idle connections.
  ~TPooledClient() { SetActive(false); }  // NOLINT(bugprone-exception-escape)
  TPooledClient(const TPooledClient&) = delete;
  TPooledClient& operator=(const TPooledClient&) = delete;

  // Where and how to connect; takes effect at the next activation.
  void SetTransport(const TTransportSettings& settings);
  const TTransportSettings& Transport() const { return transport_; }
  // Milliseconds a call waits for its reply; -1 waits without limit.
  void SetRequestTimeout(int ms) { requestTimeoutMs_ = ms; }
  int RequestTimeout() const { return requestTimeoutMs_; }
  // The frame a request must fit: kMaxFrameSize unless lowered (the program
  // tests lower it, so that the largest booking that may be sent is a small
  // file). A value of 0 or above kMaxFrameSize is ignored.
  void SetRequestFrameLimit(uint32_t bytes) {
    if (bytes > 0 && bytes <= kMaxFrameSize) requestFrameLimit_.store(bytes);
  }
  uint32_t RequestFrameLimit() const { return requestFrameLimit_.load(); }
  // Told of each TLS handshake of a new request connection.
  std::function<void(const TTlsSessionInfo&)> OnTlsEstablished;

  // Activating opens the first request connection (its failures reach the
  // caller and leave the pool inactive; a deactivation meanwhile wins and
  // the activation raises EPoolInactive); deactivating closes every
  // connection and wakes a call in progress. Safe to repeat.
  void SetActive(bool active);
  bool Active() const;

  // The client id presented with every call; each reply sets it. Read and
  // written under the pool's stream lock, as calls run on several threads.
  std::string ClientID() const;
  void SetClientID(std::string value);
  // Credentials presented with every call.
  std::string UserName;
  std::string Password;
  std::string Location;

  // Sent with the next call, then emptied.
  platform::TMemoryStream& RequestStream() { return requestStream_; }
  // The last reply's stream, positioned at its start.
  platform::TMemoryStream& ResponseStream() { return responseStream_; }

  // One call: service, version, function and args, with the request stream.
  // An idle connection that the server has closed meanwhile is dropped and
  // another taken or opened. With TResend::IfUnanswered, a call whose reused
  // connection is closed, reset or fails otherwise before any byte of the
  // answer came (not a time-out, not a stop) is sent once more on a new
  // connection, and OnResend is told. A call with TResend::Never goes out on
  // a connection that has carried no call (opened for it when there is none):
  // the server has given no reply on it to close it after.
  // The request may move no byte for the connect time-out, the answer's
  // first byte may take the request time-out and each later wait as long;
  // and each of the two steps ends once it has taken its time-out plus a
  // second for every kMinBytesPerSecond bytes it moved (ESocketTimeout for
  // the request, ERequestTimeout for the answer). The request counts as
  // sent once its bytes have left this machine (the server has acknowledged
  // them), not once the kernel holds them: the answer's time-out begins then.
  // A call that fails with bytes of its request still in this machine's send
  // queue resets its connection, so that they never reach the server.
  // Answers the result; ClientID takes the id the reply carries. Raises
  // EMiddlewareFault (server exception), ERequestTimeout, EWireError, the
  // transport errors, EPoolInactive or ECallCancelled.
  TWireValue Request(const std::string& service, const std::string& version, const std::string& function,
                     const TWireValues& args, TResend resend = TResend::Never);
  // Told of each call sent again, with the call's name and the failure of
  // its first try (on the calling thread).
  std::function<void(const std::string& call, const std::string& failure)> OnResend;

  // The server commanded a stop, or the service is stopping: a call under
  // way that only reads is cut short at once; one that writes
  // (TResend::Never), which the server may have stored already, may still
  // take its answer within writeGrace, and is cut short then. A call cut so
  // raises ECallCancelled and is not sent again. Every call that begins
  // afterwards raises ECallCancelled at once, until ResumeCalls or the next
  // activation, so that nothing more goes out before the stop is carried
  // out. From any thread; answers whether a call that writes was under way.
  bool StopCalls(std::chrono::milliseconds writeGrace);
  // Calls go out again after StopCalls.
  void ResumeCalls();
  // The request connections open now (idle and busy).
  int OpenConnections() const;

 private:
  // Which connection a call takes: an idle one (one that has carried a call
  // before one that has not, which is kept for a call that writes), an idle
  // one that has carried no call, or else a new one.
  enum class TPick { IdleOrNew, Unused, New };
  struct TTaken {
    std::unique_ptr<platform::TConnection> conn;
    bool reused = false;  // it carried a call before this one
  };
  struct TIdle {
    std::unique_ptr<platform::TConnection> conn;
    bool carried = false;  // it has carried a call
  };
  // A connection carrying a call.
  struct TBusy {
    platform::TConnection* conn = nullptr;
    TResend resend = TResend::Never;  // the call's: Never for one that writes
    bool cut = false;                 // a stop set it a time to end by
  };
  // How far a call got on its connection.
  struct TCallProgress {
    bool answerBegun = false;  // a byte of the answer has come
  };
  // A connection for call, which began at the cancel count cancels; raises
  // ECallCancelled when StopCalls came since.
  TTaken Acquire(TPick pick, TResend resend, uint64_t cancels, const std::string& call);
  // Raises ECallCancelled for call while StopCalls holds; under lock_.
  void CheckNotStopped(const std::string& call) const;
  void Release(std::unique_ptr<platform::TConnection> conn);
  void Discard(platform::TConnection* conn);
  // Closes the oldest idle connections that have carried a call beyond the
  // one kept (and one for each caller waiting); under lock_.
  void TrimCarried();
  // Writes payload on conn and reads its answer; the connection goes back to
  // the pool after a Reply or a Fault and is closed after any other end, and
  // progress then tells whether any of the answer had come.
  TWireValue Exchange(std::unique_ptr<platform::TConnection> conn, const std::string& payload, const std::string& call,
                      uint64_t cancels, TCallProgress& progress);
  // Raises ECallCancelled for call when StopCalls came since cancels.
  void CheckCancelled(uint64_t cancels, const std::string& call) const;

  TTransportSettings transport_;
  int requestTimeoutMs_ = -1;
  std::atomic<uint32_t> requestFrameLimit_{kMaxFrameSize};
  platform::TMemoryStream requestStream_;
  platform::TMemoryStream responseStream_;

  // Guards the streams and the client id inside Request (callers are expected
  // not to overlap calls; this keeps an overlap from corrupting them).
  mutable std::mutex streamLock_;
  std::string clientId_;
  mutable std::mutex lock_;  // guards the pool lists and active_
  std::condition_variable freed_;
  bool active_ = false;
  uint64_t deactivations_ = 0;  // tells an activation that a deactivation came meanwhile
  int open_ = 0;                // idle plus busy connections
  int waiting_ = 0;             // callers waiting for a connection
  uint64_t cancels_ = 0;        // StopCalls so far
  bool stopped_ = false;        // StopCalls holds: no call begins
  std::vector<TIdle> idle_;
  std::vector<TBusy> busy_;
};

}  // namespace kestrin::client
