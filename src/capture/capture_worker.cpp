#include "capture/capture_worker.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "capture/capture_cancel.h"
#include "capture/capture_data_source.h"
#include "capture/capture_worker_protocol.h"
#include "client/wire_protocol.h"
#include "platform/fd_io.h"
#include "platform/format.h"
#include "platform/thread.h"

namespace kestrin::datafeed {

namespace {

std::mutex& DefaultWorkerMutex() {
  static std::mutex mutex;
  return mutex;
}
TCaptureWorkerProgram& DefaultWorker() {
  static TCaptureWorkerProgram program;
  return program;
}

// How long a worker that is done waits for what its detached threads still
// do (a MariaDB query ended early is killed on the server by a thread of its
// own, which the worker's exit would take with it).
constexpr int64_t kAsideWorkWaitMs = 3000;

// The worker's life beside its service. The service's end of the job pipe
// closed (the service ended, however it ended, or asked for the end) or its
// results pipe gone: the capture is cancelled, which ends its query on the
// server (MariaDB's "KILL QUERY" aside, the drivers' cancel calls), and the
// worker ends within kWorkerServiceGoneGraceMs whatever its engine does, with its
// process group: no one else is left to end what it started.
class TWorkerLife {
 public:
  explicit TWorkerLife(TCaptureCancel& cancel) : cancel_(cancel) {}

  void ServiceGone() {
    if (gone_.exchange(true)) return;
    cancel_.Cancel();
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(kWorkerServiceGoneGraceMs));
      EndGroup();
    }).detach();
  }
  // Ends the worker: with its group once the service is gone (the service
  // ends the group itself otherwise).
  [[noreturn]] void Exit(int status) {
    if (gone_.load()) EndGroup();
    ::_exit(status);
  }

 private:
  [[noreturn]] static void EndGroup() {
    RemoveTempFolder();
    // Only a group of the worker's own: the service starts it leading one.
    if (::getpgrp() == ::getpid()) ::kill(0, SIGKILL);
    ::_exit(1);
  }
  // The folder of the temporary files, which no service is left to remove;
  // only one of the name the service gives.
  static void RemoveTempFolder() {
    const char* folder = std::getenv(kWorkerTempVariable);
    if (folder == nullptr) return;
    const std::filesystem::path path(folder);
    if (!path.is_absolute() || !path.filename().string().starts_with(kWorkerTempPrefix)) return;
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }

  TCaptureCancel& cancel_;
  std::atomic<bool> gone_{false};
};

// The worker's results, written on their pipe. A failed write means the
// service is gone: nothing more is sent.
class TWorkerOutput {
 public:
  explicit TWorkerOutput(TWorkerLife& life) : life_(life) {}
  void Send(TWorkerFrame kind, std::string_view body) {
    if (!writer_.Send(kind, body)) life_.ServiceGone();
  }

 private:
  TWorkerLife& life_;
  TWorkerFrameWriter writer_{kWorkerResultFd};
};

// A capture log whose lines go to the service as they are written.
class TWorkerLog : public common::TTWStreamLog {
 public:
  explicit TWorkerLog(TWorkerOutput& output) : output_(output) {}
  void Log(std::string text, common::THvLogPriority priority) override {
    output_.Send(TWorkerFrame::Line, std::string(1, static_cast<char>(priority)) + text);
  }

 private:
  TWorkerOutput& output_;
};

