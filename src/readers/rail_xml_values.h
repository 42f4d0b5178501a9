#pragma once
// Value conversions the rail XML readers (Trainline, Evolvi) share: texts of
// attributes turned into the texts the declared layouts convert, and the
// local-time reading of an XML-Schema date-time their extractors give.
#include <functional>
#include <string>
#include <string_view>

#include "crs/crs_file.h"
#include "platform/date_time.h"
#include "platform/xml_document.h"

namespace kestrin::readers {

// An amount in minor units (pence) as the text of the amount itself: "1250"
// gives "12.5", "12.5" gives "0.125" (kept to four decimals, rounded half
// away from zero); "" gives "0". Raises platform::EConvertError for a text
// that is no number.
std::string MinorUnitsText(std::string_view text);

// "" as "0"; any other text unchanged (an integer field then converts it and
// raises for a text that is no integer).
std::string EmptyAsZeroText(std::string_view text);

// An optional attribute of a value kind: an absent (or empty) one is logged
// on the file's log and gives fallback; a present one is given unchanged, so
// that a malformed value still raises when it is converted.
std::string OptionalValueText(crs::TCRSFile& file, std::string_view what, std::string_view text,
                              std::string_view fallback);

// Runs load (the reading of one element's layout); a value that does not
// convert raises platform::EConvertError again with the element's name and
// line added, once (the innermost element names the place).
void LoadNamingPosition(const platform::XmlNode& element, const std::function<void()>& load);

// An XML-Schema date-time read as the local time of this machine: a stated
// offset ("Z", "+01:00") is removed and the local bias applied; a text without
// one is taken as written. Raises platform::EConvertError for a text that is
// no XML date-time.
platform::TDateTime XMLTimeToLocalDateTime(std::string_view text);

}  // namespace kestrin::readers
