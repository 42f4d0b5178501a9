// The MIR reader (MIR and Apollo records), its TWPNR and its attribute
// extractor. An Apollo record's TWPNR names its own type, which has no row of
// its own in the reader table, so the written TWPNR is loaded back as the MIR
// reader.
#include "crs/file_factory.h"
#include "crs/twpnr.h"
#include "fuzz_support.h"
#include "platform/stream.h"
#include "readers/mir_objects.h"

using namespace kestrin;

namespace kestrin::fuzz {
void WriteSeeds(TSeeds& seeds) { seeds.AddFixtures("mir"); }
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const bool registered = [] {
    readers::RegisterMIRReader();
    return true;
  }();
  (void)registered;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<crs::TCRSFile> file;
  try {
    platform::TMemoryStream stream(bytes);
    file = crs::TCrsFileFactoryEx::CreateFile(stream, crs::crsMIR);
  } catch (const std::runtime_error&) {
    file.reset();
  }
  if (file) {
    const std::string twpnr = crs::TWPNRText(*file);
    std::unique_ptr<crs::TCRSFile> reloaded;
    try {
      platform::TMemoryStream stream(twpnr);
      reloaded = crs::TCrsFileFactoryEx::CreateFile(stream, crs::crsMIR);
    } catch (const std::runtime_error& e) {
      fuzz::Fail(std::string("a written TWPNR does not load: ") + e.what());
    }
    if (reloaded->GetCRSType() != file->GetCRSType()) fuzz::Fail("a TWPNR reloads as another variant");
    if (crs::TWPNRText(*reloaded) != twpnr) fuzz::Fail("a TWPNR changes on reload");
  }
  fuzz::Refusable([&] {
    auto extractor = crs::TCrsFileFactory::CreateExtractor(crs::crsMIR);
    platform::TMemoryStream stream(bytes);
    extractor->Extract(stream);
  });
  return 0;
}
