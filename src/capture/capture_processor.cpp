#include "capture/capture_processor.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <vector>

#include "capture/capture_worker_process.h"
#include "client/wire_protocol.h"
#include "platform/crash_reporter.h"
#include "platform/format.h"

namespace kestrin::datafeed {

// A posted job travels in one request frame beside a few short texts of the
// call (client id, service and function names, the login).
static_assert(common::kMaxCapturePostSize + (int64_t{1} << 20) <= int64_t{client::kMaxFrameSize});

namespace {

std::string JobName(const common::TTWDatafeederCapture& job) {
  return platform::Format("[Company - %d, Def Id - %d]", {job.CompanyID, job.DefinitionID});
}

// Workers a stop left running: never freed, so that what they use outlives
// them (their cancel, their thread); the process ends them when it exits.
struct TAbandoned {
  std::mutex Lock;
  std::vector<std::shared_ptr<void>> Workers;
};
TAbandoned& Abandoned() {
  static auto* abandoned = new TAbandoned;  // never destroyed: see above
  return *abandoned;
}

}  // namespace

TCaptureProcessor::TCaptureProcessor(ICaptureHost& host) : host_(host), workerProgram_(DefaultCaptureWorker()) {}

TCaptureProcessor::~TCaptureProcessor() { StopWorkers(); }

TCaptureProcessor::TJob TCaptureProcessor::NewCapture() { return std::make_unique<common::TTWDatafeederCapture>(); }

const platform::Clock& TCaptureProcessor::LogClock() { return host_.Clock(); }

void TCaptureProcessor::Feed() {
  ReapWorkers();
  {
    auto pending = LockPendingQueue();
    if (!pending.Empty()) StartWorker();
  }
  auto finished = LockFinishedQueue();
  std::deque<TJob> jobs = finished.TakeAll();
  while (!jobs.empty()) {
    bool postNext = false;
    try {
      host_.PostCaptureResults(*jobs.front());
      postFailures_ = 0;
      jobs.pop_front();
      continue;
    } catch (const std::exception& e) {
      if (PostFailed(*jobs.front(), e, postNext)) jobs.pop_front();
    }
    if (!postNext) break;
  }
  // What was not posted keeps its place, at the head of the queue.
  for (auto& job : jobs) finished.Push(std::move(job));
}

bool TCaptureProcessor::PostFailed(const common::TTWDatafeederCapture& job, const std::exception& e, bool& postNext) {
  postNext = false;
  // A call the stop interrupted did not fail: the stop drops the job.
  if (host_.Stopping()) return false;
  const std::string reason = platform::Format("%s (%s)", {std::string(e.what()), platform::ExceptionClassName(e)});
  if (host_.IsServerRefusal(e)) {
    // The server answered: the connection is sound, and the same job would
    // be refused again.
    postFailures_ = 0;
    postNext = true;
    host_.Log("Capture job dropped, the server refused its results " + JobName(job) + ": " + reason,
              common::THvLogType::ltGeneral, common::THvLogPriority::lpHigh);
    return true;
  }
  if (++postFailures_ >= kCapturePostTries) {
    postFailures_ = 0;
    host_.Log(
        platform::Format("Capture job dropped after %d failed posts %s: %s", {kCapturePostTries, JobName(job), reason}),
        common::THvLogType::ltGeneral, common::THvLogPriority::lpHigh);
    return true;
  }
  host_.Log(platform::Format("Capture results not posted %s (try %d of %d): %s",
                             {JobName(job), postFailures_, kCapturePostTries, reason}),
            common::THvLogType::ltGeneral, common::THvLogPriority::lpNormal);
  return false;
}

void TCaptureProcessor::StartWorker() {
  std::lock_guard lock(workersLock_);
  if (stopped_) return;
  auto& worker = workers_.emplace_back(std::make_unique<TWorker>());
  TWorker* self = worker.get();
  self->Thread.Start([this, self] {
    if (!self->Thread.StopRequested()) ProcessJob(self->Cancel, self);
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
  // Each cancel is asked for once and returns at once (the drivers' cancel
  // calls run on a thread of the cancel's own), so the wait as a whole keeps
  // its bound whatever the engines do.
  const auto started = std::chrono::steady_clock::now();
  for (auto& worker : workers) {
    worker->Thread.Stop();
    worker->Cancel.Cancel();
  }
  const auto deadline = started + std::chrono::milliseconds(StopWaitMs());
  for (auto& worker : workers) {
    // Rounded up: a wait cut to whole milliseconds would end before the
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    worker->Thread.WaitFor(std::max<int64_t>(left.count(), 0));
  }
  for (auto& worker : workers) {
    if (worker->Thread.Finished()) continue;
    std::string job;
    {
      std::lock_guard lock(worker->JobLock);
      job = worker->JobName;
    }
    host_.Log(platform::Format("Capture worker still running %d ms after the stop, left to end on its own %s",
                               {static_cast<int32_t>(StopWaitMs()), job}),
              common::THvLogType::ltGeneral, common::THvLogPriority::lpHigh);
    // Its thread ends on its own; the worker it uses is kept for it.
    worker->Thread.Detach();
    std::lock_guard lock(Abandoned().Lock);
    Abandoned().Workers.push_back(std::shared_ptr<TWorker>(std::move(worker)));
  }
  workers.clear();  // joins the workers that ended
}

void TCaptureProcessor::Stop() {
  StopWorkers();
  std::deque<TJob> pending = LockPendingQueue().TakeAll();
  for (const auto& job : pending) {
    host_.Log("Capture job dropped at stop, not run " + JobName(*job), common::THvLogType::ltGeneral,
              common::THvLogPriority::lpNormal);
  }
  std::deque<TJob> finished = LockFinishedQueue().TakeAll();
  for (const auto& job : finished) {
    host_.Log("Capture job dropped at stop, not posted " + JobName(*job), common::THvLogType::ltGeneral,
              common::THvLogPriority::lpNormal);
  }
}

std::unique_ptr<TdmDFCapture> TCaptureProcessor::CreateModule(common::TTWDatafeederCapture& job,
                                                              common::TTWStreamLog& log, TCaptureCancel& cancel) {
  switch (job.ConnectorType()) {
    case common::kConnectorInterbase:
    case common::kConnectorDBExpress:
    case common::kConnectorADO: {
      // In this process only for tests, which step processors by hand and
      // run the engines in the test program: the kestrin program always
      // names itself as the worker (main.cpp).
      if (workerProgram_.Empty()) return CreateEngineDataSource(job, log, cancel);
      return std::make_unique<TdmDFCapture_Worker>(log, &job, cancel, workerProgram_);
    }
    case common::kConnectorFileSystem: {
      // Our own reader, here: no engine library is loaded for it.
      auto module = std::make_unique<TdmDFCapture_Fs>(log, &job, cancel);
      module->SetPathMap(host_.CapturePaths());
      return module;
    }
    default: throw UnsupportedConnector(job);
  }
}

void TCaptureProcessor::ProcessNext(TCaptureCancel& cancel) { ProcessJob(cancel, nullptr); }

void TCaptureProcessor::ProcessJob(TCaptureCancel& cancel, TWorker* worker) {
  // Once the module runs, nothing of the processor is used: a worker a stop
  // left running may end after the processor is gone.
  std::shared_ptr<TQueues> queues = queues_;
  TJob job = queues->Pending.Lock().Pop();
  if (!job) return;
  if (worker != nullptr) {
    std::lock_guard lock(worker->JobLock);
    worker->JobName = JobName(*job);
  }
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
  if (CaptureStreamSize(*job) > common::kMaxCapturePostSize) {
    // Only a log far beyond its room gets here (each dataset was measured
    // as it joined): the answer keeps what fits, a line saying why.
    job->Datasets->Clear();
    job->Log.Clear();
    log.Activate();
    log.Log(platform::Format("Capture results exceed the %d MiB a posted job holds: the datasets are left out",
                             {static_cast<int32_t>(common::kMaxCapturePostSize >> 20)}),
            common::THvLogPriority::lpNormal);
    log.SaveCompressed(job->Log);
  }
  queues->Finished.Lock().Push(std::move(job));
  module.reset();
}

}  // namespace kestrin::datafeed
