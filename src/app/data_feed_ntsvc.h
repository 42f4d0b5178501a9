#pragma once
// The data-feed service: owns the settings, the server link, the file log and
// the data feeder, turns the service manager's start, stop and shutdown into
// starting and stopping the feeder, writes crash reports into the log folder
// and lets the feeder stop the service.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/df_kbm_cli.h"
#include "settings/app_settings.h"
#include "logging/hv_file_log.h"
#include "service/ntsvc_base.h"
#include "datafeed/data_feeder.h"
#include "datafeed/kbm_data_feed_link.h"

namespace kestrin::app {

class TntsvcDataFeed : public common::TntsvcBase {
 public:
  static constexpr const char* kServiceName = "ntsvcTWDataFeed";
  static constexpr const char* kDisplayName = "Tarnwick Data Feed";

  // requestStop is called (on the feeder's thread) with the feeder's reason
  // when it asks the service to stop; it must only post the stop, never run it.
  explicit TntsvcDataFeed(std::function<void(datafeed::TFeederStopReason)> requestStop);
  ~TntsvcDataFeed() override;

  common::TDataFeedSettings& Settings() { return *settings_; }
  common::THvFileLog& FileLog() { return *fileLog_; }
  datafeed::TDataFeeder& Feeder() { return *feeder_; }

  // What the start found wrong and worked around, one line each: a
  // "kestrin.ini" that was missing and written with its defaults (which keys
  // to set), lines and numbers of it that could not be read, and KESTRIN_
  // variables outside their range; logged as warnings when the service
  // starts.
  std::vector<std::string> StartWarnings() const;

  // The crash reporter's action handler: for a reported exception, writes
  // "d_exception_report_ddmmyyyy_NNNNN.e" into the log folder.
  void SaveExceptionReport(int action, const std::string& reportText, bool& handled);

 protected:
  void ApplySettings() override;
  void DoCreate() override;
  void DoDestroy() override;
  void DoShutdown() override;
  void DoStart(bool& started) override;
  void DoStop(bool& stopped) override;
  std::string GetServiceDisplayName() override { return kDisplayName; }
  std::string GetServiceName() override { return kServiceName; }
  common::TServiceAppSettings& GetServiceSettings() override { return *settings_; }
  virtual std::unique_ptr<datafeed::TDataFeeder> CreateDataFeeder();
  virtual std::unique_ptr<common::TDataFeedSettings> CreateSettings();

 private:
  void RequestServiceStop(datafeed::TDataFeeder& sender);
  // The whole number of the environment variable name when it lies from min
  // to max, the value used without it (the variables only shorten or lower);
  // none when it is unset or empty. Any other value is ignored with a line in
  // environmentWarnings_ that names it.
  std::optional<int64_t> EnvironmentNumber(const char* name, int64_t min, int64_t max);
  void Log(const std::string& text);

  std::function<void(datafeed::TFeederStopReason)> requestStop_;
  std::unique_ptr<common::TDataFeedSettings> settings_;
  std::unique_ptr<client::TdmDFKbmCli> link_;
  std::unique_ptr<datafeed::TKbmDataFeedLink> feederLink_;
  std::unique_ptr<common::THvFileLog> fileLog_;
  std::unique_ptr<datafeed::TDataFeeder> feeder_;
  std::mutex reportLock_;  // lives as long as the service: a late report may still come
  int reportHandlerId_ = 0;
  std::vector<std::string> environmentWarnings_;
};

}  // namespace kestrin::app
