#include "datafeed/data_feeder.h"

#include <algorithm>
#include <limits>

#include "datafeed/log_format.h"
#include "platform/crash_reporter.h"

namespace kestrin::datafeed {

using common::THvLogPriority;
using common::THvLogType;

namespace {

constexpr int kTooManyFailures = 20;

// The argument as a 32-bit integer; raises when it is missing or is none.
int32_t Int32Arg(const common::TTWMessageEx& message, int index) {
  int64_t value = platform::VarToInt(message.GetArg(index));
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw platform::EVariantError("Integer out of range");
  return static_cast<int32_t>(value);
}

// True when a SHUTDOWN waits in the queue; the queue keeps its order.
bool ShutdownWaits(common::TThreadTWMessageExQueue& messages) {
  auto queue = messages.Lock();
  auto all = queue.TakeAll();
  const bool found = std::any_of(all.begin(), all.end(), [](const auto& m) { return m->IsMessage("SHUTDOWN"); });
  for (auto& message : all) queue.Push(std::move(message));
  return found;
}

bool IsCRSRequest(const common::TTWMessageEx& message) {
  static const char* const kNames[] = {"DF_LOCATION_LIST_REQUEST", "DF_DIR_LIST_REQUEST", "DF_LOG_LIST_REQUEST",
                                       "DF_FILE_EXTRACT_REQUEST", "DF_LOCATION_HISTORY_RESET"};
  return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* name) { return message.IsMessage(name); });
}

}  // namespace

// ---- TDataFeederThread

TDataFeederThread::TDataFeederThread(TDataFeeder& feeder) : feeder_(feeder) {
  thread_.Start([this] { Execute(); });
}

void TDataFeederThread::Execute() {
  try {
    maxAttempts_ = feeder_.settings_.Connection().ConnectionAttempts();
    failedAttempts_ = 0;
    SetReconnectAtMs(std::numeric_limits<int64_t>::min());
    logConnectionAttempts_ = true;
    feeder_.SetOffline(false);
    const auto& socks = feeder_.settings_.SOCKS();
    if (socks.Version() > 0) {
      socks_ = std::make_unique<TDataFeedSocksInfo>();
      socks_->Version = socks.Version();
      socks_->Authentication = socks.Authentication();
      socks_->Host = socks.Host();
      socks_->Port = socks.Port();
      socks_->Username = socks.Username();
      socks_->Password = socks.Password();
    }
    feeder_.StartProcessors();
    try {
      for (;;) {
        if (feeder_.clock_.TickMs() > ReconnectAtMs()) ConnectionBlock();
        if (feeder_.Offline()) feeder_.Process();
        if (feeder_.stopEvent_.WaitFor(feeder_.timings_.OuterWaitMs) || Terminated()) break;
      }
      feeder_.DisconnectLink();
    } catch (...) {
      // The processors are stopped and the SOCKS record freed in every case.
      try {
        feeder_.StopProcessors();
      } catch (...) {}
      socks_.reset();
      throw;
    }
    feeder_.StopProcessors();
    socks_.reset();
  } catch (const std::exception& e) {
    platform::HandleException(std::current_exception());
    feeder_.Log(
        Fmt("DataFeeder thread unhandled exception: %s (%s)", e.what(), platform::ExceptionClassName(e).c_str()),
        THvLogType::ltGeneral, THvLogPriority::lpHigh);
  } catch (...) {
    platform::HandleException(std::current_exception());
    feeder_.Log("DataFeeder thread unhandled exception: unknown exception", THvLogType::ltGeneral,
                THvLogPriority::lpHigh);
  }
}

