#pragma once
// A fake application server for the tests of the server link and of the
// service: plain or TLS listeners on the request port P and the messaging
// port P+1, sessions with unguessable client ids, a handler per service call
// (with defaults), a message broker, fault injection; and beside it a UDP
// discovery responder, a SOCKS proxy and a test certificate authority.
// Loopback only; every thread is stopped and joined by the destructor.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/wire_protocol.h"
#include "fake_capture_jobs.h"
#include "platform/date_time.h"
#include "platform/event.h"
#include "platform/socket.h"
#include "platform/tls.h"
#include "platform/udp_socket.h"

namespace kestrin::testing {

// A certificate authority and one server certificate made for a test.
struct TTestPki {
  std::string caPem;
  std::string serverCertPem;
  std::string serverKeyPem;
};
// Makes a fresh CA and a server certificate for the given DNS names and IP
// addresses (subject alternative names), valid from yesterday to next week.
TTestPki MakeTestPki(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses);

// What the server does with the next call of one function.
enum class TFault {
  DropMidCall,   // closes the connection instead of answering
  Delay,         // answers after delayMs (past the client's time-out)
  ErrorReply,    // answers with a fault
  GarbageFrame,  // answers with a frame that is not a reply
  CutReply,      // sends the first bytes of its reply, then closes the connection
};

// A watched location the server hands to the data feeders
// ("GetEnabledLocations"), with its selective-feed patterns and XPath rules.
struct TFakeLocation {
  int32_t CompanyID = 0;
  int32_t LocationID = 0;
  int32_t DataFeederID = 0;
  std::string Name;
  int16_t TypeID = 0;
  std::string SourcePath;
  std::optional<std::string> DestinationPath;  // none: null
  std::optional<std::string> FileMask;         // none: null (every file)
  int16_t AfterLoadAction = 0;
  bool Selective = false;
  std::vector<std::string> Patterns;
  std::vector<std::string> Rules;  // XPath of each rule
};

// Reads the locations of a locations file: one location a line, fields
// separated by "|": company|location|name|type|source|destination|mask|action
// (destination and mask empty for none; action 0 to 3), then optionally one
// more field per XPath rule of the location, "selective" for a selective
// location and "pattern=TEXT" for each of its patterns; blank lines and
// lines beginning with "#" are skipped. Raises std::runtime_error naming the
// line of a malformed one.
std::vector<TFakeLocation> ParseFakeLocations(const std::string& text);

// The stream form of a "GetEnabledLocations" reply for these locations.
std::string EncodeFakeLocations(const std::vector<TFakeLocation>& locations);

// A booking file the server received through "SubmitFiles".
struct TReceivedFile {
  std::string Name;
  int32_t FeederCompanyID = 0;
  int32_t CompanyID = 0;
  int32_t CRSLocationID = 0;
  int32_t CRSTypeID = 0;
  int32_t Size = 0;
  std::string MD5;
  std::string Data;  // empty when sent without content
};

// An error file the server was told of through "SubmitErrorFiles".
struct TReceivedErrorFile {
  std::string Name;
  std::string Folder;
  int32_t CRSLocationID = 0;
  int32_t Size = 0;
  std::string Message;
};

struct TRecordedCall {
  client::TWireRequest request;
  bool tls = false;
};

class TFakeAppServer {
 public:
  struct Options {
    bool tls = false;
    std::string certPem;  // with tls
    std::string keyPem;
    platform::TTlsVersion minVersion = platform::TTlsVersion::Tls1_2;
    platform::TTlsVersion maxVersion = platform::TTlsVersion::Tls1_3;
    // When set, the messaging listener uses this certificate, key and
    // highest version instead (to fail one channel alone).
    std::string messagingCertPem;
    std::string messagingKeyPem;
    std::optional<platform::TTlsVersion> messagingMaxVersion;
    // Request port; 0 picks a free pair P, P+1.
    int port = 0;
    // Closes each request connection once it has answered one call, as
    // the next request begins to arrive (unread): a server closing an idle
    // connection at the worst moment, deterministically.
    bool closeAfterReply = false;
    // Writes one line per call and message (the standalone program).
    std::function<void(const std::string&)> log;
  };
  // A handler answers one call (the server adds the client id); it may throw
  // to answer with a fault.
  using THandler = std::function<client::TWireReply(const client::TWireRequest&)>;

