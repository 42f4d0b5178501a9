#include "client/messaging_transport.h"

#include <algorithm>
#include <utility>

namespace kestrin::client {

void TMessagingTransport::SetNodeID(const std::string& id) {
  std::lock_guard<std::mutex> guard(lock_);
  nodeId_ = id;
}

std::string TMessagingTransport::NodeID() const {
  std::lock_guard<std::mutex> guard(lock_);
  return nodeId_;
}

void TMessagingTransport::SetClusterID(const std::string& id) {
  std::lock_guard<std::mutex> guard(lock_);
  clusterId_ = id;
}

std::string TMessagingTransport::ClusterID() const {
  std::lock_guard<std::mutex> guard(lock_);
  return clusterId_;
}

bool TMessagingTransport::Active() const {
  std::lock_guard<std::mutex> guard(lock_);
  return active_;
}

std::vector<std::string> TMessagingTransport::Subscriptions() const {
  std::lock_guard<std::mutex> guard(lock_);
  return subjects_;
}

void TMessagingTransport::ReportError(const std::string& text) {
  if (OnError) OnError(text);
}

void TMessagingTransport::SetActive(bool active) {
  if (active) {
    if (Active()) return;
    // Threads of a session whose connection was lost are ended first.
    SetActive(false);
    TWireHello hello;
    {
      std::lock_guard<std::mutex> guard(lock_);
      hello.clientId = nodeId_;
      hello.nodeId = nodeId_;
      hello.clusterId = clusterId_;
    }
    std::shared_ptr<platform::TConnection> conn = OpenTransport(transport_, OnTlsEstablished);
    WriteFrame(*conn, EncodeHello(hello), requestTimeoutMs_);
    std::string answer;
    try {
      answer = ReadFrame(*conn, requestTimeoutMs_, requestTimeoutMs_);
    } catch (const platform::ESocketTimeout&) {
      throw ERequestTimeout("Messaging hello timed out");
    }
    if (FrameKindOf(answer) == TFrameKind::Fault) {
      TWireFault fault = DecodeFault(answer);
      throw EMiddlewareError("Messaging channel refused: " + fault.message);
    }
    if (FrameKindOf(answer) != TFrameKind::Welcome) throw EWireError("Unexpected answer to the messaging hello");
    std::lock_guard<std::mutex> guard(lock_);
    conn_ = conn;
    active_ = true;
    stopping_ = false;
    sendFailure_.clear();
    outbound_.clear();
    sending_ = false;
    senderEnded_ = false;
    sender_ = std::make_unique<platform::TThread>("msg send");
    receiver_ = std::make_unique<platform::TThread>("msg receive");
    // Each thread keeps its own reference: conn_ may be reset before it runs.
    sender_->Start([this, conn] { SenderLoop(conn); });
    receiver_->Start([this, conn] { ReceiverLoop(conn); });
    return;
  }
  std::unique_ptr<platform::TThread> sender;
  std::unique_ptr<platform::TThread> receiver;
  std::unique_ptr<platform::TThread> retired;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!active_ && !sender_ && !receiver_ && !retired_ && !conn_) return;
    active_ = false;
    stopping_ = true;
    if (conn_) conn_->Shutdown();
    outbound_.clear();
    sent_.notify_all();
    sender = std::move(sender_);
    receiver = std::move(receiver_);
    retired = std::move(retired_);
    wake_.notify_all();
  }
  sender.reset();  // stops and joins
  // The receive thread may be the caller (a handler that disconnects): it is
  // kept to be joined later instead of being left to run on its own.
  if (retired && retired->IsCurrent()) std::swap(retired, receiver);
  retired.reset();
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (receiver && receiver->IsCurrent()) retired_ = std::move(receiver);
    conn_.reset();
  }
  receiver.reset();
}

void TMessagingTransport::SetSubscriptions(std::vector<std::string> subjects) {
  std::string payload = EncodeSubscribe(subjects);
  bool send;
  {
    std::lock_guard<std::mutex> guard(lock_);
    subjects_ = std::move(subjects);
    send = active_;
  }
  if (send) Queue(std::move(payload));
}

