#include "client/pooled_client.h"

#include <algorithm>

namespace kestrin::client {

namespace {

// Passes every read and write to the connection and counts the bytes read,
// so that a call that fails can tell whether any of its answer had come.
class TCountingConnection final : public platform::TConnection {
 public:
  explicit TCountingConnection(platform::TConnection& conn) : conn_(conn) {}
  std::size_t ReadSome(void* buffer, std::size_t n, int timeoutMs) override {
    const std::size_t got = conn_.ReadSome(buffer, n, timeoutMs);
    read_ += got;
    return got;
  }
  void WriteAll(const void* buffer, std::size_t n, int timeoutMs) override { conn_.WriteAll(buffer, n, timeoutMs); }
  void Shutdown() override { conn_.Shutdown(); }
  std::string PeerText() const override { return conn_.PeerText(); }
  std::size_t BytesRead() const { return read_; }

 private:
  platform::TConnection& conn_;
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
    open_ = 1;
    idle_.push_back({std::move(conn), false});
    return;
  }
  std::unique_lock<std::mutex> guard(lock_);
  active_ = false;
  ++deactivations_;
  for (auto* conn : busy_) conn->Shutdown();
  idle_.clear();
  open_ = static_cast<int>(busy_.size());
  freed_.notify_all();
}

TPooledClient::TTaken TPooledClient::Acquire(TPick pick) {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (!active_) throw EPoolInactive("Connection pool not active");
    for (;;) {
      // The newest idle connection; for TPick::Unused the newest that has
      // carried no call.
      auto found = idle_.end();
      if (pick != TPick::New) {
        for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
          if (pick == TPick::IdleOrNew || !it->carried) {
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
      busy_.push_back(idle.conn.get());
      return {std::move(idle.conn), idle.carried};
    }
    if (open_ < kMaxConnections) break;
    // A new connection is wanted and the pool is full: an idle one makes room.
    if (!idle_.empty()) {
      idle_.erase(idle_.begin());
      --open_;
      continue;
    }
    freed_.wait(guard);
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
  busy_.push_back(conn.get());
  return {std::move(conn), false};
}

void TPooledClient::Release(std::unique_ptr<platform::TConnection> conn) {
  std::lock_guard<std::mutex> guard(lock_);
  busy_.erase(std::remove(busy_.begin(), busy_.end(), conn.get()), busy_.end());
  if (active_) {
    idle_.push_back({std::move(conn), true});
  } else {
    --open_;
  }
  freed_.notify_one();
}

void TPooledClient::Discard(platform::TConnection* conn) {
  std::lock_guard<std::mutex> guard(lock_);
  busy_.erase(std::remove(busy_.begin(), busy_.end(), conn), busy_.end());
  --open_;
  freed_.notify_one();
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
  const std::string payload = EncodeRequest(request);
  const std::string call = service + "." + function;

  // A server closes a request connection after a reply when it likes, and a
  // call that crosses that close fails. A call that only reads may then go
  // again; one that writes may not, so it goes out on a connection that has
  // had no reply to be closed after.
  TTaken taken = Acquire(resend == TResend::IfUnanswered ? TPick::IdleOrNew : TPick::Unused);
  const bool reused = taken.reused;
  TCallProgress progress;
  try {
    return Exchange(std::move(taken.conn), payload, call, progress);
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
  return Exchange(Acquire(TPick::New).conn, payload, call, again);
}

TWireValue TPooledClient::Exchange(std::unique_ptr<platform::TConnection> conn, const std::string& payload,
                                   const std::string& call, TCallProgress& progress) {
  TCountingConnection counted(*conn);
  std::string answer;
  try {
    // The write may take long on a slow line; it fails only when the
    // server takes no byte for the connect time-out.
    int timeout = transport_.connectTimeoutMs;
    WriteFrame(counted, payload, timeout);
    try {
      answer = ReadFrame(counted, requestTimeoutMs_, requestTimeoutMs_ < 0 ? timeout : requestTimeoutMs_);
    } catch (const platform::ESocketTimeout&) {
      throw ERequestTimeout("Request " + call + " timed out after " + std::to_string(requestTimeoutMs_) + " ms");
    }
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
    progress.answerBegun = counted.BytesRead() > 0;
    // A connection whose call failed part-way is out of step: never reuse it.
    if (conn) Discard(conn.get());
    throw;
  }
}

}  // namespace kestrin::client
