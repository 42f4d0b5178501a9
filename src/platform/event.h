#pragma once
// Events as threads signal each other with them: manual-reset (stays set until
// reset, releases every waiter) or auto-reset (releases one waiter and clears
// itself), and a wait on several events at once.
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>
#include <vector>

namespace kestrin::platform {

// A timeout that never expires.
inline constexpr int64_t kInfinite = -1;

enum class ResetMode { Manual, Auto };

class TEvent {
 public:
  explicit TEvent(ResetMode mode = ResetMode::Manual, bool initiallySet = false);
  ~TEvent();
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  // Signals the event and wakes its waiters.
  void SetEvent();
  // Clears the event.
  void ResetEvent();
  // True when the event was (or became) signalled within timeoutMs (kInfinite
  // waits for ever); an auto-reset event is cleared by the wait that took it.
  bool WaitFor(int64_t timeoutMs);
  // True while signalled; never clears the event.
  bool IsSet() const;

 private:
  friend int WaitForAny(std::span<TEvent* const> events, int64_t timeoutMs);
  struct Waiter;
  // Clears an auto-reset event; true when it was set. Called with mutex_ held.
  bool TakeLocked();

  const ResetMode mode_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool set_;
  std::vector<Waiter*> waiters_;  // WaitForAny calls waiting on this event
};

// Waits until one of events is signalled: the index of the first signalled
// one (which an auto-reset event then clears), or -1 when timeoutMs passed.
int WaitForAny(std::span<TEvent* const> events, int64_t timeoutMs);
inline int WaitForAny(std::initializer_list<TEvent*> events, int64_t timeoutMs) {
  return WaitForAny(std::span<TEvent* const>(events.begin(), events.size()), timeoutMs);
}

}  // namespace kestrin::platform
