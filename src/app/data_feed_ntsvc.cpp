#include "app/data_feed_ntsvc.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/crash_reporter.h"
#include "platform/date_time.h"

namespace kestrin::app {

using common::THvLogPriority;
using common::THvLogType;

TntsvcDataFeed::TntsvcDataFeed(std::function<void(datafeed::TFeederStopReason)> requestStop)
    : requestStop_(std::move(requestStop)) {}

TntsvcDataFeed::~TntsvcDataFeed() {
  if (reportHandlerId_ != 0) platform::UnregisterExceptionActionHandler(reportHandlerId_);
}

std::unique_ptr<common::TDataFeedSettings> TntsvcDataFeed::CreateSettings() {
  return std::make_unique<common::TDataFeedSettings>();
}

namespace {

// A whole number of seconds from 0 to most in the environment variable
// name, which tests of the program set to shorten a wait; nullopt when it
// is missing or holds anything else.
std::optional<int> ShortenedSeconds(const char* name, int most) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  int seconds = 0;
  const char* end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, seconds);
  if (ec != std::errc() || ptr != end || seconds < 0 || seconds > most) return std::nullopt;
  return seconds;
}

}  // namespace

std::unique_ptr<datafeed::TDataFeeder> TntsvcDataFeed::CreateDataFeeder() {
  datafeed::TDataFeederTimings timings;
  // The wait after a lost connection (0 to 300 s), between two trawls of a
  // location (0 to 30 s) and from a folder's listing to its submission (0 to
  // 10 s).
  if (auto seconds = ShortenedSeconds("KESTRIN_LOST_CONNECTION_RETRY", timings.LostConnectionRetrySec))
    timings.LostConnectionRetrySec = *seconds;
  if (auto seconds = ShortenedSeconds("KESTRIN_RUN_INTERVAL", timings.Processor.RunIntervalSec))
    timings.Processor.RunIntervalSec = *seconds;
  if (auto seconds = ShortenedSeconds("KESTRIN_READY_DELAY", timings.Processor.ReadyDelaySec))
    timings.Processor.ReadyDelaySec = *seconds;
  auto feeder = std::make_unique<datafeed::TDataFeeder>(
      *settings_, *feederLink_,
      [this](const std::string& text, THvLogType type, THvLogPriority priority) {
        fileLog_->Log(text, type, priority);
      },
      timings);
  feeder->Init();
  return feeder;
}

void TntsvcDataFeed::DoCreate() {
  settings_ = CreateSettings();
  settings_->Load(true);  // writes "kestrin.ini" with its defaults when missing
  TntsvcBase::DoCreate();
  link_ = std::make_unique<client::TOwnedLink<client::TdmDFKbmCli>>();
  // Tests of the program shorten the request channel's connect time-out,
  // which is also how long a request being written may move no byte (1 to
  // 30 s), so that a slow line is shown without minutes of sending.
  if (auto seconds = ShortenedSeconds("KESTRIN_CONNECT_TIMEOUT", client::kDFConnectTimeoutMs / 1000);
      seconds && *seconds > 0)
    link_->SetRequestTimeouts(*seconds * 1000, client::kDFRequestTimeoutMs);
  feederLink_ = std::make_unique<datafeed::TKbmDataFeedLink>(*link_, *settings_);
  fileLog_ = std::make_unique<common::THvFileLog>();
  link_->OnLog = [this](client::TLinkLogLevel level, const std::string& text) {
    if (!fileLog_) return;
    switch (level) {
      case client::TLinkLogLevel::Debug: fileLog_->Log(text, THvLogType::ltDebug); break;
      case client::TLinkLogLevel::Info: fileLog_->Log(text, THvLogType::ltKbm); break;
      case client::TLinkLogLevel::Warning: fileLog_->Log(text, THvLogType::ltKbm, THvLogPriority::lpWarning); break;
      case client::TLinkLogLevel::Error: fileLog_->Log(text, THvLogType::ltKbm, THvLogPriority::lpError); break;
    }
  };
  feeder_ = CreateDataFeeder();
  feeder_->CRSProcessor().SetLogFolder([this] { return fileLog_->Writer().Folder(); });
  feeder_->OnShutdownRequest = [this](datafeed::TDataFeeder& sender) { RequestServiceStop(sender); };
}

