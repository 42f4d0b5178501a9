#pragma once
// The data feeder: one thread that owns the connection to the application
// server, makes every request, receives the server's control messages and
// drives the booking-file and capture processors. While the server cannot be
// reached it is offline: it keeps running the booking-file step and retries
// the connection on a schedule; after too many failed attempts it asks the
// service to stop.
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "settings/app_settings.h"
#include "logging/hv_log.h"
#include "messages/tw_message.h"
#include "capture/capture_host.h"
#include "capture/capture_processor.h"
#include "datafeed/crs_processor.h"
#include "datafeed/data_feed_link.h"
#include "platform/crash_reporter.h"
#include "platform/date_time.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace kestrin::datafeed {

// The server commanded a shutdown; the service stops itself.
class EDatafeedShutdown : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The connection is to be made again (a RECONNECT message or the TLS re-key).
class EDatafeedReconnect : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server answered CheckValidIdentity with False: an expected condition
// that stops the service, logged as the general "Exception" without a crash
// report.
class EInvalidIdentity : public platform::EGeneralException {
 public:
  using platform::EGeneralException::EGeneralException;
};

// Why the feeder asked the service to stop: commanded by the server, or a
// fault that a restart does not mend (a rejected identity, a bad address, the
// connection-attempt limit, an unexpected failure).
enum class TFeederStopReason { None, Commanded, Fault };

// Every interval of the connection loop; tests scale them down.
struct TDataFeederTimings {
  int64_t OuterWaitMs = 1000;                         // offline pass, waiting on the stop event
  int64_t ConnectedWaitMs = 5000;                     // online pass, waiting on stop or message
  int32_t LostConnectionRetrySec = 300;               // retry after a lost or closed connection
  int64_t RekeyIntervalMs = int64_t{30} * 60 * 1000;  // a TLS link is connected again after this
  int64_t StopTimeoutMs = 15000;                      // Stop waits this long for the thread
  int64_t InterruptAfterMs = 2000;                    // Stop interrupts a server call still running after this
  TCRSProcessorTimings Processor{};                   // the booking-file processor's own
};

// Where the feeder's log lines go: text, type, priority.
using TFeederLog = std::function<void(const std::string&, common::THvLogType, common::THvLogPriority)>;

class TDataFeeder;

// The feeder's thread; its body is the connection loop. It starts when
// created; destroying it stops it and waits for it.
class TDataFeederThread {
 public:
  explicit TDataFeederThread(TDataFeeder& feeder);
  TDataFeederThread(const TDataFeederThread&) = delete;
  TDataFeederThread& operator=(const TDataFeederThread&) = delete;

  TDataFeeder& Feeder() { return feeder_; }
  // No connection attempt before this reading of the clock's monotonic
  // milliseconds (none at thread start). Intervals never follow the wall
  // clock: a clock step or a change of daylight saving moves no retry.
  int64_t ReconnectAtMs() const { return reconnectAtMs_.load(); }
  void SetReconnectAtMs(int64_t value) { reconnectAtMs_.store(value); }
  // Schedules the next attempt seconds after now.
  void ReconnectAfter(int64_t seconds);
  void Terminate() { thread_.Stop(); }
  bool Terminated() const { return thread_.StopRequested(); }
  // True once the body has ended, within timeoutMs.
  bool WaitForEnd(int64_t timeoutMs) { return thread_.WaitFor(timeoutMs); }

 private:
  void Execute();
  // The connection block and its failure table.
  void ConnectionBlock();
  // True once the feeder is being stopped: a failure then is the stop's own
  // doing (an interrupted call) and takes no row of the failure table.
  bool Stopping() const;
  void ConnectionError(const std::exception& e);
  void ScheduleReconnect(int32_t seconds);

  TDataFeeder& feeder_;
  std::atomic<int64_t> reconnectAtMs_{std::numeric_limits<int64_t>::min()};
  int32_t maxAttempts_ = 0;
  int32_t failedAttempts_ = 0;
  bool logConnectionAttempts_ = true;
  int64_t rekeyAtMs_ = 0;  // monotonic milliseconds
  std::unique_ptr<TDataFeedSocksInfo> socks_;
  platform::TThread thread_{"datafeeder"};  // last: started once every member exists
};

class TDataFeeder {
 public:
  // settings, link and clock must outlive the feeder. Call Init once after
  // construction (it creates the processors through the virtual factories).
  TDataFeeder(const common::TDataFeedSettings& settings, IDataFeedLink& link, TFeederLog log,
              TDataFeederTimings timings = {}, const platform::Clock& clock = platform::SystemClock::Instance());
  // Stops the thread when still running.
  virtual ~TDataFeeder();
  TDataFeeder(const TDataFeeder&) = delete;
  TDataFeeder& operator=(const TDataFeeder&) = delete;

