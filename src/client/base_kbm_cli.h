#pragma once
// The server link: a pool of request connections and one messaging
// connection (request port + 1) to the same host, with the connect and
// disconnect sequence, credentials, TLS, the SOCKS proxy, subscriptions,
// publishing, reception and the answer to the server's heartbeat.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/link_errors.h"
#include "client/link_transport.h"
#include "client/messaging_transport.h"
#include "client/pooled_client.h"
#include "client/wire_protocol.h"
#include "threads/stop_event_thread.h"
#include "messages/tw_message.h"
#include "platform/socket.h"
#include "platform/stream.h"
#include "platform/variant.h"

namespace kestrin::client {

// A SOCKS proxy record as the settings give it.
class ThvIndySocksInfo {
 public:
  // 0 none, 1 SOCKS 4, 2 SOCKS 4A, 3 SOCKS 5.
  uint8_t Version = 3;
  int32_t Port = 0;
  std::string Host;
  std::string Username;
  std::string Password;
  // 0 none, 1 user name and password.
  uint8_t Authentication = 0;

  // Copies all six fields.
  void Assign(const ThvIndySocksInfo& other) { *this = other; }
  // The proxy settings of one connection; raises ELinkError for a version
  // above 3 or a proxy port outside 1..65535.
  platform::TSocksSettings CopyTo() const;
};

// Log levels of the link's own notes.
enum class TLinkLogLevel { Debug, Info, Warning, Error };

// Fires OnPulse every 15000 ms (or the interval given) until stopped.
class ThvCliHeartbeatThread : public common::ThvPulseThread {
 public:
  explicit ThvCliHeartbeatThread(std::function<void()> onPulse, int64_t intervalMs = 15000)
      : ThvPulseThread("heartbeat"), onPulse_(std::move(onPulse)), intervalMs_(intervalMs) {}

 protected:
  int64_t GetInterval() override { return intervalMs_; }
  void Pulse() override {
    if (onPulse_) onPulse_();
  }

 private:
  std::function<void()> onPulse_;
  int64_t intervalMs_;
};

class TdmBaseKbmCli {
 public:
  TdmBaseKbmCli();
  virtual ~TdmBaseKbmCli();
  TdmBaseKbmCli(const TdmBaseKbmCli&) = delete;
  TdmBaseKbmCli& operator=(const TdmBaseKbmCli&) = delete;

  // Connects both channels and authenticates (see docs/wire-protocol.md for
  // what travels). Raises ELinkError "Client connect error: Connection pool
  // already active" when connected; any other failure leaves both channels
  // inactive and reaches the caller unchanged. Port: 1..65534.
  void Connect(const std::string& host, int port, const ThvIndySocksInfo* socksInfo);
  // Sends what the messaging channel holds (within a few seconds), logs off
  // (failures swallowed), closes both channels and clears the credentials;
  // never raises, also when nothing is connected.
  void Disconnect();
  // True while the request pool is active.
  bool Connected() const { return cpCli_.Active(); }
  // Raises EMessagingLost when the messaging channel of this connection was
  // lost; nothing otherwise (also when not connected).
  void CheckMessaging() const;

  // Ends every wait of the link at once (connects, name lookups, TLS and
  // SOCKS handshakes, discovery, calls) and makes later ones fail at once,
  // until Resume; from any thread.
  void Interrupt() { interrupt_->Raise(); }
  void Resume() { interrupt_->Clear(); }
  bool Interrupted() const { return interrupt_->Raised(); }
  // Who looks the server's name up (empty: the system's resolver).
  void SetNameResolver(platform::TNameResolver resolver) { resolver_ = std::move(resolver); }

  // Publishes one message to target (MSG.<cluster>.<client id>.<target>.<name>)
  // through the outbound queue. A message that cannot be queued is dropped
  // and logged as an error, never raised.
  void PostMessage(const std::string& target, const std::string& name, const std::vector<platform::TVariant>& args,
                   platform::TStream* stream);
  // The most bytes the stream of a message that PostMessage publishes to
  // target under name with args may have, so that it fits one frame; 0 when
  // not even one without a stream fits.
  int64_t MessageDataCapacity(const std::string& target, const std::string& name,
                              const std::vector<platform::TVariant>& args);
  // The frame size that MessageDataCapacity fits messages into: kMaxFrameSize
  // unless lowered (the program tests lower it, so that small files show how
  // answers are cut). A value of 0 or above kMaxFrameSize is ignored.
  void SetMessageFrameLimit(uint32_t bytes) {
    if (bytes > 0 && bytes <= kMaxFrameSize) messageFrameLimit_.store(bytes);
  }
  // PostMessage to the server.
  void SendMessage(const std::string& name, const std::vector<platform::TVariant>& args, platform::TStream* stream);
  void SendMessage(const std::string& name) { SendMessage(name, {}, nullptr); }

  // Adds MakeSubject(cluster, sender, target, name) unless already there
  // (ignoring case).
  void AddSubscription(const std::string& sender, const std::string& target, const std::string& name);
  // Empties the subscriptions and the dispatcher's subscribers.
  void ClearSubscriptions();
  // Hands the merged subject list to the messaging channel.
  void ApplySubscriptions();

  std::string GetClientID() const;
  std::string GetUserName() const;
  std::string GetPassword() const;
  void SetUserName(const std::string& value);
  void SetPassword(const std::string& value);
  // Sets the client id of the link, its identity and the dispatcher, then the
  // messaging node id.
  void SetClientID(const std::string& value);