  explicit TFakeAppServer(Options options);
  TFakeAppServer() : TFakeAppServer(Options{}) {}
  ~TFakeAppServer();
  TFakeAppServer(const TFakeAppServer&) = delete;
  TFakeAppServer& operator=(const TFakeAppServer&) = delete;

  // The request port; the messaging port is Port() + 1.
  int Port() const { return port_; }

  // Replaces the handler of service.function.
  void SetHandler(const std::string& service, const std::string& function, THandler handler);
  // The next call of service.function meets fault (delayMs for Delay).
  void InjectFault(const std::string& service, const std::string& function, TFault fault, int delayMs = 0);
  // Every call of service.function meets fault (none: answered again), after
  // any fault injected for the next call alone.
  void SetFault(const std::string& service, const std::string& function, std::optional<TFault> fault, int delayMs = 0);
  // "GetAwaitingCapture" answers the job of these with the asked company and
  // capture definition numbers, and raises for one it does not have.
  void SetCaptureJobs(std::vector<TFakeCaptureJob> jobs);
  std::vector<TFakeCaptureJob> CaptureJobs() const;
  // The jobs accepted through "PostCaptureResults" (their stream form), in
  // order; each is also written to the log, told as text.
  std::vector<std::string> PostedCaptures() const;
  // While refusing, both listeners are closed so connections are refused.
  void SetRefuseConnections(bool refuse);
  // Authenticate answers this result (0 accepts).
  void SetAuthResult(int32_t result) { authResult_ = result; }
  // "GetEnabledLocations" answers these locations (of every data feeder),
  // "GetLocationPatterns" and "GetLocationRules" their patterns and rules.
  void SetLocations(std::vector<TFakeLocation> locations);
  std::vector<TFakeLocation> Locations() const;
  // "QueryWantedFilesExtended" answers every file wanted except these names.
  void SetUnwanted(std::vector<std::string> names);
  // "SubmitFiles" answers a fault ("Booking refused: NAME") for a batch that
  // holds a file of one of these names, and takes nothing of that batch.
  void SetRefusedNames(std::vector<std::string> names);
  // The names of each batch refused so, in order.
  std::vector<std::vector<std::string>> RefusedBatches() const;
  // While set, "SubmitFiles" answers a fault ("Booking store unavailable")
  // for every call that carries a file, and takes nothing of it (an empty
  // call is taken): a server whose store is down. Refused batches are
  // counted with those of SetRefusedNames.
  void SetRefuseBookings(bool refuse) { refuseBookings_ = refuse; }
  // "QueryWantedFilesExtended" answers a fault ("Query refused: NAME") for a
  // list that holds a file of one of these names.
  void SetRefusedWantedNames(std::vector<std::string> names);
  // The names of each list refused so, in order.
  std::vector<std::vector<std::string>> RefusedQueries() const;
  // The next count answers to "QueryWantedFilesExtended" leave out the last
  // file asked about (an answer that does not match the question).
  void ShortenWantedAnswers(int count) { shortWantedAnswers_ = count; }
  // Every file received is also stored under folder (by its name; a later
  // one of the same name replaces it).
  void SetReceivedFolder(std::string folder);
  // The files received through "SubmitFiles", in order, and the number of
  // files of each call.
  std::vector<TReceivedFile> Received() const;
  std::vector<int> SubmitBatches() const;
  // The error files reported through "SubmitErrorFiles", in order.
  std::vector<TReceivedErrorFile> ReceivedErrorFiles() const;
  // "MasterServerDateTime" answers this time.
  void SetServerTime(platform::TDateTime time);

  // Sends the control request name (sender "Admin") to the messaging client
  // of clientId; answers how many received it.
  int SendRequest(const std::string& clientId, const std::string& name, const client::TWireValues& args = {},
                  const std::string& stream = "");
  // The messages named name that clients published, in order of arrival.
  std::vector<client::TWirePublish> PublishedNamed(const std::string& name) const;
  // How many of them there are (nothing of them copied).
  std::size_t PublishedCount(const std::string& name) const;

  std::vector<TRecordedCall> Calls() const;
  // Calls of one function, in order.
  std::vector<client::TWireRequest> CallsOf(const std::string& service, const std::string& function) const;
  // Client ids handed out so far.
  std::vector<std::string> ClientIds() const;

