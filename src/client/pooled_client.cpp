#include "client/pooled_client.h"

#include <algorithm>

namespace kestrin::client {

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
    idle_.push_back(std::move(conn));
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

std::unique_ptr<platform::TConnection> TPooledClient::Acquire() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (!active_) throw EPoolInactive("Connection pool not active");
    while (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      // A connection the server closed while it was idle would fail the
      // call (and take the link offline for nothing): drop it instead.
      if (!conn->Usable()) {
        --open_;
        continue;
      }
      busy_.push_back(conn.get());
      return conn;
    }
    if (open_ < kMaxConnections) break;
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
  return conn;
}

void TPooledClient::Release(std::unique_ptr<platform::TConnection> conn) {
  std::lock_guard<std::mutex> guard(lock_);
  busy_.erase(std::remove(busy_.begin(), busy_.end(), conn.get()), busy_.end());
  if (active_) {
    idle_.push_back(std::move(conn));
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
                                  const TWireValues& args) {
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
  std::string payload = EncodeRequest(request);

  auto conn = Acquire();
  std::string answer;
  try {
    int timeout = transport_.connectTimeoutMs;
    WriteFrame(*conn, payload, timeout);
    try {
      answer = ReadFrame(*conn, requestTimeoutMs_, requestTimeoutMs_ < 0 ? timeout : requestTimeoutMs_);
    } catch (const platform::ESocketTimeout&) {
      throw ERequestTimeout("Request " + service + "." + function + " timed out after " +
                            std::to_string(requestTimeoutMs_) + " ms");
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
    // A connection whose call failed part-way is out of step: never reuse it.
    if (conn) Discard(conn.get());
    throw;
  }
}

}  // namespace kestrin::client
