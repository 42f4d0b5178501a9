/*
 * Maps each booking-format type to its identifier and display name through one constant table
 * indexed by ordinal, and finds types by identifier or ordinal; a value out of range gives an
 * empty view or nullopt rather than failing.
 */
#include "bookingtypes/booking_types.h"

#include <array>

#include "platform/ascii_text.h"

namespace kestrin::crs {
namespace {

struct TypeRow {
  TCRSType type;
  std::string_view identifier;
  std::string_view displayName;
};

// One row per type, in ordinal order.
constexpr std::array<TypeRow, kCRSTypeCount> kTypes{{
    {crsNone, "crsNone", "NONE"},
    {crsMIR, "crsMIR", "MIR"},
    {crsIUR, "crsIUR", "IUR"},
    {crsAMD, "crsAMD", "AMD"},
    {crsMetaIUR, "crsMetaIUR", "MetaIUR"},
    {crsEvolvi, "crsEvolvi", "Evolvi"},
    {crsBSIProtas, "crsBSIProtas", "BSI/Protas"},
    {crsNVMIR, "crsNVMIR", "NVMIR"},
    {crsNVMIRRail, "crsNVMIRRail", "NVMIR Rail"},
    {crsApollo, "crsApollo", "Apollo"},
    {crsBackOffice, "crsBackOffice", "Backoffice"},
    {crsEvolvi4, "crsEvolvi4", "Evolvi4"},
    {crsTrainline, "crsTrainline", "Trainline"},
    {crsTBF, "crsTBF", "Travelpower Booking Feed"},
    {crsEvolvi23, "crsEvolvi23", "Evolvi23"},
}};

}  // namespace

// The bounds check makes any value at or past kCRSTypeCount, which the uint8_t enum can still
// hold, return an empty view instead of reading past the table.
std::string_view CRSTypeStr(TCRSType type) {
  return type < kCRSTypeCount ? kTypes[type].displayName : std::string_view();
}

std::string_view CRSTypeIdentifier(TCRSType type) {
  return type < kCRSTypeCount ? kTypes[type].identifier : std::string_view();
}

// A linear scan over the fifteen rows, compared in any letter case; the first match wins.
std::optional<TCRSType> CRSTypeFromIdentifier(std::string_view identifier) {
  for (const auto& row : kTypes)
    if (platform::SameText(identifier, row.identifier)) return row.type;
  return std::nullopt;
}

std::optional<TCRSType> CRSTypeFromOrdinal(int ordinal) {
  if (ordinal < 0 || ordinal >= kCRSTypeCount) return std::nullopt;
  return static_cast<TCRSType>(ordinal);
}

}  // namespace kestrin::crs
