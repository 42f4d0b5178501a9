#include "client/df_kbm_cli.h"

#include "workitems/work_item_reg.h"

namespace kestrin::client {

TdmBaseClientKbmCliEx::TdmBaseClientKbmCliEx() {
  broker_.ServiceName = "WORK_ITEM";
  broker_.ServiceVersion = "1.0";
  broker_.ApplyFunction = "Apply";
  broker_.FetchFunction = "Fetch";
  broker_.MultipleFetchFunction = "MultipleFetch";
  workitems::RegisterWorkItemClasses(broker_.Register());
}

TdmNoAuthSvcCli& TdmBaseClientKbmCliEx::NoAuthSvc() {
  if (!noAuthClient_) noAuthClient_ = std::make_unique<TdmNoAuthSvcCli>(Client());
  return *noAuthClient_;
}

// Ending a session a second time changes nothing, and a log-off lost to a
// connection the server closed would leave the session open on the server.
void TdmBaseClientKbmCliEx::UnAuthenticate() {
  Client().Request("AUTH", "1.0", "UnAuthenticate", {}, TResend::IfUnanswered);
}

void TdmBaseClientKbmCliEx::FreeServiceClients() {
  TdmBaseClientKbmCli::FreeServiceClients();
  noAuthClient_.reset();
}

TdmDFKbmCli::TdmDFKbmCli() { SetRequestTimeouts(kDFConnectTimeoutMs, kDFRequestTimeoutMs); }

TdmDataFeedSvcCli& TdmDFKbmCli::DataFeedSvc() {
  if (!dataFeedClient_) dataFeedClient_ = std::make_unique<TdmDataFeedSvcCli>(Client(), Broker());
  return *dataFeedClient_;
}

void TdmDFKbmCli::ConnectToServer(const ThvIndySocksInfo* socksInfo) {
  if (settings_ == nullptr) throw ELinkError("No data-feed settings to connect with");
  ConnectToAddress(settings_->Connection().Host(), socksInfo);
}

// Never sent twice: it opens a session. It goes out on the connection the
// pool has just opened, which no server has had reason to close yet.
void TdmDFKbmCli::Authenticate() {
  TWireValue result = Client().Request("AUTH", "1.0", "Authenticate", {TWireValue::String(GetVersionText())});
  if (result.ToInt() != 0) throw ELinkStopError("Auth Error");
}

void TdmDFKbmCli::BuildSubscriptions() {
  TdmBaseClientKbmCliEx::BuildSubscriptions();
  for (const char* name : kDataFeedSubjects) AddSubscription("*", GetClientID(), name);
}

void TdmDFKbmCli::FreeServiceClients() {
  TdmBaseClientKbmCliEx::FreeServiceClients();
  dataFeedClient_.reset();
}

}  // namespace kestrin::client
