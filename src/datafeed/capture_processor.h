#pragma once
// The capture processor. Only its place in the feeder exists so far: its
// step does nothing; capture jobs pushed onto its pending queue are kept
// until it is freed.
#include <deque>
#include <memory>
#include <mutex>

#include "encoding/streamable.h"
#include "datafeed/data_feed_processor.h"

namespace kestrin::datafeed {

class TCaptureProcessor : public TDataFeedProcessor {
 public:
  using TPendingQueue = std::deque<std::unique_ptr<common::TStreamable>>;

  using TDataFeedProcessor::TDataFeedProcessor;

  void Feed() override {}
  // Logs that capture is not available yet.
  void Start() override;
  void Stop() override {}
  // A new, empty capture job (TTWDatafeederCapture) for the server to fill.
  virtual std::unique_ptr<common::TStreamable> NewCapture();
  // Takes the pending queue's lock and answers the queue; every push lies
  // between this and UnlockPendingQueue. The queue owns what it holds.
  TPendingQueue& LockPendingQueue();
  void UnlockPendingQueue();

 private:
  std::mutex pendingLock_;
  TPendingQueue pending_;
};

}  // namespace kestrin::datafeed
