#include "client/pooled_client.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace kestrin::client {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A request goes to the connection in pieces of this size, so that its
// deadline follows the bytes the server has taken.
constexpr std::size_t kWritePiece = std::size_t{64} * 1024;

// Passes every read and write of one call to its connection, counts the
// bytes, and keeps the connection's deadline where the call's pace puts it:
// a step of the call (its request, then its answer) may take its allowance
// plus a second for every kMinBytesPerSecond bytes moved in it, so a step
// whose bytes trickle ends however they keep coming.
class TPacedConnection final : public platform::TConnection {
 public:
  explicit TPacedConnection(platform::TConnection& conn) : conn_(conn) {}
  // Begins a step that may take allowanceMs (negative: no limit) plus the
  // time its bytes earn.
  void BeginStep(int allowanceMs) {
    stepStart_ = SteadyClock::now();
    allowanceMs_ = allowanceMs;
    stepBytes_ = 0;
    written_ = 0;
  }
  // Lifts the deadline before the connection is handed on.
  void EndSteps() {
    allowanceMs_ = -1;
    conn_.SetDeadline(std::nullopt);
  }
  // True once the step has used what it may take.
  bool Overdue() const { return allowanceMs_ >= 0 && SteadyClock::now() >= Deadline(); }
  std::size_t StepBytes() const { return stepBytes_; }
  int64_t StepMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - stepStart_).count();
  }
  std::size_t BytesRead() const { return read_; }

  std::size_t ReadSome(void* buffer, std::size_t n, int timeoutMs) override {
    Pace();
    const std::size_t got = conn_.ReadSome(buffer, n, timeoutMs);
    read_ += got;
    stepBytes_ += got;
    return got;
  }
  // A byte written counts as moved once it has left this machine.
  void WriteAll(const void* buffer, std::size_t n, int timeoutMs) override {
    const auto* p = static_cast<const char*>(buffer);
    while (n > 0) {
      const std::size_t piece = std::min(n, kWritePiece);
      Pace();
      conn_.WriteAll(p, piece, timeoutMs);
      p += piece;
      n -= piece;
      written_ += piece;
      stepBytes_ = Taken(conn_.UnsentBytes());
    }
  }
  // Waits until the bytes written in this step have left this machine,
  // however long while they keep leaving at the step's pace; raises
  // ESocketTimeout once none has left for timeoutMs or the step is overdue.
  void WaitSent(int timeoutMs) {
    for (std::size_t unsent = conn_.UnsentBytes(); unsent > 0;) {
      stepBytes_ = Taken(unsent);
      Pace();
      unsent = conn_.WaitUnsentBelow(unsent, timeoutMs);
    }
    stepBytes_ = written_;
  }
  void Shutdown() override { conn_.Shutdown(); }
  std::string PeerText() const override { return conn_.PeerText(); }

 private:
  SteadyClock::time_point Deadline() const {
    const int64_t earnedMs = static_cast<int64_t>(stepBytes_) * 1000 / TPooledClient::kMinBytesPerSecond;
    return stepStart_ + std::chrono::milliseconds(allowanceMs_ + earnedMs);
  }
  void Pace() {
    if (allowanceMs_ >= 0) conn_.SetDeadline(Deadline());
  }
  // The bytes written in this step that have left, when unsent have not (a
  // TLS session's records hold a little more than the bytes written).
  std::size_t Taken(std::size_t unsent) const { return written_ > unsent ? written_ - unsent : 0; }

  platform::TConnection& conn_;
  SteadyClock::time_point stepStart_ = SteadyClock::now();
  int allowanceMs_ = -1;
  std::size_t stepBytes_ = 0;
  std::size_t written_ = 0;  // in this step
  std::size_t read_ = 0;
};

}  // namespace

void TPooledClient::SetTransport(const TTransportSettings& settings) {
  std::lock_guard<std::mutex> guard(lock_);
  transport_ = settings;
}

bool TPooledClient::Active() const {
  std::lock_guard<std::mutex> guard(lock_);
  return active_;
}

void TPooledClient::SetActive(bool active) {
  if (active) {
    uint64_t deactivations;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (active_) return;
      deactivations = deactivations_;
    }
    // The first connection is opened now so that a server out of reach is
    // reported by the activation, not by the first call.
    auto conn = OpenTransport(transport_, OnTlsEstablished);
    std::lock_guard<std::mutex> guard(lock_);
    // Deactivated while connecting (a stop): the pool stays inactive.
    if (deactivations != deactivations_) throw EPoolInactive("Connection pool deactivated while connecting");
    active_ = true;
    stopped_ = false;
    open_ = 1;
    idle_.push_back({std::move(conn), false});
    return;
  }
  std::unique_lock<std::mutex> guard(lock_);
  active_ = false;
  stopped_ = false;
  ++deactivations_;
  for (auto& busy : busy_) busy.conn->Shutdown();
  idle_.clear();
  open_ = static_cast<int>(busy_.size());
  freed_.notify_all();
}

void TPooledClient::CheckNotStopped(const std::string& call) const {
  if (stopped_) throw ECallCancelled("Request " + call + " not sent: the calls were stopped");
}

