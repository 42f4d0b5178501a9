// bzip2 decompression of received payloads, with the output cap holding for
// every input: nothing beyond the cap is ever written.
#include "encoding/compression.h"
#include "fuzz_support.h"

using namespace kestrin;
using namespace kestrin::common;

namespace {
// Small enough that a bomb is refused fast, large enough for real payloads.
constexpr int64_t kCap = 1 << 20;
}  // namespace

namespace kestrin::fuzz {
void WriteSeeds(TSeeds& seeds) {
  auto packed = [](const std::string& text) {
    platform::TMemoryStream source(text), dest;
    CompressStream(source, dest);
    return dest.Bytes();
  };
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "LINE " + std::to_string(i * 7919 % 1000) + "\r\n";
  seeds.Add("text", std::string(1, '\0') + packed(text));
  seeds.Add("zeros-4mib", std::string(1, '\0') + packed(std::string(4 << 20, '\0')));
  seeds.Add("small", std::string(1, '\x10') + packed("a"));
  seeds.Add("trailing", std::string(1, '\0') + packed("abc") + "after the stream");
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput in(data, size);
  const int bufferKB = in.Byte() >> 4;  // 0 (chosen from the size) .. 15
  platform::TMemoryStream source(in.Rest()), dest;
  fuzz::Refusable([&] { DecompressStream(source, dest, bufferKB, {}, kCap); });
  if (dest.Size() > kCap) fuzz::Fail("decompression wrote beyond its cap");
  return 0;
}