void TDataFeederThread::ConnectionBlock() {
  IDataFeedLink& link = feeder_.link_;
  const auto& connection = feeder_.settings_.Connection();
  auto reconnect = [&](const EDatafeedReconnect& e) {
    feeder_.Log(Fmt("Reconnect: %s", e.what()), THvLogType::ltKbm);
    feeder_.DisconnectLink();
  };
  auto shutdown = [&](const EDatafeedShutdown& e) {
    feeder_.Log(Fmt("Commanded Shutdown: %s", e.what()), THvLogType::ltKbm);
    feeder_.RequestShutdown(TFeederStopReason::Commanded);
  };
  // Once logged on, a call that cannot open a connection of its own has
  // lost the connection: no attempt to connect failed.
  bool loggedOn = false;
  try {
    if (logConnectionAttempts_) {
      feeder_.Log(Fmt("Connecting to %s:%d - attempt %d of %d", link.DisplayHost().c_str(), link.DisplayPort(),
                      failedAttempts_ + 1, maxAttempts_),
                  THvLogType::ltKbm);
    }
    if (!link.Connected()) link.ConnectToServer(socks_.get());
    loggedOn = true;
    feeder_.Log("Connection to server successful", THvLogType::ltKbm);
    failedAttempts_ = 0;
    logConnectionAttempts_ = true;
    feeder_.SetOffline(false);
    rekeyAtMs_ = feeder_.clock_.TickMs() + feeder_.timings_.RekeyIntervalMs;
    int32_t companyID = connection.CompanyID();
    int32_t dataFeedID = connection.DataFeedID();
    if (!link.CheckValidIdentity(companyID, dataFeedID))
      throw EInvalidIdentity(Fmt("Invalid DataFeeder identity (CID=%d, DID=%d)", companyID, dataFeedID));
    feeder_.Log("DataFeeder Identity OK");
    for (;;) {
      feeder_.ProcessMessages(*this);
      // A messaging channel lost since the connect is a lost connection:
      // without it no SHUTDOWN or RECONNECT could reach the feeder.
      link.CheckConnection();
      if (link.ConnectionKind() == kConnectionKindTls && feeder_.clock_.TickMs() > rekeyAtMs_)
        throw EDatafeedReconnect("SSL re-key");
      feeder_.Process();
      int signalled =
          platform::WaitForAny({&feeder_.stopEvent_, &feeder_.messageEvent_}, feeder_.timings_.ConnectedWaitMs);
      if (signalled == 0 || Terminated()) break;
    }
  } catch (const EDatafeedReconnect& e) {
    reconnect(e);
  } catch (const EDatafeedShutdown& e) {
    shutdown(e);
  } catch (const std::exception& e) {
    if (Stopping()) {
      // The stop interrupted the call: nothing failed that an operator
      // should look for, and no retry is scheduled.
      feeder_.DisconnectLink();
      return;
    }
    // The server's SHUTDOWN cuts a call under way short (the link ends it):
    // the command is carried out, not a failure of the call.
    if (ShutdownWaits(feeder_.messages_)) {
      try {
        feeder_.ProcessMessages(*this);
      } catch (const EDatafeedReconnect& command) {
        reconnect(command);
      } catch (const EDatafeedShutdown& command) {
        shutdown(command);
      }
      return;
    }
    std::string what = Fmt("%s (%s)", e.what(), platform::ExceptionClassName(e).c_str());
    TLinkFailure failure = link.ClassifyFailure(e);
    if (failure == TLinkFailure::Connect && loggedOn) failure = TLinkFailure::Socket;
    switch (failure) {
      case TLinkFailure::Connect: ConnectionError(e); break;
      case TLinkFailure::Socket:
        feeder_.Log("Lost server connection: " + what, THvLogType::ltKbm);
        feeder_.DisconnectLink();
        ScheduleReconnect(feeder_.timings_.LostConnectionRetrySec);
        feeder_.SetOffline(true);
        break;
      case TLinkFailure::Socks:
        feeder_.Log("SOCKS server connection error: " + what, THvLogType::ltKbm);
        feeder_.DisconnectLink();
        ScheduleReconnect(-1);
        feeder_.SetOffline(true);
        break;
      case TLinkFailure::Middleware:
        feeder_.Log("kbmMW exception: " + what, THvLogType::ltGeneral, THvLogPriority::lpHigh);
        feeder_.DisconnectLink();
        ScheduleReconnect(feeder_.timings_.LostConnectionRetrySec);
        feeder_.SetOffline(true);
        break;
      case TLinkFailure::ClosedGracefully:
        feeder_.Log(Fmt("%s. Retry in %d secs", what.c_str(), feeder_.timings_.LostConnectionRetrySec),
                    THvLogType::ltKbm);
        feeder_.DisconnectLink();
        ScheduleReconnect(feeder_.timings_.LostConnectionRetrySec);
        feeder_.SetOffline(true);
        break;
      case TLinkFailure::Stop:
      case TLinkFailure::Other:
        // A refused identity or log-on is the server's answer, and an
        // unusable address the settings' fault, not the program's: the log
        // tells it, and no crash report is written.
        if (failure == TLinkFailure::Other && dynamic_cast<const EInvalidIdentity*>(&e) == nullptr)
          platform::HandleException(std::current_exception());
        feeder_.Log("Fatal exception: " + what, THvLogType::ltGeneral, THvLogPriority::lpHigh);
        feeder_.RequestShutdown(TFeederStopReason::Fault);
        break;
    }
  }
}

