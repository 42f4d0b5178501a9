#pragma once
// BSI/PROTAS hotel vouchers: an XML booking whose children are the booking
// reference ("BSI"), the agency's PROTAS references, guest names, hotel,
// order line, destination and voucher.
#include <string_view>

#include "crs/pnr_attribute_extractor.h"
#include "platform/date_time.h"

namespace kestrin::readers {

// Decodes a voucher date 'YYYY-MM-DD' with an optional time 'HH:MM' after a
// blank: empty text or a date that is not three '-' pieces gives 0 (plus the
// time); a piece that is no integer or an impossible date or time raises
// platform::EConvertError.
platform::TDateTime DecodeBSIDateTime(std::string_view raw);

// Takes the booking reference of a BSI/PROTAS document without the full
// parse. Its dates are the moment of extraction, read from the given clock.
class TBSIPNRAttributeExtractor : public crs::TCRSPNRAttributeExtractor {
 public:
  explicit TBSIPNRAttributeExtractor(const platform::Clock& clock = platform::SystemClock::Instance())
      : clock_(clock) {}

  // Finds "BSI" among the booking's children (inside "Bookings" and
  // "Booking" when present); its "Bookno" becomes the locator and both dates
  // are now. Without "BSI" nothing is set. Raises EXmlParseError for a
  // document that does not parse.
  void ExtractFromStream(platform::TStream& stream) override;

 private:
  const platform::Clock& clock_;
};

// Fills the BSI/PROTAS rows of the reader tables; safe to call again.
void RegisterBSIReader();

}  // namespace kestrin::readers
