#pragma once
// The booking-file processor. Only its place in the feeder exists so far:
// its step does nothing and the control requests handed to it are dropped.
#include <memory>

#include "messages/tw_message.h"
#include "datafeed/data_feed_processor.h"

namespace kestrin::datafeed {

class TCRSProcessor : public TDataFeedProcessor {
 public:
  using TDataFeedProcessor::TDataFeedProcessor;

  void Feed() override {}
  // Logs that booking-file feeding is not available yet.
  void Start() override;
  void Stop() override {}
  // Takes over a control request; dropped for now.
  virtual void QueueRequest(std::unique_ptr<common::TTWMessageEx> request);
};

}  // namespace kestrin::datafeed
