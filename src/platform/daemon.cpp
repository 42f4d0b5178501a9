#include "platform/daemon.h"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace kestrin::platform {

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

TDaemonControl::~TDaemonControl() { Finish(); }

void TDaemonControl::Start() {
  sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  finishing_ = false;
  signalThread_ = std::thread([this] { SignalLoop(); });
}

void TDaemonControl::Finish() {
  finishing_ = true;
  if (signalThread_.joinable()) signalThread_.join();
}

void TDaemonControl::SignalLoop() {
  pthread_setname_np(pthread_self(), "signals");
  sigset_t set = StopSignals();
  // A short time-out lets Finish end the thread without a signal of its own.
  const timespec timeout{0, 200'000'000};
  while (!finishing_) {
    int sig = sigtimedwait(&set, nullptr, &timeout);
    if (sig < 0) continue;  // EAGAIN (time-out) or EINTR
    TServiceControl control = TServiceControl::Stop;
    if (sig == SIGTERM && IsSystemShutdown && IsSystemShutdown()) control = TServiceControl::Shutdown;
    Post(control);
  }
}

void TDaemonControl::Post(TServiceControl control) {
  {
    std::lock_guard lock(mutex_);
    if (control_ != TServiceControl::None) return;
    control_ = control;
  }
  posted_.notify_all();
}

TServiceControl TDaemonControl::Wait() {
  std::unique_lock lock(mutex_);
  posted_.wait(lock, [this] { return control_ != TServiceControl::None; });
  return control_;
}

TServiceControl TDaemonControl::Posted() {
  std::lock_guard lock(mutex_);
  return control_;
}

}  // namespace kestrin::platform
