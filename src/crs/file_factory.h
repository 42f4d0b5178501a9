#pragma once
// The reader tables keyed by booking-format type: which reader class reads a
// type and which PNR attribute extractor scans it. The rows name the classes;
// each reader fills its slots by registering its classes under those names at
// start-up, and a row whose class is not registered answers like a type
// without reader.
#include <memory>
#include <stdexcept>
#include <string_view>

#include "crs/crs_type.h"
#include "crs/pnr_attribute_extractor.h"
#include "platform/date_time.h"

namespace kestrin::crs {

// A booking-format type that has no reader (or no extractor) here.
class ECRSInvalidTypeConversion : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes a new extractor; extractors that need "now" read it from clock.
using TCRSExtractorClass = std::unique_ptr<TCRSPNRAttributeExtractor> (*)(const platform::Clock& clock);

class TCrsFileFactory {
 public:
  // Fills every extractor row that names className; raises std::invalid_argument
  // for a name no row holds.
  static void RegisterExtractorClass(std::string_view className, TCRSExtractorClass create);

  // The extractor class name of a type's row; "" when the type has none.
  static std::string_view ExtractorClassName(TCRSType type);
  // A new extractor for type; null when the type has none by design (crsNone,
  // crsMetaIUR, crsApollo, crsBackOffice). Raises ECRSInvalidTypeConversion
  // when the row's extractor is not registered.
  static std::unique_ptr<TCRSPNRAttributeExtractor> CreateExtractor(
      TCRSType type, const platform::Clock& clock = platform::SystemClock::Instance());
};

}  // namespace kestrin::crs
