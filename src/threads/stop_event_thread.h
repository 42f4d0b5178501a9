#pragma once
// Worker threads with their own manual-reset stop event: the base of every
// long-running thread of the service, and a variant that does its work at a
// fixed interval until it is stopped. Both run on platform::TThread.
#include <cstdint>
#include <exception>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>

#include "platform/event.h"
#include "platform/thread.h"

namespace kestrin::common {

// A thread whose work loop (Execute) waits on StopEvent, alone or together
// with its other events, and ends once it is signalled or Terminated() holds.
// Such a thread is created and started by StartOwnedThread, which answers the
// object in its owned form: destroying it stops and joins the thread before
// any part of the object goes, so Execute never runs on a half-destroyed
// object and descendants have nothing to do for it. The owner may also call
// Stop and wait for the end (WaitFor with its own time-out) first.
class ThvStopEventThread {
 public:
  virtual ~ThvStopEventThread();
  ThvStopEventThread(const ThvStopEventThread&) = delete;
  ThvStopEventThread& operator=(const ThvStopEventThread&) = delete;

  // Marks the thread as terminated, then signals StopEvent. Any thread may call it.
  void Stop() { thread_.Stop(); }
  // True when the thread has ended (or was never started) within timeoutMs
  // (platform::kInfinite waits for ever).
  bool WaitFor(int64_t timeoutMs) { return thread_.WaitFor(timeoutMs); }
  // Waits for the thread without limit and releases it; safe to call twice.
  void Join() { thread_.Join(); }

  // True once Stop was called.
  bool Terminated() const { return thread_.StopRequested(); }
  std::stop_token StopToken() const { return thread_.StopToken(); }
  // True after Execute returned (or raised).
  bool Finished() const { return thread_.Finished(); }
  // The manual-reset stop event: stays signalled once set.
  platform::TEvent& StopEvent() { return thread_.StopEvent(); }
  // The exception that ended Execute, if any.
  std::exception_ptr FatalException() const { return thread_.FatalException(); }

 protected:
  // The stop event exists before the thread; name is the thread's name.
  explicit ThvStopEventThread(std::string name = {}) : thread_(std::move(name)) {}
  // Starts the thread running Execute; raises std::logic_error when started
  // twice. Reached through StartOwnedThread.
  void Start();
  // The thread's work; runs once on the thread.
  virtual void Execute() = 0;

 private:
  platform::TThread thread_;
};

// The owned form of a stop-event thread T: its destructor, run before T's,
// stops and joins the thread.
template <class T>
class TOwnedThread final : public T {
 public:
  template <class... Args>
  explicit TOwnedThread(Args&&... args) : T(std::forward<Args>(args)...) {}
  ~TOwnedThread() override {
    this->Stop();
    this->Join();
  }
  void StartOwned() { this->Start(); }
};

// Creates a T from args in its owned form and starts it.
template <class T, class... Args>
std::unique_ptr<T> StartOwnedThread(Args&&... args) {
  auto thread = std::make_unique<TOwnedThread<T>>(std::forward<Args>(args)...);
  thread->StartOwned();
  return thread;
}

// A thread that calls Pulse every GetInterval milliseconds until stopped; a
// stop ends the wait at once, never in the middle of a Pulse.
class ThvPulseThread : public ThvStopEventThread {
 protected:
  using ThvStopEventThread::ThvStopEventThread;
  // The wait between two pulses in milliseconds.
  virtual int64_t GetInterval() = 0;
  // The periodic work.
  virtual void Pulse() = 0;
  // Waits GetInterval on StopEvent; a wait that timed out without a stop pulses.
  void Execute() override;
};

}  // namespace kestrin::common
