// Format with any format text and arguments, and date-time pictures with any
// value (received date-times reach both).
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "platform/date_time.h"
#include "platform/format.h"
#include "platform/variant.h"

using namespace kestrin;
using namespace kestrin::platform;

namespace {

// One selector byte modulo 8 chooses the type, then its payload is read; 7 reads a length-prefixed
// text of at most 64 bytes.
TVariant Argument(fuzz::TFuzzInput& in) {
  switch (in.Byte() % 8) {
    case 0: return TVariant();
    case 1: return TVariant(static_cast<bool>(in.Byte() & 1));
    case 2: return TVariant(static_cast<int32_t>(in.U32()));
    case 3: return TVariant(static_cast<int64_t>(in.U64()));
    case 4: return TVariant(in.Double());
    case 5: return TVariant(Currency::FromRaw(static_cast<int64_t>(in.U64())));
    case 6: return TVariant(TVarDateTime{in.Double()});
    default: return TVariant(in.Text(64));
  }
}

}  // namespace

namespace kestrin::fuzz {
void WriteSeeds(TSeeds& seeds) {
  // Prefixes the one length byte that TFuzzInput::Text reads; texts must stay under 64 bytes or
  // Text will cut them.
  auto text = [](std::string s) { return std::string(1, static_cast<char>(s.size())) + s; };
  // Copies the double's bits in native byte order, as TFuzzInput::Double copies them back.
  auto dbl = [](double v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
  };
  // The leading byte is the selector: 0 formats, 1 pictures, 2 month arithmetic.
  seeds.Add("format-every-type", std::string(1, '\0') + text("%d|%5.2f|%-8s|%x|%u|%e|%g|%n|%m|%*d|%.*s|%1:s|%%") +
                                     "\x02\x07\0\0\0"
                                     "\x04" +
                                     dbl(1234.5678) +
                                     "\x07\x03"
                                     "abc");
  seeds.Add("format-star", std::string(1, '\0') + text("%*.*d") + "\x02\xff\xff\xff\x7f\x02\x10\0\0\0\x02\x01\0\0\0");
  seeds.Add("picture",
            std::string(1, '\1') + text("dddd dd/mm/yyyy hh:nn:ss.zzz am/pm c t tt ddddd dddddd") + dbl(46000.75));
  seeds.Add("picture-far", std::string(1, '\1') + text("ddd yyyy mmmm") + dbl(-1.05e299));
  seeds.Add("inc-month", std::string(1, '\2') + dbl(36556.25) + "\xff\xff\xff\x7f");
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput in(data, size);
  switch (in.Byte() % 3) {
    case 0: {
      std::string format = in.Text(64);
      std::vector<TVariant> args;
      while (!in.Empty() && args.size() < 8) args.push_back(Argument(in));
      std::string out;
      fuzz::Refusable([&] { out = FormatArgs(format, args); });
      // Widths and precisions are capped at 2^20 each.
      if (out.size() > (format.size() + 1) * ((std::size_t{1} << 21) + 64)) fuzz::Fail("Format output out of bounds");
      for (const auto& a : args) fuzz::Refusable([&] { VarToStr(a); });
      break;
    }
    case 1: {
      std::string picture = in.Text(64);
      const TDateTime value = in.Double();
      fuzz::Refusable([&] { FormatDateTime(picture, value); });
      fuzz::Refusable([&] { DecodeDate(value); });
      fuzz::Refusable([&] { DecodeTime(value); });
      // Not wrapped in Refusable: for any bit pattern, including values the decoders refuse,
      // DayOfWeek must return and land in 1..7.
      const int day = DayOfWeek(value);
      if (day < 1 || day > 7) fuzz::Fail("DayOfWeek outside 1..7");
      break;
    }
    case 2: {
      const TDateTime value = in.Double();
      // The cast lets months be negative or very large.
      const auto months = static_cast<int>(in.U32());
      fuzz::Refusable([&] { IncMonth(value, months); });
      fuzz::Refusable([&] { DateTimeToUnixMs(value); });
      break;
    }
  }
  return 0;
}
