#pragma once
// The booking-file worker: trawls each location once its next run has come
// and hands it to the feeder thread, and answers the server's five control
// requests (list a folder, list the log folder, send files back, list one
// location's folder, forget one location's seen-file history). Answers are
// published to the request's sender, each with a bzip2-compressed payload.
#include <memory>
#include <string>

#include "feedrecords/data_feed_shared.h"
#include "messages/tw_message.h"
#include "threads/stop_event_thread.h"

namespace kestrin::datafeed {

class TCRSProcessor;
class TQueuedLocation;

// The most files one extraction answer carries.
inline constexpr int kExtractBatchSize = 100;
// The most bytes one file of an extraction answer may hold; a larger file
// comes back with state 2, as one that cannot be read.
inline constexpr int64_t kMaxExtractFileSize = int64_t{64} << 20;

class TCRSProcessorThread : public common::ThvStopEventThread {
 public:
  // Created through common::StartOwnedThread, running at once.
  explicit TCRSProcessorThread(TCRSProcessor& processor);

  bool IsTerminated() const { return Terminated(); }

 protected:
  void Execute() override;

 private:
  void Body();
  void ProcessLocations();
  void ProcessLocation(TQueuedLocation& location);
  void ProcessRequests();
  // One request; raises for a malformed one.
  void ProcessRequest(std::unique_ptr<common::TTWMessageEx>& request);
  void ListFolder(const std::string& target, const std::string& text, const std::string& resultName,
                  const std::string& folder);
  void ExtractFiles(const std::string& target, const std::string& text, common::TDFSimpleFilesEx& files);
  void DoLocationListing(TQueuedLocation& location);
  void DoLocationHistoryReset(TQueuedLocation& location);
  void ListLocation(TQueuedLocation& location, const std::string& target, const std::string& text, int16_t destination);

  TCRSProcessor& processor_;
};

}  // namespace kestrin::datafeed
