#include "fake_app_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "encoding/compression.h"
#include "encoding/hv_stream_int.h"
#include "feedrecords/data_feed_shared.h"
#include "line_pace.h"
#include "platform/ascii_text.h"
#include "platform/date_time.h"
#include "platform/tls.h"
#include "workitems/crs_location_item.h"

namespace kestrin::testing {

using client::TFrameKind;
using client::TWireFault;
using client::TWirePublish;
using client::TWireReply;
using client::TWireRequest;
using client::TWireValue;

// ---------------------------------------------------------------- certificates

namespace {

// Writes the key as unencrypted PEM into a memory BIO and copies the bytes out before freeing the
// BIO, because the pointer from BIO_get_mem_data points into the BIO's own buffer.
std::string KeyToPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return pem;
}

// Builds the extension from OpenSSL's config-string syntax; the context carries both issuer and
// subject because "hash" needs the subject key and "keyid" needs the issuer's subject key
// identifier. Throws if the string cannot be parsed, and frees the local extension once it is
// appended at the end of the list.
void AddExt(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) throw std::runtime_error("certificate extension failed");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Version 2 is the zero-based code for an X.509 v3 certificate, which the extensions added later
// require. The certificate is valid from one day before now to seven days after. Issuer and
// signature are left to the caller.
X509* NewCert(EVP_PKEY* key, const std::string& cn, long serial) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  return cert;
}

// Each random byte becomes two uppercase hex digits, high nibble first, so RandomHex(4) gives
// eight characters; a byte 0xA7 yields "A7". Throws when OpenSSL cannot supply random bytes.
std::string RandomHex(int bytes) {
  std::vector<unsigned char> buf(static_cast<std::size_t>(bytes));
  if (RAND_bytes(buf.data(), bytes) != 1) throw std::runtime_error("no random bytes");
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : buf) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// getline drops a trailing empty part but keeps inner and leading ones: "a..b" gives {"a", "",
// "b"}, "a.b." gives {"a", "b"}, and "" gives no parts at all.
std::vector<std::string> SplitDots(const std::string& s) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, '.')) parts.push_back(part);
  return parts;
}

// A subscription matches a subject part by part; "*" matches any one part.
bool SubjectMatches(const std::string& pattern, const std::string& subject) {
  auto p = SplitDots(pattern);
  auto s = SplitDots(subject);
  // Part counts must be equal, so "MSG.*" never matches "MSG.A.B"; only whole parts can be
  // wildcards. Non-wildcard parts are compared with platform::SameText.
  if (p.size() != s.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != "*" && !platform::SameText(p[i], s[i])) return false;
  }
  return true;
}

// Every per-call table (handlers_, faults_, trickles_, refuseAfter_ and the rest) is keyed by this
// string; Key("AUTH", "Authenticate") is "AUTH.Authenticate", the same literal InstallDefaults
// uses.
std::string Key(const std::string& service, const std::string& function) { return service + "." + function; }

}  // namespace

// Returns the CA certificate, the server certificate and the server key as PEM text; the CA key is
// freed here, so nothing else can be signed with this CA. The server's common name is the first
// DNS name, or "server" when none is given.
TTestPki MakeTestPki(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses) {
  EVP_PKEY* caKey = EVP_EC_gen("P-256");
  EVP_PKEY* serverKey = EVP_EC_gen("P-256");
  if (caKey == nullptr || serverKey == nullptr) throw std::runtime_error("key generation failed");
  // The random suffix gives each CA made in one run a distinct subject name, so certificates from
  // separate PKIs do not share an issuer name.
  X509* ca = NewCert(caKey, "kestrin test CA " + RandomHex(4), 1);
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  AddExt(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  AddExt(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExt(ca, ca, NID_subject_key_identifier, "hash");
  // Signing comes after every extension, since the signature covers them.
  X509_sign(ca, caKey, EVP_sha256());

  X509* server = NewCert(serverKey, dnsNames.empty() ? "server" : dnsNames.front(), 2);
  // The issuer name must equal the CA's subject for a verifier to chain the server certificate to
  // this CA.
  X509_set_issuer_name(server, X509_get_subject_name(ca));
  std::string san;
  for (const auto& d : dnsNames) san += (san.empty() ? "DNS:" : ",DNS:") + d;
  for (const auto& ip : ipAddresses) san += (san.empty() ? "IP:" : ",IP:") + ip;
  AddExt(server, ca, NID_basic_constraints, "critical,CA:FALSE");
  AddExt(server, ca, NID_ext_key_usage, "serverAuth");
  if (!san.empty()) AddExt(server, ca, NID_subject_alt_name, san);
  // "keyid" copies the CA's subject key identifier, so the CA must have been given one (as above)
  // before this call.
  AddExt(server, ca, NID_authority_key_identifier, "keyid");
  X509_sign(server, caKey, EVP_sha256());

  TTestPki pki{platform::CertificateToPem(ca), platform::CertificateToPem(server), KeyToPem(serverKey)};
  X509_free(ca);
  X509_free(server);
  EVP_PKEY_free(caKey);
  EVP_PKEY_free(serverKey);
  return pki;
}

// ---------------------------------------------------------------- server

struct TFakeAppServer::Subscriber {
  // Shared with open_, so DropAllConnections and DropMessagingConnections can shut it while Serve
  // still owns it.
  std::shared_ptr<platform::TConnection> conn;
  // The id the client sent in its hello; SendToClient, SubscriptionsOf and HasMessagingClient
  // select subscribers by it.
  std::string clientId;
  // Replaced wholesale by each Subscribe frame, under lock_; Publish reads it under the same lock.
  std::vector<std::string> subjects;
  // Serializes frames written to this connection, since the welcome, Publish and SendToClient can
  // write from different threads.
  std::mutex writeLock;
};

// With TLS, the request port uses certPem and keyPem with minVersion to maxVersion. The messaging
// port may have its own certificate and a lower maximum, and its minimum is clamped so it never
// exceeds that maximum.
TFakeAppServer::TFakeAppServer(Options options) : options_(std::move(options)) {
  if (options_.tls) {
    tls_ = std::make_unique<platform::TTlsServerContext>(options_.certPem, options_.keyPem, options_.minVersion,
                                                         options_.maxVersion);
    bool ownCert = !options_.messagingCertPem.empty();
    auto maxVersion = options_.messagingMaxVersion.value_or(options_.maxVersion);
    auto minVersion = std::min(options_.minVersion, maxVersion);
    messagingTls_ = std::make_unique<platform::TTlsServerContext>(
        ownCert ? options_.messagingCertPem : options_.certPem, ownCert ? options_.messagingKeyPem : options_.keyPem,
        minVersion, maxVersion);
  }
  // Handlers go in before the listeners open, so the first accepted connection already finds them.
  InstallDefaults();
  port_ = options_.port;
  StartListeners();
}

// stop_ is set first so Serve, SetRefuseConnections and RefuseConnectionsFor stop starting new
// work. Listeners close and held ports are released before open connections are shut, which makes
// blocked reads fail and Serve threads finish. The thread list is swapped out under lock_ and
// joined outside it, because finishing threads take lock_ themselves.
TFakeAppServer::~TFakeAppServer() {
  stop_.SetEvent();
  {
    std::lock_guard<std::mutex> guard(listenersLock_);
    StopListeners();
    ReleasePorts();
  }
  DropAllConnections();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(lock_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

// Does nothing when no log callback was given.
void TFakeAppServer::Log(const std::string& line) {
  if (options_.log) options_.log(line);
}

// The request listener may take any free port when port_ is 0. If the port just above it is busy,
// the pair is thrown away and a new one is tried, up to 20 times; a fixed port rethrows at once.
// port_ keeps the port actually bound, so a later restart binds the same pair.
void TFakeAppServer::StartListeners() {
  // The messaging port must be the request port + 1: try a few free pairs.
  for (int attempt = 0;; ++attempt) {
    try {
      auto request = std::make_unique<platform::TTcpListener>("127.0.0.1", port_);
      auto messaging = std::make_unique<platform::TTcpListener>("127.0.0.1", request->Port() + 1);
      port_ = request->Port();
      std::lock_guard<std::mutex> guard(lock_);
      requestListener_ = std::move(request);
      messagingListener_ = std::move(messaging);
      break;
    } catch (const platform::ESocketError&) {
      if (options_.port != 0 || attempt >= 20) throw;
      port_ = 0;
    }
  }
  // The loops get raw listener pointers; StopListeners joins them before resetting the listeners,
  // so the pointers never outlive their objects.
  acceptThreads_.emplace_back([this, l = requestListener_.get()] { AcceptLoop(l, false); });
  acceptThreads_.emplace_back([this, l = messagingListener_.get()] { AcceptLoop(l, true); });
}

// Callers hold listenersLock_. Shutdown makes a blocked Accept throw, which ends AcceptLoop. The
// join happens outside lock_ because AcceptLoop takes lock_ to store each new connection thread.
// Connections already accepted keep running.
void TFakeAppServer::StopListeners() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (requestListener_) requestListener_->Shutdown();
    if (messagingListener_) messagingListener_->Shutdown();
  }
  for (auto& t : acceptThreads_) t.join();
  acceptThreads_.clear();
  std::lock_guard<std::mutex> guard(lock_);
  requestListener_.reset();
  messagingListener_.reset();
}

void TFakeAppServer::HoldPorts() {
  // A socket bound to the port but not listening: a connection to it is
  // refused, and no other program (another test's server) can take the port
  // meanwhile, which would answer the program's connections in our place.
  for (int port : {port_, port_ + 1}) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    // SO_REUSEADDR lets the bind succeed while sockets of the just-closed listeners still linger
    // on the port.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      heldPorts_.push_back(fd);
    } else {
      // An unheld port is only logged; refusal still works because nothing listens there.
      Log("port " + std::to_string(port) + " could not be held while connections are refused");
      ::close(fd);
    }
  }
}

