#pragma once
// The service as a foreground daemon: SIGTERM, SIGINT and SIGHUP (a closed
// terminal) are the service manager's stop, taken by a thread of their own
// that sleeps until one comes (a signalfd; no work happens in a signal
// handler); the service itself may post a stop too. The main thread waits for
// the first control and runs the stop path.
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <memory>

#include "platform/thread.h"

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

  // Blocks SIGTERM, SIGINT and SIGHUP in the calling thread (and so in every
  // thread created after), ignores SIGPIPE and starts the signal thread.
  // Call before any other thread is started. Raises std::system_error when
  // the signal or wake-up descriptor cannot be made.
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
  int signalFd_ = -1;  // the stop signals, readable when one is pending
  int wakeFd_ = -1;    // an eventfd that Finish writes to end the thread
  std::unique_ptr<TThread> signalThread_;
};

}  // namespace kestrin::platform
