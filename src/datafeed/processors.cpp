#include "datafeed/capture_processor.h"
#include "datafeed/crs_processor.h"
#include "datafeed/data_feeder.h"

namespace kestrin::datafeed {

void TCRSProcessor::Start() { Feeder().Log("Booking-file feeding is not available yet"); }

void TCRSProcessor::QueueRequest(std::unique_ptr<common::TTWMessageEx> request) { request.reset(); }

void TCaptureProcessor::Start() { Feeder().Log("Capture is not available yet"); }

std::unique_ptr<common::TStreamable> TCaptureProcessor::NewCapture() {
  // Until the capture job class is here, a record with no fields.
  struct TEmptyCapture : common::TStreamable {
    void LoadFromStream(common::ThvStreamInt&) override {}
    void SaveToStream(common::ThvStreamInt&) override {}
  };
  return std::make_unique<TEmptyCapture>();
}

TCaptureProcessor::TPendingQueue& TCaptureProcessor::LockPendingQueue() {
  pendingLock_.lock();
  return pending_;
}

void TCaptureProcessor::UnlockPendingQueue() { pendingLock_.unlock(); }

}  // namespace kestrin::datafeed