// Must run before StartListeners, which binds the same two ports.
void TFakeAppServer::ReleasePorts() {
  for (int fd : heldPorts_) ::close(fd);
  heldPorts_.clear();
}

// listenersLock_ serializes refusing and reopening across test threads, the timer thread and
// serving threads. Refusing when already refusing, or reopening when already open, does nothing,
// and after stop_ nothing changes. Connections already open are not touched.
void TFakeAppServer::SetRefuseConnections(bool refuse) {
  std::lock_guard<std::mutex> guard(listenersLock_);
  if (stop_.IsSet()) return;
  if (refuse) {
    if (!requestListener_) return;
    StopListeners();
    HoldPorts();
  } else if (!requestListener_) {
    ReleasePorts();
    StartListeners();
  }
}

// Listeners stay open, so the client can reconnect; each Serve thread removes its own entry once
// its read fails.
void TFakeAppServer::DropAllConnections() {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& c : open_) c->Shutdown();
}

// Request connections stay up; the subscribers are removed by their own Serve threads when reads
// on the shut connections fail.
void TFakeAppServer::DropMessagingConnections() {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& s : subscribers_) s->conn->Shutdown();
}

// Targets every messaging connection of that client id, whether or not it subscribed to the
// subject. The message is sent from "SVR" with no stream.
int TFakeAppServer::SendToClient(const std::string& clientId, const std::string& subject,
                                 const client::TWireValues& args) {
  std::vector<std::shared_ptr<Subscriber>> targets;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& s : subscribers_)
      if (s->clientId == clientId) targets.push_back(s);
  }
  return SendPublish(targets, {subject, "SVR", args, ""});
}

// Encodes once and writes to each target under its writeLock, outside lock_, so a slow client
// stalls no other server work. A failed write skips that target, and the return value counts only
// successful writes.
int TFakeAppServer::SendPublish(const std::vector<std::shared_ptr<Subscriber>>& targets,
                                const client::TWirePublish& message) {
  const std::string frame = client::EncodePublish(message);
  int sent = 0;
  for (const auto& s : targets) {
    try {
      std::lock_guard<std::mutex> w(s->writeLock);
      client::WriteFrame(*s->conn, frame, 5000);
      ++sent;
    } catch (const std::exception&) {}
  }
  return sent;
}

// An interruptible sleep: returns true as soon as the server is stopping, false after ms
// milliseconds otherwise.
bool TFakeAppServer::WaitStop(int ms) { return stop_.WaitFor(ms); }

// Each accepted socket gets its own Serve thread, kept in threads_ until the destructor joins it.
void TFakeAppServer::AcceptLoop(platform::TTcpListener* listener, bool messaging) {
  for (;;) {
    std::unique_ptr<platform::TTcpSocket> socket;
    try {
      socket = listener->Accept(platform::kInfiniteTimeout);
    } catch (const std::exception&) {
      return;  // shut down
    }
    // A null socket is only skipped and the loop accepts again.
    if (!socket) continue;
    std::lock_guard<std::mutex> guard(lock_);
    threads_.emplace_back([this, s = std::move(socket), messaging]() mutable { Serve(std::move(s), messaging); });
  }
}