  // Creates the booking-file processor, then the capture processor.
  void Init();
  // Starts the thread and takes the link's messages.
  virtual void Start();
  // Stops taking messages, stops the thread and waits for it at most
  // StopTimeoutMs: after InterruptAfterMs the link is interrupted, which ends
  // a server call, a connect, a TLS handshake, a name lookup or a discovery
  // under way (and logs nothing of the failure table), once a call that
  // writes has had the few seconds more the link gives it; then frees it.
  virtual void Stop();
  // One processing step: booking files, then capture unless offline.
  virtual void Process();

  // Called (on the feeder thread) when the feeder wants the service to stop.
  std::function<void(TDataFeeder&)> OnShutdownRequest;
  // Why the feeder first asked the service to stop; None until it did.
  TFeederStopReason StopReason() const { return stopReason_.load(); }

  // The server's time while online, the local time while offline.
  platform::TDateTime ServerTime();
  bool Terminated() const;
  bool Offline() const { return offline_.load(); }
  // Takes over message and queues it for the feeder thread.
  void HandleTWMessage(std::unique_ptr<common::TTWMessageEx> message);
  void QueueMessage(std::unique_ptr<common::TTWMessageEx> message);

  TCRSProcessor& CRSProcessor() { return *crsProcessor_; }
  TCaptureProcessor& CaptureProcessor() { return *captureProcessor_; }
  common::TThreadTWMessageExQueue& Messages() { return messages_; }
  platform::TEvent& StopEvent() { return stopEvent_; }
  platform::TEvent& MessageEvent() { return messageEvent_; }
  IDataFeedLink& Link() { return link_; }
  const common::TDataFeedSettings& Settings() const { return settings_; }
  const TDataFeederTimings& Timings() const { return timings_; }
  const platform::Clock& Clock() const { return clock_; }
  // What the capture processor may ask of the feeder, its host.
  ICaptureHost& CaptureHost() { return captureHost_; }

  // A log line of the feeder.
  void Log(const std::string& text, common::THvLogType type = common::THvLogType::ltGeneral,
           common::THvLogPriority priority = common::THvLogPriority::lpNormal);

 protected:
  virtual std::unique_ptr<TCaptureProcessor> CreateCaptureProcessor();
  virtual std::unique_ptr<TCRSProcessor> CreateCRSProcessor();

 private:
  friend class TDataFeederThread;

  // The feeder as its capture processor sees it: the clock and the log, the
  // post through the link and the link's reading of a failure, the stop, and
  // the booking-file processor's mapping of Windows paths.
  class TCaptureHost final : public ICaptureHost {
   public:
    explicit TCaptureHost(TDataFeeder& feeder) : feeder_(feeder) {}
    const platform::Clock& Clock() const override { return feeder_.clock_; }
    void Log(const std::string& text, common::THvLogType type, common::THvLogPriority priority) override {
      feeder_.Log(text, type, priority);
    }
    void PostCaptureResults(common::TTWDatafeederCapture& job) override { feeder_.link_.PostCaptureResults(job); }
    bool IsServerRefusal(const std::exception& e) override { return feeder_.link_.IsServerFault(e); }
    bool Stopping() override { return feeder_.stopEvent_.IsSet() || feeder_.Terminated(); }
    TCapturePathMap CapturePaths() override;

   private:
    TDataFeeder& feeder_;
  };

  void SetOffline(bool value);
  void RequestShutdown(TFeederStopReason reason);
  void StartProcessors();
  void StopProcessors();
  // Handles the queued server messages (on thread, while connected).
  void ProcessMessages(TDataFeederThread& thread);
  // The oldest queued message; null (and MessageEvent reset) when none is left.
  std::unique_ptr<common::TTWMessageEx> NextMessage();
  void CaptureRequest(int32_t companyID, int32_t definitionID);
  void DisconnectLink();

  const common::TDataFeedSettings& settings_;
  IDataFeedLink& link_;
  TFeederLog log_;
  const TDataFeederTimings timings_;
  const platform::Clock& clock_;
  TCaptureHost captureHost_{*this};  // before the processors: it outlives them
  std::unique_ptr<TCRSProcessor> crsProcessor_;
  std::unique_ptr<TCaptureProcessor> captureProcessor_;
  platform::TEvent stopEvent_{platform::ResetMode::Manual, false};
  platform::TEvent messageEvent_{platform::ResetMode::Manual, false};
  common::TThreadTWMessageExQueue messages_{&messageEvent_};
  std::atomic<bool> offline_{false};
  std::atomic<TFeederStopReason> stopReason_{TFeederStopReason::None};
  std::atomic<bool> terminated_{false};  // the thread is being stopped
  // Written only by Start and Stop on the service's control thread; the
  // feeder thread is handed its own object instead of reading this one.
  std::unique_ptr<TDataFeederThread> thread_;
};

}  // namespace kestrin::datafeed
