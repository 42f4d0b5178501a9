#pragma once
// The booking-file harness every reader target shares: load bytes as a
// reader of one type (or by detection), write the TWPNR, load that TWPNR
// back and write it again unchanged; run the type's attribute extractor.
#include <string>

#include "crs/crs_file.h"
#include "crs/file_factory.h"
#include "crs/twpnr.h"
#include "fuzz_support.h"
#include "platform/stream.h"

namespace kestrin::fuzz {

inline void FuzzBookingFile(const std::string& bytes, crs::TCRSType type) {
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
      reloaded = crs::TCrsFileFactoryEx::CreateFile(stream, crs::crsNone);
    } catch (const std::runtime_error& e) {
      Fail(std::string("a written TWPNR does not load: ") + e.what());
    }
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