// TLS connections pick the context of the port they arrived on and must finish the handshake
// within 5000 ms; a failed handshake is logged and the thread ends.
void TFakeAppServer::Serve(std::unique_ptr<platform::TTcpSocket> socket, bool messaging) {
  std::shared_ptr<platform::TConnection> conn;
  try {
    if (tls_) {
      conn = platform::TTlsConnection::Accept(std::move(socket), messaging ? *messagingTls_ : *tls_, 5000);
    } else {
      conn = std::move(socket);
    }
  } catch (const std::exception& e) {
    Log(std::string("TLS handshake refused: ") + e.what());
    return;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Checking stop_ under lock_ means a connection is either in open_ before DropAllConnections
    // runs, or is never served.
    if (stop_.IsSet()) return;
    open_.push_back(conn);
  }
  try {
    if (messaging) {
      ServeMessaging(conn);
    } else {
      // Counts every request connection and those open now; messaging connections are counted in
      // neither.
      ++requestConnections_;
      ++openRequestConnections_;
      ServeRequests(*conn);
    }
  } catch (const std::exception& e) {
    Log(std::string("Connection ended: ") + e.what());
  }
  // Cleanup runs however serving ended. It removes the first matching entry from open_ and, for
  // messaging, from subscribers_, since each connection is added at most once.
  if (!messaging) --openRequestConnections_;
  conn->Shutdown();
  std::lock_guard<std::mutex> guard(lock_);
  for (std::size_t i = 0; i < open_.size(); ++i) {
    if (open_[i] == conn) {
      open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  for (std::size_t i = 0; i < subscribers_.size(); ++i) {
    if (subscribers_[i]->conn == conn) {
      subscribers_.erase(subscribers_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
}

void TFakeAppServer::ServeRequests(platform::TConnection& conn) {
  // answered turns true after the first pass, including passes that ended in an injected error or
  // garbage reply via continue.
  for (bool answered = false;; answered = true) {
    if (answered && options_.closeAfterReply) {
      // The first byte of the next request has come: the rest stays unread.
      char first = 0;
      conn.ReadSome(&first, 1, platform::kInfiniteTimeout);
      Log("request connection closed after its reply");
      return;
    }
    // Throws when the client closes or the frame cannot be read, which ends the connection through
    // Serve's catch.
    std::string payload = ReadRequestFrame(conn);
    TWireRequest request;
    try {
      request = client::DecodeRequest(payload);
    } catch (const std::exception& e) {
      // An undecodable request gets an EWireError fault and the connection is closed, since the
      // frame boundaries may be lost.
      client::WriteFrame(conn, client::EncodeFault({"EWireError", e.what()}), 5000);
      return;
    }
    std::optional<std::pair<TFault, int>> fault;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Recorded before faults and authentication are applied, so Calls() also lists faulted and
      // rejected calls, each marked with whether TLS was in use.
      calls_.push_back({request, tls_ != nullptr});
      // A one-shot fault from InjectFault is consumed and takes precedence; a lasting fault from
      // SetFault stays for every later call.
      auto it = faults_.find(Key(request.service, request.function));
      if (it != faults_.end()) {
        fault = it->second;
        faults_.erase(it);
      } else if (auto lasting = lastingFaults_.find(Key(request.service, request.function));
                 lasting != lastingFaults_.end()) {
        fault = lasting->second;
      }
    }
    Log("call " + request.service + "." + request.function + " (" + std::to_string(request.args.size()) + " args, " +
        std::to_string(request.stream.size()) + " bytes)");
    if (fault) {
      // DropMidCall closes without an answer, and Delay waits then answers normally unless the
      // server stops. ErrorReply and GarbageFrame replace the answer without running the handler
      // and go on to the next request.
      switch (fault->first) {
        case TFault::DropMidCall: return;
        case TFault::Delay:
          if (WaitStop(fault->second)) return;
          break;
        case TFault::ErrorReply:
          client::WriteFrame(conn, client::EncodeFault({"EServerError", "Injected server error"}), 5000);
          continue;
        case TFault::GarbageFrame: client::WriteFrame(conn, std::string("\x7FGARBAGE", 8), 5000); continue;
        case TFault::CutReply: {
          // Announces the encoded empty reply's length in the four-byte little-endian prefix
          // TrickleFrame also builds, then sends only the first payload byte and closes, so the
          // client sees a frame that ends early.
          const std::string reply = client::EncodeReply(TWireReply{});
          const std::string head = {static_cast<char>(reply.size()), 0, 0, 0, reply[0]};
          conn.WriteAll(head.data(), head.size(), 5000);
          return;
        }
      }
    }
    std::string answer;
    try {
      // Any handler exception, including an unknown call or an unauthenticated client, reaches the
      // client as an "Exception" fault carrying the message.
      answer = client::EncodeReply(Dispatch(request));
    } catch (const std::exception& e) {
      answer = client::EncodeFault({"Exception", e.what()});
    }
    // Runs after the handler and before anything is written, so a hook or an ending refusal takes
    // effect before the client sees the answer.
    BeforeAnswer(request);
    std::optional<int> trickle;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (auto it = trickles_.find(Key(request.service, request.function)); it != trickles_.end()) trickle = it->second;
    }
    BeginRefusal(request);
    if (trickle) {
      TrickleFrame(conn, answer, *trickle);
    } else {
      client::WriteFrame(conn, answer, 5000);
    }
  }
}

// ---- slow answers, refused connections and open connections

void TFakeAppServer::SetTrickle(const std::string& service, const std::string& function,
                                std::optional<int> intervalMs) {
  // The interval applies to every later answer of this call until it is cleared with nullopt.
  std::lock_guard<std::mutex> guard(lock_);
  if (intervalMs) {
    trickles_[Key(service, function)] = *intervalMs;
  } else {
    trickles_.erase(Key(service, function));
  }
}

void TFakeAppServer::SetRefuseAfter(const std::string& service, const std::string& function,
                                    std::optional<int> refuseMs) {
  // Applies once: BeginRefusal removes the entry when the call is answered.
  std::lock_guard<std::mutex> guard(lock_);
  if (refuseMs) {
    refuseAfter_[Key(service, function)] = *refuseMs;
  } else {
    refuseAfter_.erase(Key(service, function));
  }
}

// Frames the payload like a normal reply, a four-byte little-endian length and then the bytes. A
// 300-byte payload gets the prefix 0x2C 0x01 0 0 and goes out as 304 single-byte writes, each
// followed by the interval. Stopping throws to end the connection.
void TFakeAppServer::TrickleFrame(platform::TConnection& conn, const std::string& payload, int intervalMs) {
  const auto n = static_cast<uint32_t>(payload.size());
  const std::string frame = std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                                        static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)} +
                            payload;
  Log("answer trickles, " + std::to_string(frame.size()) + " bytes one every " + std::to_string(intervalMs) + " ms");
  for (char byte : frame) {
    conn.WriteAll(&byte, 1, 5000);
    if (WaitStop(intervalMs)) throw std::runtime_error("server stopping");
  }
}

// Refuses at once, then a background thread reopens after ms unless the server stops first. The
// thread sits in threads_, so the destructor joins it. A failure to reopen, such as a port taken
// meanwhile, is only logged.
void TFakeAppServer::RefuseConnectionsFor(int ms) {
  Log("connections refused for " + std::to_string(ms) + " ms");
  SetRefuseConnections(true);
  std::lock_guard<std::mutex> guard(lock_);
  if (stop_.IsSet()) return;  // the destructor has taken the threads to join
  threads_.emplace_back([this, ms] {
    try {
      if (!WaitStop(ms)) SetRefuseConnections(false);
    } catch (const std::exception& e) {
      Log(std::string("listeners not opened again: ") + e.what());
    }
  });
}

// ---- requests read slowly, answers held back, refusals that end on a call

namespace {

// Reads from a connection no faster than a slow line hands bytes on.
class TSlowReader final : public platform::TConnection {
 public:
  // Wraps a connection for the reading of one request frame: writes, shutdown and peer text pass
  // straight through, and it keeps references, so it must not outlive conn or stop.
  TSlowReader(platform::TConnection& conn, int64_t bytesPerSecond, platform::TEvent& stop)
      : conn_(conn), pace_(bytesPerSecond), stop_(stop) {}
  std::size_t ReadSome(void* buffer, std::size_t n, int timeoutMs) override {
    if (n == 0) return 0;
    // The pace decides how many of the n bytes may be read now, waiting as needed; a zero
    // allowance is taken to mean the server is stopping.
    const std::size_t allowed = pace_.Await(n, stop_);
    if (allowed == 0) throw platform::EConnectionClosed("server stopping");
    const std::size_t got = conn_.ReadSome(buffer, allowed, timeoutMs);
    // Only the bytes actually received are charged against the pace, which can be fewer than
    // allowed.
    pace_.Spend(got);
    return got;
  }
  void WriteAll(const void* buffer, std::size_t n, int timeoutMs) override { conn_.WriteAll(buffer, n, timeoutMs); }
  void Shutdown() override { conn_.Shutdown(); }
  std::string PeerText() const override { return conn_.PeerText(); }

 private:
  platform::TConnection& conn_;
  TLinePace pace_;
  platform::TEvent& stop_;
};

}  // namespace

// The rate is read by ReadRequestFrame for each later request. Socket options are set only when a
// rate is given and a request listener exists.
void TFakeAppServer::SetSlowRequests(std::optional<int64_t> bytesPerSecond) {
  std::lock_guard<std::mutex> guard(lock_);
  slowRequests_ = bytesPerSecond;
  if (!bytesPerSecond || !requestListener_) return;
  // Set on the listener, so that each connection offers its small window
  // from the start; the loopback's 64 KiB segments against a window read
  // slowly would stall the sender for seconds, which a line does not.
  int window = 16 * 1024;
  ::setsockopt(requestListener_->Handle(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  int segment = 1460;
  ::setsockopt(requestListener_->Handle(), IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
}

// The hook runs for every later answer of this call, on the serving thread and without lock_, so
// it may call other server methods. An empty function removes it.
void TFakeAppServer::SetBeforeAnswer(const std::string& service, const std::string& function,
                                     std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(lock_);
  if (hook) {
    beforeAnswer_[Key(service, function)] = std::move(hook);
  } else {
    beforeAnswer_.erase(Key(service, function));
  }
}

// On the next answer of service.function, connections are refused until a call of
// untilService.untilFunction arrives. That call has to come over an already-open request
// connection. Only one such refusal is tracked; a newer one replaces refusedUntil_.
void TFakeAppServer::SetRefuseUntil(const std::string& service, const std::string& function,
                                    const std::string& untilService, const std::string& untilFunction) {
  std::lock_guard<std::mutex> guard(lock_);
  refuseUntil_[Key(service, function)] = Key(untilService, untilFunction);
}

// The rate is read once under lock_, and each frame gets a fresh TSlowReader and so a fresh pace.
std::string TFakeAppServer::ReadRequestFrame(platform::TConnection& conn) {
  std::optional<int64_t> rate;
  {
    std::lock_guard<std::mutex> guard(lock_);
    rate = slowRequests_;
  }
  if (!rate) return client::ReadFrame(conn, platform::kInfiniteTimeout, 5000);
  TSlowReader slow(conn, *rate, stop_);
  return client::ReadFrame(slow, platform::kInfiniteTimeout, 5000);
}

// The hook is copied under lock_ and called outside it, so it can use the server freely. Ending a
// refusal happens first, so the hook already sees the listeners open again.
void TFakeAppServer::BeforeAnswer(const TWireRequest& request) {
  const std::string key = Key(request.service, request.function);
  std::function<void()> hook;
  bool ends = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (refusedUntil_ == key) {
      refusedUntil_.reset();
      ends = true;
    }
    if (auto it = beforeAnswer_.find(key); it != beforeAnswer_.end()) hook = it->second;
  }
  if (ends) {
    Log("connections accepted again on " + key);
    SetRefuseConnections(false);
  }
  if (hook) hook();
}

void TFakeAppServer::BeginRefusal(const TWireRequest& request) {
  // The refusal is in place before the answer leaves: a connection the
  // answer prompts the client to make finds the listeners closed, not open
  // for a moment and then reset.
  const std::string key = Key(request.service, request.function);
  std::optional<int> refuseMs;
  std::optional<std::string> until;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Both settings are consumed here, so each starts a refusal only once.
    if (auto it = refuseAfter_.find(key); it != refuseAfter_.end()) {
      refuseMs = it->second;
      refuseAfter_.erase(it);
    }
    if (auto it = refuseUntil_.find(key); it != refuseUntil_.end()) {
      until = it->second;
      refusedUntil_ = until;
      refuseUntil_.erase(it);
    }
  }
  if (refuseMs) RefuseConnectionsFor(*refuseMs);
  if (until) {
    Log("connections refused until " + *until);
    SetRefuseConnections(true);
  }
}

// The handler is copied under lock_ and run outside it, because handlers take lock_ themselves.
// AUTH and NOAUTH calls need no session, while every other service needs a client id from an
// earlier successful Authenticate.
TWireReply TFakeAppServer::Dispatch(const TWireRequest& request) {
  THandler handler;
  bool known;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = handlers_.find(Key(request.service, request.function));
    if (it != handlers_.end()) handler = it->second;
    known = std::find(sessions_.begin(), sessions_.end(), request.clientId) != sessions_.end();
  }
  bool open = request.service == "AUTH" || request.service == "NOAUTH";
  if (!open && !known) throw std::runtime_error("Client not authenticated");
  if (!handler) throw std::runtime_error("Unknown call " + request.service + "." + request.function);
  TWireReply reply = handler(request);
  std::lock_guard<std::mutex> guard(lock_);
  // A zero result from Authenticate starts a session with a fresh 32-character hex id.
  // UnAuthenticate ends the caller's session and returns no id. Other calls echo the caller's id
  // only when it is known.
  if (request.service == "AUTH" && request.function == "Authenticate" && reply.result.ToInt() == 0) {
    reply.clientId = RandomHex(16);
    sessions_.push_back(reply.clientId);
  } else if (request.service == "AUTH" && request.function == "UnAuthenticate") {
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), request.clientId), sessions_.end());
    reply.clientId.clear();
  } else {
    reply.clientId = known ? request.clientId : "";
  }
  return reply;
}

