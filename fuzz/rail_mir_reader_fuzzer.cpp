// The rail MIR reader: the file loaded and written as TWPNR, that TWPNR
// loaded back by the same class and written again unchanged, and the
// attribute extractor. The reader table holds no class for rail MIR files, so
// the file class is used directly.
#include "crs/file_factory.h"
#include "crs/twpnr.h"
#include "fuzz_support.h"
#include "platform/stream.h"
#include "readers/rail_mir_objects.h"

using namespace kestrin;

namespace kestrin::fuzz {
void WriteSeeds(TSeeds& seeds) {
  seeds.AddFixtures("rail_mir");
  seeds.AddFixtureLineEnds("rail_mir");
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const bool registered = [] {
    readers::RegisterNVMIRRailReader();
    return true;
  }();
  (void)registered;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  auto file = std::make_unique<readers::TNVMIRRailFile>();
  bool loaded = true;
  try {
    platform::TMemoryStream stream(bytes);
    file->LoadFromStream(stream);
  } catch (const std::runtime_error&) {
    loaded = false;
  }
  if (loaded) {
    const std::string twpnr = crs::TWPNRText(*file);
    auto reloaded = std::make_unique<readers::TNVMIRRailFile>();
    try {
      platform::TMemoryStream stream(twpnr);
      reloaded->LoadFromStream(stream);
    } catch (const std::runtime_error& e) {
      fuzz::Fail(std::string("a written TWPNR does not load: ") + e.what());
    }
    if (crs::TWPNRText(*reloaded) != twpnr) fuzz::Fail("a TWPNR changes on reload");
  }
  fuzz::Refusable([&] {
    auto extractor = crs::TCrsFileFactory::CreateExtractor(crs::crsNVMIRRail);
    platform::TMemoryStream stream(bytes);
    extractor->Extract(stream);
  });
  return 0;
}
