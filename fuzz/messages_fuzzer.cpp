// Server messages: the stream form of a message with its subject, variant
// arguments and payload, then everything a handler does with them.
#include "messages/tw_message.h"
#include "fuzz_support.h"
#include "platform/format.h"
#include "platform/variant.h"

using namespace kestrin;
using namespace kestrin::common;

namespace kestrin::fuzz {
// The seeds are written by SaveToStream itself, so the fuzzer starts from messages the loader
// accepts.
void WriteSeeds(TSeeds& seeds) {
  TTWMessageEx message;
  message.SetSubject("MSG.DEFAULT.SVR.CLIENT-1.DF_FILE_EXTRACT_REQUEST.EXTRA");
  platform::TMemoryStream data(std::string("BZh91AY&SY"));
  // The arguments cover one of each kind: empty, bool, a negative int32, an int64 past 32 bits (1
  // << 40 = 1099511627776), a double, a currency at its raw maximum, a date far outside any
  // calendar and a string. The payload stream goes in by pointer.
  message.SetData({platform::TVariant(), platform::TVariant(true), platform::TVariant(int32_t{-7}),
                   platform::TVariant(int64_t{1} << 40), platform::TVariant(1.5),
                   platform::TVariant(platform::Currency::FromRaw(INT64_MAX)),
                   platform::TVariant(platform::TVarDateTime{-1.05e299}), platform::TVariant(std::string("text"))},
                  &data);
  platform::TMemoryStream ms;
  ThvStreamInt w(ms);
  message.SaveToStream(w);
  seeds.Add("every-argument-kind", ms.Bytes());
  TTWMessageEx plain;
  // The subject has blanks around every part.
  plain.SetSubject(" MSG . DEFAULT . SVR . ALL . SHUTDOWN ");
  platform::TMemoryStream ms2;
  ThvStreamInt w2(ms2);
  plain.SaveToStream(w2);
  seeds.Add("spaced-subject", ms2.Bytes());
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  platform::TMemoryStream ms(std::string(reinterpret_cast<const char*>(data), size));
  ThvStreamInt r(ms);
  TTWMessageEx message;
  try {
    // Input that does not load is a refusal, so the target stops there with no finding.
    message.LoadFromStream(r);
  } catch (const std::runtime_error&) {
    return 0;
  }
  // These handler calls have no Refusable around them, so any exception they raise on a message
  // that loaded escapes as a finding.
  message.MessageName();
  message.IsMessage("SHUTDOWN");
  message.ExtraPart(3);
  for (int i = 0; i < message.ArgCount(); ++i) {
    // Each call has its own Refusable, so a refusal in VarToStr does not skip Format. Format gets
    // the same argument for both %s and %d.
    fuzz::Refusable([&] { platform::VarToStr(message.GetArg(i)); });
    fuzz::Refusable([&] { platform::Format("%s %d", message.GetArg(i), message.GetArg(i)); });
  }
  // The copy is what gets saved, so whatever the copy constructor drops shows up as a reload
  // difference.
  TTWMessageEx copy(message);
  platform::TMemoryStream out;
  ThvStreamInt w(out);
  copy.SaveToStream(w);
  // The stream is rewound so the second reader starts at byte 0 and not at the end of what was
  // just written.
  out.SetPosition(0);
  ThvStreamInt r2(out);
  TTWMessageEx again;
  try {
    again.LoadFromStream(r2);
  } catch (const std::runtime_error& e) {
    fuzz::Fail(std::string("a written message does not load: ") + e.what());
  }
  // Only the subject, the argument count and the payload bytes are compared; the argument values
  // are not.
  if (again.Subject() != message.Subject() || again.ArgCount() != message.ArgCount() ||
      again.Data().Bytes() != message.Data().Bytes())
    fuzz::Fail("a message changes on reload");
  return 0;
}