bool TMessagingTransport::Post(const TWirePublish& message) { return Queue(EncodePublish(message)); }

bool TMessagingTransport::Flush(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  std::shared_ptr<platform::TConnection> conn;
  {
    std::unique_lock<std::mutex> guard(lock_);
    auto done = [this] { return outbound_.empty() && !sending_; };
    sent_.wait_until(guard, until, [&] { return done() || !active_ || senderEnded_; });
    if (!active_ || !done()) return false;
    conn = conn_;
  }
  // The frames are with the kernel; they have gone once they have left it.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  try {
    return conn->WaitUnsentBelow(1, static_cast<int>(std::max<int64_t>(0, left.count()))) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool TMessagingTransport::Queue(std::string payload) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!active_) return false;
  outbound_.push_back(std::move(payload));
  wake_.notify_all();
  return true;
}

void TMessagingTransport::SenderLoop(const std::shared_ptr<platform::TConnection>& conn) {
  // Whichever way the loop ends, a Flush waiting for it hears.
  struct TEnd {
    TMessagingTransport& self;
    ~TEnd() {
      std::lock_guard<std::mutex> guard(self.lock_);
      self.sending_ = false;
      self.senderEnded_ = true;
      self.sent_.notify_all();
    }
  } end{*this};
  for (;;) {
    std::string payload;
    {
      std::unique_lock<std::mutex> guard(lock_);
      sending_ = false;
      sent_.notify_all();
      wake_.wait(guard, [this] { return stopping_ || !outbound_.empty(); });
      if (stopping_) return;
      payload = std::move(outbound_.front());
      outbound_.pop_front();
      sending_ = true;
    }
    try {
      WriteFrame(*conn, payload, requestTimeoutMs_);
    } catch (const std::exception& e) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_) return;
      }
      // The link's owner is stopping (the interrupt): nothing failed.
      if (dynamic_cast<const platform::EInterrupted*>(&e) != nullptr) return;
      // Part of the frame may have gone: the connection is out of step and
      // must carry nothing more, nor the rest of the frame that its send
      // queue holds. Aborting it ends the channel; the receive thread
      // reports it lost, with this reason.
      {
        std::lock_guard<std::mutex> guard(lock_);
        sendFailure_ = std::string("Message not sent: ") + e.what();
      }
      conn->Abort();
      return;
    }
  }
}

void TMessagingTransport::ReceiverLoop(const std::shared_ptr<platform::TConnection>& conn) {
  for (;;) {
    std::string payload;
    try {
      payload = ReadFrame(*conn, platform::kInfiniteTimeout, requestTimeoutMs_);
    } catch (const std::exception& e) {
      // The link's owner is stopping (the interrupt ends every wait): the
      // channel ends, and nothing was lost that anyone should hear of.
      const bool interrupted = dynamic_cast<const platform::EInterrupted*>(&e) != nullptr;
      bool lost;
      std::string reason = e.what();
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (!stopping_) active_ = false;
        sent_.notify_all();
        lost = !stopping_ && (!interrupted || !sendFailure_.empty());
        if (!sendFailure_.empty()) reason = sendFailure_;
      }
      if (lost) {
        ReportError("Messaging connection lost: " + reason);
        if (OnLost) OnLost(reason);
      }
      return;
    }
    try {
      TFrameKind kind = FrameKindOf(payload);
      if (kind == TFrameKind::Publish) {
        TWirePublish message = DecodePublish(payload);
        if (OnMessage) OnMessage(message);
      } else if (kind == TFrameKind::Fault) {
        ReportError("Messaging fault from the server: " + DecodeFault(payload).message);
      } else {
        ReportError("Unexpected frame on the messaging channel");
      }
    } catch (const std::exception& e) {
      ReportError(std::string("Message reception failed: ") + e.what());
    }
  }
}

}  // namespace kestrin::client
