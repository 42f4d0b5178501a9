#pragma once
// Recognition of a booking format from the first 128 characters of a file.
#include <cstdint>
#include <optional>
#include <string>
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

// The format whose reader reads a booking of type: the MIR reader reads
// Apollo MIR bookings too; every other type is its own.
TCRSType ReaderTypeOf(TCRSType type);

// The display name and identifier of type, for messages: "MIR (crsMIR)".
std::string CRSTypeNames(TCRSType type);

// What a file holds as far as its start shows, for messages: the rest of a
// sentence that begins "The file ", such as "is a TWPNR document whose header
// names no booking format (it has no "type")" or "holds no booking of a
// format known by its content (...)". Quotes nothing of the file but the
// "type" of a TWPNR header. Reads from the start and leaves the position at 0.
std::string DescribeContent(platform::TStream& stream);

// Detection that recognises the normalised TWPNR form first and takes its
// type from the header's "type" attribute.
class TCRSObjectFileTypeDeterminer : public TCRSFileTypeDeterminer {
 public:
  // As the base, but a TWPNR document is typed from its header (crsNone when
  // the type is missing or unknown); raises EReadError for a header without
  // '>' and for a stream of fewer than six characters.
  TCRSType Determine(platform::TStream& stream, bool fromStart) override;
};

// Detection of a file found in a watched folder: a TWPNR document is typed by
// the format its header names, as the reader of that format takes it
// (ReaderTypeOf), so that it goes to that reader as the booking itself would;
// crsNone when the header names no known format or is cut short. Any other
// file is typed from its content as by the base.
class TCRSWatchedFileTypeDeterminer : public TCRSFileTypeDeterminer {
 public:
  TCRSType Determine(platform::TStream& stream, bool fromStart) override;
};

}  // namespace kestrin::crs
