#pragma once
// The watched location the trawl and feed benchmarks run: one folder of one
// booking type, outside any data feeder.
#include <memory>
#include <string>

#include "datafeed/queued_location.h"

namespace kestrin::bench {

// A location named "bench" (company 1, location 2) of CRS type crsType that
// trawls folder, with the feeder company given, without debug lines and
// without its pending cache.
std::unique_ptr<datafeed::TQueuedLocation> BenchLocation(int crsType, const std::string& folder,
                                                         int32_t feederCompanyID = 0);

}  // namespace kestrin::bench