// Runs from the constructor before the listeners open, so no other thread reads handlers_ yet.
// result builds a handler that always returns the same value and stream; echo returns the
// request's stream unchanged.
void TFakeAppServer::InstallDefaults() {
  auto result = [](TWireValue v, std::string stream = {}) {
    return [v = std::move(v), stream = std::move(stream)](const TWireRequest&) { return TWireReply{"", v, stream}; };
  };
  auto echo = [](const TWireRequest& r) { return TWireReply{"", TWireValue(), r.stream}; };
  const std::string emptyCollection(4, '\0');
  const TWireValue serverTime = TWireValue::DateTime(platform::EncodeDateTime(2026, 3, 4, 5, 6, 7, 0));
  // Reads authResult_ on every call, so a test can switch between accepting and rejecting logins.
  handlers_["AUTH.Authenticate"] = [this](const TWireRequest&) {
    return TWireReply{"", TWireValue::Integer(authResult_.load()), ""};
  };
  handlers_["AUTH.UnAuthenticate"] = result(TWireValue());
  // The two clock handlers below read serverTime_ under lock_ on each call, so SetServerTime
  // changes their later answers.
  serverTime_ = platform::EncodeDateTime(2026, 3, 4, 5, 6, 7, 0);
  auto clock = [this](const TWireRequest&) {
    std::lock_guard<std::mutex> guard(lock_);
    return TWireReply{"", TWireValue::DateTime(serverTime_), ""};
  };
  handlers_["NOAUTH.AppServerDateTime"] = clock;
  handlers_["NOAUTH.MasterServerDateTime"] = clock;
  handlers_["NOAUTH.DummyRequest"] = result(TWireValue());
  handlers_["NOAUTH.ServerInfo"] =
      result(TWireValue::Array({TWireValue::String("Fake application server"), TWireValue::String("1.0")}));
  handlers_["DATAFEED.CheckValidIdentity"] = result(TWireValue::Boolean(true));
  handlers_["DATAFEED.ExtractFile"] = result(TWireValue::Boolean(true), "file contents");
  // Both names share one handler that returns the request stream compressed with
  // common::CompressStream.
  handlers_["DATAFEED.ExtractFiles"] = handlers_["DATAFEED.ExtractFilesAdv"] = [](const TWireRequest& r) {
    platform::TMemoryStream in(r.stream);
    platform::TMemoryStream out;
    common::CompressStream(in, out);
    return TWireReply{"", TWireValue(), out.Bytes()};
  };
  handlers_["DATAFEED.GetAwaitingCapture"] = [this](const TWireRequest& r) {
    // Missing arguments count as 0. The first job matching both company and definition is
    // returned; no match throws, which the client receives as an "Exception" fault.
    const int64_t company = r.args.size() >= 1 ? r.args[0].ToInt() : 0;
    const int64_t definition = r.args.size() >= 2 ? r.args[1].ToInt() : 0;
    std::lock_guard<std::mutex> guard(lock_);
    for (const TFakeCaptureJob& job : captureJobs_) {
      if (job.CompanyID == company && job.DefinitionID == definition) return TWireReply{"", TWireValue(), job.Bytes};
    }
    throw std::runtime_error("No capture job for company " + std::to_string(company) + ", definition " +
                             std::to_string(definition));
  };
  handlers_["DATAFEED.GetAwaitingCaptureList"] = result(TWireValue(), emptyCollection);
  handlers_["DATAFEED.GetCRSLocationSelectiveState"] = result(TWireValue::Boolean(false));
  handlers_["DATAFEED.GetEnabledLocations"] = [this](const TWireRequest& r) {
    // Every location is the asking data feeder's (argument 1).
    std::vector<TFakeLocation> mine = Locations();
    for (TFakeLocation& location : mine) {
      if (r.args.size() >= 2) location.DataFeederID = static_cast<int32_t>(r.args[1].ToInt());
    }
    return TWireReply{"", TWireValue(), EncodeFakeLocations(mine)};
  };
  handlers_["DATAFEED.GetLocations"] = result(TWireValue());
  handlers_["DATAFEED.GetLocationPatterns"] = [this](const TWireRequest& r) {
    const TFakeLocation* location = nullptr;
    std::vector<TFakeLocation> all = Locations();
    // Without a break, the last location matching company (argument 0) and location (argument 1)
    // wins. The pointer stays valid because all lives to the end of the handler.
    for (const TFakeLocation& l : all) {
      if (r.args.size() >= 2 && r.args[0].ToInt() == l.CompanyID && r.args[1].ToInt() == l.LocationID) location = &l;
    }
    common::TDFLocationPatterns patterns;
    if (location != nullptr) {
      for (const std::string& p : location->Patterns) patterns.Add().Pattern = p;
    }
    platform::TMemoryStream out;
    patterns.SaveToTStream(out);
    // Reports true only for a matching selective location; with no match the pattern list is
    // empty.
    return TWireReply{"", TWireValue::Boolean(location != nullptr && location->Selective), out.Bytes()};
  };
  handlers_["DATAFEED.GetLocationRules"] = [this](const TWireRequest& r) {
    common::TDFLocationRules rules;
    // Gathers the rules of every matching location; the result is true even when none match.
    for (const TFakeLocation& l : Locations()) {
      if (r.args.size() >= 2 && r.args[0].ToInt() == l.CompanyID && r.args[1].ToInt() == l.LocationID) {
        for (const std::string& path : l.Rules) rules.Add().RulePath = path;
      }
    }
    platform::TMemoryStream out;
    rules.SaveToTStream(out);
    return TWireReply{"", TWireValue::Boolean(true), out.Bytes()};
  };
  handlers_["DATAFEED.PostCaptureResults"] = [this](const TWireRequest& r) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      // The raw stream is kept whether or not logging is on; only the description is skipped
      // without a log callback.
      postedCaptures_.push_back(r.stream);
    }
    if (options_.log) {
      std::string text = DescribeCaptureResults(r.stream);
      // Log takes one line at a time, so a trailing newline is dropped.
      if (!text.empty() && text.back() == '\n') text.pop_back();
      Log(text);
    }
    return TWireReply{"", TWireValue(), ""};
  };
  handlers_["DATAFEED.QueryWantedFiles"] = echo;
  handlers_["DATAFEED.QueryWantedFilesExtended"] = [this](const TWireRequest& r) {
    platform::TMemoryStream in(r.stream);
    common::TDFWantedFilesEx files;
    files.LoadFromTStream(in);
    {
      std::lock_guard<std::mutex> guard(lock_);
      std::vector<std::string> names;
      std::string refused;
      // If any queried name is in refusedWantedNames_, the whole name list is recorded and the
      // call fails, naming the first refused file.
      for (int i = 0; i < files.Count(); ++i) {
        names.push_back(files[i].Name);
        if (refused.empty() && std::find(refusedWantedNames_.begin(), refusedWantedNames_.end(), files[i].Name) !=
                                   refusedWantedNames_.end())
          refused = files[i].Name;
      }
      if (!refused.empty()) {
        refusedQueries_.push_back(std::move(names));
        throw std::runtime_error("Query refused: " + refused);
      }
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      // A file is wanted unless its name is in unwanted_.
      for (int i = 0; i < files.Count(); ++i)
        files[i].Wanted = std::find(unwanted_.begin(), unwanted_.end(), files[i].Name) == unwanted_.end();
    }
    // Each positive shortWantedAnswers_ count drops the last entry from one non-empty answer, then
    // is decremented.
    if (files.Count() > 0 && shortWantedAnswers_.load() > 0) {
      --shortWantedAnswers_;
      files.Delete(files.Count() - 1);
    }
    files.Queried = true;
    platform::TMemoryStream out;
    files.SaveToTStream(out);
    return TWireReply{"", TWireValue(), out.Bytes()};
  };
  handlers_["DATAFEED.SetCRSLocationSelectiveState"] = result(TWireValue());
  handlers_["DATAFEED.SubmitErrorFiles"] = [this](const TWireRequest& r) {
    platform::TMemoryStream in(r.stream);
    common::TDFErrorFiles files;
    files.LoadFromTStream(in);
    std::lock_guard<std::mutex> guard(lock_);
    // Every submitted error file is kept in order, across calls.
    for (int i = 0; i < files.Count(); ++i)
      receivedErrors_.push_back(
          {files[i].Name, files[i].Folder, files[i].CRSLocationID, files[i].Size, files[i].Message});
    return TWireReply{"", TWireValue(), ""};
  };
  handlers_["DATAFEED.SubmitFiles"] = [this](const TWireRequest& r) {
    platform::TMemoryStream packed(r.stream);
    platform::TMemoryStream plain;
    common::DecompressStream(packed, plain);
    plain.SetPosition(0);
    common::TDFFileSubmissions files;
    // The stream is compressed; it is decompressed and rewound before the submissions are read.
    files.LoadFromTStream(plain);
    {
      std::lock_guard<std::mutex> guard(lock_);
      std::vector<std::string> names;
      std::string refused;
      // A batch naming any refused file is recorded whole and fails with the first such name.
      // refuseBookings_ fails every non-empty batch the same way, while an empty batch still
      // passes.
      for (int i = 0; i < files.Count(); ++i) {
        names.push_back(files[i].Name);
        if (refused.empty() &&
            std::find(refusedNames_.begin(), refusedNames_.end(), files[i].Name) != refusedNames_.end())
          refused = files[i].Name;
      }
      if (!refused.empty()) {
        refusedBatches_.push_back(std::move(names));
        throw std::runtime_error("Booking refused: " + refused);
      }
      if (refuseBookings_.load() && !names.empty()) {
        refusedBatches_.push_back(std::move(names));
        throw std::runtime_error("Booking store unavailable");
      }
    }
    std::vector<TReceivedFile> got;
    for (int i = 0; i < files.Count(); ++i) {
      const common::TDFFileSubmission& f = files[i];
      got.push_back(
          {f.Name, f.FeederCompanyID, f.CompanyID, f.CRSLocationID, f.CRSTypeID, f.Size, f.MD5, f.FileData.Bytes()});
    }
    std::string folder;
    {
      std::lock_guard<std::mutex> guard(lock_);
      folder = receivedFolder_;
    }
    if (!folder.empty()) {
      // Stored whole or not at all: a crash never leaves half a file.
      for (const TReceivedFile& f : got) {
        // Only plain names of a single component are written into the folder; others are skipped
        // on disk but still recorded below.
        if (f.Name.empty() || f.Name.find('/') != std::string::npos || f.Name == "." || f.Name == "..") continue;
        const std::string path = folder + "/" + f.Name;
        platform::TMemoryStream data(f.Data);
        data.SaveToFile(path + ".tmp");
        std::rename((path + ".tmp").c_str(), path.c_str());
      }
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Each accepted batch records its size, so tests can see how files were grouped into calls.
    submitBatches_.push_back(static_cast<int>(got.size()));
    for (TReceivedFile& f : got) received_.push_back(std::move(f));
    return TWireReply{"", TWireValue(), ""};
  };
}

