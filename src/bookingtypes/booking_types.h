#pragma once
// Booking-format types: the enumeration with its identifiers (as written in
// TWPNR documents) and display names. The work items and the booking model
// both use it; it depends on nothing of either.
#include <cstdint>
#include <optional>
#include <string_view>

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

}  // namespace kestrin::crs
