#include "capture/capture_cancel.h"

#include <chrono>
#include <utility>

namespace kestrin::datafeed {

TCaptureCancel::~TCaptureCancel() {
  // The hook is cleared before what it calls goes, so it is not running
  // now: the thread ends at its next wait.
  caller_.Stop();
  caller_.Join();
}

void TCaptureCancel::Cancel() {
  if (cancelled_.exchange(true)) return;
  caller_.Start([this] { CallHook(caller_.StopToken()); });
}

bool TCaptureCancel::Cancelled() const { return cancelled_.load(); }

void TCaptureCancel::SetHook(std::function<void()> hook) {
  std::lock_guard lock(hookMutex_);
  hook_ = std::move(hook);
  ++hookVersion_;
  hookSet_.notify_all();
}

void TCaptureCancel::CallHook(const std::stop_token& stop) {
  std::unique_lock lock(hookMutex_);
  while (!stop.stop_requested()) {
    const uint64_t version = hookVersion_;
    if (hook_) hook_();
    // Again after a while while a hook is set, at once for a new one.
    auto changed = [&] { return hookVersion_ != version; };
    if (hook_) {
      hookSet_.wait_for(lock, stop, std::chrono::milliseconds(kCancelRepeatMs), changed);
    } else {
      hookSet_.wait(lock, stop, changed);
    }
  }
}

}  // namespace kestrin::datafeed