// The setters below replace a whole list under lock_, and handlers see the new list from their
// next call on.
void TFakeAppServer::SetLocations(std::vector<TFakeLocation> locations) {
  std::lock_guard<std::mutex> guard(lock_);
  locations_ = std::move(locations);
}

void TFakeAppServer::SetUnwanted(std::vector<std::string> names) {
  std::lock_guard<std::mutex> guard(lock_);
  unwanted_ = std::move(names);
}

void TFakeAppServer::SetRefusedNames(std::vector<std::string> names) {
  std::lock_guard<std::mutex> guard(lock_);
  refusedNames_ = std::move(names);
}

// The getters below return copies taken under lock_, so a test reads a consistent snapshot while
// serving threads keep appending.
std::vector<std::vector<std::string>> TFakeAppServer::RefusedBatches() const {
  std::lock_guard<std::mutex> guard(lock_);
  return refusedBatches_;
}

void TFakeAppServer::SetRefusedWantedNames(std::vector<std::string> names) {
  std::lock_guard<std::mutex> guard(lock_);
  refusedWantedNames_ = std::move(names);
}

std::vector<std::vector<std::string>> TFakeAppServer::RefusedQueries() const {
  std::lock_guard<std::mutex> guard(lock_);
  return refusedQueries_;
}

