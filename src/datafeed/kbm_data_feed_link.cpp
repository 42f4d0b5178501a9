#include "datafeed/kbm_data_feed_link.h"

#include "client/base_client_kbm_cli.h"
#include "client/link_errors.h"
#include "platform/socket.h"
#include "platform/socks.h"

namespace kestrin::datafeed {

TKbmDataFeedLink::TKbmDataFeedLink(client::TdmDFKbmCli& link, const common::TDataFeedSettings& settings)
    : link_(link), settings_(settings) {
  link_.SetSettings(&settings_);
  link_.OnTWMessage = [this](client::TdmBaseKbmCli&, std::unique_ptr<common::TTWMessageEx>& message) {
    std::lock_guard lock(handlerLock_);
    if (!handler_ || !message) return;
    const bool shutdown = message->IsMessage("SHUTDOWN");
    handler_(std::move(message));
    // A call under way would hold the commanded shutdown up until it ends
    // (a slow answer for minutes): once the command waits in the feeder's
    // queue, the call is cut short (one that writes once it has had a few
    // seconds for its answer), and the feeder finds the command.
    if (shutdown) StopCalls();
  };
  link_.OnConnectionLost = [this] {
    std::lock_guard lock(handlerLock_);
    if (lostHandler_) lostHandler_();
  };
}

TKbmDataFeedLink::~TKbmDataFeedLink() {
  link_.OnTWMessage = nullptr;
  link_.OnConnectionLost = nullptr;
}

bool TKbmDataFeedLink::Connected() { return link_.Connected(); }

void TKbmDataFeedLink::ConnectToServer(const TDataFeedSocksInfo* socks) {
  if (socks == nullptr) {
    link_.ConnectToServer(nullptr);
    return;
  }
  client::ThvIndySocksInfo info;
  info.Version = static_cast<uint8_t>(socks->Version);
  info.Authentication = static_cast<uint8_t>(socks->Authentication);
  info.Host = socks->Host;
  info.Port = socks->Port;
  info.Username = socks->Username;
  info.Password = socks->Password;
  link_.ConnectToServer(&info);
}

void TKbmDataFeedLink::Disconnect() { link_.Disconnect(); }

int TKbmDataFeedLink::ConnectionKind() { return link_.ConnectionKind(); }

namespace {

// The settings' address split as the next connect will split it (a SOCKS
// version in the settings turns discovery into TLS), also when it is not
// usable.
client::TServerAddress DisplaySettingsAddress(const common::TDataFeedSettings& settings) {
  client::ThvIndySocksInfo socks;
  bool viaSocks = settings.SOCKS().Version() > 0;
  if (viaSocks) socks.Version = static_cast<uint8_t>(settings.SOCKS().Version());
  return client::DisplayServerAddress(settings.Connection().Host(), viaSocks ? &socks : nullptr);
}

}  // namespace

std::string TKbmDataFeedLink::DisplayHost() {
  auto target = DisplaySettingsAddress(settings_);
  return target.prefix + target.host;
}

int TKbmDataFeedLink::DisplayPort() { return DisplaySettingsAddress(settings_).port; }

// Only reads; it follows the log-on at once, on the connection the log-on's
// reply came on, which a server may close right after that reply.
bool TKbmDataFeedLink::CheckValidIdentity(int32_t companyID, int32_t dataFeedID) {
  return link_.Client()
      .Request("DATAFEED", "1.0", "CheckValidIdentity",
               {client::TWireValue::Integer(companyID), client::TWireValue::Integer(dataFeedID)},
               client::TResend::IfUnanswered)
      .ToBool();
}

void TKbmDataFeedLink::PostCaptureResults(common::TStreamable& capture) {
  link_.DataFeedSvc().PostCaptureResults(capture);
}

void TKbmDataFeedLink::GetAwaitingCapture(int32_t companyID, int32_t definitionID, common::TStreamable& capture) {
  link_.DataFeedSvc().GetAwaitingCapture(companyID, definitionID, capture);
}

platform::TDateTime TKbmDataFeedLink::MasterServerDateTime() { return link_.NoAuthSvc().MasterServerDateTime(); }

void TKbmDataFeedLink::GetEnabledLocations(int32_t companyID, int32_t dataFeedID, workitems::TWorkItemList& items) {
  link_.DataFeedSvc().GetEnabledLocations(companyID, dataFeedID, items);
}

bool TKbmDataFeedLink::GetLocationPatterns(int32_t companyID, int32_t locationID,
                                           common::TDFLocationPatterns& patterns) {
  return link_.DataFeedSvc().GetLocationPatterns(companyID, locationID, patterns);
}

bool TKbmDataFeedLink::GetLocationRules(int32_t companyID, int32_t locationID, common::TDFLocationRules& rules) {
  return link_.DataFeedSvc().GetLocationRules(companyID, locationID, rules);
}

void TKbmDataFeedLink::QueryWantedFilesExtended(common::TDFWantedFilesEx& files) {
  link_.DataFeedSvc().QueryWantedFilesExtended(files);
}

void TKbmDataFeedLink::SubmitFiles(common::TDFFileSubmissions& files) { link_.DataFeedSvc().SubmitFiles(files); }

void TKbmDataFeedLink::SubmitErrorFiles(common::TDFErrorFiles& files) { link_.DataFeedSvc().SubmitErrorFiles(files); }

int64_t TKbmDataFeedLink::MaxBookingBytes() { return MaxBookingBytesFor(link_.Client().RequestFrameLimit()); }

int64_t TKbmDataFeedLink::MessageDataCapacity(const std::string& target, const std::string& name,
                                              const std::vector<platform::TVariant>& args) {
  return link_.MessageDataCapacity(target, name, args);
}

void TKbmDataFeedLink::PostMessage(const std::string& target, const std::string& name,
                                   const std::vector<platform::TVariant>& args, platform::TStream* stream) {
  link_.PostMessage(target, name, args, stream);
}

void TKbmDataFeedLink::SetOnTWMessage(TMessageHandler handler) {
  std::lock_guard lock(handlerLock_);
  handler_ = std::move(handler);
}

void TKbmDataFeedLink::Interrupt() { link_.Interrupt(); }

void TKbmDataFeedLink::Resume() { link_.Resume(); }

int64_t TKbmDataFeedLink::StopCalls() {
  constexpr int kGraceMs = client::TPooledClient::kStopWriteGraceMs;
  return link_.Client().StopCalls(std::chrono::milliseconds(kGraceMs)) ? kGraceMs : 0;
}

void TKbmDataFeedLink::CheckConnection() { link_.CheckMessaging(); }

void TKbmDataFeedLink::SetOnConnectionLost(std::function<void()> handler) {
  std::lock_guard lock(handlerLock_);
  lostHandler_ = std::move(handler);
}

TLinkFailure TKbmDataFeedLink::ClassifyFailure(const std::exception& e) {
  // Most derived first: TLS failures are connect failures, time-outs socket errors.
  if (dynamic_cast<const platform::EConnectError*>(&e) || dynamic_cast<const client::EDiscoveryError*>(&e))
    return TLinkFailure::Connect;
  if (dynamic_cast<const platform::ESocksError*>(&e)) return TLinkFailure::Socks;
  // A wait the stop ended: the feeder is stopping and logs no failure; as
  // a failure it would be a lost connection.
  if (dynamic_cast<const platform::EInterrupted*>(&e)) return TLinkFailure::Socket;
  if (dynamic_cast<const platform::EConnectionClosed*>(&e)) return TLinkFailure::ClosedGracefully;
  if (dynamic_cast<const platform::ESocketError*>(&e)) return TLinkFailure::Socket;
  if (dynamic_cast<const client::EMiddlewareError*>(&e)) return TLinkFailure::Middleware;
  if (dynamic_cast<const client::ELinkStopError*>(&e)) return TLinkFailure::Stop;
  return TLinkFailure::Other;
}

bool TKbmDataFeedLink::IsServerFault(const std::exception& e) {
  return dynamic_cast<const client::EMiddlewareFault*>(&e) != nullptr;
}

bool TKbmDataFeedLink::IsRequestTooLarge(const std::exception& e) {
  return dynamic_cast<const client::ERequestTooLarge*>(&e) != nullptr;
}

}  // namespace kestrin::datafeed
