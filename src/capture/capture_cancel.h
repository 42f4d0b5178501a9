#pragma once
// The cancel of one running capture, shared by the data sources and the CSV
// reader: the service's stop sets it from another thread, and the capture
// looks at it between requests, records and rows.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <stop_token>

#include "platform/thread.h"

namespace kestrin::datafeed {

// Cancels one running capture from another thread: sets a flag the module
// looks at between requests and rows, and has the hook of the connection in
// use called (the driver's own cancel call, where it has one).
class TCaptureCancel {
 public:
  TCaptureCancel() = default;
  // Ends the thread that calls the hook.
  ~TCaptureCancel();
  TCaptureCancel(const TCaptureCancel&) = delete;
  TCaptureCancel& operator=(const TCaptureCancel&) = delete;

  // Sets the flag and returns at once: the hook is called on a thread of
  // the cancel's own, at once and again every kCancelRepeatMs while one is
  // set (a driver's cancel that reaches it between two of its calls cancels
  // nothing), so a hook that blocks never holds the caller. Later calls
  // change nothing.
  void Cancel();
  bool Cancelled() const;
  // The hook is called under the hook's own lock, which Cancelled never
  // takes, so a hook may wake a worker that is checking the flag; an empty
  // hook removes it. Clear it before the connection it calls goes away:
  // SetHook waits for a hook that is running.
  void SetHook(std::function<void()> hook);

  static constexpr int64_t kCancelRepeatMs = 200;

 private:
  void CallHook(const std::stop_token& stop);

  std::mutex hookMutex_;
  std::condition_variable_any hookSet_;
  std::atomic<bool> cancelled_{false};
  std::function<void()> hook_;
  uint64_t hookVersion_ = 0;                    // counts the hooks set, under hookMutex_
  platform::TThread caller_{"kestrin-cancel"};  // last: ends first
};

// A capture ended by the service's stop.
class ECaptureCancelled : public std::runtime_error {
 public:
  ECaptureCancelled() : std::runtime_error("Capture cancelled by the service stop") {}
};

}  // namespace kestrin::datafeed