void TFakeAppServer::SetReceivedFolder(std::string folder) {
  std::lock_guard<std::mutex> guard(lock_);
  receivedFolder_ = std::move(folder);
}

std::vector<TReceivedFile> TFakeAppServer::Received() const {
  std::lock_guard<std::mutex> guard(lock_);
  return received_;
}

std::vector<int> TFakeAppServer::SubmitBatches() const {
  std::lock_guard<std::mutex> guard(lock_);
  return submitBatches_;
}

std::vector<TReceivedErrorFile> TFakeAppServer::ReceivedErrorFiles() const {
  std::lock_guard<std::mutex> guard(lock_);
  return receivedErrors_;
}

std::vector<TFakeLocation> TFakeAppServer::Locations() const {
  std::lock_guard<std::mutex> guard(lock_);
  return locations_;
}

void TFakeAppServer::SetServerTime(platform::TDateTime time) {
  std::lock_guard<std::mutex> guard(lock_);
  serverTime_ = time;
}

// Builds the subject "MSG.DEFAULT.Admin.<clientId>.<name>": for client "AB12" and name "Ping" that
// is "MSG.DEFAULT.Admin.AB12.Ping", delivered only to subscribers whose pattern matches it, such
// as "MSG.DEFAULT.Admin.AB12.*".
int TFakeAppServer::SendRequest(const std::string& clientId, const std::string& name, const client::TWireValues& args,
                                const std::string& stream) {
  return Publish("MSG.DEFAULT.Admin." + clientId + "." + name, args, stream);
}

namespace {

// Whether a message's subject ends in ".name".
bool Named(const TWirePublish& p, const std::string& name) {
  // The subject must be longer than the name, end with it, and have a dot just before it: with
  // name "Done", "Job.Done" matches, while "JobDone" and "Done" alone do not.
  return p.subject.size() > name.size() && p.subject.compare(p.subject.size() - name.size(), name.size(), name) == 0 &&
         p.subject[p.subject.size() - name.size() - 1] == '.';
}

}  // namespace

// Searches only the messages clients published on the messaging channel, not those the server
// sent.
std::vector<TWirePublish> TFakeAppServer::PublishedNamed(const std::string& name) const {
  std::vector<TWirePublish> out;
  std::lock_guard<std::mutex> guard(lock_);
  for (const TWirePublish& p : published_) {
    if (Named(p, name)) out.push_back(p);
  }
  return out;
}

std::size_t TFakeAppServer::PublishedCount(const std::string& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<std::size_t>(
      std::count_if(published_.begin(), published_.end(), [&](const TWirePublish& p) { return Named(p, name); }));
}

// Writes a varint count, then for each location the class name "TCRSLocation" followed by the
// record. Each record is enabled, and the optional destination and mask are set only when present.
// Every field's old value is synced and its modified flag cleared before saving.
std::string EncodeFakeLocations(const std::vector<TFakeLocation>& locations) {
  platform::TMemoryStream out;
  common::ThvStreamInt writer(out);
  writer.WriteVarInt(static_cast<int64_t>(locations.size()));
  for (const TFakeLocation& l : locations) {
    workitems::TCRSLocation record;
    record.CompanyID().SetValue(l.CompanyID);
    record.CRSLocationID().SetValue(l.LocationID);
    record.DataFeederID().SetValue(l.DataFeederID);
    record.Name().SetValue(l.Name);
    record.CRSTypeID().SetValue(l.TypeID);
    record.SourcePath().SetValue(l.SourcePath);
    if (l.DestinationPath) record.DestinationPath().SetValue(*l.DestinationPath);
    if (l.FileMask) record.FileMask().SetValue(*l.FileMask);
    record.AfterLoadAction().SetValue(l.AfterLoadAction);
    record.Enabled().SetValue(true);
    for (int i = 0; i < record.FieldCount(); ++i) {
      record.Field(i).SyncOldValue();
      record.Field(i).SetModified(false);
    }
    writer.WriteString("TCRSLocation");
    record.SaveToStream(writer, 0);
  }
  return out.Bytes();
}

std::vector<TFakeLocation> ParseFakeLocations(const std::string& text) {
  std::vector<TFakeLocation> locations;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // Blank lines and lines whose first non-space character is '#' are skipped but still counted, so
  // error messages give the 1-based line number in the text.
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      std::size_t bar = line.find('|', start);
      // Splits on every '|' without trimming; an empty field stays in place, so "1|2||3" has four
      // fields.
      fields.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    auto bad = [&](const std::string& why) {
      return std::runtime_error("locations line " + std::to_string(number) + ": " + why);
    };
    if (fields.size() < 8) throw bad("8 fields separated by \"|\" expected");
    // Accepts only digits that std::from_chars reads in full, so "+5", " 5" and "5x" fail, as does
    // a value outside low to high.
    auto whole = [&](const std::string& field, int64_t low, int64_t high) {
      int64_t value = 0;
      const char* end = field.data() + field.size();
      auto [at, error] = std::from_chars(field.data(), end, value);
      if (field.empty() || error != std::errc() || at != end || value < low || value > high)
        throw bad("\"" + field + "\" is not a whole number from " + std::to_string(low) + " to " +
                  std::to_string(high));
      return value;
    };
    TFakeLocation l;
    // Field order: company, location, name, type (0 to 17), source folder (required), destination
    // and mask (both optional when empty), and after-load action (0 to 3). For
    // "1|2|Inbox|3|/in||*.xml|0|selective|/a/b" this gives no destination, mask "*.xml", a
    // selective location and the rule "/a/b".
    l.CompanyID = static_cast<int32_t>(whole(fields[0], 0, INT32_MAX));
    l.LocationID = static_cast<int32_t>(whole(fields[1], 0, INT32_MAX));
    l.Name = fields[2];
    l.TypeID = static_cast<int16_t>(whole(fields[3], 0, 17));
    l.SourcePath = fields[4];
    if (l.SourcePath.empty()) throw bad("the source folder is empty");
    if (!fields[5].empty()) l.DestinationPath = fields[5];
    if (!fields[6].empty()) l.FileMask = fields[6];
    l.AfterLoadAction = static_cast<int16_t>(whole(fields[7], 0, 3));
    // Any further fields are the XPath rules of the location; "selective"
    // makes it a selective location, "pattern=TEXT" one with that pattern.
    for (std::size_t i = 8; i < fields.size(); ++i) {
      if (fields[i] == "selective") {
        l.Selective = true;
      } else if (fields[i].rfind("pattern=", 0) == 0) {
        l.Selective = true;
        l.Patterns.push_back(fields[i].substr(8));
      } else if (!fields[i].empty()) {
        l.Rules.push_back(fields[i]);
      }
    }
    locations.push_back(std::move(l));
  }
  return locations;
}

