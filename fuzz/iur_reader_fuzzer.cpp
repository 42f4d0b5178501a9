// The IUR reader (every line-end form), its TWPNR and its attribute extractor.
#include "booking_file.h"
#include "readers.h"

using namespace kestrin;

namespace kestrin::fuzz {
void WriteSeeds(TSeeds& seeds) {
  seeds.AddFixtures("iur");
  seeds.AddFixtureLineEnds("iur");
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::RegisterReaders();
  fuzz::FuzzBookingFile(std::string(reinterpret_cast<const char*>(data), size), crs::crsIUR);
  return 0;
}
