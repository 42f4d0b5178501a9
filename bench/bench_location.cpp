/*
 * Builds the location the benchmarks trawl: a host with debug logging off and the given feeder
 * company, and a location record naming the folder and CRS type, placed into a new queued
 * location.
 */
#include "bench_location.h"

#include "workitems/crs_location_item.h"

namespace kestrin::bench {

std::unique_ptr<datafeed::TQueuedLocation> BenchLocation(int crsType, const std::string& folder,
                                                         int32_t feederCompanyID) {
  datafeed::TLocationHost host;
  host.DebugLogging = [] { return false; };
  host.FeederCompanyID = feederCompanyID;
  auto record = std::make_unique<workitems::TCRSLocation>();
  record->CompanyID().SetValue(1);
  record->CRSLocationID().SetValue(2);
  record->Name().SetValue("bench");
  record->CRSTypeID().SetValue(static_cast<int16_t>(crsType));
  record->SourcePath().SetValue(folder);
  auto location = std::make_unique<datafeed::TQueuedLocation>(host);
  location->SetLocation(std::move(record));
  location->CachePending = false;
  return location;
}

}  // namespace kestrin::bench
