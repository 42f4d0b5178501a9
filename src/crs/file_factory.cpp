#include "crs/file_factory.h"

#include <array>
#include <mutex>
#include <string>

namespace kestrin::crs {
namespace {

struct ReaderRow {
  TCRSType type;
  std::string_view fileClass;       // "" = no reader for this type
  std::string_view extractorClass;  // "" = no extractor for this type
};

// One row per type, in ordinal order.
constexpr std::array<ReaderRow, kCRSTypeCount> kReaderRows{{
    {crsNone, "", ""},
    {crsMIR, "TMIRFile", "TMIRPNRAttributeExtractor"},
    {crsIUR, "TIURFile", "TIURPNRAttributeExtractor"},
    {crsAMD, "TAMDFile", "TAMDPNRAttributeExtractor"},
    {crsMetaIUR, "", ""},
    {crsEvolvi, "TEvolviFile", "TEvolviPNRAttributeExtractor"},
    {crsBSIProtas, "TBSIProtasFile", "TBSIPNRAttributeExtractor"},
    {crsNVMIR, "", "TMIRPNRAttributeExtractor"},
    {crsNVMIRRail, "", "TNVMIRRailPNRAttributeExtractor"},
    {crsApollo, "", ""},
    {crsBackOffice, "", ""},
    {crsEvolvi4, "TEvolvi4File", "TEvolvi4PNRAttributeExtractor"},
    {crsTrainline, "TTrainlineFile", "TTrainlinePNRAttributeExtractor"},
    {crsTBF, "TTBFFile", "TTBFPNRAttributeExtractor"},
    {crsEvolvi23, "TEvolvi23File", "TEvolvi4PNRAttributeExtractor"},
}};

// The registered classes, one slot per row; written at start-up, read by the
// worker threads.
struct Slots {
  std::mutex mutex;
  std::array<TCRSExtractorClass, kCRSTypeCount> extractors{};
};

Slots& TheSlots() {
  static Slots slots;
  return slots;
}

const ReaderRow& RowOf(TCRSType type) {
  static constexpr ReaderRow kNoRow{crsNone, "", ""};
  return type < kCRSTypeCount ? kReaderRows[type] : kNoRow;
}

}  // namespace

void TCrsFileFactory::RegisterExtractorClass(std::string_view className, TCRSExtractorClass create) {
  Slots& slots = TheSlots();
  std::lock_guard lock(slots.mutex);
  bool found = false;
  for (const auto& row : kReaderRows) {
    if (!className.empty() && row.extractorClass == className) {
      slots.extractors[row.type] = create;
      found = true;
    }
  }
  if (!found) throw std::invalid_argument("No booking-format type uses the extractor class " + std::string(className));
}

std::string_view TCrsFileFactory::ExtractorClassName(TCRSType type) { return RowOf(type).extractorClass; }

std::unique_ptr<TCRSPNRAttributeExtractor> TCrsFileFactory::CreateExtractor(TCRSType type,
                                                                            const platform::Clock& clock) {
  const ReaderRow& row = RowOf(type);
  if (row.extractorClass.empty()) return nullptr;
  TCRSExtractorClass create;
  {
    Slots& slots = TheSlots();
    std::lock_guard lock(slots.mutex);
    create = slots.extractors[row.type];
  }
  if (!create)
    throw ECRSInvalidTypeConversion("Cannot find PNR attribute extractor for CRS File type " +
                                    std::to_string(static_cast<int>(type)) + " (" + std::string(row.extractorClass) +
                                    " is not available)");
  return create(clock);
}

}  // namespace kestrin::crs
