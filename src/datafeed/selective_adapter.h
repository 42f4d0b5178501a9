#pragma once
// The adapters through which the selective check of a location reads a
// booking file: its customer number, agents and agencies, and its remark
// lines. Each format's adapter registers itself for the location types it
// reads; a location type without adapter fails the selective check.
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/stream.h"

namespace kestrin::datafeed {

class TSelectiveFeedInfoAdapter {
 public:
  virtual ~TSelectiveFeedInfoAdapter() = default;

  virtual std::string GetCustomerNumber() = 0;
  virtual std::string GetBookingAgentSign() = 0;
  virtual std::string GetBookingAgency() = 0;
  virtual std::string GetTicketingAgentSign() = 0;
  virtual std::string GetTicketingAgency() = 0;
  virtual int GetRemarkLineCount() = 0;
  virtual std::string GetRemarkLine(int index) = 0;
};

// Makes an adapter over a booking file's stream; failures to read it raise.
using TSelectiveAdapterFactory = std::function<std::unique_ptr<TSelectiveFeedInfoAdapter>(platform::TStream& stream)>;

// Registers factory for each of the location types; a type registered again
// takes the new factory. Call at start-up, before any location is trawled.
void RegisterSelectiveAdapter(std::initializer_list<int> locationTypes, const TSelectiveAdapterFactory& factory);
// The factory of a location type; null when it has none.
TSelectiveAdapterFactory FindSelectiveAdapter(int locationType);

}  // namespace kestrin::datafeed
