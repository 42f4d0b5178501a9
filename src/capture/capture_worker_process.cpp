#include "capture/capture_worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/capture_worker_protocol.h"
#include "platform/format.h"
#include "platform/system_error.h"

namespace kestrin::datafeed {

namespace {

using Clock = std::chrono::steady_clock;

// How often the worker's memory is looked at while it runs.
constexpr auto kMemoryCheckInterval = std::chrono::milliseconds(20);

common::ECaptureError StartFailure(const std::string& why) {
  return common::ECaptureError("The capture process could not be started: " + why);
}

// fd moved to a number above every descriptor the worker gets, so that
// putting one in place never overwrites another.
int MoveHigh(int fd) {
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return moved;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Writes to a pipe (not blocking) whose reader may be gone: the failure is
// an answer, not a SIGPIPE for the whole service. Waits for room while
// stop answers false; false when not all was written.
bool WriteToPipe(int fd, std::string_view bytes, const std::function<bool()>& stop) {
  sigset_t pipeSignal;
  sigset_t before;
  ::sigemptyset(&pipeSignal);
  ::sigaddset(&pipeSignal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  sigset_t pending;
  ::sigpending(&pending);
  const bool alreadyPending = ::sigismember(&pending, SIGPIPE) == 1;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && stop && !stop()) {
      pollfd room{fd, POLLOUT, 0};
      ::poll(&room, 1, static_cast<int>(kMemoryCheckInterval.count()));
      continue;
    }
    if (n < 0 && errno == EPIPE && !alreadyPending) {
      const timespec none{0, 0};
      ::sigtimedwait(&pipeSignal, nullptr, &none);
    }
    break;
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return bytes.empty();
}

}  // namespace

std::string DescribeWorkerEnd(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* abbreviation = ::sigabbrev_np(signal);
    const char* description = ::sigdescr_np(signal);
    return platform::Format("ended on signal %s (%s)",
                            {abbreviation != nullptr ? "SIG" + std::string(abbreviation) : std::to_string(signal),
                             description != nullptr ? description : "unknown signal"});
  }
  return platform::Format("ended with exit status %d", {WIFEXITED(status) ? WEXITSTATUS(status) : status});
}

TCaptureWorkerProcess::TCaptureWorkerProcess(const TCaptureWorkerProgram& program) {
  int job[2];
  int result[2];
  if (::pipe2(job, O_CLOEXEC) != 0) throw StartFailure(platform::SystemErrorMessage(errno));
  if (::pipe2(result, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(job[0]);
    ::close(job[1]);
    throw StartFailure(platform::SystemErrorMessage(error));
  }
  int jobRead = MoveHigh(job[0]);
  jobFd_ = MoveHigh(job[1]);
  resultFd_ = MoveHigh(result[0]);
  int resultWrite = MoveHigh(result[1]);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, jobRead, kWorkerJobFd);
  ::posix_spawn_file_actions_adddup2(&actions, resultWrite, kWorkerResultFd);
  // Nothing else of the service: its sockets, files and pipes stay here.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, kWorkerResultFd + 1);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t none;
  ::sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  // What the service ignores (a write to a closed pipe) ends the worker.
  sigset_t defaults;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  std::vector<std::string> words{program.Path};
  words.insert(words.end(), program.Args.begin(), program.Args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, program.Path.c_str(), &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  CloseFd(jobRead);
  CloseFd(resultWrite);
  if (rc != 0) {
    pid_ = -1;
    CloseFd(jobFd_);
    CloseFd(resultFd_);
    throw StartFailure(program.Path + ": " + platform::SystemErrorMessage(rc));
  }
  // Room for a large dataset's bytes in fewer reads; the system may keep less.
  ::fcntl(resultFd_, F_SETPIPE_SZ, 1 << 20);
  ::fcntl(resultFd_, F_SETFL, O_NONBLOCK);
  ::fcntl(jobFd_, F_SETFL, O_NONBLOCK);
}

TCaptureWorkerProcess::~TCaptureWorkerProcess() {
  if (pid_ > 0 && !ended_) {
    Kill();
    Wait();
  }
  CloseFd(jobFd_);
  CloseFd(resultFd_);
}

bool TCaptureWorkerProcess::Send(std::string_view bytes, const std::function<bool()>& stop) {
  std::lock_guard lock(jobMutex_);
  return jobFd_ >= 0 && WriteToPipe(jobFd_, bytes, stop);
}

void TCaptureWorkerProcess::RequestCancel() {
  std::lock_guard lock(jobMutex_);
  if (cancelSent_ || jobFd_ < 0) return;
  cancelSent_ = true;
  // A header alone always fits: the worker has read its job by now.
  WriteToPipe(jobFd_, WorkerFrame(TWorkerFrame::Cancel, {}), {});
}

void TCaptureWorkerProcess::CloseJobPipe() {
  std::lock_guard lock(jobMutex_);
  CloseFd(jobFd_);
}

ssize_t TCaptureWorkerProcess::Read(char* buffer, std::size_t size, int timeoutMs) {
  for (;;) {
    const ssize_t n = ::read(resultFd_, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return 0;
    if (timeoutMs <= 0) return -1;
    pollfd ready{resultFd_, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0) return -1;
    timeoutMs = 0;
  }
}

int64_t TCaptureWorkerProcess::ResidentBytes() const {
  if (pid_ <= 0 || ended_) return 0;
  std::ifstream statm("/proc/" + std::to_string(pid_) + "/statm");
  int64_t size = 0;
  int64_t resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * ::sysconf(_SC_PAGESIZE);
}

void TCaptureWorkerProcess::Kill() {
  if (pid_ > 0 && !ended_) ::kill(pid_, SIGKILL);
}

bool TCaptureWorkerProcess::Ended() {
  if (ended_ || pid_ <= 0) return true;
  int status = 0;
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  while (done < 0 && errno == EINTR) done = ::waitpid(pid_, &status, WNOHANG);
  if (done == 0) return false;
  ended_ = true;
  status_ = status;
  return true;
}

void TCaptureWorkerProcess::Wait() {
  if (ended_ || pid_ <= 0) return;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
  ended_ = true;
  status_ = status;
}

TdmDFCapture_Worker::TdmDFCapture_Worker(common::TTWStreamLog& log, common::TTWDatafeederCapture* job,
                                         TCaptureCancel& cancel, TCaptureWorkerProgram program, int64_t memoryLimit)
    : TdmDFCapture(log, job, cancel), program_(std::move(program)), memoryLimit_(memoryLimit) {}

void TdmDFCapture_Worker::Execute() {
  if (!HasJob()) return;
  platform::TMemoryStream jobBytes;
  Job().SaveToTStream(jobBytes);
  TCaptureWorkerProcess worker(program_);
  // A worker that died before it read its job says why by its end.
  const auto cancelled = [this] { return Cancel().Cancelled(); };
  if (worker.Send(WorkerFrameHeader(TWorkerFrame::Job, jobBytes.Bytes().size()), cancelled))
    worker.Send(jobBytes.Bytes(), cancelled);
  jobBytes.Clear();
  Cancel().SetHook([&worker] { worker.RequestCancel(); });
  struct TClearHook {
    TCaptureCancel& cancel;
    ~TClearHook() { cancel.SetHook({}); }
  } clearHook{Cancel()};

  TWorkerResults results(Job(), CaptureLog());
  std::optional<std::string> failure;  // why the service ended the worker
  bool endedByCancel = false;
  std::optional<Clock::time_point> killAt;
  Clock::time_point memoryCheckAt = Clock::now();
  bool pipeOpen = true;
  std::vector<char> buffer(std::size_t{1} << 20);
  while (!worker.Ended()) {
    const auto now = Clock::now();
    if (!killAt && (Cancel().Cancelled() || results.Ended() || !pipeOpen)) {
      // Cancelled, done or gone quiet: the worker ends by itself within
      // the grace, or is ended.
      killAt = now + std::chrono::milliseconds(kCaptureWorkerGraceMs);
      endedByCancel = Cancel().Cancelled() && !results.Ended();
      if (results.Ended()) worker.CloseJobPipe();
    }
    if (killAt && now >= *killAt) worker.Kill();
    if (!failure && !results.Ended() && now >= memoryCheckAt) {
      memoryCheckAt = now + kMemoryCheckInterval;
      if (worker.ResidentBytes() > memoryLimit_) {
        worker.Kill();
        failure = platform::Format("Memory exhausted: the capture process took more than the %d MiB it may use",
                                   {static_cast<int32_t>(memoryLimit_ >> 20)});
      }
    }
    if (!pipeOpen) {
      // Only the process is left to end: look again shortly.
      ::poll(nullptr, 0, static_cast<int>(kMemoryCheckInterval.count()));
      continue;
    }
    const ssize_t n = worker.Read(buffer.data(), buffer.size(), static_cast<int>(kMemoryCheckInterval.count()));
    if (n == 0) pipeOpen = false;
    if (n <= 0 || failure) continue;
    try {
      results.Feed({buffer.data(), static_cast<std::size_t>(n)});
    } catch (const ECaptureWorkerError& e) {
      worker.Kill();
      failure = e.what();
    }
  }
  // What the worker wrote before it ended.
  for (ssize_t n = 0; pipeOpen && !failure && (n = worker.Read(buffer.data(), buffer.size(), 0)) > 0;) {
    try {
      results.Feed({buffer.data(), static_cast<std::size_t>(n)});
    } catch (const ECaptureWorkerError& e) {
      failure = e.what();
    }
  }
  if (failure) throw common::ECaptureError(*failure);
  if (results.Ended()) {
    if (results.Failure()) throw common::ECaptureError(*results.Failure());
    return;
  }
  if (endedByCancel) throw ECaptureCancelled();
  throw common::ECaptureError("The capture process " + DescribeWorkerEnd(worker.Status()) +
                              " before the capture was done");
}

}  // namespace kestrin::datafeed