void TntsvcDataFeed::DoDestroy() {
  // No report may reach what goes next; a report under way ends first.
  if (reportHandlerId_ != 0) platform::UnregisterExceptionActionHandler(reportHandlerId_);
  reportHandlerId_ = 0;
  feeder_.reset();
  feederLink_.reset();
  // The link's threads log through the file log: they end before it goes.
  if (link_) link_->Disconnect();
  fileLog_.reset();
  link_.reset();
  TntsvcBase::DoDestroy();
  settings_.reset();
}

void TntsvcDataFeed::ApplySettings() {
  const common::TLogSettings& log = settings_->Log();
  fileLog_->SetDebugLogging(log.DebugLogging());
  auto& writer = fileLog_->Writer();
  writer.Prefix = "D";
  writer.SetPath(log.Path());  // raises "Invalid log path: ..." for an unusable folder
  writer.MaxSizeKB = log.Size();
  writer.NewEveryDay = log.NewEveryDay();
  writer.TextMode = true;
}

void TntsvcDataFeed::DoStart(bool& started) {
  TntsvcBase::DoStart(started);  // runs ApplySettings
  reportHandlerId_ = platform::RegisterExceptionActionHandler(
      [this](int action, const std::string& report, bool& handled) { SaveExceptionReport(action, report, handled); });
  try {
    platform::InstallFatalSignalHandlers(fileLog_->Writer().Folder(), kDisplayName);
    fileLog_->Activate();
  } catch (...) {
    // A start that failed leaves no handler behind.
    platform::UnregisterExceptionActionHandler(reportHandlerId_);
    reportHandlerId_ = 0;
    throw;
  }
  Log(GetServiceDisplayName() + " :: version " + settings_->Version());
  Log("CompanyId: " + std::to_string(settings_->Connection().CompanyID()) +
      " - DataFeederId: " + std::to_string(settings_->Connection().DataFeedID()));
  for (const auto& warning : settings_->LoadWarnings())
    fileLog_->Log(warning, THvLogType::ltGeneral, THvLogPriority::lpWarning);
  feeder_->Start();
  started = true;
}

void TntsvcDataFeed::DoStop(bool& stopped) {
  Log("Service stop");
  try {
    Log("Stopping DataFeeder");
    feeder_->Stop();
    Log("DataFeeder stop complete");
    Log("Stopping FileLog");
    if (fileLog_->Active()) fileLog_->Deactivate();
    stopped = true;
  } catch (...) {
    platform::UnregisterExceptionActionHandler(reportHandlerId_);
    reportHandlerId_ = 0;
    throw;
  }
  platform::UnregisterExceptionActionHandler(reportHandlerId_);
  reportHandlerId_ = 0;
  TntsvcBase::DoStop(stopped);
}

void TntsvcDataFeed::DoShutdown() {
  Log("System shutdown");
  TntsvcBase::DoShutdown();
}

void TntsvcDataFeed::RequestServiceStop(datafeed::TDataFeeder& sender) {
  if (requestStop_) requestStop_(sender.StopReason());
}

void TntsvcDataFeed::SaveExceptionReport(int action, const std::string& reportText, bool& handled) {
  if (action != platform::kCrashActionReport) return;
  {
    std::lock_guard lock(reportLock_);
    platform::TDateTime now = platform::SystemClock::Instance().Now();
    std::string base = platform::ExceptionReportBase(fileLog_->Writer().Folder(), now);
    platform::WriteNumberedFile(base, "e",
                                platform::ExceptionReportHeader(kDisplayName, now) + "\r\n\r\n" + reportText);
  }
  handled = true;
}

void TntsvcDataFeed::Log(const std::string& text) { fileLog_->Log(text); }

}  // namespace kestrin::app