// Reads exactly size bytes from fd; false at the end of its input.
bool ReadExactly(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The job frame, which comes first; nullopt when the input ends before it.
std::optional<std::string> ReadJob() {
  char header[kWorkerFrameHeaderSize];
  if (!ReadExactly(kWorkerJobFd, header, sizeof header)) return std::nullopt;
  if (static_cast<TWorkerFrame>(header[0]) != TWorkerFrame::Job) return std::nullopt;
  uint32_t length = 0;
  for (int i = 4; i >= 1; --i) length = (length << 8) | static_cast<uint8_t>(header[i]);
  // The job came from the server in one frame.
  if (length > client::kMaxFrameSize) return std::nullopt;
  std::string body(length, '\0');
  if (!ReadExactly(kWorkerJobFd, body.data(), body.size())) return std::nullopt;
  return body;
}

// Cancels the capture when the service asks, and reads on: the service's end
// of the pipe closing (or what no service sends) tells that it is gone.
void ListenToService(TCaptureCancel& cancel, TWorkerLife& life) {
  TWorkerFrameReader reader(int64_t{1} << 20);
  char buffer[256];
  try {
    for (;;) {
      const ssize_t n = ::read(kWorkerJobFd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bool cancelled = false;
      reader.Feed({buffer, static_cast<std::size_t>(n)}, [&](TWorkerFrame kind, std::string&) {
        cancelled = cancelled || kind == TWorkerFrame::Cancel;
        return true;
      });
      if (cancelled) cancel.Cancel();
    }
  } catch (const ECaptureWorkerError&) {}
  life.ServiceGone();
}

// What the worker sets up before it reads its job.
void PrepareProcess() {
  ::prctl(PR_SET_NAME, "kestrin-capture", 0, 0, 0);
  // No core file keeps the job's password or data when an engine crashes.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  // The service ends the worker itself (a cancel, then a kill): a stop of
  // the whole service group must not end it before its cancel ran. Nor does
  // the end of the service: the worker notices it on its pipes and ends its
  // query on the server first (TWorkerLife), so a write to a pipe or a
  // socket whose reader is gone is an error to it, not its end.
  ::signal(SIGTERM, SIG_IGN);
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  // A fault ends the worker by its signal, which the service names; the
  // sanitizers' own handlers would turn it into an exit status.
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(fault, SIG_DFL);
#if !defined(KESTRIN_CAPTURE_SANITIZED)
  const rlimit data{static_cast<rlim_t>(kCaptureWorkerDataLimit), static_cast<rlim_t>(kCaptureWorkerDataLimit)};
  ::setrlimit(RLIMIT_DATA, &data);
#endif
}

}  // namespace

void SetDefaultCaptureWorker(TCaptureWorkerProgram program) {
  std::lock_guard lock(DefaultWorkerMutex());
  DefaultWorker() = std::move(program);
}

TCaptureWorkerProgram DefaultCaptureWorker() {
  std::lock_guard lock(DefaultWorkerMutex());
  return DefaultWorker();
}

int RunCaptureWorker() {
  PrepareProcess();
  std::optional<std::string> jobBytes = ReadJob();
  if (!jobBytes) return 2;
  TCaptureCancel cancel;
  TWorkerLife life(cancel);
  TWorkerOutput output(life);
  common::TTWDatafeederCapture job;
  try {
    platform::TMemoryStream stream(std::move(*jobBytes));
    job.LoadFromTStream(stream);
  } catch (const std::exception& e) {
    output.Send(TWorkerFrame::Failed, "The capture process could not read its job: " + std::string(e.what()));
    life.Exit(0);
  }
  platform::TThread listener("kestrin-cancel-in");
  listener.Start([&cancel, &life] { ListenToService(cancel, life); });
  TWorkerLog log(output);
  log.Activate();
  try {
    std::unique_ptr<TdmDFCapture> module = CreateEngineDataSource(job, log, cancel);
    module->SetOnDatasetAdded([&output](common::TTWCapturedDataset& dataset) {
      platform::TMemoryStream bytes;
      dataset.SaveToTStream(bytes);
      output.Send(TWorkerFrame::Dataset, bytes.Bytes());
    });
    module->Execute();
    module.reset();
    platform::TThread::WaitForDetached(kAsideWorkWaitMs);
    output.Send(TWorkerFrame::Done, {});
  } catch (const std::bad_alloc&) {
    platform::TThread::WaitForDetached(kAsideWorkWaitMs);
    output.Send(TWorkerFrame::Failed,
                platform::Format("Memory exhausted: the capture needed more than the %d MiB a capture process may use",
                                 {static_cast<int32_t>(kCaptureWorkerDataLimit >> 20)}));
  } catch (const std::exception& e) {
    platform::TThread::WaitForDetached(kAsideWorkWaitMs);
    output.Send(TWorkerFrame::Failed, e.what());
  }
  // Nothing is left to tidy: the connection is closed, the results are out.
  // The threads still blocked (the listener, an engine's own) end with the
  // process.
  life.Exit(0);
}

}  // namespace kestrin::datafeed
