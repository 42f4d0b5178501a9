/*
 * Helpers that turn XML text values into the forms the rail readers store. Minor-unit amounts are
 * scaled to major units, and blanks become zero or a logged fallback. Conversion errors are tagged
 * with the element they came from, and XML date-times that carry a zone are made local.
 */
#include "readers/rail_xml_values.h"

#include <cstdlib>

#include "crs/crs_fields.h"
#include "platform/currency.h"
#include "platform/format.h"
#include "text/text_routines.h"

namespace kestrin::readers {

std::string MinorUnitsText(std::string_view text) {
  const std::string trimmed = common::Trim(text);
  if (trimmed.empty()) return "0";
  const auto value = platform::TryStrToCurr(trimmed);
  // The message quotes the text as given, untrimmed.
  if (!value) throw platform::EConvertError("'" + std::string(text) + "' is not a valid currency value");
  // Ten-thousandths divided by 100, rounded half away from zero.
  const int64_t raw = value->raw;
  const int64_t quotient = raw / 100;
  const int64_t remainder = raw % 100;
  int64_t rounded = quotient;
  // For example, raw 150 gives quotient 1 and remainder 50, so it rounds to 2; raw -150 rounds to
  // -2, and raw 149 to 1.
  if (std::llabs(remainder) >= 50) rounded += raw < 0 ? -1 : 1;
  return platform::CurrToStr(platform::Currency::FromRaw(rounded));
}

std::string EmptyAsZeroText(std::string_view text) {
  if (common::Trim(text).empty()) return "0";
  return std::string(text);
}

std::string OptionalValueText(crs::TCRSFile& file, std::string_view what, std::string_view text,
                              std::string_view fallback) {
  if (!common::Trim(text).empty()) return std::string(text);
  file.Log(crs::kCRSLoadLogLevel, "No " + std::string(what) + " given; taken as " + std::string(fallback));
  return std::string(fallback);
}

void LoadNamingPosition(const platform::XmlNode& element, const std::function<void()>& load) {
  try {
    load();
  } catch (const platform::EConvertError& e) {
    const std::string message = e.what();
    // A message that already carries " (element " is rethrown unchanged, so nested calls name only
    // the innermost element; a null element adds nothing.
    if (!element || message.find(" (element ") != std::string::npos) throw;
    throw platform::EConvertError(message + " (element " + platform::Utf8ToLatin1(element.Name()) + ", line " +
                                  std::to_string(element.Line()) + ")");
  }
}

namespace {

// True when the text after the time states a zone ("Z" or "+hh:mm"/"-hh:mm").
bool HasZone(std::string_view text) {
  const std::size_t t = text.find('T');
  if (t == std::string_view::npos) {
    // A date alone: a zone follows the ten characters of the date.
    return text.size() > 10;
  }
  const std::string_view time = text.substr(t + 1);
  // Any of Z, + or - after the T counts as a zone, since the time itself holds none of them.
  return time.find_first_of("Z+-") != std::string_view::npos;
}

}  // namespace

platform::TDateTime XMLTimeToLocalDateTime(std::string_view text) {
  const std::string trimmed = common::Trim(text);
  const platform::TDateTime asWritten = crs::XMLTimeToDateTime(trimmed);
  // Text without a zone is taken as already local.
  if (!HasZone(trimmed)) return asWritten;
  return platform::UnixMsToLocalDateTime(platform::DateTimeToUnixMs(asWritten));
}

}  // namespace kestrin::readers