  // 1 plain TCP, 2 TLS.
  uint16_t ConnectionKind() const { return connectionKind_.load(); }
  void SetConnectionKind(uint16_t kind) { connectionKind_.store(kind); }

  // The PEM text of the CA certificates a TLS server must chain to; the
  // built-in one unless replaced.
  void SetCACertificate(std::string pem) { caPem_ = std::move(pem); }
  // TLS state of the last connect.
  bool CertificateAccepted() const { return certificateAccepted_.load(); }
  bool SSLEstablished() const { return sslEstablished_.load(); }
  // The last accepted server certificate (PEM), kept until destruction.
  std::string ServerCertificate() const;

  // The pooled request client (kbmCli) and the messaging channel (mtspCli).
  TPooledClient& Client() { return cpCli_; }
  TMessagingTransport& Messaging() { return mtspCli_; }
  common::TTWSubscriptions& Subscriptions() { return subscriptions_; }
  common::TTWMessageDispatcher& Dispatcher() { return dispatcher_; }
  // The kept copy of the last SOCKS record, or null.
  const ThvIndySocksInfo* SocksInfo() const { return socksInfo_.get(); }

  // Connect and request time-outs of the request channel (ms; -1 none).
  void SetRequestTimeouts(int connectMs, int requestMs);

  // The raw message, on the receive thread.
  std::function<void(TWirePublish&)> OnMessage;
  // A received message, on the receive thread; a handler that takes the
  // message leaves the pointer null.
  std::function<void(TdmBaseKbmCli&, std::unique_ptr<common::TTWMessageEx>&)> OnTWMessage;
  std::function<void()> OnHeartbeat;
  // The messaging channel was lost while connected, on the receive thread.
  std::function<void()> OnConnectionLost;
  // Notes of the link (never a secret).
  std::function<void(TLinkLogLevel, const std::string&)> OnLog;
  // A failure of message reception, handed over instead of being raised.
  std::function<void(const std::exception&)> OnReceiveException;

  // Answers the cluster id ("DEFAULT").
  virtual std::string GetClusterID() { return "DEFAULT"; }
  // Answers the server's id ("SVR").
  virtual std::string GetServerID() { return "SVR"; }

 protected:
  virtual void ValidateServerCertificate(const TTlsSessionInfo& session);
  virtual void AfterConnect();
  virtual void AfterDisconnect();
  // Logs on with the server; raises on refusal.
  virtual void Authenticate() = 0;
  virtual void BeforeDisconnect();
  virtual void DoMessage(TWirePublish& message);
  virtual void DoTWMessage(std::unique_ptr<common::TTWMessageEx>& message);
  virtual void ClearSSL();
  virtual int32_t GetClientType() = 0;
  virtual std::string GetLocation() = 0;
  virtual bool MessagingEnabled() { return true; }
  virtual bool HeartbeatEnabled() { return false; }
  virtual void SetupSSL();
  virtual void MessageReceived(TWirePublish& message);
  virtual void BuildSubscriptions();
  virtual void UnAuthenticate() = 0;

  // The interrupt and name resolver of every connection the link opens.
  platform::TConnectControl Control() const { return {interrupt_, resolver_}; }
  void StartHeartbeat();
  void StopHeartbeat();
  // Stops the heartbeat and closes both channels without logging off. The
  // owned form of a link (TOwnedLink) calls it before any part of the link
  // is destroyed, so no receive-thread call reaches a half-destroyed link.
  void StopChannels();
  void Log(TLinkLogLevel level, const std::string& text) {
    if (OnLog) OnLog(level, text);
  }

 private:
  TPooledClient cpCli_;
  TMessagingTransport mtspCli_;
  common::TTWSubscriptions subscriptions_;
  common::TTWMessageDispatcher dispatcher_;
  std::string identityClientId_;  // the middleware identity's client id
  // A received subject is wanted when a subscribed subject matches it.
  bool Subscribed(const std::string& subject) const;

  std::shared_ptr<platform::TInterruptSignal> interrupt_ = std::make_shared<platform::TInterruptSignal>();
  platform::TNameResolver resolver_;
  mutable std::mutex lostLock_;
  bool messagingLost_ = false;  // since the last connect
  std::string lostReason_;

  mutable std::shared_mutex credentialsLock_;  // UserName, Password, ClientID
  std::string userName_;
  std::string password_;
  std::string clientId_;

  std::atomic<uint16_t> connectionKind_{1};
  std::unique_ptr<ThvIndySocksInfo> socksInfo_;
  std::string caPem_;
  bool tlsSetUp_ = false;
  std::atomic<bool> certificateAccepted_{false};
  std::atomic<bool> sslEstablished_{false};
  mutable std::mutex certLock_;
  std::string serverCertificate_;
  int connectTimeoutMs_ = 60000;
  int requestTimeoutMs_ = -1;
  std::atomic<uint32_t> messageFrameLimit_{kMaxFrameSize};
  std::unique_ptr<ThvCliHeartbeatThread> heartbeatThread_;
};

// The owned form of a link class T, the form in which links are created:
// its destructor runs before T's and closes the channels and the heartbeat,
// so their threads are joined while every part of the link still exists.
template <class T>
class TOwnedLink final : public T {
 public:
  template <class... Args>
  explicit TOwnedLink(Args&&... args) : T(std::forward<Args>(args)...) {}
  ~TOwnedLink() override { this->StopChannels(); }
};

// Conversions between message parameters and wire values; a wire array
// becomes null (message parameters are simple values).
TWireValue ToWireValue(const platform::TVariant& value);
platform::TVariant ToVariant(const TWireValue& value);

}  // namespace kestrin::client
