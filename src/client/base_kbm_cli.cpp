/*
 * Carries a client link through its life. The constructor wires the callbacks of the request pool
 * (cpCli_) and the messaging channel (mtspCli_) back to the link. Connect sets up both channels
 * from one host, with messaging on port + 1, authenticates, then opens messaging, registers and
 * builds subscriptions; Disconnect undoes these steps. Received messages pass through
 * MessageReceived, which answers heartbeats, drops subjects that match no subscription, then hands
 * the message on in raw and converted form. Credentials, the lost-messaging flag and the server
 * certificate each have their own lock, since callbacks arrive on other threads.
 */
#include "client/base_kbm_cli.h"

#include <mutex>

#include "kestrin_ca_certificate.h"
#include "platform/ascii_text.h"
#include "platform/crash_reporter.h"

namespace kestrin::client {

namespace {

// Matched as the ending of received subjects, and used as the name in the subscription that
// BuildSubscriptions adds.
const std::string kHeartbeat = "HEARTBEAT";

// Keeps empty parts, so part counts stay comparable: "a..b" gives "a", "", "b", and "" gives one
// empty part.
std::vector<std::string> SplitDots(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

// A subscribed subject matches part by part; "*" matches any one part.
bool SubjectMatches(const std::string& pattern, const std::string& subject) {
  auto p = SplitDots(pattern);
  auto s = SplitDots(subject);
  // Differing part counts never match, so "*" stands for exactly one part: "MSG.*" does not match
  // "MSG.A.B".
  if (p.size() != s.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != "*" && !platform::SameText(p[i], s[i])) return false;
  }
  return true;
}

// The top is 65534 so that the messaging port, which Connect sets to port + 1, is at most 65535.
void CheckPort(int port, const char* what) {
  if (port < 1 || port > 65534) {
    throw ELinkError(std::string("Invalid ") + what + " port " + std::to_string(port) + " (1 to 65534)");
  }
}

}  // namespace

// Null and any type the switch does not list both yield a default TWireValue.
TWireValue ToWireValue(const platform::TVariant& value) {
  using platform::TVarType;
  switch (platform::VarType(value)) {
    case TVarType::Null: return {};
    case TVarType::Boolean: return TWireValue::Boolean(std::get<bool>(value));
    case TVarType::Integer: return TWireValue::Integer(std::get<int32_t>(value));
    case TVarType::Int64: return TWireValue::Int64(std::get<int64_t>(value));
    case TVarType::Double: return TWireValue::Double(std::get<double>(value));
    case TVarType::Currency: return TWireValue::FromCurrency(std::get<platform::Currency>(value));
    case TVarType::DateTime: return TWireValue::DateTime(std::get<platform::TVarDateTime>(value).value);
    case TVarType::String: return TWireValue::String(std::get<std::string>(value));
  }
  return {};
}

platform::TVariant ToVariant(const TWireValue& value) {
  switch (value.GetKind()) {
    case TWireValue::Kind::Null:
    case TWireValue::Kind::Array: return {};
    case TWireValue::Kind::Boolean: return value.ToBool();
    // Narrowed back to int32_t, so the variant holds the same type that ToWireValue read; Int64
    // keeps the full value.
    case TWireValue::Kind::Integer: return static_cast<int32_t>(value.ToInt());
    case TWireValue::Kind::Int64: return value.ToInt();
    case TWireValue::Kind::Double: return value.ToDouble();
    case TWireValue::Kind::Currency: return value.ToCurrency();
    case TWireValue::Kind::DateTime: return platform::TVarDateTime{value.ToDateTime()};
    case TWireValue::Kind::String: return value.ToString();
  }
  return {};
}

// Versions above 3 are rejected before the cast. The proxy port is checked only when the cast
// version is not None, so a disabled record may carry port 0. Any Authentication value other than
// 1 means no authentication.
platform::TSocksSettings ThvIndySocksInfo::CopyTo() const {
  if (Version > 3) throw ELinkError("Invalid SOCKS version " + std::to_string(Version));
  platform::TSocksSettings s;
  s.version = static_cast<platform::TSocksVersion>(Version);
  if (s.version != platform::TSocksVersion::None && (Port < 1 || Port > 65535)) {
    throw ELinkError("Invalid SOCKS proxy port " + std::to_string(Port));
  }
  s.host = Host;
  s.port = Port;
  s.userName = Username;
  s.password = Password;
  s.useAuthentication = Authentication == 1;
  return s;
}

TdmBaseKbmCli::TdmBaseKbmCli()
    : caPem_(reinterpret_cast<const char*>(kCACertificateBytes), sizeof kCACertificateBytes - 1) {
  // Changes to the link's own subjects and to the dispatcher's subscribers both go through
  // ApplySubscriptions, so the channel receives the merged list.
  subscriptions_.OnChange = [this](common::TTWSubscriptions&) { ApplySubscriptions(); };
  dispatcher_.ClusterID = "DEFAULT";
  dispatcher_.Subscribers().OnSubjectsChanged = [this](common::TTWSubscribers&) { ApplySubscriptions(); };
  mtspCli_.OnMessage = [this](TWirePublish& message) {
    // A failure of one message goes to the crash reporter (no dialog) and
    // reception goes on with the next.
    try {
      MessageReceived(message);
    } catch (const std::exception& e) {
      platform::HandleException(std::current_exception());
      if (OnReceiveException) OnReceiveException(e);
      Log(TLinkLogLevel::Error, std::string("Message reception failed: ") + e.what());
    } catch (...) {
      platform::HandleException(std::current_exception());
      Log(TLinkLogLevel::Error, "Message reception failed: unknown exception");
    }
  };
  mtspCli_.OnError = [this](const std::string& text) { Log(TLinkLogLevel::Error, text); };
  // The loss is recorded under lostLock_ for CheckMessaging to raise later. The handler is
  // notified after the lock is released, so it may call back into the link.
  mtspCli_.OnLost = [this](const std::string& reason) {
    {
      std::lock_guard<std::mutex> guard(lostLock_);
      messagingLost_ = true;
      lostReason_ = reason;
    }
    if (OnConnectionLost) OnConnectionLost();
  };
  // Both channels send their sessions to ValidateServerCertificate, so the stored certificate
  // comes from whichever handshake ran last.
  cpCli_.OnTlsEstablished = [this](const TTlsSessionInfo& s) { ValidateServerCertificate(s); };
  cpCli_.OnResend = [this](const std::string& call, const std::string& failure) {
    Log(TLinkLogLevel::Debug, "Request " + call + " sent again on a new connection: " + failure);
  };
  mtspCli_.OnTlsEstablished = [this](const TTlsSessionInfo& s) { ValidateServerCertificate(s); };
}

// The heartbeat stops first because its pulses call into this object; messaging then closes before
// the request pool.
void TdmBaseKbmCli::StopChannels() {
  StopHeartbeat();
  mtspCli_.SetActive(false);
  cpCli_.SetActive(false);
}

TdmBaseKbmCli::~TdmBaseKbmCli() {
  StopChannels();
  // The change handlers point at this object; they must not outlive it.
  subscriptions_.OnChange = nullptr;
  dispatcher_.Subscribers().OnSubjectsChanged = nullptr;
}

void TdmBaseKbmCli::SetRequestTimeouts(int connectMs, int requestMs) {
  connectTimeoutMs_ = connectMs;
  requestTimeoutMs_ = requestMs;
}

std::string TdmBaseKbmCli::ServerCertificate() const {
  std::lock_guard<std::mutex> guard(certLock_);
  return serverCertificate_;
}

std::string TdmBaseKbmCli::GetClientID() const {
  std::shared_lock<std::shared_mutex> guard(credentialsLock_);
  return clientId_;
}

std::string TdmBaseKbmCli::GetUserName() const {
  std::shared_lock<std::shared_mutex> guard(credentialsLock_);
  return userName_;
}

std::string TdmBaseKbmCli::GetPassword() const {
  std::shared_lock<std::shared_mutex> guard(credentialsLock_);
  return password_;
}

void TdmBaseKbmCli::SetUserName(const std::string& value) {
  std::unique_lock<std::shared_mutex> guard(credentialsLock_);
  userName_ = value;
}

void TdmBaseKbmCli::SetPassword(const std::string& value) {
  std::unique_lock<std::shared_mutex> guard(credentialsLock_);
  password_ = value;
}

void TdmBaseKbmCli::SetClientID(const std::string& value) {
  {
    std::unique_lock<std::shared_mutex> guard(credentialsLock_);
    clientId_ = value;
    identityClientId_ = value;
    dispatcher_.ClientID = value;
  }
  // Read back after the write lock is released: the lock is not re-entrant.
  mtspCli_.SetNodeID(GetClientID());
}

// Example: host h with port 19760 gives requests on 19760 and messaging on 19761. Messaging
// differs from the request settings only in the port, a fixed 60000 ms connect timeout and, when
// messaging is off, no proxy.
void TdmBaseKbmCli::Connect(const std::string& host, int port, const ThvIndySocksInfo* socksInfo) {
  if (cpCli_.Active()) throw ELinkError("Client connect error: Connection pool already active");
  CheckPort(port, "server");

  TTransportSettings request;
  request.host = host;
  request.port = port;
  request.connectTimeoutMs = connectTimeoutMs_;
  TTransportSettings messaging = request;
  messaging.port = port + 1;
  messaging.connectTimeoutMs = 60000;

  // Both channels share one Control(), so a single Interrupt ends the waits on either channel.
  request.control = messaging.control = Control();
  {
    // Cleared so that CheckMessaging does not raise for a loss from an earlier connection.
    std::lock_guard<std::mutex> guard(lostLock_);
    messagingLost_ = false;
    lostReason_.clear();
  }

  // The client id is emptied before logging on; the id the server assigns is read back from cpCli_
  // after Authenticate.
  cpCli_.SetClientID("");
  cpCli_.UserName = GetUserName();
  cpCli_.Password = GetPassword();
  cpCli_.Location = GetLocation();

  // Subjects from an earlier session are dropped before BuildSubscriptions fills the list again.
  ClearSubscriptions();
  // SetupSSL sets tlsSetUp_ from ConnectionKind, so the kind must be set before Connect is called.
  SetupSSL();
  request.tls = messaging.tls = tlsSetUp_;
  request.caPem = messaging.caPem = caPem_;

  // The record is copied into socksInfo_, so the link keeps it after the caller's record is gone.
  // CopyTo can raise here, before any channel opens. Without a record, the kept copy is dropped.
  if (socksInfo != nullptr) {
    if (!socksInfo_) socksInfo_ = std::make_unique<ThvIndySocksInfo>();
    socksInfo_->Assign(*socksInfo);
    auto proxy = socksInfo_->CopyTo();
    request.socks = proxy;
    if (MessagingEnabled()) messaging.socks = proxy;
  } else {
    socksInfo_.reset();
  }
  cpCli_.SetTransport(request);
  cpCli_.SetRequestTimeout(requestTimeoutMs_);
  mtspCli_.SetTransport(messaging);
  mtspCli_.SetRequestTimeout(30000);

  // Tells the catch whether the server holds a session, so a log-off is sent only in that case.
  bool authenticated = false;
  try {
    cpCli_.SetActive(true);
    Authenticate();
    authenticated = true;
    SetClientID(cpCli_.ClientID());
    if (MessagingEnabled()) {
      try {
        mtspCli_.SetClusterID(GetClusterID());
        mtspCli_.SetActive(true);
        SendMessage("REGISTER");
        // EndUpdate also runs on the failing path, so the list is never left inside an update.
        subscriptions_.BeginUpdate();
        try {
          BuildSubscriptions();
        } catch (...) {
          subscriptions_.EndUpdate();
          throw;
        }
        subscriptions_.EndUpdate();
      } catch (...) {
        // A messaging failure closes messaging here; the outer catch then logs off and closes the
        // pool.
        mtspCli_.SetActive(false);
        throw;
      }
    }
    AfterConnect();
  } catch (...) {
    // A session the server opened (a refused or timed-out messaging hello)
    // is closed before the next attempt opens another; not during a stop.
    if (authenticated && !Interrupted()) {
      try {
        UnAuthenticate();
      } catch (const std::exception& e) {
        Log(TLinkLogLevel::Debug, std::string("Log-off failed: ") + e.what());
      }
    }
    cpCli_.SetActive(false);
    throw;
  }
}

void TdmBaseKbmCli::CheckMessaging() const {
  // With the pool inactive nothing is raised, even when the flag is still set from the last
  // session.
  if (!cpCli_.Active()) return;
  std::lock_guard<std::mutex> guard(lostLock_);
  if (messagingLost_) throw EMessagingLost("Messaging connection lost: " + lostReason_);
}

void TdmBaseKbmCli::Disconnect() {
  if (cpCli_.Active()) {
    // Messages queued for the server (answers to its requests) go out before
    // the session ends, within a few seconds; then the log-off goes, also
    // after a stop held the calls back.
    mtspCli_.Flush(std::chrono::milliseconds(TPooledClient::kStopWriteGraceMs));
    cpCli_.ResumeCalls();
    try {
      BeforeDisconnect();
      // An empty client id means the server never assigned one, so no log-off is sent.
      if (!GetClientID().empty()) {
        try {
          UnAuthenticate();
        } catch (const std::exception& e) {
          Log(TLinkLogLevel::Debug, std::string("Log-off failed: ") + e.what());
        }
      }
    } catch (const std::exception& e) {
      Log(TLinkLogLevel::Warning, std::string("Disconnect: ") + e.what());
    }
    cpCli_.SetActive(false);
    try {
      AfterDisconnect();
    } catch (const std::exception& e) {
      Log(TLinkLogLevel::Warning, std::string("Disconnect: ") + e.what());
    }
  }
  // These steps run even without a connection, so a Disconnect after a partial Connect still
  // closes messaging and empties the credentials.
  mtspCli_.SetActive(false);
  cpCli_.SetClientID("");
  mtspCli_.SetNodeID("");
  SetUserName("");
  SetPassword("");
  SetClientID("");
}

void TdmBaseKbmCli::SetupSSL() {
  ClearSSL();
  // Kind 2 means TLS. For any other kind, tlsSetUp_ stays false after ClearSSL, and Connect passes
  // that value to both channels.
  if (ConnectionKind() != 2) return;
  // OpenSSL checks the chain against caPem_ and the host name during the
  // handshake; a CA text without a certificate refuses every server.
  tlsSetUp_ = true;
  certificateAccepted_ = false;
}

void TdmBaseKbmCli::ClearSSL() {
  tlsSetUp_ = false;
  sslEstablished_ = false;
}

void TdmBaseKbmCli::ValidateServerCertificate(const TTlsSessionInfo& session) {
  // Called only for a certificate that passed verification in the handshake.
  {
    std::lock_guard<std::mutex> guard(certLock_);
    serverCertificate_ = session.peerCertificatePem;
  }
  // Set by whichever channel completes a handshake; SetupSSL resets certificateAccepted_ and
  // ClearSSL resets sslEstablished_ for each new connect.
  certificateAccepted_ = true;
  sslEstablished_ = true;
}

// A failed start stops any partly started heartbeat before raising; Connect then logs off and
// closes both channels.
void TdmBaseKbmCli::AfterConnect() {
  if (!HeartbeatEnabled()) return;
  try {
    StartHeartbeat();
  } catch (...) {
    StopHeartbeat();
    throw;
  }
}

void TdmBaseKbmCli::BeforeDisconnect() { StopHeartbeat(); }

void TdmBaseKbmCli::AfterDisconnect() {
  StopHeartbeat();
  ClearSubscriptions();
}

void TdmBaseKbmCli::StartHeartbeat() {
  // A second call while the thread runs does nothing; each pulse calls OnHeartbeat on the
  // heartbeat thread.
  if (heartbeatThread_) return;
  heartbeatThread_ = common::StartOwnedThread<ThvCliHeartbeatThread>([this] {
    if (OnHeartbeat) OnHeartbeat();
  });
}

void TdmBaseKbmCli::StopHeartbeat() {
  if (!heartbeatThread_) return;
  // Stop and Join come before reset, so the thread has ended before its object is destroyed.
  heartbeatThread_->Stop();
  heartbeatThread_->Join();
  heartbeatThread_.reset();
}

void TdmBaseKbmCli::AddSubscription(const std::string& sender, const std::string& target, const std::string& name) {
  subscriptions_.AddSubject(common::MakeSubject(GetClusterID(), sender, target, name));
}

void TdmBaseKbmCli::ClearSubscriptions() {
  subscriptions_.Clear();
  dispatcher_.Subscribers().Clear();
}

// The link's own subjects come first, then the dispatcher's; duplicates between the two lists are
// not removed here.
void TdmBaseKbmCli::ApplySubscriptions() {
  std::vector<std::string> subjects;
  subscriptions_.GetSubjects(subjects);
  for (const auto& s : dispatcher_.Subscribers().Subjects()) subjects.push_back(s);
  mtspCli_.SetSubscriptions(std::move(subjects));
}

// With the default ids, this subscribes to MakeSubject("DEFAULT", "SVR", "ALL", "HEARTBEAT").
void TdmBaseKbmCli::BuildSubscriptions() { AddSubscription(GetServerID(), "ALL", kHeartbeat); }

void TdmBaseKbmCli::PostMessage(const std::string& target, const std::string& name,
                                const std::vector<platform::TVariant>& args, platform::TStream* stream) {
  try {
    TWirePublish message;
    message.subject = common::MakeSubject(GetClusterID(), GetClientID(), target, name);
    message.nodeId = GetClientID();
    for (const auto& a : args) message.args.push_back(ToWireValue(a));
    // The stream is sent from position 0 whatever its current position, and reading it moves the
    // caller's position.
    if (stream != nullptr && stream->Size() > 0) {
      stream->SetPosition(0);
      message.stream = stream->ReadRest();
    }
    if (!mtspCli_.Post(message)) {
      Log(TLinkLogLevel::Error, "Message " + name + " to " + target + " not sent: messaging channel not active");
    }
  } catch (const std::exception& e) {
    Log(TLinkLogLevel::Error, "Message " + name + " to " + target + " not sent: " + e.what());
  }
}

// Example: with a frame limit of 1000 and the message without stream encoding to 100 bytes, 1000 -
// 100 - 9 = 891 bytes remain for the stream. A result at or below 0 gives 0.
int64_t TdmBaseKbmCli::MessageDataCapacity(const std::string& target, const std::string& name,
                                           const std::vector<platform::TVariant>& args) {
  TWirePublish message;
  message.subject = common::MakeSubject(GetClusterID(), GetClientID(), target, name);
  message.nodeId = GetClientID();
  for (const auto& a : args) message.args.push_back(ToWireValue(a));
  // The stream's length is written in at most 9 bytes, in place of the
  // empty stream's.
  constexpr int64_t kLengthBytes = 9;
  const int64_t rest = static_cast<int64_t>(messageFrameLimit_.load()) -
                       static_cast<int64_t>(EncodePublish(message).size()) - kLengthBytes;
  return rest > 0 ? rest : 0;
}

void TdmBaseKbmCli::SendMessage(const std::string& name, const std::vector<platform::TVariant>& args,
                                platform::TStream* stream) {
  PostMessage(GetServerID(), name, args, stream);
}

void TdmBaseKbmCli::MessageReceived(TWirePublish& message) {
  const std::string& subject = message.subject;
  // Any subject ending in HEARTBEAT, compared exactly, is answered with HEARTBEAT_ECHO before the
  // subscription check. It reaches neither OnMessage nor OnTWMessage.
  if (subject.size() >= kHeartbeat.size() &&
      subject.compare(subject.size() - kHeartbeat.size(), kHeartbeat.size(), kHeartbeat) == 0) {
    SendMessage("HEARTBEAT_ECHO");
    return;
  }
  // Only what this client subscribed to is acted on: a message for another
  // client's id (or a subject nobody asked for) is dropped.
  if (!Subscribed(subject)) {
    Log(TLinkLogLevel::Debug, "Message dropped, not subscribed: " + subject);
    return;
  }
  // DoMessage receives the raw message before the converted one is built. The data stream is a
  // local that is destroyed when this method returns.
  DoMessage(message);
  auto tw = std::make_unique<common::TTWMessageEx>();
  tw->SetSubject(subject);
  std::vector<platform::TVariant> args;
  for (const auto& a : message.args) args.push_back(ToVariant(a));
  platform::TMemoryStream data(message.stream);
  tw->SetData(std::move(args), &data);
  DoTWMessage(tw);
}

bool TdmBaseKbmCli::Subscribed(const std::string& subject) const {
  // Checks against the channel's current list, so a subject matches only after ApplySubscriptions
  // has handed it over.
  for (const auto& pattern : mtspCli_.Subscriptions()) {
    if (SubjectMatches(pattern, subject)) return true;
  }
  return false;
}

void TdmBaseKbmCli::DoMessage(TWirePublish& message) {
  if (OnMessage) OnMessage(message);
}

void TdmBaseKbmCli::DoTWMessage(std::unique_ptr<common::TTWMessageEx>& message) {
  if (OnTWMessage) OnTWMessage(*this, message);
}

}  // namespace kestrin::client
