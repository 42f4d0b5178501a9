#pragma once
// Recognition of a booking format from the first 128 characters of a file.
#include <cstdint>
#include <optional>
#include <string_view>

#include "bookingtypes/booking_types.h"
#include "platform/stream.h"

namespace kestrin::crs {

// Recognises a booking format from content.
class TCRSFileTypeDeterminer {
 public:
  virtual ~TCRSFileTypeDeterminer() = default;

  // The booking format of the stream (from position 0 when fromStart, else
  // from its position). Leaves the position after what was read; raises only
  // what reading the stream raises.
  virtual TCRSType Determine(platform::TStream& stream, bool fromStart);

  // Detection that also types a TWPNR document from its header.
  static TCRSType DetermineCRSType(platform::TStream& stream, bool fromStart);

  // True when the next six characters are "<TWPNR"; the position is restored
  // (to 0 when fromStart). Raises EReadError when fewer than six remain.
  static bool IsTWPNRStream(platform::TStream& stream, bool fromStart);
};

// Detection that recognises the normalised TWPNR form first and takes its
// type from the header's "type" attribute.
class TCRSObjectFileTypeDeterminer : public TCRSFileTypeDeterminer {
 public:
  // As the base, but a TWPNR document is typed from its header (crsNone when
  // the type is missing or unknown); raises EReadError for a header without
  // '>' and for a stream of fewer than six characters.
  TCRSType Determine(platform::TStream& stream, bool fromStart) override;
};

}  // namespace kestrin::crs
