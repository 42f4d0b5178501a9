#pragma once
// Booking-format types: the enumeration with its identifiers (as written in
// TWPNR documents) and display names, and the recognition of a booking
// format from the first 128 characters of a file.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/stream.h"

namespace kestrin::crs {

// The booking format of a file. The numbering is stable: it is stored and
// sent to the server.
enum TCRSType : uint8_t {
  crsNone = 0,
  crsMIR = 1,
  crsIUR = 2,
  crsAMD = 3,
  crsMetaIUR = 4,
  crsEvolvi = 5,
  crsBSIProtas = 6,
  crsNVMIR = 7,
  crsNVMIRRail = 8,
  crsApollo = 9,
  crsBackOffice = 10,
  crsEvolvi4 = 11,
  crsTrainline = 12,
  crsTBF = 13,
  crsEvolvi23 = 14,
};
inline constexpr int kCRSTypeCount = 15;

// The kind of a booking file as a reader reports it.
enum TCRSFileType : uint8_t {
  cftUnknown = 0,
  cftItinerary = 1,
  cftInvoice = 2,
  cftRefund = 3,
  cftVoid = 4,
  cftUnVoid = 5,
  cftSpoiled = 6,
};

// The display name ("MIR", "BSI/Protas", ...); "" for a value out of range.
std::string_view CRSTypeStr(TCRSType type);
// The identifier ("crsMIR", ...); "" for a value out of range.
std::string_view CRSTypeIdentifier(TCRSType type);
// The type whose identifier matches in any letter case; nullopt when none does.
std::optional<TCRSType> CRSTypeFromIdentifier(std::string_view identifier);
// The type of an ordinal 0..14; nullopt outside.
std::optional<TCRSType> CRSTypeFromOrdinal(int ordinal);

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