void TDataFeederThread::ConnectionError(const std::exception& e) {
  // A link that still counts as connected would make the next attempt
  // report a connection it never made.
  feeder_.DisconnectLink();
  if (logConnectionAttempts_) {
    feeder_.Log(Fmt("Connection error %s:%d - %s (%s)", feeder_.link_.DisplayHost().c_str(),
                    feeder_.link_.DisplayPort(), e.what(), platform::ExceptionClassName(e).c_str()),
                THvLogType::ltKbm);
  }
  ++failedAttempts_;
  if (maxAttempts_ < 0 || failedAttempts_ < maxAttempts_) {
    ScheduleReconnect(-1);
    if (maxAttempts_ <= 0 && logConnectionAttempts_ && failedAttempts_ >= kTooManyFailures) {
      logConnectionAttempts_ = false;
      feeder_.Log("Too many failed connections: connection attempts and failures will no longer be logged");
    }
  } else {
    feeder_.Log(Fmt("Reached maximum of %d connection attempts: shutting down", maxAttempts_), THvLogType::ltKbm);
    feeder_.RequestShutdown(TFeederStopReason::Fault);
  }
  feeder_.SetOffline(true);
}

bool TDataFeederThread::Stopping() const { return Terminated() || feeder_.stopEvent_.IsSet(); }

void TDataFeederThread::ReconnectAfter(int64_t seconds) { SetReconnectAtMs(feeder_.clock_.TickMs() + seconds * 1000); }

void TDataFeederThread::ScheduleReconnect(int32_t seconds) {
  if (seconds < 0) seconds = feeder_.settings_.Connection().RetryInterval();
  ReconnectAfter(seconds);
  feeder_.Log(Fmt("Reconnect in %ds", seconds), THvLogType::ltDebug);
}

// ---- TDataFeeder

TDataFeeder::TDataFeeder(const common::TDataFeedSettings& settings, IDataFeedLink& link, TFeederLog log,
                         TDataFeederTimings timings, const platform::Clock& clock)
    : settings_(settings), link_(link), log_(std::move(log)), timings_(timings), clock_(clock) {}

TDataFeeder::~TDataFeeder() {
  if (thread_) Stop();
}

void TDataFeeder::Init() {
  crsProcessor_ = CreateCRSProcessor();
  captureProcessor_ = CreateCaptureProcessor();
}

std::unique_ptr<TCaptureProcessor> TDataFeeder::CreateCaptureProcessor() {
  return std::make_unique<TCaptureProcessor>(CaptureHost());
}

std::unique_ptr<TCRSProcessor> TDataFeeder::CreateCRSProcessor() {
  return std::make_unique<TCRSProcessor>(*this, timings_.Processor);
}

void TDataFeeder::Log(const std::string& text, THvLogType type, THvLogPriority priority) {
  if (log_) log_(text, type, priority);
}

void TDataFeeder::Start() {
  stopEvent_.ResetEvent();
  link_.Resume();
  // A lost channel wakes the connected wait at once, as a message would.
  link_.SetOnConnectionLost([this] { messageEvent_.SetEvent(); });
  terminated_.store(false);
  Log("Starting DataFeeder thread", THvLogType::ltDebug, THvLogPriority::lpLow);
  thread_ = std::make_unique<TDataFeederThread>(*this);
  link_.SetOnTWMessage([this](std::unique_ptr<common::TTWMessageEx> message) { HandleTWMessage(std::move(message)); });
}

void TDataFeeder::Stop() {
  link_.SetOnTWMessage(nullptr);
  link_.SetOnConnectionLost(nullptr);
  if (thread_) {
    terminated_.store(true);
    Log("Stopping DataFeeder thread", THvLogType::ltDebug, THvLogPriority::lpLow);
    thread_->Terminate();
  }
  stopEvent_.SetEvent();
  if (!thread_) return;
  // A server call under way keeps the thread from seeing the stop event: after
  // a short grace the link is interrupted, so the wait as a whole is met. A
  // call that writes first has a few seconds more for its answer: the server
  // may have stored it, and a call cut short goes again after the restart.
  int64_t waited = std::min(timings_.InterruptAfterMs, timings_.StopTimeoutMs);
  bool ended = thread_->WaitForEnd(waited);
  if (!ended) {
    const int64_t writeGrace = std::min(link_.StopCalls(), timings_.StopTimeoutMs - waited);
    if (writeGrace > 0) {
      Log("Stopping DataFeeder thread: the call that writes under way may take " + std::to_string(writeGrace) +
              " ms more for its answer",
          THvLogType::ltDebug, THvLogPriority::lpLow);
      ended = thread_->WaitForEnd(writeGrace);
      waited += writeGrace;
    }
  }
  if (!ended) {
    link_.Interrupt();
    ended = thread_->WaitForEnd(timings_.StopTimeoutMs - waited);
  }
  if (!ended) Log("DataFeeder thread terminate timeout", THvLogType::ltDebug, THvLogPriority::lpLow);
  thread_.reset();           // joins the thread
  terminated_.store(false);  // no thread is left to be told
}

