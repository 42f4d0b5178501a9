#pragma once
// The service as a foreground daemon: SIGTERM and SIGINT are the service
// manager's stop, taken by a thread of their own with sigtimedwait (no work
// happens in a signal handler); the service itself may post a stop too. The
// main thread waits for the first control and runs the stop path.
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrin::platform {

// What the service is told to do.
enum class TServiceControl { None, Stop, Shutdown };

class TDaemonControl {
 public:
  TDaemonControl() = default;
  ~TDaemonControl();
  TDaemonControl(const TDaemonControl&) = delete;
  TDaemonControl& operator=(const TDaemonControl&) = delete;

  // Asked on SIGTERM: true when the system is going down, which turns the
  // stop into a Shutdown control. Unset: never.
  std::function<bool()> IsSystemShutdown;

  // Blocks SIGTERM and SIGINT in the calling thread (and so in every thread
  // created after), ignores SIGPIPE and starts the signal thread. Call before
  // any other thread is started.
  void Start();
  // Ends the signal thread; the signals stay blocked.
  void Finish();
  // Posts a control from any thread; the first one posted wins.
  void Post(TServiceControl control);
  // Waits for the first posted control and answers it (it stays posted).
  TServiceControl Wait();
  // The posted control, None while none was posted.
  TServiceControl Posted();

 private:
  void SignalLoop();

  std::mutex mutex_;
  std::condition_variable posted_;
  TServiceControl control_ = TServiceControl::None;
  std::atomic<bool> finishing_{false};
  std::thread signalThread_;
};

}  // namespace kestrin::platform
