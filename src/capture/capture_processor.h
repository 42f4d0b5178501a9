#pragma once
// The capture processor: runs the data-capture jobs the application server
// asks for. The feeder pushes each fetched job onto the pending queue; every
// step starts at most one worker thread for pending work and posts the
// finished jobs back to the server. A worker takes one job, runs it through
// the data source of its connector (an engine's in a worker process of its
// own, capture_worker.h), keeps the job's own log compressed in the job and
// queues it as finished.
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "capture/capture_data_source.h"
#include "capture/capture_host.h"
#include "capture/capture_worker.h"
#include "feedrecords/tw_import_classes.h"
#include "logging/stream_log.h"
#include "platform/thread.h"
#include "threads/thread_queue.h"

namespace kestrin::datafeed {

// A finished job whose posts keep failing is dropped after this many tries.
inline constexpr int kCapturePostTries = 3;
// A stop waits this long for running captures to end once cancelled.
inline constexpr int64_t kCaptureStopWaitMs = 10000;

// Run by the data feeder: one step at a time on the feeder's thread,
// started when that thread starts and stopped when it ends.
class TCaptureProcessor {
 public:
  using TJob = std::unique_ptr<common::TTWDatafeederCapture>;
  using TJobQueue = common::TThreadQueue<TJob>;

  // host must outlive the processor. The engine side of its jobs runs in
  // DefaultCaptureWorker(), which the kestrin program always sets; in this
  // process when there is none, which only tests choose.
  explicit TCaptureProcessor(ICaptureHost& host);
  // Stops the workers as Stop does.
  virtual ~TCaptureProcessor();
  TCaptureProcessor(const TCaptureProcessor&) = delete;
  TCaptureProcessor& operator=(const TCaptureProcessor&) = delete;

  // One step: starts one worker when work is pending, then posts the
  // finished jobs oldest first. A failed post never raises and never ends
  // the connection: a job the server answered with an error is dropped
  // with a line naming it and the reason, and the next job is posted; any
  // other failure (a lost connection, a time-out) keeps the job at the head
  // of the queue for the next step, and the job is dropped with such a line
  // at its kCapturePostTries-th failure. A post that a stop interrupts
  // keeps the job for the stop to drop.
  virtual void Feed();
  // Called when the feeder's thread starts.
  virtual void Start() {}
  // Cancels each running capture once and waits for them all at most
  // StopWaitMs in total (a cancel never blocks it); a worker still running
  // then is left to end on its own with a line saying so. Then drops the
  // jobs still queued with a line naming each.
  virtual void Stop();

  // A new, empty capture job for the server to fill.
  virtual TJob NewCapture();
  // The queues, each locked only through its guard.
  TJobQueue::TLockedQueue LockPendingQueue() { return queues_->Pending.Lock(); }
  TJobQueue::TLockedQueue LockFinishedQueue() { return queues_->Finished.Lock(); }

  // Runs the oldest pending job, if any, on the calling thread; cancel ends
  // its capture early when signalled from another thread.
  void ProcessNext(TCaptureCancel& cancel);
  // Workers started and not yet reaped (for tests and the stop).
  int RunningWorkers();

  // The data source for job's connector: CSV files read here, an engine
  // reached from the worker program; raises std::runtime_error for a
  // connector without one.
  virtual std::unique_ptr<TdmDFCapture> CreateModule(common::TTWDatafeederCapture& job, common::TTWStreamLog& log,
                                                     TCaptureCancel& cancel);

 protected:
  // The clock stamped on the capture log's lines.
  virtual const platform::Clock& LogClock();
  // How long a stop waits for cancelled captures.
  virtual int64_t StopWaitMs() const { return kCaptureStopWaitMs; }

 private:
  // The queues are shared with the workers: one left running at a stop
  // still queues its job when it ends, after the processor may be gone.
  struct TQueues {
    TJobQueue Pending;
    TJobQueue Finished;
  };
  struct TWorker {
    TCaptureCancel Cancel;
    std::mutex JobLock;
    std::string JobName;  // "[Company - c, Def Id - d]" once it has a job
    platform::TThread Thread{"kestrin-capture"};
  };

  void StartWorker();
  void ReapWorkers();
  void StopWorkers();
  // ProcessNext, telling worker (when given) which job it runs.
  void ProcessJob(TCaptureCancel& cancel, TWorker* worker);
  // Handles a failed post of the job at the head of the finished queue;
  // true when the job is dropped, false when it stays.
  bool PostFailed(const common::TTWDatafeederCapture& job, const std::exception& e, bool& postNext);

  ICaptureHost& host_;
  // The program the engine side of the jobs runs in; an empty one runs it
  // in this process.
  const TCaptureWorkerProgram workerProgram_;
  std::shared_ptr<TQueues> queues_ = std::make_shared<TQueues>();
  int postFailures_ = 0;  // of the job at the head of the finished queue; under its lock
  std::mutex workersLock_;
  std::list<std::unique_ptr<TWorker>> workers_;
  bool stopped_ = false;  // under workersLock_
};

}  // namespace kestrin::datafeed
