#pragma once
// The server link as the data feeder uses it: connect, disconnect, the few
// calls the feeder makes itself, the inbound message hand-over, and the
// kind of each failure, so that the connection loop can treat each its own
// way without knowing the transport's exception classes.
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "datafeed/booking_limit.h"
#include "encoding/streamable.h"
#include "feedrecords/data_feed_shared.h"
#include "messages/tw_message.h"
#include "platform/date_time.h"
#include "platform/stream.h"
#include "platform/variant.h"
#include "workitems/work_item_broker.h"

namespace kestrin::datafeed {

// How the connection loop treats a failure of the connection block.
enum class TLinkFailure {
  Other,             // anything else: crash report, the service stops
  Stop,              // the log-on refused, an unusable address: the service stops, no crash report
  Connect,           // could not connect (refused, unreachable, discovery, invalid socket)
  Socket,            // the connection was lost
  Socks,             // the SOCKS proxy failed
  Middleware,        // the server call layer failed
  ClosedGracefully,  // the server closed the connection
};

// The SOCKS proxy to connect through (Version above 0).
struct TDataFeedSocksInfo {
  uint16_t Version = 0;
  uint16_t Authentication = 0;
  std::string Host;
  int32_t Port = 0;
  std::string Username;
  std::string Password;
};

// The kind of a connected link whose connection is renewed every 30 minutes.
inline constexpr int kConnectionKindTls = 2;

class IDataFeedLink {
 public:
  using TMessageHandler = std::function<void(std::unique_ptr<common::TTWMessageEx>)>;

  virtual ~IDataFeedLink() = default;
  virtual bool Connected() = 0;
  // Connects (through socks when given) and logs on; raises on failure.
  virtual void ConnectToServer(const TDataFeedSocksInfo* socks) = 0;
  virtual void Disconnect() = 0;
  // 2 for a TLS connection.
  virtual int ConnectionKind() = 0;
  // The server shown in the feeder's connection lines: the address without
  // its port text, and the port the link will use (0 when not known).
  virtual std::string DisplayHost() = 0;
  virtual int DisplayPort() = 0;
  // "DATAFEED" "CheckValidIdentity".
  virtual bool CheckValidIdentity(int32_t companyID, int32_t dataFeedID) = 0;
  // "DATAFEED" "GetAwaitingCapture": fills capture.
  virtual void GetAwaitingCapture(int32_t companyID, int32_t definitionID, common::TStreamable& capture) = 0;
  // "DATAFEED" "PostCaptureResults": sends a finished capture job. A link
  // without the call sends nothing.
  virtual void PostCaptureResults(common::TStreamable& /*capture*/) {}
  // "NOAUTH" "MasterServerDateTime".
  virtual platform::TDateTime MasterServerDateTime() = 0;
  // "DATAFEED" "GetEnabledLocations": appends the feeder's enabled locations
  // to items. A link without the call appends none.
  virtual void GetEnabledLocations(int32_t /*companyID*/, int32_t /*dataFeedID*/, workitems::TWorkItemList& /*items*/) {
  }
  // "DATAFEED" "GetLocationPatterns": the location's selective state; the
  // patterns are replaced by the reply. A link without the call answers False.
  virtual bool GetLocationPatterns(int32_t /*companyID*/, int32_t /*locationID*/,
                                   common::TDFLocationPatterns& /*patterns*/) {
    return false;
  }
  // "DATAFEED" "GetLocationRules": the rules are replaced by the reply.
  virtual bool GetLocationRules(int32_t /*companyID*/, int32_t /*locationID*/, common::TDFLocationRules& /*rules*/) {
    return false;
  }
  // "DATAFEED" "QueryWantedFilesExtended": the server's answer replaces
  // files (each entry's Wanted and the list's Queried). A link without the
  // call leaves files as they are.
  virtual void QueryWantedFilesExtended(common::TDFWantedFilesEx& /*files*/) {}
  // "DATAFEED" "SubmitFiles": the submissions with their content. A link
  // without the call raises, so nothing counts as sent that was not.
  virtual void SubmitFiles(common::TDFFileSubmissions& /*files*/) {
    throw std::runtime_error("This link cannot submit files");
  }
  // "DATAFEED" "SubmitErrorFiles": the files that could not be submitted.
  virtual void SubmitErrorFiles(common::TDFErrorFiles& /*files*/) {
    throw std::runtime_error("This link cannot report error files");
  }
  // The most bytes a booking may take so that its submission, sent alone,
  // fits one request of this link.
  virtual int64_t MaxBookingBytes() { return kMaxBookingBytes; }
  // The most bytes the data of a message to target under name with args
  // may have so that the message fits what the link can send at once; 0 when
  // not even one without data fits. A link without such a limit answers
  // the largest number.
  virtual int64_t MessageDataCapacity(const std::string& /*target*/, const std::string& /*name*/,
                                      const std::vector<platform::TVariant>& /*args*/) {
    return std::numeric_limits<int64_t>::max();
  }
  // Publishes a message to the client target (an answer to its request);
  // never raises: a message that cannot be sent is lost.
  virtual void PostMessage(const std::string& /*target*/, const std::string& /*name*/,
                           const std::vector<platform::TVariant>& /*args*/, platform::TStream* /*stream*/) {}
  // Where received server messages go (an empty handler: nowhere); the
  // handler owns each message it is given.
  virtual void SetOnTWMessage(TMessageHandler handler) = 0;
  // Called from another thread while a call, a connect, a name lookup or a
  // discovery may be under way: makes it and any later one fail at once,
  // until Resume.
  virtual void Interrupt() = 0;
  // Ends the effect of Interrupt (the feeder calls it when it starts).
  virtual void Resume() = 0;
  // The feeder is stopping (commanded, or the service stops); from any
  // thread. A call under way that only reads is cut short at once; one that
  // writes, which the server may have stored already, may still take its
  // answer for a few seconds, then it is cut short; no call begins until the
  // link disconnects. Answers those milliseconds, 0 when no call that writes
  // was under way. A link that makes no calls of its own cuts nothing.
  virtual int64_t StopCalls() { return 0; }
  // Raises the failure of a channel lost since the last connect (the
  // messaging channel fails on its own thread, where no call sees it);
  // nothing when every channel is up or the link is not connected.
  virtual void CheckConnection() = 0;
  // Told (on the link's own thread) when a channel is lost; an empty
  // handler: nobody.
  virtual void SetOnConnectionLost(std::function<void()> handler) = 0;
  // The kind of a failure raised by this link's operations.
  virtual TLinkFailure ClassifyFailure(const std::exception& e) = 0;
  // True when e is an error the server answered a call with: the call
  // reached the server, which refused it, and the connection is sound.
  virtual bool IsServerFault(const std::exception& /*e*/) { return false; }
  // True when e says a call's request was larger than the link can carry:
  // nothing of it was sent, and the connection is sound.
  virtual bool IsRequestTooLarge(const std::exception& /*e*/) { return false; }
};

}  // namespace kestrin::datafeed