// Adds a handler or replaces a default one; the next dispatch of that call uses it.
void TFakeAppServer::SetHandler(const std::string& service, const std::string& function, THandler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  handlers_[Key(service, function)] = std::move(handler);
}

// Only one pending one-shot fault exists per call, so a second InjectFault replaces the first.
// delayMs matters only for TFault::Delay.
void TFakeAppServer::InjectFault(const std::string& service, const std::string& function, TFault fault, int delayMs) {
  std::lock_guard<std::mutex> guard(lock_);
  faults_[Key(service, function)] = {fault, delayMs};
}

// Stays in force for every call until cleared with nullopt; a pending one-shot fault for the same
// call still goes first.
void TFakeAppServer::SetFault(const std::string& service, const std::string& function, std::optional<TFault> fault,
                              int delayMs) {
  std::lock_guard<std::mutex> guard(lock_);
  if (fault) {
    lastingFaults_[Key(service, function)] = {*fault, delayMs};
  } else {
    lastingFaults_.erase(Key(service, function));
  }
}

void TFakeAppServer::SetCaptureJobs(std::vector<TFakeCaptureJob> jobs) {
  std::lock_guard<std::mutex> guard(lock_);
  captureJobs_ = std::move(jobs);
}

std::vector<TFakeCaptureJob> TFakeAppServer::CaptureJobs() const {
  std::lock_guard<std::mutex> guard(lock_);
  return captureJobs_;
}

std::vector<std::string> TFakeAppServer::PostedCaptures() const {
  std::lock_guard<std::mutex> guard(lock_);
  return postedCaptures_;
}

std::vector<TRecordedCall> TFakeAppServer::Calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return calls_;
}

std::vector<TWireRequest> TFakeAppServer::CallsOf(const std::string& service, const std::string& function) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<TWireRequest> out;
  for (const auto& c : calls_) {
    if (c.request.service == service && c.request.function == function) out.push_back(c.request);
  }
  return out;
}

// Lists the ids of successful logins not yet ended by UnAuthenticate.
std::vector<std::string> TFakeAppServer::ClientIds() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sessions_;
}

void TFakeAppServer::ServeMessaging(const std::shared_ptr<platform::TConnection>& conn) {
  // The hello must be the first frame; reading it or decoding it failing ends the connection
  // through Serve's catch.
  std::string payload = client::ReadFrame(*conn, 5000, 5000);
  client::TWireHello hello = client::DecodeHello(payload);
  auto subscriber = std::make_shared<Subscriber>();
  subscriber->conn = conn;
  subscriber->clientId = hello.clientId;
  {
    std::lock_guard<std::mutex> guard(lock_);
    bool known = std::find(sessions_.begin(), sessions_.end(), hello.clientId) != sessions_.end();
    // refuseMessaging_ is checked before the session, so it refuses even known clients. A refused
    // client gets a fault frame and the connection closes when Serve finishes.
    if (refuseMessaging_) {
      Log("messaging hello refused as told");
      client::WriteFrame(*conn, client::EncodeFault({"EMessagingRefused", "Messaging refused"}), 5000);
      return;
    }
    if (!known) {
      Log("messaging hello refused for an unknown client id");
      client::WriteFrame(*conn, client::EncodeFault({"ENotAuthenticated", "Client not authenticated"}), 5000);
      return;
    }
    // Once in subscribers_, other threads can write to this connection, so the welcome below takes
    // writeLock too.
    subscribers_.push_back(subscriber);
  }
  {
    std::lock_guard<std::mutex> w(subscriber->writeLock);
    client::WriteFrame(*conn, client::EncodeWelcome(), 5000);
  }
  Log("messaging client " + hello.clientId + " in cluster " + hello.clusterId);
  for (;;) {
    payload = client::ReadFrame(*conn, platform::kInfiniteTimeout, 5000);
    TFrameKind kind = client::FrameKindOf(payload);
    // A Subscribe frame replaces the client's whole subject list. A Publish frame is only
    // recorded, not forwarded to other subscribers. Any other kind throws and ends the connection.
    if (kind == TFrameKind::Subscribe) {
      auto subjects = client::DecodeSubscribe(payload);
      std::lock_guard<std::mutex> guard(lock_);
      subscriber->subjects = subjects;
    } else if (kind == TFrameKind::Publish) {
      TWirePublish message = client::DecodePublish(payload);
      Log("message " + message.subject);
      std::lock_guard<std::mutex> guard(lock_);
      published_.push_back(message);
    } else {
      throw client::EWireError("Unexpected frame on the messaging channel");
    }
  }
}

int TFakeAppServer::Publish(const std::string& subject, const client::TWireValues& args, const std::string& stream) {
  std::vector<std::shared_ptr<Subscriber>> targets;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& s : subscribers_) {
      // A subscriber whose patterns match more than once still gets the message once.
      for (const auto& pattern : s->subjects) {
        if (SubjectMatches(pattern, subject)) {
          targets.push_back(s);
          break;
        }
      }
    }
  }
  return SendPublish(targets, {subject, "SVR", args, stream});
}

std::vector<TWirePublish> TFakeAppServer::Published() const {
  std::lock_guard<std::mutex> guard(lock_);
  return published_;
}

// Returns the subjects of the first messaging connection with this id, or an empty list when there
// is none.
std::vector<std::string> TFakeAppServer::SubscriptionsOf(const std::string& clientId) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& s : subscribers_) {
    if (s->clientId == clientId) return s->subjects;
  }
  return {};
}

bool TFakeAppServer::HasMessagingClient(const std::string& clientId) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& s : subscribers_) {
    if (s->clientId == clientId) return true;
  }
  return false;
}

std::vector<std::string> TFakeAppServer::MessagingClientIds() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> ids;
  for (const auto& s : subscribers_) ids.push_back(s->clientId);
  return ids;
}

// ---------------------------------------------------------------- discovery

TFakeDiscoveryResponder::TFakeDiscoveryResponder(std::optional<std::string> answer)
    : socket_(platform::TUdpSocket::Bind("127.0.0.1", 0)), answer_(std::move(answer)) {
  // The socket is bound to an ephemeral loopback port. Each datagram's bytes are recorded, and the
  // fixed answer, when given, goes back to the sender; without one the responder stays silent.
  thread_ = std::thread([this] {
    for (;;) {
      std::optional<platform::TDatagram> d;
      try {
        d = socket_->Receive(platform::kInfiniteTimeout);
      } catch (const std::exception&) {
        return;
      }
      if (!d) continue;
      {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(d->bytes);
      }
      if (answer_) socket_->SendTo(*answer_, d->host, d->port);
    }
  });
}

