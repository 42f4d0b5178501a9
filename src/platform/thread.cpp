/*
 * Runs a named body on a std::jthread and keeps its result in a shared outcome, so the result
 * outlives the TThread. Run names the thread, runs the body on an alternate signal stack, stores
 * any escaping exception, then sets the finished event that WaitFor, Finished and FatalException
 * read. Detached threads' outcomes go into a process-wide list for WaitForDetached.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace kestrin::platform {

namespace {

constexpr std::size_t kAltStackSize = std::size_t{64} * 1024;

}  // namespace

// MINSIGSTKSZ is used whenever it exceeds 64 KiB.
std::size_t TAltSignalStack::Size() { return std::max<std::size_t>(kAltStackSize, MINSIGSTKSZ); }

TAltSignalStack::TAltSignalStack() : memory_(new char[Size()]) {
  stack_t stack{};
  stack.ss_sp = memory_.get();
  stack.ss_size = Size();
  // A failed sigaltstack is remembered so the destructor does not disable a stack it never set.
  installed_ = ::sigaltstack(&stack, nullptr) == 0;
}

TAltSignalStack::~TAltSignalStack() {
  if (!installed_) return;
  // The memory goes with this object: the thread must stop using it first.
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
}

TThread::TThread(std::string name) : name_(std::move(name)) {}

TThread::~TThread() {
  // Stop comes first so a body watching the stop request or event can return and Join does not
  // wait forever.
  Stop();
  Join();
}

void TThread::Start(std::function<void()> body) {
  std::lock_guard lock(mutex_);
  if (started_) throw std::logic_error("Thread already started");
  started_ = true;
  // The lambda holds copies of the name and the outcome pointer, not this, so Run never touches
  // the TThread. Start keeps mutex_ until id_ is stored, so a body calling IsCurrent at once waits
  // for it.
  thread_ = std::jthread([name = name_, outcome = outcome_, body = std::move(body)] { Run(name, body, *outcome); });
  id_ = thread_.get_id();
}

void TThread::Run(const std::string& name, const std::function<void()>& body, TOutcome& outcome) {
  // Linux thread names hold 15 characters plus the terminator.
  if (!name.empty()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  std::exception_ptr fatal;
  {
    // The scope disables the alternate stack before the outcome is published; fatal is stored
    // before finished is set, so a waiter that sees finished also finds the exception.
    TAltSignalStack altStack;
    try {
      body();
    } catch (...) {
      fatal = std::current_exception();
    }
  }
  {
    std::lock_guard lock(outcome.mutex);
    outcome.fatal = fatal;
  }
  outcome.finished.SetEvent();
}

void TThread::Stop() {
  stop_.request_stop();
  stopEvent_.SetEvent();
}

bool TThread::WaitFor(int64_t timeoutMs) {
  if (!Started()) return true;
  return outcome_->finished.WaitFor(timeoutMs);
}

void TThread::Join() {
  std::jthread thread;
  {
    std::lock_guard lock(mutex_);
    // Moving the jthread out under the lock makes a second Join or the destructor find nothing to
    // join.
    thread = std::move(thread_);
  }
  if (!thread.joinable()) return;
  // A thread cannot wait for itself: its owner is being torn down from the
  // body, so it ends on its own once the body returns (touching only its
  // shared outcome from then on).
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
    return;
  }
  thread.join();
}

bool TThread::Started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

struct TThread::TDetachedList {
  std::mutex mutex;
  std::vector<std::shared_ptr<TOutcome>> outcomes;
};

TThread::TDetachedList& TThread::Detached() {
  static auto* list = new TDetachedList;  // never destroyed: detached threads may outlive every static
  return *list;
}

void TThread::Detach() {
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) return;
  thread_.detach();
  TDetachedList& detached = Detached();
  std::lock_guard listLock(detached.mutex);
  // Finished entries are dropped on each Detach, so the list holds only threads that may still be
  // running.
  std::erase_if(detached.outcomes, [](const auto& outcome) { return outcome->finished.IsSet(); });
  detached.outcomes.push_back(outcome_);
}

bool TThread::WaitForDetached(int64_t timeoutMs) {
  std::vector<std::shared_ptr<TOutcome>> outcomes;
  {
    TDetachedList& detached = Detached();
    std::lock_guard lock(detached.mutex);
    // Waiting on a copy leaves the list free for Detach meanwhile.
    outcomes = detached.outcomes;
  }
  // One deadline covers all waits: with 100 ms and a first thread taking 70 ms, the second gets
  // about 30 ms; ceil keeps a sub-millisecond remainder from becoming 0.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (const auto& outcome : outcomes) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!outcome->finished.WaitFor(std::max<int64_t>(left.count(), 0))) return false;
  }
  return true;
}

bool TThread::Finished() const { return outcome_->finished.IsSet(); }

std::exception_ptr TThread::FatalException() const {
  std::lock_guard lock(outcome_->mutex);
  return outcome_->fatal;
}

bool TThread::IsCurrent() const {
  std::lock_guard lock(mutex_);
  return started_ && id_ == std::this_thread::get_id();
}

}  // namespace kestrin::platform
