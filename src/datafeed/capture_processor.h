#pragma once
// The capture processor: runs the data-capture jobs the application server
// asks for. The feeder pushes each fetched job onto the pending queue; every
// step starts at most one worker thread for pending work and posts the
// finished jobs back to the server. A worker takes one job, runs it through
// the data source of its connector, keeps the job's own log compressed in
// the job and queues it as finished.
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "datafeed/capture_data_source.h"
#include "datafeed/data_feed_processor.h"
#include "feedrecords/tw_import_classes.h"
#include "logging/stream_log.h"
#include "platform/thread.h"
#include "threads/thread_queue.h"

namespace kestrin::datafeed {

class TCaptureProcessor : public TDataFeedProcessor {
 public:
  using TJob = std::unique_ptr<common::TTWDatafeederCapture>;
  using TJobQueue = common::TThreadQueue<TJob>;

  using TDataFeedProcessor::TDataFeedProcessor;
  // Cancels and joins every worker still running.
  ~TCaptureProcessor() override;

  // One step: starts one worker when work is pending, then posts the
  // finished jobs oldest first. A job whose post raises stays at the head of
  // the finished queue for the next step and the raise ends the step.
  void Feed() override;
  void Start() override {}
  // Cancels the running captures, waits for their workers, and drops the
  // jobs still queued with a line naming each.
  void Stop() override;

  // A new, empty capture job for the server to fill.
  virtual TJob NewCapture();
  // The queues, each locked only through its guard.
  TJobQueue::TLockedQueue LockPendingQueue() { return pending_.Lock(); }
  TJobQueue::TLockedQueue LockFinishedQueue() { return finished_.Lock(); }

  // Runs the oldest pending job, if any, on the calling thread; cancel ends
  // its capture early when signalled from another thread.
  void ProcessNext(TCaptureCancel& cancel);
  // Workers started and not yet reaped (for tests and the stop).
  int RunningWorkers();

  // The data source for job's connector; raises std::runtime_error for a
  // connector without one.
  virtual std::unique_ptr<TdmDFCapture> CreateModule(common::TTWDatafeederCapture& job, common::TTWStreamLog& log,
                                                     TCaptureCancel& cancel);

 protected:
  // The clock stamped on the capture log's lines.
  virtual const platform::Clock& LogClock();

 private:
  struct TWorker {
    TCaptureCancel Cancel;
    platform::TThread Thread{"kestrin-capture"};
  };

  void StartWorker();
  void ReapWorkers();
  void StopWorkers();

  TJobQueue pending_;
  TJobQueue finished_;
  std::mutex workersLock_;
  std::list<std::unique_ptr<TWorker>> workers_;
  bool stopped_ = false;  // under workersLock_
};

}  // namespace kestrin::datafeed
