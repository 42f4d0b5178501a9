/*
 * Capture processing as a stub: starting it only logs that capture is unavailable, and each
 * capture object is a fresh TTWDatafeederCapture.
 */
#include "datafeed/capture_processor.h"
#include "datafeed/data_feeder.h"

#include "feedrecords/tw_import_classes.h"

namespace kestrin::datafeed {

void TCaptureProcessor::Start() { Feeder().Log("Capture is not available yet"); }

// Each call builds a new default object, owned by the caller.
std::unique_ptr<common::TStreamable> TCaptureProcessor::NewCapture() {
  return std::make_unique<common::TTWDatafeederCapture>();
}

}  // namespace kestrin::datafeed
