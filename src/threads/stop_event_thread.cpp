#include "threads/stop_event_thread.h"

namespace kestrin::common {

// Only a thread never started, or already joined by its owned form, ends here.
ThvStopEventThread::~ThvStopEventThread() = default;

void ThvStopEventThread::Start() {
  thread_.Start([this] { Execute(); });
}

void ThvPulseThread::Execute() {
  for (;;) {
    const bool stopped = StopEvent().WaitFor(GetInterval());
    if (stopped || Terminated()) break;
    Pulse();
  }
}

}  // namespace kestrin::common
