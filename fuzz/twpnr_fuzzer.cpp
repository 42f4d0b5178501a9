// TWPNR loading and writing: documents as the server or the offline cache
// hands them back, loaded into the reader class their header names.
#include "booking_file.h"
#include "readers.h"

using namespace kestrin;

namespace kestrin::fuzz {
void WriteSeeds(TSeeds& seeds) {
  RegisterReaders();
  seeds.AddFixtures("twpnr");
  // The TWPNR the readers write for their fixtures.
  for (const char* fixture : {"bsi/flat.crlf", "bsi/wrapped.xml"}) {
    platform::TMemoryStream stream(ReadFixture(fixture));
    auto file = crs::TCrsFileFactoryEx::CreateFile(stream, crs::crsNone);
    std::string name = std::string("written-") + fixture;
    for (char& c : name)
      if (c == '/') c = '_';
    seeds.Add(name, crs::TWPNRText(*file));
  }
  seeds.Add("escapes",
            "<TWPNR version=\"2\" type=\"crsBSIProtas\"><PNRLocator>&lt;&amp;&#233;&#x41;</PNRLocator>"
            "<FileModifiedDateTime>-1.05e299</FileModifiedDateTime></TWPNR>");
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::RegisterReaders();
  fuzz::FuzzBookingFile(std::string(reinterpret_cast<const char*>(data), size), crs::crsNone);
  return 0;
}