  // Sends a message to every subscriber whose subscriptions match subject.
  // Answers how many received it.
  int Publish(const std::string& subject, const client::TWireValues& args = {}, const std::string& stream = "");
  // Messages published by clients, in order of arrival.
  std::vector<client::TWirePublish> Published() const;
  // The subjects the messaging client of clientId subscribed to last.
  std::vector<std::string> SubscriptionsOf(const std::string& clientId) const;
  // True when clientId has a messaging connection (hello accepted).
  bool HasMessagingClient(const std::string& clientId) const;
  // The client ids with a messaging connection, in order of their hello.
  std::vector<std::string> MessagingClientIds() const;
  // Number of request connections accepted so far.
  int RequestConnections() const { return requestConnections_.load(); }
  // Closes every open connection (both channels) as a server crash would.
  void DropAllConnections();
  // Closes only the messaging connections (the request channel stays up).
  void DropMessagingConnections();
  // Sends a message to the messaging client of clientId whatever it
  // subscribed to (a server that routes wrongly). Answers how many got it.
  int SendToClient(const std::string& clientId, const std::string& subject, const client::TWireValues& args = {});
  // While set, every messaging hello is answered with a fault.
  void SetRefuseMessaging(bool refuse) { refuseMessaging_ = refuse; }

  // ---- Slow answers, refused connections and open connections
  // Every answer of service.function goes out one byte every intervalMs, as
  // a line that trickles (none: at once again).
  void SetTrickle(const std::string& service, const std::string& function, std::optional<int> intervalMs);
  // From the answer of the next call of service.function on, new
  // connections are refused for refuseMs (both listeners closed before the
  // answer goes out), then accepted again (none: not after the next call
  // either).
  void SetRefuseAfter(const std::string& service, const std::string& function, std::optional<int> refuseMs);
  // The request connections open at this moment.
  int OpenRequestConnections() const { return openRequestConnections_.load(); }

  // ---- Requests read slowly, answers held back, refusals that end on a call
  // Every request is read at bytesPerSecond, as a server behind a slow but
  // steady line takes it (none: at once again). The request connections
  // made from now on take in little ahead of the reads (a window of a few
  // KiB, line-sized segments), so that the client's system holds what has
  // not been read.
  void SetSlowRequests(std::optional<int64_t> bytesPerSecond);
  // Runs hook on each call of service.function once its handler has done
  // the call's work, before its answer goes out; the hook may wait (none:
  // no hook).
  void SetBeforeAnswer(const std::string& service, const std::string& function, std::function<void()> hook);
  // From the answer of the next call of service.function on, new
  // connections are refused (both listeners closed before the answer goes
  // out) until a call of untilService.untilFunction comes on a connection
  // already open; they are accepted again before that call is answered.
  void SetRefuseUntil(const std::string& service, const std::string& function, const std::string& untilService,
                      const std::string& untilFunction);

 private:
  struct Subscriber;
  void StartListeners();
  void StopListeners();
  // While connections are refused the ports stay ours (listenersLock_).
  void HoldPorts();
  void ReleasePorts();
  void AcceptLoop(platform::TTcpListener* listener, bool messaging);
  void Serve(std::unique_ptr<platform::TTcpSocket> socket, bool messaging);
  void ServeRequests(platform::TConnection& conn);
  void ServeMessaging(const std::shared_ptr<platform::TConnection>& conn);
  // Writes the message to each target (a failed write skips it); answers how
  // many took it.
  int SendPublish(const std::vector<std::shared_ptr<Subscriber>>& targets, const client::TWirePublish& message);
  client::TWireReply Dispatch(const client::TWireRequest& request);
  void InstallDefaults();
  bool WaitStop(int ms);
  void Log(const std::string& line);
  // Writes the frame of payload a byte at a time, intervalMs apart.
  void TrickleFrame(platform::TConnection& conn, const std::string& payload, int intervalMs);
  // Refuses new connections now, and accepts them again after ms.
  void RefuseConnectionsFor(int ms);
  // The next request frame of conn, read at the pace SetSlowRequests set.
  std::string ReadRequestFrame(platform::TConnection& conn);
  // Before the call's answer: accepts connections again when the call ends
  // a refusal, then runs its SetBeforeAnswer hook.
  void BeforeAnswer(const client::TWireRequest& request);
  // Before the call's answer goes out: refuses connections when the call
  // begins a refusal of SetRefuseAfter or SetRefuseUntil.
  void BeginRefusal(const client::TWireRequest& request);

