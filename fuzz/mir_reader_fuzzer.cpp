// The MIR reader (MIR and Apollo records), its TWPNR and its attribute
// extractor. An Apollo record's TWPNR names its own type, which has no row of
// its own in the reader table, so the written TWPNR is loaded back as the MIR
// reader.
#include "booking_file.h"
#include "readers/mir_objects.h"

using namespace kestrin;

namespace kestrin::fuzz {
void WriteSeeds(TSeeds& seeds) {
  seeds.AddFixtures("mir");
  seeds.AddFixtureLineEnds("mir");
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const bool registered = [] {
    readers::RegisterMIRReader();
    return true;
  }();
  (void)registered;
  fuzz::FuzzBookingFile(std::string(reinterpret_cast<const char*>(data), size), crs::crsMIR, crs::crsMIR);
  return 0;
}
