/*
 * Controls a started program by its pid, and reads the log files it writes. Signals go to the
 * whole process or to its main thread alone. SignalAndTimeExit times the exit through a pidfd
 * without reaping, and Wait reaps by polling waitpid. The destructor kills and reaps any program
 * that Wait never reaped.
 */
#include "support/program_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "support/sanitizers.h"
#include "support/test_support.h"

namespace kestrin::testing {

ProgramProcess::~ProgramProcess() {
  // exited_ is set only by Wait, so a program that ended without being reaped is still reaped
  // here.
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void ProgramProcess::Signal(int sig) { ::kill(pid_, sig); }

void ProgramProcess::SignalMainThread(int sig) { ::syscall(SYS_tgkill, pid_, pid_, sig); }

double ProgramProcess::SignalAndTimeExit(int sig) {
  // A pidfd becomes readable when the process ends, so poll can time the exit while leaving the
  // status for Wait.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd < 0) return -1;
  const auto sent = std::chrono::steady_clock::now();
  ::kill(pid_, sig);
  pollfd exit{pidfd, POLLIN, 0};
  const int ready = ::poll(&exit, 1, static_cast<int>(Slowed(std::chrono::seconds(30)).count()));
  const auto ended = std::chrono::steady_clock::now();
  ::close(pidfd);
  if (ready != 1) return -1;
  return std::chrono::duration<double, std::milli>(ended - sent).count();
}

int ProgramProcess::Wait(std::chrono::seconds deadline) {
  int status = -1;
  // WNOHANG lets WaitUntil poll. status stays -1 if the deadline passes.
  if (!WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, deadline)) return -1;
  exited_ = true;
  return status;
}

std::string ReadLogs(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == ".log") names.push_back(entry.path());
  std::sort(names.begin(), names.end());
  std::string text;
  for (auto& n : names) text += ReadFile(n);
  return text;
}

bool LogsHold(const std::string& folder, const std::string& text) {
  return WaitUntil([&] { return ReadLogs(folder).find(text) != std::string::npos; }, std::chrono::seconds(20));
}

void ExpectStopLines(const std::string& log) {
  std::size_t at = 0;
  for (const char* line : {"Service stop", "Stopping DataFeeder", "DataFeeder stop complete", "Stopping FileLog"}) {
    // Each stop line must appear after the previous one's match, written as ", LINE\r\n".
    std::size_t found = log.find(std::string(", ") + line + "\r\n", at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found + 1;
  }
}

}  // namespace kestrin::testing
