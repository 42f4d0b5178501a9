// The Evolvi reader of every schema generation (the first byte chooses it),
// its TWPNR and its attribute extractors.
#include "booking_file.h"
#include "readers.h"

using namespace kestrin;

namespace kestrin::fuzz {
void WriteSeeds(TSeeds& seeds) { seeds.AddFixtures("evolvi"); }
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::RegisterReaders();
  static constexpr crs::TCRSType kGenerations[] = {crs::crsEvolvi, crs::crsEvolvi4, crs::crsEvolvi23};
  const crs::TCRSType type = size > 0 ? kGenerations[data[0] % 3] : crs::crsEvolvi;
  fuzz::FuzzBookingFile(std::string(reinterpret_cast<const char*>(data), size), type);
  return 0;
}
