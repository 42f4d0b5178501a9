// The conversion fields readers fill from booking text (dates, times,
// amounts, car fields), from their raw text and from their binary form, then
// written as TWPNR elements.
#include <memory>

#include "encoding/hv_stream_int.h"
#include "crs/crs_fields.h"
#include "crs/twpnr.h"
#include "fuzz_support.h"

using namespace kestrin;
using namespace kestrin::crs;

namespace {

// Maps kind modulo 9 to a field; kind 0 also reads a pivot direction byte and a Double from the
// input before the rest is taken, and kind 8 returns null, which the entry turns into a run of the
// free routines.
std::unique_ptr<TCRSConvertField> NewField(uint8_t kind, fuzz::TFuzzInput& in) {
  switch (kind % 9) {  // 8: the free routines
    case 0: {
      auto f = std::make_unique<TCRSDateFieldDDMMM>();
      // Only the low bit of the byte matters, so the seed's "\x01" gives OnOrAfter, followed by
      // the eight bytes Double reads.
      f->SetPivot(in.Byte() & 1 ? TPivotDirection::OnOrAfter : TPivotDirection::OnOrBefore, in.Double());
      return f;
    }
    case 1: return std::make_unique<TCRSDateFieldYYMMDD>();
    case 2: return std::make_unique<TCRSDateFieldDDMMMYYYY>();
    case 3: return std::make_unique<TCRSTimeField12h24h>();
    case 4: return std::make_unique<TCRSXMLDateTimeField>();
    case 5: return std::make_unique<TCRSCurrencyField>();
    case 6: return std::make_unique<TCRSCarMileageField>();
    case 7: return std::make_unique<TCRSCarRateTypeField>();
    default: return nullptr;
  }
}

}  // namespace

namespace kestrin::fuzz {
void WriteSeeds(TSeeds& seeds) {
  auto text = [](uint8_t kind, std::string extra, std::string raw) {
    // The mode byte is kind shifted left by one; bit 0 stays clear, which makes the entry read the
    // rest as raw text.
    return std::string(1, static_cast<char>(kind << 1)) + extra + raw;
  };
  const std::string pivot = std::string("\x01") + std::string("\0\0\0\0\0\x74\xe6\x40", 8);  // 46000.0
  seeds.Add("ddmmm", text(0, pivot, "25DEC"));
  seeds.Add("yymmdd", text(1, "", "261212"));
  seeds.Add("ddmmmyyyy", text(2, "", "12DEC2026"));
  seeds.Add("time", text(3, "", "1230P"));
  seeds.Add("xml-date-time", text(4, "", "2026-12-12T17:30:00+01:00"));
  seeds.Add("currency", text(5, "", "GBP125.50"));
  seeds.Add("mileage", text(6, "", "UNLKM"));
  seeds.Add("rate", text(7, "", "WY"));
  seeds.Add("amount", text(8, "", "125.50USD"));
  // Binary forms as the fields write them.
  for (uint8_t kind = 0; kind < 8; ++kind) {
    // Built from an empty input so that making the field consumes none of the seed's bytes.
    TFuzzInput none(nullptr, 0);
    auto field = NewField(kind, none);
    // The loop stops before 8 because NewField(8) returns null and this call would dereference it;
    // kind 4 is the XML date-time field, so it gets an XML time instead of a date.
    field->SetRawStr(kind == 4 ? "2026-12-12T17:30:00Z" : "12DEC2026");
    platform::TMemoryStream ms;
    common::ThvStreamInt w(ms);
    field->SaveToStream(w);
    // Bit 0 set selects the binary path, so the entry loads these saved bytes back with
    // LoadFromStream.
    seeds.Add("binary-" + std::to_string(kind), std::string(1, static_cast<char>((kind << 1) | 1)) + ms.Bytes());
  }
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput in(data, size);
  const uint8_t mode = in.Byte();
  const uint8_t kind = mode >> 1;
  auto field = NewField(kind, in);
  const std::string rest = in.Rest();
  // Only kind 8 reaches this branch; the rest goes to the amount parser and to the XML time
  // conversion.
  if (!field) {
    platform::Currency amount;
    std::string code;
    ParseCurrencyAmount(rest, amount, code);
    fuzz::Refusable([&] { XMLTimeToDateTime(rest); });
    return 0;
  }
  try {
    if (mode & 1) {
      platform::TMemoryStream ms(rest);
      common::ThvStreamInt r(ms);
      field->LoadFromStream(r);
    } else {
      field->SetRawStr(rest);
    }
  } catch (const std::runtime_error&) {
    return 0;
  }
  fuzz::Refusable([&] { PropertiesToXML(*field); });
  return 0;
}
