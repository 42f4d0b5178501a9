#pragma once
// The capture processor. Only its place in the feeder exists so far: its
// step does nothing; capture jobs pushed onto its pending queue are kept
// until it is freed.
#include <memory>

#include "encoding/streamable.h"
#include "threads/thread_queue.h"
#include "datafeed/data_feed_processor.h"

namespace kestrin::datafeed {

class TCaptureProcessor : public TDataFeedProcessor {
 public:
  using TPendingQueue = common::TThreadQueue<std::unique_ptr<common::TStreamable>>;

  using TDataFeedProcessor::TDataFeedProcessor;

  void Feed() override {}
  // Logs that capture is not available yet.
  void Start() override;
  void Stop() override {}
  // A new, empty capture job (TTWDatafeederCapture) for the server to fill.
  virtual std::unique_ptr<common::TStreamable> NewCapture();
  // The pending capture jobs; the queue owns what it holds.
  TPendingQueue& PendingQueue() { return pending_; }
  // Takes the pending queue's lock: the guard gives the queue until it goes away.
  TPendingQueue::TLockedQueue LockPendingQueue() { return pending_.Lock(); }

 private:
  TPendingQueue pending_;
};

}  // namespace kestrin::datafeed
