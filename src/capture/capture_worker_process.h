#pragma once
// The service's side of a capture job's worker process (capture_worker.h):
// the process started with the job's two pipes, and the data source that
// runs a job through it, watching its memory and ending it at a stop.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "capture/capture_data_source.h"
#include "capture/capture_worker.h"

namespace kestrin::datafeed {

// How long a cancelled worker has to end its capture itself (its engine's
// own cancel: MariaDB's "KILL QUERY" on a side connection, Firebird's
// cancel, the ODBC driver's) before it is killed.
inline constexpr int64_t kCaptureWorkerGraceMs = 5000;

// One worker process. Its descriptors are /dev/null, the job pipe's read
// end, the result pipe's write end and the service's standard error; every
// other one is closed. It runs in a process group of its own (a terminal's
// signals are the service's to handle) with no signal blocked.
class TCaptureWorkerProcess {
 public:
  // Starts program; raises common::ECaptureError when it cannot.
  explicit TCaptureWorkerProcess(const TCaptureWorkerProgram& program);
  // Kills the process when it still runs, and reaps it.
  ~TCaptureWorkerProcess();
  TCaptureWorkerProcess(const TCaptureWorkerProcess&) = delete;
  TCaptureWorkerProcess& operator=(const TCaptureWorkerProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Writes bytes to the job pipe, waiting for room while stop answers
  // false; false when not all went (the worker no longer reads, or stop).
  bool Send(std::string_view bytes, const std::function<bool()>& stop);
  // Asks for a cancel: a Cancel frame on the job pipe, once, never waiting.
  // Any thread may call it.
  void RequestCancel();
  // Closes the job pipe: a worker still reading it takes that for a cancel.
  void CloseJobPipe();
  // Waits up to timeoutMs for output and reads what there is into buffer:
  // the bytes read, 0 once the pipe is closed, -1 when nothing came.
  ssize_t Read(char* buffer, std::size_t size, int timeoutMs);
  // The worker's resident memory in bytes; 0 once it is gone.
  int64_t ResidentBytes() const;
  void Kill();
  // True once the process has ended (it is reaped then); status is its wait
  // status.
  bool Ended();
  int Status() const { return status_; }
  // Waits for the end without limit.
  void Wait();

 private:
  pid_t pid_ = -1;
  std::mutex jobMutex_;
  int jobFd_ = -1;           // under jobMutex_
  bool cancelSent_ = false;  // under jobMutex_
  int resultFd_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

// A data source that runs its job's engine side in a worker process. The
// worker's log lines join this log as they come and its datasets join the
// job; a worker that fails, is ended by a signal, passes its memory bound
// or sends what it must not fails the job with a line saying so. A cancel
// is passed on to the worker, which is killed kCaptureWorkerGraceMs later
// when it has not ended by then.
class TdmDFCapture_Worker : public TdmDFCapture {
 public:
  TdmDFCapture_Worker(common::TTWStreamLog& log, common::TTWDatafeederCapture* job, TCaptureCancel& cancel,
                      TCaptureWorkerProgram program, int64_t memoryLimit = kCaptureWorkerMemoryLimit);
  void Connect() override {}
  void Disconnect() override {}
  void CaptureRequest(common::TTWCaptureRequest&) override {}
  // Runs the whole job in the worker.
  void Execute() override;

 private:
  const TCaptureWorkerProgram program_;
  const int64_t memoryLimit_;
};

// What the wait status of a worker that ended before its capture did says:
// "ended on signal SIGSEGV (Segmentation fault)", "ended with exit status 2".
std::string DescribeWorkerEnd(int status);

}  // namespace kestrin::datafeed
