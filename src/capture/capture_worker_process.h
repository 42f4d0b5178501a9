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

// The disk a worker's temporary files may take before the service ends it,
// as its memory is bounded: an engine's sort or temporary table spills to
// files (SQLite, Firebird's embedded engine), which no memory bound sees.
inline constexpr int64_t kCaptureWorkerTempLimit = int64_t{1} << 30;

// A folder of a worker's own for its engines' temporary files, made in the
// service's temporary folder (TMPDIR, else /tmp), readable by the service's
// user alone, and removed with what is left in it when it goes.
class TWorkerTempFolder {
 public:
  // Raises common::ECaptureError when the folder cannot be made.
  TWorkerTempFolder();
  ~TWorkerTempFolder();
  TWorkerTempFolder(const TWorkerTempFolder&) = delete;
  TWorkerTempFolder& operator=(const TWorkerTempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// One worker process. Its descriptors are /dev/null, the job pipe's read
// end, the result pipe's write end and the service's standard error; every
// other one is closed. It runs in a process group of its own (a terminal's
// signals are the service's to handle) with no signal blocked, and its
// engines' temporary files go to tempFolder (TMPDIR, TMP, TEMP,
// SQLITE_TMPDIR and FIREBIRD_TMP name it; the rest of its environment is
// the service's). A kill and the process's end end its whole group: what
// it started ends with it.
class TCaptureWorkerProcess {
 public:
  // Starts program; raises common::ECaptureError when it cannot.
  TCaptureWorkerProcess(const TCaptureWorkerProgram& program, std::string tempFolder);
  // Kills the process group when the process still runs, and reaps it.
  ~TCaptureWorkerProcess();
  TCaptureWorkerProcess(const TCaptureWorkerProcess&) = delete;
  TCaptureWorkerProcess& operator=(const TCaptureWorkerProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Writes bytes to the job pipe, waiting for room while stop answers
  // false; false when not all went (the worker no longer reads, or stop).
  bool Send(std::string_view bytes, const std::function<bool()>& stop);
  // Asks for a cancel: a Cancel frame on the job pipe, never waiting; once
  // it went, later calls do nothing. Any thread may call it.
  void RequestCancel();
  // Closes the job pipe: the worker takes that for the end of its service
  // (it cancels its capture and ends within kWorkerServiceGoneGraceMs), and
  // one that did not read its whole job yet reads no more of it.
  void CloseJobPipe();
  // Waits up to timeoutMs for output and reads what there is into buffer:
  // the bytes read, 0 once the pipe is closed, -1 when nothing came.
  ssize_t Read(char* buffer, std::size_t size, int timeoutMs);
  // The worker's resident memory in bytes; 0 once it is gone.
  int64_t ResidentBytes() const;
  // The disk its temporary files take: those in its folder and those it
  // holds open there once deleted (engines unlink theirs as they open
  // them); 0 once it is gone.
  int64_t TempBytes() const;
  // Kills the process and the rest of its group.
  void Kill();
  // True once the process has ended: the rest of its group is killed and
  // it is reaped then; status is its wait status.
  bool Ended();
  int Status() const { return status_; }
  // Waits for the end without limit.
  void Wait();

 private:
  // The process has ended, unreaped: its number still names its group,
  // which ends now; then it is reaped.
  void Reap();

  pid_t pid_ = -1;
  const std::string tempFolder_;
  std::mutex jobMutex_;
  int jobFd_ = -1;           // under jobMutex_
  bool cancelSent_ = false;  // under jobMutex_
  int resultFd_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

// A data source that runs its job's engine side in a worker process. The
// worker's log lines join this log as they come and its datasets join the
// job; a worker that fails, is ended by a signal, passes its memory bound or
// its temporary files' bound, or sends what it must not fails the job with a
// line saying so. A cancel is passed on to the worker, which is killed
// kCaptureWorkerGraceMs later when it has not ended by then.
class TdmDFCapture_Worker : public TdmDFCapture {
 public:
  TdmDFCapture_Worker(common::TTWStreamLog& log, common::TTWDatafeederCapture* job, TCaptureCancel& cancel,
                      TCaptureWorkerProgram program, int64_t memoryLimit = kCaptureWorkerMemoryLimit,
                      int64_t tempLimit = kCaptureWorkerTempLimit);
  void Connect() override {}
  void Disconnect() override {}
  void CaptureRequest(common::TTWCaptureRequest&) override {}
  // Runs the whole job in the worker.
  void Execute() override;

 private:
  const TCaptureWorkerProgram program_;
  const int64_t memoryLimit_;
  const int64_t tempLimit_;
};

// What the wait status of a worker that ended before its capture did says:
// "ended on signal SIGSEGV (Segmentation fault)", "ended with exit status 2".
std::string DescribeWorkerEnd(int status);

}  // namespace kestrin::datafeed