  Options options_;
  int port_ = 0;
  std::unique_ptr<platform::TTlsServerContext> tls_;
  std::unique_ptr<platform::TTlsServerContext> messagingTls_;
  std::atomic<int32_t> authResult_{0};
  std::vector<TFakeLocation> locations_;
  std::vector<std::string> unwanted_;
  std::vector<std::string> refusedNames_;
  std::vector<std::vector<std::string>> refusedBatches_;
  std::atomic<bool> refuseBookings_{false};
  std::vector<std::string> refusedWantedNames_;
  std::vector<std::vector<std::string>> refusedQueries_;
  std::atomic<int> shortWantedAnswers_{0};
  std::string receivedFolder_;
  std::vector<TReceivedFile> received_;
  std::vector<int> submitBatches_;
  std::vector<TReceivedErrorFile> receivedErrors_;
  platform::TDateTime serverTime_ = 0;
  std::atomic<bool> refuseMessaging_{false};
  std::atomic<int> requestConnections_{0};
  std::atomic<int> openRequestConnections_{0};
  platform::TEvent stop_{platform::ResetMode::Manual, false};
  // Taken to close or open the listeners, so that a refusal's end never
  // opens them again behind the destructor.
  std::mutex listenersLock_;
  std::vector<int> heldPorts_;

  mutable std::mutex lock_;
  std::map<std::string, THandler> handlers_;
  std::map<std::string, std::pair<TFault, int>> faults_;
  std::map<std::string, std::pair<TFault, int>> lastingFaults_;
  std::map<std::string, int> trickles_;     // function: milliseconds between bytes
  std::map<std::string, int> refuseAfter_;  // function: milliseconds refused

  // Requests read slowly, answers held back, refusals that end on a call.
  std::optional<int64_t> slowRequests_;                        // bytes a second
  std::map<std::string, std::function<void()>> beforeAnswer_;  // function: hook
  std::map<std::string, std::string> refuseUntil_;             // function: the call that ends it
  std::optional<std::string> refusedUntil_;                    // the call that ends the refusal now
  std::vector<TFakeCaptureJob> captureJobs_;
  std::vector<std::string> postedCaptures_;
  std::vector<TRecordedCall> calls_;
  std::vector<std::string> sessions_;
  std::vector<client::TWirePublish> published_;
  std::vector<std::shared_ptr<Subscriber>> subscribers_;
  std::vector<std::shared_ptr<platform::TConnection>> open_;
  std::unique_ptr<platform::TTcpListener> requestListener_;
  std::unique_ptr<platform::TTcpListener> messagingListener_;
  std::vector<std::thread> acceptThreads_;
  std::vector<std::thread> threads_;
};

// Answers discovery datagrams with a fixed answer (or not at all).
class TFakeDiscoveryResponder {
 public:
  // answer: the datagram sent back; none keeps silent.
  explicit TFakeDiscoveryResponder(std::optional<std::string> answer);
  ~TFakeDiscoveryResponder();
  int Port() const { return socket_->Port(); }
  // The requests received, in order.
  std::vector<std::string> Requests() const;

 private:
  std::unique_ptr<platform::TUdpSocket> socket_;
  std::optional<std::string> answer_;
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A SOCKS 4, 4A and 5 proxy for loopback targets.
class TFakeSocksProxy {
 public:
  struct Options {
    bool refuse = false;  // answers every request with a refusal
    // When set, SOCKS 5 demands user name and password and SOCKS 4 the user id.
    std::string userName;
    std::string password;
  };
  struct TRecord {
    int version = 0;  // 4, 40 (4A) or 5
    std::string host;
    int port = 0;
    std::string userName;
  };
  explicit TFakeSocksProxy(Options options);
  TFakeSocksProxy() : TFakeSocksProxy(Options{}) {}
  ~TFakeSocksProxy();
  int Port() const { return listener_->Port(); }
  std::vector<TRecord> Records() const;

 private:
  void Serve(std::shared_ptr<platform::TTcpSocket> client);
  void Relay(const std::shared_ptr<platform::TTcpSocket>& a, const std::shared_ptr<platform::TTcpSocket>& b);

  Options options_;
  std::unique_ptr<platform::TTcpListener> listener_;
  mutable std::mutex lock_;
  std::vector<TRecord> records_;
  std::vector<std::shared_ptr<platform::TTcpSocket>> open_;
  std::vector<std::thread> threads_;
  std::thread acceptThread_;
  std::atomic<bool> stopping_{false};
};

}  // namespace kestrin::testing
