#pragma once
// How large a booking may be to reach the server: one request frame carries
// its submission, bzip2-compressed.
#include <cstdint>

#include "client/wire_protocol.h"

namespace kestrin::datafeed {

// What a request frame holds beside the booking of a submission sent alone:
// the request's own fields (the call, the client's id, its location) and
// the submission's (names, dates, digest, PNR), with room to spare.
inline constexpr int64_t kRequestFieldsReserve = int64_t{64} * 1024;

// The most bytes a booking may take to reach the server in a request frame
// of frameBytes: bzip2 may make bytes that do not compress up to 1% larger,
// plus 600 bytes. 0 for a frame with no room for a booking.
constexpr int64_t MaxBookingBytesFor(int64_t frameBytes) {
  const int64_t room = frameBytes - kRequestFieldsReserve - 600;
  return room > 0 ? room * 100 / 101 : 0;
}

// The most bytes a booking may take in the protocol's largest frame.
inline constexpr int64_t kMaxBookingBytes = MaxBookingBytesFor(client::kMaxFrameSize);
static_assert(kMaxBookingBytes == 66378938);

}  // namespace kestrin::datafeed
