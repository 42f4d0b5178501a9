#include "threads/stop_event_thread.h"

#include <stdexcept>

namespace kestrin::common {

ThvStopEventThread::ThvStopEventThread() = default;

ThvStopEventThread::~ThvStopEventThread() { StopAndJoin(); }

void ThvStopEventThread::Start() {
  std::lock_guard lock(mutex_);
  if (started_) throw std::logic_error("Thread already started");
  started_ = true;
  thread_ = std::thread([this] { Run(); });
}

void ThvStopEventThread::Run() {
  std::exception_ptr fatal;
  try {
    Execute();
  } catch (...) {
    fatal = std::current_exception();
  }
  {
    std::lock_guard lock(mutex_);
    fatal_ = fatal;
    finished_ = true;
  }
  finishedCv_.notify_all();
}

void ThvStopEventThread::Stop() {
  terminated_.store(true);
  stopEvent_.SetEvent();
}

bool ThvStopEventThread::WaitFor(int64_t timeoutMs) {
  std::unique_lock lock(mutex_);
  if (!started_) return true;
  if (timeoutMs < 0) {
    finishedCv_.wait(lock, [this] { return finished_; });
    return true;
  }
  return finishedCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return finished_; });
}

void ThvStopEventThread::Join() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    thread = std::move(thread_);
  }
  if (!thread.joinable()) return;
  // A thread cannot wait for itself; it is left to end on its own.
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
    return;
  }
  thread.join();
}

void ThvStopEventThread::StopAndJoin() {
  Stop();
  Join();
}

bool ThvStopEventThread::Finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

std::exception_ptr ThvStopEventThread::FatalException() const {
  std::lock_guard lock(mutex_);
  return fatal_;
}

void ThvPulseThread::Execute() {
  for (;;) {
    const bool stopped = StopEvent().WaitFor(GetInterval());
    if (stopped || Terminated()) break;
    Pulse();
  }
}

}  // namespace kestrin::common
