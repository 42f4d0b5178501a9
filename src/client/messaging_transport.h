#pragma once
// The messaging channel: one connection on the request port + 1 that
// publishes and receives subject-addressed messages. Outgoing messages go
// through a queue that its own thread sends; incoming ones are handed to
// OnMessage on the receive thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/link_transport.h"
#include "client/wire_protocol.h"
#include "platform/thread.h"

namespace kestrin::client {

class TMessagingTransport {
 public:
  TMessagingTransport() = default;
  // Deactivating only stops the two threads and closes the connection.
  ~TMessagingTransport() { SetActive(false); }  // NOLINT(bugprone-exception-escape)
  TMessagingTransport(const TMessagingTransport&) = delete;
  TMessagingTransport& operator=(const TMessagingTransport&) = delete;

  void SetTransport(const TTransportSettings& settings) { transport_ = settings; }
  const TTransportSettings& Transport() const { return transport_; }
  // Milliseconds for the hello's answer and for each send.
  void SetRequestTimeout(int ms) { requestTimeoutMs_ = ms; }

  // Presented in the hello; the node id is this client's id.
  void SetNodeID(const std::string& id);
  std::string NodeID() const;
  void SetClusterID(const std::string& id);
  std::string ClusterID() const;

  // Received messages, on the receive thread.
  std::function<void(TWirePublish&)> OnMessage;
  // Failures that have no caller (a send that failed, a lost connection, a
  // handler that raised), on the thread where they happened.
  std::function<void(const std::string&)> OnError;
  // The connection was lost (not closed by SetActive(false)), with the
  // reason; on the receive thread, after OnError. The channel is then
  // inactive. A message that cannot be sent loses the connection too: part
  // of its frame may have gone, so the connection is closed.
  std::function<void(const std::string&)> OnLost;
  // Told of the TLS handshake of the channel.
  std::function<void(const TTlsSessionInfo&)> OnTlsEstablished;

  // Activating connects, presents the hello and starts both threads; its
  // failures reach the caller and leave the channel inactive. Deactivating
  // closes the connection, stops the threads and drops unsent messages.
  void SetActive(bool active);
  bool Active() const;

  // The subjects to receive; sent to the server at once when active.
  void SetSubscriptions(std::vector<std::string> subjects);
  std::vector<std::string> Subscriptions() const;

  // Queues one message for sending; false (message dropped) when inactive.
  bool Post(const TWirePublish& message);
  // Waits until the messages queued so far have been sent (answers true), at
  // most timeout; answers false at once when the channel has ended or ends
  // meanwhile with messages unsent.
  bool Flush(std::chrono::milliseconds timeout);

 private:
  void SenderLoop(const std::shared_ptr<platform::TConnection>& conn);
  void ReceiverLoop(const std::shared_ptr<platform::TConnection>& conn);
  bool Queue(std::string payload);
  void ReportError(const std::string& text);

  TTransportSettings transport_;
  // Read by the channel's threads; a receive thread kept to be joined later
  // may still read it while the next connect sets it.
  std::atomic<int> requestTimeoutMs_{30000};

  mutable std::mutex lock_;  // guards everything below
  std::condition_variable wake_;
  std::condition_variable sent_;  // a frame went out, or the sender ended
  std::string nodeId_;
  std::string clusterId_;
  std::vector<std::string> subjects_;
  bool active_ = false;
  bool stopping_ = false;
  std::deque<std::string> outbound_;  // encoded frames
  bool sending_ = false;              // a frame taken from outbound_ is being written
  bool senderEnded_ = true;           // the sender sends nothing more
  std::string sendFailure_;           // why the sender closed the connection
  std::shared_ptr<platform::TConnection> conn_;
  // Last, so that they are joined before anything they use goes.
  std::unique_ptr<platform::TThread> sender_;
  std::unique_ptr<platform::TThread> receiver_;
  // A receive thread that deactivated its own channel (from a handler): it
  // cannot wait for itself, so it is kept here and joined by the next
  // activation or deactivation on another thread, or by the destructor.
  std::unique_ptr<platform::TThread> retired_;
};

}  // namespace kestrin::client
