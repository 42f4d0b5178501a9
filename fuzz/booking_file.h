#pragma once
// The booking-file harness every reader target shares: load bytes as a
// reader of one type (or by detection), write the TWPNR, load that TWPNR
// back (by detection, or as the reader of reloadAs) and write it again
// unchanged; run the type's attribute extractor. A TWPNR loaded back as a
// named reader must come back as the same variant of it.
#include <string>

#include "crs/crs_file.h"
#include "crs/file_factory.h"
#include "crs/twpnr.h"
#include "fuzz_support.h"
#include "platform/stream.h"

namespace kestrin::fuzz {

inline void FuzzBookingFile(const std::string& bytes, crs::TCRSType type, crs::TCRSType reloadAs = crs::crsNone) {
  std::unique_ptr<crs::TCRSFile> file;
  try {
    platform::TMemoryStream stream(bytes);
    file = crs::TCrsFileFactoryEx::CreateFile(stream, type);
  } catch (const std::runtime_error&) {
    file.reset();
  }
  if (file) {
    const std::string twpnr = crs::TWPNRText(*file);
    std::unique_ptr<crs::TCRSFile> reloaded;
    try {
      platform::TMemoryStream stream(twpnr);
      reloaded = crs::TCrsFileFactoryEx::CreateFile(stream, reloadAs);
    } catch (const std::runtime_error& e) {
      Fail(std::string("a written TWPNR does not load: ") + e.what());
    }
    if (reloadAs != crs::crsNone && reloaded->GetCRSType() != file->GetCRSType())
      Fail("a TWPNR reloads as another variant");
    if (crs::TWPNRText(*reloaded) != twpnr) Fail("a TWPNR changes on reload");
  }
  Refusable([&] {
    if (auto extractor = crs::TCrsFileFactory::CreateExtractor(type)) {
      platform::TMemoryStream stream(bytes);
      extractor->Extract(stream);
      extractor->PNRLocator();
    }
  });
}

}  // namespace kestrin::fuzz
