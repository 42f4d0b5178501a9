#include "capture/capture_worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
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

// The names under which engines look for their temporary folder: the C
// library's and SQLite's (TMPDIR, SQLITE_TMPDIR), Firebird's (FIREBIRD_TMP,
// then TMP) and what other libraries read (TEMP).
constexpr const char* kTempVariables[] = {"TMPDIR", "TMP", "TEMP", "SQLITE_TMPDIR", "FIREBIRD_TMP"};

// The service's environment with every temporary folder set to tempFolder.
std::vector<std::string> WorkerEnvironment(const std::string& tempFolder) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(std::begin(kTempVariables), std::end(kTempVariables), name) == std::end(kTempVariables) &&
        name != kWorkerTempVariable)
      environment.emplace_back(text);
  }
  for (const char* name : kTempVariables) environment.push_back(std::string(name) + "=" + tempFolder);
  environment.push_back(std::string(kWorkerTempVariable) + "=" + tempFolder);
  return environment;
}

// The disk a file takes (a sparse one takes less than its size).
int64_t DiskBytes(const struct stat& info) { return static_cast<int64_t>(info.st_blocks) * 512; }

}  // namespace

TWorkerTempFolder::TWorkerTempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + std::string(kWorkerTempPrefix) + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw StartFailure("no folder for its temporary files in " + pattern + ": " + platform::SystemErrorMessage(errno));
  path_ = std::move(pattern);
}

TWorkerTempFolder::~TWorkerTempFolder() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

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

TCaptureWorkerProcess::TCaptureWorkerProcess(const TCaptureWorkerProgram& program, std::string tempFolder)
    : tempFolder_(std::move(tempFolder)) {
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
  std::vector<std::string> environment = WorkerEnvironment(tempFolder_);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, program.Path.c_str(), &actions, &attributes, argv.data(), envp.data());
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
  // A header alone goes whole or not at all; when the worker has not read
  // its whole job yet, it may not fit, and goes at the next call.
  cancelSent_ = WriteToPipe(jobFd_, WorkerFrame(TWorkerFrame::Cancel, {}), {});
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

int64_t TCaptureWorkerProcess::TempBytes() const {
  if (pid_ <= 0 || ended_) return 0;
  int64_t bytes = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(tempFolder_, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) bytes += DiskBytes(info);
  }
  // Those it deleted and holds open: the link of each names the file with
  // " (deleted)" after it, and stat through the link finds the file itself.
  const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
  const std::string prefix = tempFolder_ + "/";
  constexpr std::string_view kDeleted = " (deleted)";
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
    if (linkError || !target.starts_with(prefix) || !target.ends_with(kDeleted)) continue;
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) bytes += DiskBytes(info);
  }
  return bytes;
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
  // Unreaped, the worker's number names its group alone.
  if (pid_ > 0 && !ended_) ::kill(-pid_, SIGKILL);
}

bool TCaptureWorkerProcess::Ended() {
  if (ended_ || pid_ <= 0) return true;
  // Looked at without reaping: the group is ended before the number is
  // free for another process.
  siginfo_t info{};
  int rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  while (rc < 0 && errno == EINTR) rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  if (rc == 0 && info.si_pid == 0) return false;
  Reap();
  return true;
}

void TCaptureWorkerProcess::Wait() {
  if (ended_ || pid_ <= 0) return;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
  Reap();
}

void TCaptureWorkerProcess::Reap() {
  // What the worker started (an engine's helper, a driver's child) ends
  // with it, also when it holds the results pipe or ignores the end.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
  ended_ = true;
  status_ = status;
}

TdmDFCapture_Worker::TdmDFCapture_Worker(common::TTWStreamLog& log, common::TTWDatafeederCapture* job,
                                         TCaptureCancel& cancel, TCaptureWorkerProgram program, int64_t memoryLimit,
                                         int64_t tempLimit)
    : TdmDFCapture(log, job, cancel), program_(std::move(program)), memoryLimit_(memoryLimit), tempLimit_(tempLimit) {}

void TdmDFCapture_Worker::Execute() {
  if (!HasJob()) return;
  platform::TMemoryStream jobBytes;
  Job().SaveToTStream(jobBytes);
  // Removed once the worker and its group are gone.
  TWorkerTempFolder temp;
  TCaptureWorkerProcess worker(program_, temp.Path());
  // A worker that died before it read its job says why by its end. A job
  // cut short by a cancel closes the pipe: the worker reads no half job,
  // and no cancel's bytes as job.
  // A job cut short so ends by the cancel, even when the worker is gone
  // before the first look below.
  const auto cancelled = [this] { return Cancel().Cancelled(); };
  bool jobCutByCancel = false;
  if (!worker.Send(WorkerFrameHeader(TWorkerFrame::Job, jobBytes.Bytes().size()), cancelled) ||
      !worker.Send(jobBytes.Bytes(), cancelled)) {
    worker.CloseJobPipe();
    jobCutByCancel = Cancel().Cancelled();
  }
  jobBytes.Clear();
  Cancel().SetHook([&worker] { worker.RequestCancel(); });
  struct TClearHook {
    TCaptureCancel& cancel;
    ~TClearHook() { cancel.SetHook({}); }
  } clearHook{Cancel()};

  TWorkerResults results(Job(), CaptureLog());
  std::optional<std::string> failure;  // why the service ended the worker
  bool endedByCancel = jobCutByCancel;
  std::optional<Clock::time_point> killAt;
  Clock::time_point boundsCheckAt = Clock::now();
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
    if (!failure && !results.Ended() && now >= boundsCheckAt) {
      boundsCheckAt = now + kMemoryCheckInterval;
      if (worker.ResidentBytes() > memoryLimit_) {
        worker.Kill();
        failure = platform::Format("Memory exhausted: the capture process took more than the %d MiB it may use",
                                   {static_cast<int32_t>(memoryLimit_ >> 20)});
      } else if (worker.TempBytes() > tempLimit_) {
        worker.Kill();
        failure = platform::Format(
            "Temporary space exhausted: the capture process's temporary files took more than the %d MiB they may use",
            {static_cast<int32_t>(tempLimit_ >> 20)});
      }
    }
    if (!pipeOpen || results.Ended() || failure) {
      // Nothing more is read (after its end, the worker's pipe may still be
      // held by what it started): only the process is left to end.
      ::poll(nullptr, 0, static_cast<int>(kMemoryCheckInterval.count()));
      continue;
    }
    const ssize_t n = worker.Read(buffer.data(), buffer.size(), static_cast<int>(kMemoryCheckInterval.count()));
    if (n == 0) pipeOpen = false;
    if (n <= 0) continue;
    try {
      results.Feed({buffer.data(), static_cast<std::size_t>(n)});
    } catch (const ECaptureWorkerError& e) {
      worker.Kill();
      failure = e.what();
    }
  }
  // What the worker wrote before it ended, up to its end.
  for (ssize_t n = 0;
       pipeOpen && !failure && !results.Ended() && (n = worker.Read(buffer.data(), buffer.size(), 0)) > 0;) {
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
