#include "app/data_feed_ntsvc.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "client/base_client_kbm_cli.h"
#include "platform/ascii_text.h"
#include "platform/crash_reporter.h"
#include "platform/date_time.h"

namespace kestrin::app {

using common::THvLogPriority;
using common::THvLogType;

namespace {

// The value as one line of a log: control characters shown as \xNN.
std::string ShownValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
      continue;
    }
    static const char* const kHex = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

// An address that is only a form prefix ("app0:") is read as a host of
// that name over TLS, which is hardly what was meant: the line that says so,
// or "" for any other address.
std::string PrefixOnlyHostWarning(const std::string& host, const std::string& iniFile) {
  bool prefixOnly = false;
  for (const char* prefix : {"app:", "app0:", "app1:"}) prefixOnly = prefixOnly || platform::SameText(host, prefix);
  if (!prefixOnly) return {};
  const client::TServerAddress read = client::ResolveServerAddress(host, nullptr);
  return "Host=" + host + " in [Connection] of \"" + iniFile +
         "\" has nothing after its prefix: it is read as the host \"" + read.host + "\" over TLS, port " +
         std::to_string(read.port) + "; write " + host + "HOST or " + host +
         "HOST:PORT for the application server HOST";
}

}  // namespace

std::optional<int64_t> TntsvcDataFeed::EnvironmentNumber(const char* name, int64_t min, int64_t max) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  int64_t value = 0;
  const char* end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec == std::errc() && ptr == end && value >= min && value <= max) return value;
  environmentWarnings_.push_back("Environment variable " + std::string(name) + "=" + ShownValue(text) +
                                 " is not a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                                 "; it is ignored and " + std::to_string(max) + " is used");
  return std::nullopt;
}

TntsvcDataFeed::TntsvcDataFeed(std::function<void(datafeed::TFeederStopReason)> requestStop)
    : requestStop_(std::move(requestStop)) {}

TntsvcDataFeed::~TntsvcDataFeed() {
  if (reportHandlerId_ != 0) platform::UnregisterExceptionActionHandler(reportHandlerId_);
}

std::unique_ptr<common::TDataFeedSettings> TntsvcDataFeed::CreateSettings() {
  return std::make_unique<common::TDataFeedSettings>();
}

std::unique_ptr<datafeed::TDataFeeder> TntsvcDataFeed::CreateDataFeeder() {
  datafeed::TDataFeederTimings timings;
  // Tests of the program shorten the wait after a lost connection (seconds,
  // 0 to 300), the wait between two trawls of a location (seconds, 0 to 30)
  // and the wait from a folder's listing to its submission (seconds, 0 to
  // 10); any other value is ignored, and said so.
  if (auto seconds = EnvironmentNumber("KESTRIN_LOST_CONNECTION_RETRY", 0, timings.LostConnectionRetrySec))
    timings.LostConnectionRetrySec = static_cast<int32_t>(*seconds);
  if (auto seconds = EnvironmentNumber("KESTRIN_RUN_INTERVAL", 0, timings.Processor.RunIntervalSec))
    timings.Processor.RunIntervalSec = static_cast<int32_t>(*seconds);
  if (auto seconds = EnvironmentNumber("KESTRIN_READY_DELAY", 0, timings.Processor.ReadyDelaySec))
    timings.Processor.ReadyDelaySec = static_cast<int32_t>(*seconds);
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
  environmentWarnings_.clear();
  settings_ = CreateSettings();
  settings_->Load(true);  // writes "kestrin.ini" with its defaults when missing
  TntsvcBase::DoCreate();
  link_ = std::make_unique<client::TOwnedLink<client::TdmDFKbmCli>>();
  // Tests of the program shorten the request channel's connect time-out,
  // which is also how long a request being written may move no byte (1 to
  // 30 s), so that a slow line is shown without minutes of sending, and its
  // request time-out (1 to 90 s), so that a call whose answer trickles is
  // shown ending without minutes of waiting.
  int connectMs = client::kDFConnectTimeoutMs;
  int requestMs = client::kDFRequestTimeoutMs;
  if (auto seconds = EnvironmentNumber("KESTRIN_CONNECT_TIMEOUT", 1, client::kDFConnectTimeoutMs / 1000))
    connectMs = static_cast<int>(*seconds) * 1000;
  if (auto seconds = EnvironmentNumber("KESTRIN_REQUEST_TIMEOUT", 1, client::kDFRequestTimeoutMs / 1000))
    requestMs = static_cast<int>(*seconds) * 1000;
  link_->SetRequestTimeouts(connectMs, requestMs);
  // Tests of the program lower the frame that the messages to the server fit
  // into (bytes, 65536 up to the protocol's 64 MiB), so that small files show
  // how file-extraction answers are cut; any other value is ignored, and said so.
  if (auto bytes = EnvironmentNumber("KESTRIN_MESSAGE_FRAME_LIMIT", 65536, client::kMaxFrameSize))
    link_->SetMessageFrameLimit(static_cast<uint32_t>(*bytes));
  // They also lower the frame that a request must fit (bytes, 1 MiB up to
  // 64 MiB), and with it the largest booking that may be sent, so that a
  // booking at that limit is a small file.
  if (auto bytes = EnvironmentNumber("KESTRIN_REQUEST_FRAME_LIMIT", int64_t{1} << 20, client::kMaxFrameSize))
    link_->Client().SetRequestFrameLimit(static_cast<uint32_t>(*bytes));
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
  writer.Prefix = 'D';         // the log files are D_yyyy_mm_dd_NNNN.log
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
  for (const auto& warning : StartWarnings()) fileLog_->Log(warning, THvLogType::ltGeneral, THvLogPriority::lpWarning);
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

std::vector<std::string> TntsvcDataFeed::StartWarnings() const {
  std::vector<std::string> warnings;
  if (!settings_) return warnings;
  // A first start: the defaults reach no application server, and the
  // service would only try them in silence.
  if (settings_->WroteDefaults()) {
    warnings.push_back("Settings file \"" + settings_->IniFileName() +
                       "\" was missing and has been written with its defaults, which reach no application server: "
                       "set Host, CompanyID and DataFeedID in its [Connection] section");
  }
  const std::vector<std::string>& load = settings_->LoadWarnings();
  warnings.insert(warnings.end(), load.begin(), load.end());
  const std::string host = PrefixOnlyHostWarning(settings_->Connection().Host(), settings_->IniFileName());
  if (!host.empty()) warnings.push_back(host);
  warnings.insert(warnings.end(), environmentWarnings_.begin(), environmentWarnings_.end());
  return warnings;
}

void TntsvcDataFeed::Log(const std::string& text) { fileLog_->Log(text); }

}  // namespace kestrin::app