void TDataFeeder::Process() {
  crsProcessor_->Feed();
  if (!Offline()) captureProcessor_->Feed();
}

platform::TDateTime TDataFeeder::ServerTime() { return Offline() ? clock_.Now() : link_.MasterServerDateTime(); }

bool TDataFeeder::Terminated() const { return terminated_.load(); }

TCapturePathMap TDataFeeder::TCaptureHost::CapturePaths() {
  std::shared_ptr<const TServerPathMap> paths = feeder_.CRSProcessor().ServerPaths();
  if (!paths) paths = std::make_shared<const TServerPathMap>();
  return [paths](std::string_view serverPath) { return paths->ToLocalPath(serverPath); };
}

void TDataFeeder::HandleTWMessage(std::unique_ptr<common::TTWMessageEx> message) { QueueMessage(std::move(message)); }

void TDataFeeder::QueueMessage(std::unique_ptr<common::TTWMessageEx> message) {
  if (message) messages_.Push(std::move(message));  // signals MessageEvent
}

void TDataFeeder::SetOffline(bool value) {
  if (offline_.exchange(value) != value) Log(value ? "Offline mode" : "Online mode");
}

void TDataFeeder::RequestShutdown(TFeederStopReason reason) {
  TFeederStopReason none = TFeederStopReason::None;
  stopReason_.compare_exchange_strong(none, reason);
  if (OnShutdownRequest) OnShutdownRequest(*this);
}

void TDataFeeder::StartProcessors() {
  crsProcessor_->Start();
  captureProcessor_->Start();
}

void TDataFeeder::StopProcessors() {
  crsProcessor_->Stop();
  captureProcessor_->Stop();
}

void TDataFeeder::DisconnectLink() {
  if (link_.Connected()) {
    link_.Disconnect();
    Log("Disconnected from server", THvLogType::ltKbm);
  }
}

std::unique_ptr<common::TTWMessageEx> TDataFeeder::NextMessage() {
  auto queue = messages_.Lock();
  std::unique_ptr<common::TTWMessageEx> message = queue.Pop();
  // Reset only when nothing is left, so messages behind one that ends the
  // step (a shutdown or reconnect) stay signalled.
  if (!message) messageEvent_.ResetEvent();
  return message;
}

void TDataFeeder::ProcessMessages(TDataFeederThread& thread) {
  // Each message is taken under the queue's lock and handled outside it, so
  // the link's threads can keep queueing messages during a server call.
  while (std::unique_ptr<common::TTWMessageEx> message = NextMessage()) {
    if (message->IsMessage("SHUTDOWN")) {
      throw EDatafeedShutdown(Fmt("Client \"%s\" commanded shutdown", message->Sender().c_str()));
    } else if (message->IsMessage("RECONNECT")) {
      int32_t interval = 0;
      if (message->ArgCount() >= 1) {
        try {
          interval = Int32Arg(*message, 0);
        } catch (const std::exception&) {
          interval = 0;
        }
      }
      thread.ReconnectAfter(interval);
      throw EDatafeedReconnect(
          Fmt("Client \"%s\" commanded reconnect (interval=%d)", message->Sender().c_str(), interval));
    } else if (message->IsMessage("DF_CAPTURE_REQUEST")) {
      int32_t companyID = 0;
      int32_t definitionID = 0;
      try {
        companyID = Int32Arg(*message, 0);
        definitionID = Int32Arg(*message, 1);
      } catch (const std::exception& e) {
        // A request the feeder cannot read is a failed request, not a
        // reason to stop the service.
        Log(Fmt("Capture request failed [Company - %d, Def Id - %d] %s", companyID, definitionID, e.what()),
            THvLogType::ltDebug);
        continue;
      }
      CaptureRequest(companyID, definitionID);
    } else if (IsCRSRequest(*message)) {
      Log(Fmt("CRS Request [%s]", message->MessageName().c_str()));
      crsProcessor_->QueueRequest(std::move(message));
    }
    // Any other message is dropped.
  }
}

void TDataFeeder::CaptureRequest(int32_t companyID, int32_t definitionID) {
  Log(Fmt("Capture request message received [Company - %d, Def Id - %d]", companyID, definitionID),
      THvLogType::ltDebug);
  try {
    auto capture = captureProcessor_->NewCapture();
    link_.GetAwaitingCapture(companyID, definitionID, *capture);
    captureProcessor_->LockPendingQueue().Push(std::move(capture));
  } catch (const std::exception& e) {
    // A call the stop interrupted did not fail: nothing to report.
    if (stopEvent_.IsSet()) return;
    Log(Fmt("Capture request failed [Company - %d, Def Id - %d] %s", companyID, definitionID, e.what()),
        THvLogType::ltDebug);
  }
}

}  // namespace kestrin::datafeed