TFakeDiscoveryResponder::~TFakeDiscoveryResponder() {
  // Shutting the socket makes the blocked Receive throw, which ends the thread before it is
  // joined.
  socket_->Shutdown();
  thread_.join();
}

std::vector<std::string> TFakeDiscoveryResponder::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

// ---------------------------------------------------------------- SOCKS proxy

TFakeSocksProxy::TFakeSocksProxy(Options options)
    : options_(std::move(options)), listener_(std::make_unique<platform::TTcpListener>("127.0.0.1", 0)) {
  // Each client socket is shared so the destructor can shut it while its Serve thread still uses
  // it.
  acceptThread_ = std::thread([this] {
    for (;;) {
      std::unique_ptr<platform::TTcpSocket> s;
      try {
        s = listener_->Accept(platform::kInfiniteTimeout);
      } catch (const std::exception&) {
        return;
      }
      if (!s) continue;
      std::shared_ptr<platform::TTcpSocket> shared(std::move(s));
      std::lock_guard<std::mutex> guard(lock_);
      open_.push_back(shared);
      threads_.emplace_back([this, shared] { Serve(shared); });
    }
  });
}

// stopping_ is set before the listener closes, and the accept thread is joined first, so no new
// entries appear. Then every client and target socket is shut under lock_ to end any relays, and
// the threads are joined outside the lock.
TFakeSocksProxy::~TFakeSocksProxy() {
  stopping_ = true;
  listener_->Shutdown();
  acceptThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& s : open_) s->Shutdown();
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

std::vector<TFakeSocksProxy::TRecord> TFakeSocksProxy::Records() const {
  std::lock_guard<std::mutex> guard(lock_);
  return records_;
}

void TFakeSocksProxy::Serve(std::shared_ptr<platform::TTcpSocket> client) {
  const int t = 5000;
  // Every read waits at most 5000 ms for exactly n bytes and throws otherwise, which ends the
  // connection silently through the catch below.
  auto read = [&](std::size_t n) {
    std::string s(n, '\0');
    client->ReadExact(s.data(), n, t);
    return s;
  };
  // Reads a NUL-terminated field such as a user id or host name, failing once it grows past 256
  // characters.
  auto readZ = [&] {
    std::string s;
    for (;;) {
      char c = read(1)[0];
      if (c == '\0') return s;
      if (s.size() > 255) throw std::runtime_error("SOCKS field too long");
      s.push_back(c);
    }
  };
  auto send = [&](const std::string& s) { client->WriteAll(s.data(), s.size(), t); };
  try {
    TRecord rec;
    uint8_t version = static_cast<uint8_t>(read(1)[0]);
    bool ok = !options_.refuse;
    if (version == 4) {
      // The command byte is not checked, so every request is treated as a connect. The port is
      // big-endian: bytes 0x1F 0x90 give 8080.
      std::string head = read(7);  // command, port, address
      int port = (static_cast<uint8_t>(head[1]) << 8) | static_cast<uint8_t>(head[2]);
      rec.userName = readZ();
      const auto* a = reinterpret_cast<const unsigned char*>(head.data() + 3);
      // An address of the form 0.0.0.x with x non-zero is the SOCKS4a marker, so a host name
      // follows the user id; such requests are recorded as version 40.
      if (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] != 0) {
        rec.version = 40;
        rec.host = readZ();
      } else {
        rec.version = 4;
        rec.host =
            std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
      }
      rec.port = port;
      if (!options_.userName.empty() && rec.userName != options_.userName) ok = false;
      if (!ok) {
        send(std::string("\0\x5B\0\0\0\0\0\0", 8));
        return;
      }
    } else if (version == 5) {
      rec.version = 5;
      int n = static_cast<uint8_t>(read(1)[0]);
      std::string methods = read(static_cast<std::size_t>(n));
      bool needAuth = !options_.userName.empty();
      // With a user name configured, the client must offer username/password authentication
      // (method 2); otherwise only "no authentication" (method 0) is accepted. If the required
      // method is missing, the client is told no method is acceptable.
      char method = needAuth ? '\x02' : '\x00';
      if (methods.find(method) == std::string::npos) {
        send("\x05\xFF");
        return;
      }
      send(std::string("\x05", 1) + method);
      if (needAuth) {
        // Skips the subnegotiation version byte; user and password each follow as a length byte
        // and that many bytes.
        read(1);
        std::string user = read(static_cast<uint8_t>(read(1)[0]));
        std::string pass = read(static_cast<uint8_t>(read(1)[0]));
        rec.userName = user;
        bool good = user == options_.userName && pass == options_.password;
        send(good ? std::string("\x01\x00", 2) : std::string("\x01\x01", 2));
        if (!good) return;
      }
      std::string head = read(4);
      // The fourth byte is the address type: 1 reads an IPv4 address, 3 a length-prefixed host
      // name, and anything else consumes 16 bytes and records "::1".
      if (head[3] == 1) {
        auto a = read(4);
        rec.host = std::to_string(static_cast<uint8_t>(a[0])) + "." + std::to_string(static_cast<uint8_t>(a[1])) + "." +
                   std::to_string(static_cast<uint8_t>(a[2])) + "." + std::to_string(static_cast<uint8_t>(a[3]));
      } else if (head[3] == 3) {
        rec.host = read(static_cast<uint8_t>(read(1)[0]));
      } else {
        read(16);
        rec.host = "::1";
      }
      auto p = read(2);
      rec.port = (static_cast<uint8_t>(p[0]) << 8) | static_cast<uint8_t>(p[1]);
      // A refused proxy answers after the whole request is read, so the client gets a reply rather
      // than a cut connection.
      if (!ok) {
        send(std::string("\x05\x02\x00\x01\0\0\0\0\0\0", 10));
        return;
      }
    } else {
      return;
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Only requests that passed authentication and refusal are recorded, before the connect is
      // tried, so a failed connect still appears in Records().
      records_.push_back(rec);
    }
    std::shared_ptr<platform::TTcpSocket> target;
    try {
      target = platform::TTcpSocket::Connect(rec.host, rec.port, t);
    } catch (const std::exception&) {
      send(version == 4 ? std::string("\0\x5B\0\0\0\0\0\0", 8) : std::string("\x05\x05\x00\x01\0\0\0\0\0\0", 10));
      return;
    }
    send(version == 4 ? std::string("\0\x5A\0\0\0\0\0\0", 8) : std::string("\x05\x00\x00\x01\x7F\0\0\x01\0\0", 10));
    {
      std::lock_guard<std::mutex> guard(lock_);
      // The target joins open_ unless the destructor has begun, so its shutdown can end this
      // relay.
      if (stopping_) return;
      open_.push_back(target);
    }
    Relay(client, target);
  } catch (const std::exception&) {}
}

void TFakeSocksProxy::Relay(const std::shared_ptr<platform::TTcpSocket>& a,
                            const std::shared_ptr<platform::TTcpSocket>& b) {
  // Copies one direction until a read or write fails, then shuts both sockets so the blocked read
  // of the opposite direction fails too and both copies end.
  auto pump = [](platform::TTcpSocket& from, platform::TTcpSocket& to) {
    char buf[16384];
    try {
      for (;;) {
        std::size_t n = from.ReadSome(buf, sizeof buf, platform::kInfiniteTimeout);
        to.WriteAll(buf, n, 5000);
      }
    } catch (const std::exception&) {}
    from.Shutdown();
    to.Shutdown();
  };
  // One direction runs on a new thread and the other on this one; the join waits for both, and the
  // lambda captures by reference, which stays valid until then.
  std::thread back([&] { pump(*b, *a); });
  pump(*a, *b);
  back.join();
}

}  // namespace kestrin::testing
