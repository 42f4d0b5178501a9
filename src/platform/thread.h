#pragma once
// The one way the service runs a thread: a TThread owns its std::jthread, a
// stop request and a manual-reset stop event. Its owner stops it with Stop
// and waits with WaitFor/Join; destroying it stops and joins it, so an owner
// that keeps its TThread as its last member never has the thread running on
// members already destroyed. Every thread started here gets an alternate
// signal stack, so a stack overflow on it still leaves a crash report.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/event.h"

namespace kestrin::platform {

// An alternate signal stack for the calling thread while the object lives;
// it puts back the stack that was there before.
class TAltSignalStack {
 public:
  TAltSignalStack();
  ~TAltSignalStack();
  TAltSignalStack(const TAltSignalStack&) = delete;
  TAltSignalStack& operator=(const TAltSignalStack&) = delete;

  // The size of every alternate stack installed by this class.
  static std::size_t Size();
  // True when the stack is the calling thread's alternate stack now.
  bool Installed() const { return installed_; }

 private:
  std::unique_ptr<char[]> memory_;
  bool installed_ = false;
};

class TThread final {
 public:
  // name (at most 15 characters are kept) is what tools show for the thread.
  explicit TThread(std::string name = {});
  // Stops the thread and waits for it.
  ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Runs body on a new thread; raises std::logic_error when started twice.
  // An exception that leaves body ends the thread and is kept (FatalException).
  void Start(std::function<void()> body);
  // Requests the stop and signals StopEvent. Any thread may call it, before
  // or after Start; the request stays.
  void Stop();
  // True once Stop was called.
  bool StopRequested() const { return stop_.stop_requested(); }
  // The token of the stop request, for waits that take one.
  std::stop_token StopToken() const { return stop_.get_token(); }
  // The manual-reset stop event: stays signalled once set.
  TEvent& StopEvent() { return stopEvent_; }

  // True when the body has ended (or the thread was never started) within
  // timeoutMs (kInfinite waits for ever).
  bool WaitFor(int64_t timeoutMs);
  // Waits for the thread without limit and releases it; safe to call twice.
  void Join();
  // Lets the thread end on its own: neither Join nor the destructor waits
  // for it any more. Its body must not use what may go before it ends;
  // WaitFor, Finished and FatalException still answer.
  void Detach();
  // Waits up to timeoutMs for every thread detached so far to end; true once
  // all have. A process that ends by itself waits so for what its detached
  // threads still have to do.
  static bool WaitForDetached(int64_t timeoutMs);
  bool Started() const;
  // True after the body returned (or raised).
  bool Finished() const;
  // The exception that ended the body, if any.
  std::exception_ptr FatalException() const;
  // True when called on this thread.
  bool IsCurrent() const;

 private:
  // What the running thread reports back; shared with it, so a body that
  // destroyed its own TThread (which then cannot join) still reports safely.
  struct TOutcome {
    std::mutex mutex;
    std::exception_ptr fatal;
    TEvent finished{ResetMode::Manual, false};
  };
  static void Run(const std::string& name, const std::function<void()>& body, TOutcome& outcome);
  // The outcomes of the detached threads not yet seen to end.
  struct TDetachedList;
  static TDetachedList& Detached();

  const std::string name_;
  std::stop_source stop_;
  TEvent stopEvent_{ResetMode::Manual, false};
  const std::shared_ptr<TOutcome> outcome_ = std::make_shared<TOutcome>();
  mutable std::mutex mutex_;
  bool started_ = false;
  std::thread::id id_;
  std::jthread thread_;  // last: the thread starts once every member exists
};

}  // namespace kestrin::platform
