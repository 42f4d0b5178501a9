#pragma once
// The pace of a slow line for the test helpers that play one (the throttling
// proxy, the fake server's slow reading of requests): bytesPerSecond, handed
// out in slices of a fiftieth of a second's bytes. A line that was idle banks
// one slice at most, so a burst after a pause stays small; a line that was
// waiting for its pace keeps the whole time it waited, so that a wait that
// ends late (its thread not run at once on a busy machine) costs the line
// none of its rate: the next pieces go at once until it has caught up.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "platform/event.h"

namespace kestrin::testing {

class TLinePace {
 public:
  explicit TLinePace(int64_t bytesPerSecond)
      : rate_(static_cast<double>(bytesPerSecond)),
        slice_(static_cast<std::size_t>(std::max<int64_t>(1024, bytesPerSecond / 50))) {
    if (bytesPerSecond <= 0) throw std::invalid_argument("TLinePace: the rate must be above 0");
    allowance_ = static_cast<double>(slice_);
  }

  // The most the line moves in one piece.
  std::size_t Slice() const { return slice_; }

  // Waits until min(most, a slice) bytes may go, and answers how many may
  // (more than a slice while the line catches up after a late wait, never
  // more than most); 0 once stop is set.
  std::size_t Await(std::size_t most, platform::TEvent& stop) {
    if (most == 0) return 0;
    // The time since the last piece went to moving it, or to waiting for
    // bytes to carry: it banks a slice at most.
    Accrue(std::max(allowance_, static_cast<double>(slice_)));
    const double wanted = static_cast<double>(std::min(most, slice_));
    while (allowance_ < wanted) {
      const auto waitMs = static_cast<int64_t>((wanted - allowance_) * 1000.0 / rate_) + 1;
      if (stop.WaitFor(waitMs)) return 0;
      // A second of the line's bytes at most, should the thread have been
      // stopped for long.
      Accrue(std::max(rate_, static_cast<double>(slice_)));
    }
    return std::min(most, static_cast<std::size_t>(allowance_));
  }

  // Counts n bytes as gone, of those Await allowed.
  void Spend(std::size_t n) { allowance_ = std::max(0.0, allowance_ - static_cast<double>(n)); }

 private:
  void Accrue(double ceiling) {
    const auto now = std::chrono::steady_clock::now();
    const double earned = std::chrono::duration<double>(now - last_).count() * rate_;
    last_ = now;
    allowance_ = std::min(ceiling, allowance_ + earned);
  }

  const double rate_;
  const std::size_t slice_;
  double allowance_ = 0;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace kestrin::testing
