// The TBF reader: a document loaded and its roots bound, every property of
// the bound tree read, its submitted XML, its TWPNR copy read back, and its
// attribute extractor.
#include <memory>
#include <string>

#include "crs/file_factory.h"
#include "crs/twpnr.h"
#include "fuzz_support.h"
#include "platform/stream.h"
#include "tbf/tbf_file.h"

using namespace kestrin;

namespace kestrin::fuzz {
// The seeds are the TBF fixtures only.
void WriteSeeds(TSeeds& seeds) { seeds.AddFixtures("tbf"); }

namespace {

// The walk goes depth first through each property's child sections. Each value is read in its own
// Refusable, so one refused value does not stop the walk.
void ReadEveryProperty(const tbf::TTBFSection& section) {
  for (const tbf::TTBFProperty* property : section.Properties()) {
    Refusable([&] { property->ValueText(); });
    for (const tbf::TTBFSection* child : property->Sections()) ReadEveryProperty(*child);
  }
}

// Refusals are raised from here, and each caller decides what they mean: at 718 a refusal, at 728
// a Fail.
std::unique_ptr<tbf::TTBFFile> Load(const std::string& bytes) {
  auto file = std::make_unique<tbf::TTBFFile>();
  platform::TMemoryStream stream(bytes);
  file->LoadFromStream(stream);
  return file;
}

}  // namespace
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const bool registered = [] {
    tbf::RegisterTBFReader();
    return true;
  }();
  (void)registered;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<tbf::TTBFFile> file;
  // After a refusal, file stays null, and the checks below are skipped.
  fuzz::Refusable([&] { file = fuzz::Load(bytes); });
  if (file) {
    // before is the reference for both checks: that reading properties changes nothing, and that
    // the TWPNR copy reloads the same.
    const std::string before = file->AsXML();
    if (file->RootNode() != nullptr) fuzz::ReadEveryProperty(*file->RootNode());
    if (file->AsXML() != before) fuzz::Fail("reading the properties changed the document");
    std::string twpnr;
    // Writing the TWPNR may refuse. An empty result, whether refused or written empty, skips the
    // reload.
    fuzz::Refusable([&] { twpnr = crs::TWPNRText(*file); });
    if (!twpnr.empty()) {
      std::unique_ptr<tbf::TTBFFile> reloaded;
      try {
        reloaded = fuzz::Load(twpnr);
      } catch (const std::runtime_error& e) {
        fuzz::Fail(std::string("a written TWPNR does not load: ") + e.what());
      }
      // The TWPNR copy, loaded back as a TBF file, must give the same XML as the original.
      if (reloaded->AsXML() != before) fuzz::Fail("the document changes through its TWPNR copy");
    }
  }
  // The extractor reads the raw bytes whether or not the load above succeeded.
  fuzz::Refusable([&] {
    auto extractor = crs::TCrsFileFactory::CreateExtractor(crs::crsTBF);
    platform::TMemoryStream stream(bytes);
    extractor->Extract(stream);
  });
  return 0;
}
