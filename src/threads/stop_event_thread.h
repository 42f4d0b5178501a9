#pragma once
// Worker threads with their own manual-reset stop event: the base of every
// long-running thread of the service, and a variant that does its work at a
// fixed interval until it is stopped.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/event.h"

namespace kestrin::common {

// A thread whose work loop (Execute) waits on StopEvent, alone or together
// with its other events, and ends once it is signalled or Terminated() holds.
// The owner calls Stop, waits for the end (WaitFor with its own time-out) and
// then destroys the object; destruction stops and joins a thread still running.
class ThvStopEventThread {
 public:
  // The stop event exists before the thread; Start runs the thread.
  ThvStopEventThread();
  virtual ~ThvStopEventThread();
  ThvStopEventThread(const ThvStopEventThread&) = delete;
  ThvStopEventThread& operator=(const ThvStopEventThread&) = delete;

  // Starts the thread running Execute; raises std::logic_error when started twice.
  void Start();
  // Marks the thread as terminated, then signals StopEvent. Any thread may call it.
  void Stop();
  // True when the thread has ended (or was never started) within timeoutMs
  // (platform::kInfinite waits for ever).
  bool WaitFor(int64_t timeoutMs);
  // Waits for the thread without limit and releases it; safe to call twice.
  void Join();

  // True once Stop was called.
  bool Terminated() const { return terminated_.load(); }
  // True after Execute returned (or raised).
  bool Finished() const;
  // The manual-reset stop event: stays signalled once set.
  platform::TEvent& StopEvent() { return stopEvent_; }
  // The exception that ended Execute, if any.
  std::exception_ptr FatalException() const;

 protected:
  // The thread's work; runs once on the thread.
  virtual void Execute() = 0;
  // Descendants whose Execute uses their own members call this first in
  // their destructor, so that the thread never runs on a half-destroyed object.
  void StopAndJoin();

 private:
  void Run();

  platform::TEvent stopEvent_{platform::ResetMode::Manual, false};
  std::atomic<bool> terminated_{false};
  mutable std::mutex mutex_;
  std::condition_variable finishedCv_;
  bool started_ = false;
  bool finished_ = false;
  std::exception_ptr fatal_;
  std::thread thread_;
};

// A thread that calls Pulse every GetInterval milliseconds until stopped; a
// stop ends the wait at once, never in the middle of a Pulse.
class ThvPulseThread : public ThvStopEventThread {
 protected:
  // The wait between two pulses in milliseconds.
  virtual int64_t GetInterval() = 0;
  // The periodic work.
  virtual void Pulse() = 0;
  // Waits GetInterval on StopEvent; a wait that timed out without a stop pulses.
  void Execute() override;
};

}  // namespace kestrin::common
