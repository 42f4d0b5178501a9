/*
 * Each event guards a set_ flag with its own mutex and condition variable. SetEvent raises the
 * flag and wakes both the event's own waiters and each WaitForAny call registered in waiters_, and
 * TakeLocked consumes an auto-reset signal. WaitForAny registers one stack Waiter with every
 * event, polls the events in order, sleeps on the Waiter between polls and unregisters before
 * returning.
 */
#include "platform/event.h"

#include <algorithm>
#include <chrono>

namespace kestrin::platform {

namespace {
using SteadyClock = std::chrono::steady_clock;
}  // namespace

// One WaitForAny call: told by every event it waits on when that event is set.
struct TEvent::Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool notified = false;

  void Notify() {
    {
      std::lock_guard lock(mutex);
      notified = true;
    }
    cv.notify_one();
  }
};

TEvent::TEvent(ResetMode mode, bool initiallySet) : mode_(mode), set_(initiallySet) {}

TEvent::~TEvent() = default;

void TEvent::SetEvent() {
  std::vector<Waiter*> waiters;
  {
    std::lock_guard lock(mutex_);
    set_ = true;
    waiters = waiters_;
    // Waiters unregister under mutex_ and only then go away; notifying while
    // holding it keeps each waiter alive until Notify returns.
    for (Waiter* w : waiters) w->Notify();
  }
  // A manual-reset event stays set, so all WaitFor callers may pass; an auto-reset one can be
  // taken by one caller only.
  if (mode_ == ResetMode::Manual) {
    cv_.notify_all();
  } else {
    cv_.notify_one();
  }
}

void TEvent::ResetEvent() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool TEvent::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool TEvent::TakeLocked() {
  if (!set_) return false;
  if (mode_ == ResetMode::Auto) set_ = false;
  return true;
}

bool TEvent::WaitFor(int64_t timeoutMs) {
  std::unique_lock lock(mutex_);
  if (timeoutMs < 0) {
    cv_.wait(lock, [this] { return set_; });
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; })) {
    return false;
  }
  return TakeLocked();
}

int WaitForAny(std::span<TEvent* const> events, int64_t timeoutMs) {
  TEvent::Waiter waiter;
  for (TEvent* e : events) {
    std::lock_guard lock(e->mutex_);
    e->waiters_.push_back(&waiter);
  }
  // With timeoutMs 0 the events are polled once, and the first wait_until fails at once unless a
  // notification already came.
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max<int64_t>(timeoutMs, 0));
  int found = -1;
  for (;;) {
    for (std::size_t i = 0; i < events.size() && found < 0; ++i) {
      std::lock_guard lock(events[i]->mutex_);
      if (events[i]->TakeLocked()) found = static_cast<int>(i);
    }
    if (found >= 0) break;
    // Locked after the poll: a SetEvent that ran during the poll has already set notified, so the
    // wait returns at once instead of missing it.
    std::unique_lock lock(waiter.mutex);
    if (timeoutMs < 0) {
      waiter.cv.wait(lock, [&] { return waiter.notified; });
    } else if (!waiter.cv.wait_until(lock, deadline, [&] { return waiter.notified; })) {
      break;
    }
    waiter.notified = false;
  }
  // The Waiter lives on this stack frame, so every event must drop its pointer before the function
  // returns.
  for (TEvent* e : events) {
    std::lock_guard lock(e->mutex_);
    auto& list = e->waiters_;
    list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
  }
  return found;
}

}  // namespace kestrin::platform
