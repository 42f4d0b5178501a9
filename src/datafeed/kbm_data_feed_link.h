#pragma once
// The data feeder's view of the program's server link (TdmDFKbmCli): each
// transport and middleware exception class mapped to its row of the
// feeder's failure table.
#include <mutex>

#include "client/df_kbm_cli.h"
#include "datafeed/data_feed_link.h"

namespace kestrin::datafeed {

class TKbmDataFeedLink : public IDataFeedLink {
 public:
  // link and settings must outlive the adapter.
  TKbmDataFeedLink(client::TdmDFKbmCli& link, const common::TDataFeedSettings& settings);
  ~TKbmDataFeedLink() override;

  bool Connected() override;
  void ConnectToServer(const TDataFeedSocksInfo* socks) override;
  // Disconnects; never raises.
  void Disconnect() override;
  int ConnectionKind() override;
  // The settings' address with its form prefix and without its port text
  // (the address as it stands when it does not resolve).
  std::string DisplayHost() override;
  // The port the settings' address resolves to (0 when it does not resolve).
  int DisplayPort() override;
  bool CheckValidIdentity(int32_t companyID, int32_t dataFeedID) override;
  void GetAwaitingCapture(int32_t companyID, int32_t definitionID, common::TStreamable& capture) override;
  void PostCaptureResults(common::TStreamable& capture) override;
  platform::TDateTime MasterServerDateTime() override;
  void GetEnabledLocations(int32_t companyID, int32_t dataFeedID, workitems::TWorkItemList& items) override;
  bool GetLocationPatterns(int32_t companyID, int32_t locationID, common::TDFLocationPatterns& patterns) override;
  bool GetLocationRules(int32_t companyID, int32_t locationID, common::TDFLocationRules& rules) override;
  void QueryWantedFilesExtended(common::TDFWantedFilesEx& files) override;
  void SubmitFiles(common::TDFFileSubmissions& files) override;
  void SubmitErrorFiles(common::TDFErrorFiles& files) override;
  int64_t MaxBookingBytes() override;
  int64_t MessageDataCapacity(const std::string& target, const std::string& name,
                              const std::vector<platform::TVariant>& args) override;
  void PostMessage(const std::string& target, const std::string& name, const std::vector<platform::TVariant>& args,
                   platform::TStream* stream) override;
  void SetOnTWMessage(TMessageHandler handler) override;
  // Ends every wait of the link (connect, name lookup, TLS, discovery, call).
  void Interrupt() override;
  void Resume() override;
  int64_t StopCalls() override;
  // Raises EMessagingLost when the messaging channel was lost.
  void CheckConnection() override;
  void SetOnConnectionLost(std::function<void()> handler) override;
  TLinkFailure ClassifyFailure(const std::exception& e) override;
  bool IsServerFault(const std::exception& e) override;
  bool IsRequestTooLarge(const std::exception& e) override;

 private:
  client::TdmDFKbmCli& link_;
  const common::TDataFeedSettings& settings_;
  std::mutex handlerLock_;
  TMessageHandler handler_;
  std::function<void()> lostHandler_;
};

}  // namespace kestrin::datafeed
