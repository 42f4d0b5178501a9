#pragma once
// A processor run by the data feeder: one step at a time on the feeder's
// thread, started when that thread starts and stopped when it ends.
namespace kestrin::datafeed {

class TDataFeeder;

class TDataFeedProcessor {
 public:
  explicit TDataFeedProcessor(TDataFeeder& feeder) : feeder_(feeder) {}
  virtual ~TDataFeedProcessor() = default;
  TDataFeedProcessor(const TDataFeedProcessor&) = delete;
  TDataFeedProcessor& operator=(const TDataFeedProcessor&) = delete;

  // One step, run by the feeder thread.
  virtual void Feed() = 0;
  // Called when the feeder thread starts.
  virtual void Start() = 0;
  // Called when the feeder thread ends.
  virtual void Stop() = 0;

  TDataFeeder& Feeder() { return feeder_; }

 private:
  TDataFeeder& feeder_;
};

}  // namespace kestrin::datafeed