TPooledClient::TTaken TPooledClient::Acquire(TPick pick, TResend resend, uint64_t cancels, const std::string& call) {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (!active_) throw EPoolInactive("Connection pool not active");
    if (cancels != cancels_) throw ECallCancelled("Request " + call + " cut short");
    CheckNotStopped(call);
    for (;;) {
      // The newest idle connection that has carried a call, else the newest
      // that has not (for TPick::Unused only that one): an unused connection
      // is kept for a call that writes.
      auto found = idle_.end();
      for (int pass = pick == TPick::IdleOrNew ? 0 : 1; pick != TPick::New && pass < 2 && found == idle_.end();
           ++pass) {
        for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
          if (it->carried == (pass == 0)) {
            found = std::prev(it.base());
            break;
          }
        }
      }
      if (found == idle_.end()) break;
      TIdle idle = std::move(*found);
      idle_.erase(found);
      // A connection the server closed while it was idle would fail the
      // call (and take the link offline for nothing): drop it instead.
      if (!idle.conn->Usable()) {
        --open_;
        continue;
      }
      busy_.push_back({idle.conn.get(), resend});
      return {std::move(idle.conn), idle.carried};
    }
    if (open_ < kMaxConnections) break;
    // A new connection is wanted and the pool is full: an idle one makes room.
    if (!idle_.empty()) {
      idle_.erase(idle_.begin());
      --open_;
      continue;
    }
    ++waiting_;
    freed_.wait(guard);
    --waiting_;
  }
  ++open_;
  guard.unlock();
  std::unique_ptr<platform::TConnection> conn;
  try {
    conn = OpenTransport(transport_, OnTlsEstablished);
  } catch (...) {
    guard.lock();
    --open_;
    freed_.notify_one();
    throw;
  }
  guard.lock();
  if (!active_) {
    --open_;
    throw EPoolInactive("Connection pool not active");
  }
  // Cut short while it connected: the connection is kept for the next call.
  if (cancels != cancels_) {
    idle_.push_back({std::move(conn), false});
    freed_.notify_one();
    throw ECallCancelled("Request " + call + " cut short");
  }
  busy_.push_back({conn.get(), resend});
  return {std::move(conn), false};
}

void TPooledClient::Release(std::unique_ptr<platform::TConnection> conn) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = std::find_if(busy_.begin(), busy_.end(), [&](const TBusy& b) { return b.conn == conn.get(); });
  // A connection a stop gave a time to end by would end a later call then.
  const bool cut = it != busy_.end() && it->cut;
  if (it != busy_.end()) busy_.erase(it);
  if (active_ && !cut) {
    idle_.push_back({std::move(conn), true});
    TrimCarried();
  } else {
    --open_;
  }
  freed_.notify_one();
}

void TPooledClient::TrimCarried() {
  // Only calls that read take a connection that has carried a call, and one
  // at a time needs but one; callers waiting for a connection take one each.
  const auto keep = static_cast<std::ptrdiff_t>(std::max(1, waiting_));
  auto carried = std::count_if(idle_.begin(), idle_.end(), [](const TIdle& idle) { return idle.carried; });
  for (auto it = idle_.begin(); carried > keep && it != idle_.end();) {
    if (it->carried) {
      it = idle_.erase(it);  // oldest first
      --open_;
      --carried;
    } else {
      ++it;
    }
  }
}

void TPooledClient::Discard(platform::TConnection* conn) {
  std::lock_guard<std::mutex> guard(lock_);
  busy_.erase(std::remove_if(busy_.begin(), busy_.end(), [&](const TBusy& b) { return b.conn == conn; }), busy_.end());
  --open_;
  freed_.notify_one();
}

bool TPooledClient::StopCalls(std::chrono::milliseconds writeGrace) {
  std::lock_guard<std::mutex> guard(lock_);
  ++cancels_;
  stopped_ = true;
  const auto cutAt = SteadyClock::now() + writeGrace;
  bool writing = false;
  for (auto& busy : busy_) {
    if (busy.resend == TResend::Never) {
      busy.conn->CutShortAt(cutAt);
      busy.cut = true;
      writing = true;
    } else {
      busy.conn->Shutdown();
    }
  }
  freed_.notify_all();  // a caller waiting for a connection gives up
  return writing;
}

void TPooledClient::ResumeCalls() {
  std::lock_guard<std::mutex> guard(lock_);
  stopped_ = false;
}

int TPooledClient::OpenConnections() const {
  std::lock_guard<std::mutex> guard(lock_);
  return open_;
}

void TPooledClient::CheckCancelled(uint64_t cancels, const std::string& call) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (cancels != cancels_) throw ECallCancelled("Request " + call + " cut short");
}

std::string TPooledClient::ClientID() const {
  std::lock_guard<std::mutex> guard(streamLock_);
  return clientId_;
}

void TPooledClient::SetClientID(std::string value) {
  std::lock_guard<std::mutex> guard(streamLock_);
  clientId_ = std::move(value);
}

