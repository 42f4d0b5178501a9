/*
 * Schedules capture jobs onto short-lived worker threads and returns their results to the server.
 * Feed is called step by step: it reaps ended workers, starts one worker when jobs are pending,
 * and posts finished jobs. Each worker runs ProcessNext once. ProcessNext pops a pending job, runs
 * its connector's module and pushes the job to the finished queue whatever the outcome. Stop and
 * the destructor cancel and join the workers, and Stop then drops the jobs still queued.
 */
#include "datafeed/capture_processor.h"

#include <deque>
#include <stdexcept>

#include "datafeed/data_feeder.h"
#include "platform/format.h"

namespace kestrin::datafeed {

TCaptureProcessor::~TCaptureProcessor() { StopWorkers(); }

TCaptureProcessor::TJob TCaptureProcessor::NewCapture() { return std::make_unique<common::TTWDatafeederCapture>(); }

const platform::Clock& TCaptureProcessor::LogClock() { return Feeder().Clock(); }

void TCaptureProcessor::Feed() {
  ReapWorkers();
  {
    // The pending lock is released at the end of this block, before the finished queue is locked.
    auto pending = LockPendingQueue();
    if (!pending.Empty()) StartWorker();
  }
  // The finished queue stays locked through all the posting, so a worker that finishes meanwhile
  // waits to push. Jobs put back after a failure therefore keep their order in the emptied queue.
  auto finished = LockFinishedQueue();
  std::deque<TJob> jobs = finished.TakeAll();
  while (!jobs.empty()) {
    try {
      Feeder().Link().PostCaptureResults(*jobs.front());
    } catch (...) {
      // The job stays at the head of the queue, to be posted at a later step.
      for (auto& job : jobs) finished.Push(std::move(job));
      throw;
    }
    jobs.pop_front();
  }
}

void TCaptureProcessor::StartWorker() {
  std::lock_guard lock(workersLock_);
  // No worker starts once StopWorkers has run.
  if (stopped_) return;
  auto& worker = workers_.emplace_back(std::make_unique<TWorker>());
  // The raw pointer stays valid: the list owns the worker through a unique_ptr, and splicing
  // between lists does not move it.
  TWorker* self = worker.get();
  self->Thread.Start([this, self] {
    // Each worker runs at most one job and then ends. A worker stopped before it begins takes no
    // job.
    if (!self->Thread.StopRequested()) ProcessNext(self->Cancel);
  });
}

void TCaptureProcessor::ReapWorkers() {
  std::list<std::unique_ptr<TWorker>> ended;
  {
    std::lock_guard lock(workersLock_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if ((*it)->Thread.Finished()) {
        ended.splice(ended.end(), workers_, it++);
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock: each has ended already.
  ended.clear();
}

int TCaptureProcessor::RunningWorkers() {
  ReapWorkers();
  std::lock_guard lock(workersLock_);
  return static_cast<int>(workers_.size());
}

void TCaptureProcessor::StopWorkers() {
  std::list<std::unique_ptr<TWorker>> workers;
  {
    std::lock_guard lock(workersLock_);
    stopped_ = true;
    workers.swap(workers_);
  }
  // Every worker is signalled before any is joined, so the stop waits about as long as the slowest
  // capture rather than the sum of them all.
  for (auto& worker : workers) {
    worker->Thread.Stop();
    // Cancel sets the flag and fires the connection hook, which interrupts a running query.
    worker->Cancel.Cancel();
  }
  for (auto& worker : workers) worker->Thread.Join();
}

void TCaptureProcessor::Stop() {
  StopWorkers();
  auto name = [](const TJob& job) {
    return platform::Format("[Company - %d, Def Id - %d]", {job->CompanyID, job->DefinitionID});
  };
  // The workers have been joined by this point, so none is left to pop from or push to the queues.
  std::deque<TJob> pending = LockPendingQueue().TakeAll();
  for (const auto& job : pending) Feeder().Log("Capture job dropped at stop, not run " + name(job));
  std::deque<TJob> finished = LockFinishedQueue().TakeAll();
  for (const auto& job : finished) Feeder().Log("Capture job dropped at stop, not posted " + name(job));
}

std::unique_ptr<TdmDFCapture> TCaptureProcessor::CreateModule(common::TTWDatafeederCapture& job,
                                                              common::TTWStreamLog& log, TCaptureCancel& cancel) {
  switch (job.ConnectorType()) {
    case common::kConnectorInterbase: return std::make_unique<TdmDFCapture_IBO>(log, &job, cancel);
    case common::kConnectorDBExpress: return std::make_unique<TdmDFCapture_DBExpress>(log, &job, cancel);
    case common::kConnectorADO: return std::make_unique<TdmDFCapture_ADO>(log, &job, cancel);
    case common::kConnectorFileSystem: return std::make_unique<TdmDFCapture_Fs>(log, &job, cancel);
    // An unknown connector raises, and ProcessNext writes the error into the job's own log.
    default:
      throw common::ECaptureError(platform::Format(
          "Unknown or unsupported connector type %d (%s)",
          {static_cast<int32_t>(job.ConnectorType()), common::GetConnectorTypeName(job.ConnectorType())}));
  }
}

void TCaptureProcessor::ProcessNext(TCaptureCancel& cancel) {
  TJob job = LockPendingQueue().Pop();
  // An empty pending queue gives a null job, and the worker ends with nothing done.
  if (!job) return;
  common::TTWStreamLog log(LogClock());
  log.Activate();
  std::unique_ptr<TdmDFCapture> module;
  try {
    module = CreateModule(*job, log, cancel);
    module->Execute();
  } catch (const std::exception& e) {
    log.Log(HideSecrets(*job, "Error during capture: " + std::string(e.what())), common::THvLogPriority::lpNormal);
  }
  log.SaveCompressed(job->Log);
  LockFinishedQueue().Push(std::move(job));
  module.reset();
}

}  // namespace kestrin::datafeed
