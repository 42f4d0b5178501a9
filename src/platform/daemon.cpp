/*
 * Turns the stop signals into service controls: Start blocks SIGTERM, SIGINT and SIGHUP, opens a
 * signalfd for them and an eventfd, and starts a thread whose loop polls both. Each signal read
 * becomes a Post, and SIGTERM becomes a Shutdown when IsSystemShutdown says so. Post keeps the
 * first control under the mutex and wakes Wait. Finish writes the eventfd, joins the thread and
 * closes both descriptors; the destructor calls it.
 */
#include "platform/daemon.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <system_error>

namespace kestrin::platform {

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // A closed terminal: the service stops in order rather than dying.
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

TDaemonControl::~TDaemonControl() { Finish(); }

void TDaemonControl::Start() {
  sigset_t set = StopSignals();
  // The signals must be blocked before the signalfd is made: a signalfd only sees blocked signals,
  // and an unblocked one would take its default action and end the process.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // A second Start first ends the earlier thread and closes its descriptors.
  Finish();
  signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (signalFd_ < 0) throw std::system_error(errno, std::generic_category(), "Cannot watch the stop signals");
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    const int error = errno;
    ::close(signalFd_);
    signalFd_ = -1;
    throw std::system_error(error, std::generic_category(), "Cannot watch the stop signals");
  }
  signalThread_ = std::make_unique<TThread>("signals");
  signalThread_->Start([this] { SignalLoop(); });
}

void TDaemonControl::Finish() {
  if (signalThread_) {
    const uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {}
    signalThread_.reset();  // joins
  }
  if (signalFd_ >= 0) ::close(signalFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  signalFd_ = wakeFd_ = -1;
}

void TDaemonControl::SignalLoop() {
  // Sleeps until a stop signal or Finish's wake-up: no time-out, no polling.
  for (;;) {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake-up is looked at first, so Finish ends the loop even while a signal is pending.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    signalfd_siginfo info{};
    if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    const int sig = static_cast<int>(info.ssi_signo);
    TServiceControl control = TServiceControl::Stop;
    if (sig == SIGTERM && IsSystemShutdown && IsSystemShutdown()) control = TServiceControl::Shutdown;
    Post(control);
  }
}

void TDaemonControl::Post(TServiceControl control) {
  {
    std::lock_guard lock(mutex_);
    // Only the first control counts: a Shutdown after a Stop leaves Stop posted.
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