TWireValue TPooledClient::Request(const std::string& service, const std::string& version, const std::string& function,
                                  const TWireValues& args, TResend resend) {
  TWireRequest request;
  std::unique_lock<std::mutex> streams(streamLock_);
  request.clientId = clientId_;
  request.location = Location;
  request.userName = UserName;
  request.password = Password;
  request.service = service;
  request.version = version;
  request.function = function;
  request.args = args;
  request.stream = requestStream_.Bytes();
  requestStream_.Clear();
  streams.unlock();
  const std::string payload = EncodeRequest(request, requestFrameLimit_.load());
  const std::string call = service + "." + function;
  uint64_t cancels;
  {
    std::lock_guard<std::mutex> guard(lock_);
    CheckNotStopped(call);
    cancels = cancels_;
  }

  // A server closes a request connection after a reply when it likes, and a
  // call that crosses that close fails. A call that only reads may then go
  // again; one that writes may not, so it goes out on a connection that has
  // had no reply to be closed after.
  TTaken taken = Acquire(resend == TResend::IfUnanswered ? TPick::IdleOrNew : TPick::Unused, resend, cancels, call);
  const bool reused = taken.reused;
  TCallProgress progress;
  try {
    return Exchange(std::move(taken.conn), payload, call, cancels, progress);
  } catch (const platform::ETransportError& e) {
    // The server may have closed the connection just as the call went out;
    // a new connection tells that apart from a server that is gone. Not a
    // time-out (the server may still be at work), nor a stop.
    if (resend == TResend::Never || !reused || progress.answerBegun || !Active()) throw;
    const bool dropped = dynamic_cast<const platform::EConnectionClosed*>(&e) != nullptr ||
                         (dynamic_cast<const platform::ESocketError*>(&e) != nullptr &&
                          dynamic_cast<const platform::ESocketTimeout*>(&e) == nullptr);
    if (!dropped) throw;
    if (OnResend) OnResend(call, e.what());
  }
  TCallProgress again;
  return Exchange(Acquire(TPick::New, resend, cancels, call).conn, payload, call, cancels, again);
}

TWireValue TPooledClient::Exchange(std::unique_ptr<platform::TConnection> conn, const std::string& payload,
                                   const std::string& call, uint64_t cancels, TCallProgress& progress) {
  TPacedConnection paced(*conn);
  std::string answer;
  try {
    // The write may take long on a slow line; it fails when the server takes
    // no byte for the connect time-out, or takes its bytes too slowly.
    const int timeout = transport_.connectTimeoutMs;
    paced.BeginStep(timeout);
    try {
      WriteFrame(paced, payload, timeout);
      // On a slow line the kernel may hold megabytes of the request when the
      // write ends: the answer's time-out begins once they have left.
      paced.WaitSent(timeout);
    } catch (const platform::ESocketTimeout&) {
      if (!paced.Overdue()) throw;
      throw platform::ESocketTimeout("Request " + call + " not sent: " + std::to_string(paced.StepBytes()) +
                                     " of its " + std::to_string(payload.size() + 4) + " bytes went out in " +
                                     std::to_string(paced.StepMs()) + " ms, too slowly");
    }
    paced.BeginStep(requestTimeoutMs_);
    try {
      answer = ReadFrame(paced, requestTimeoutMs_, requestTimeoutMs_ < 0 ? timeout : requestTimeoutMs_);
    } catch (const platform::ESocketTimeout&) {
      if (paced.Overdue() && paced.StepBytes() > 0) {
        throw ERequestTimeout("Request " + call + " timed out: " + std::to_string(paced.StepBytes()) +
                              " bytes of its answer came in " + std::to_string(paced.StepMs()) + " ms, too slowly");
      }
      throw ERequestTimeout("Request " + call + " timed out after " + std::to_string(requestTimeoutMs_) + " ms");
    }
    paced.EndSteps();
    TFrameKind kind = FrameKindOf(answer);
    if (kind == TFrameKind::Fault) {
      TWireFault fault = DecodeFault(answer);
      Release(std::move(conn));
      throw EMiddlewareFault(fault.exceptionClass, fault.message);
    }
    TWireReply reply = DecodeReply(answer);
    Release(std::move(conn));
    std::lock_guard<std::mutex> guard(streamLock_);
    clientId_ = reply.clientId;
    responseStream_.Clear();
    responseStream_.WriteText(reply.stream);
    responseStream_.SetPosition(0);
    return reply.result;
  } catch (const EMiddlewareFault&) {
    throw;
  } catch (...) {
    progress.answerBegun = paced.BytesRead() > 0;
    // None once it went back to the pool.
    if (platform::TConnection* open = conn.get(); open != nullptr) {
      // A request given up with bytes still in this machine's send queue is
      // cut off there: on a slow line they would go on reaching the server
      // for minutes, and a whole request that arrives after its call failed
      // may be stored while the call is made again.
      if (open->UnsentBytes() > 0) open->Abort();
      // A connection whose call failed part-way is out of step: never reuse it.
      Discard(open);
    }
    // Whatever the cut made of the call, it was cut.
    CheckCancelled(cancels, call);
    throw;
  }
}

}  // namespace kestrin::client
