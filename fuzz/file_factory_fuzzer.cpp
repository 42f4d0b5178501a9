// Format detection and the file factory with every reader registered: the
// type found from content, what messages say the content holds, and the
// bytes loaded by detection and as each reader's type.
#include "booking_file.h"
#include "crs/crs_type.h"
#include "readers.h"

using namespace kestrin;

namespace kestrin::fuzz {
void WriteSeeds(TSeeds& seeds) {
  seeds.AddFixtures("bsi");
  seeds.AddFixtures("twpnr");
  seeds.Add("twpnr-header", "<TWPNR version=\"2\" type=\"crsBSIProtas\">\r\n</TWPNR>");
  seeds.Add("short", "<TWP");
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::RegisterReaders();
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::Refusable([&] {
    platform::TMemoryStream stream(bytes);
    crs::TCRSObjectFileTypeDeterminer().Determine(stream, true);
  });
  fuzz::Refusable([&] {
    platform::TMemoryStream stream(bytes);
    crs::TCRSFileTypeDeterminer().Determine(stream, false);
  });
  // What a message says the file holds.
  fuzz::Refusable([&] {
    platform::TMemoryStream stream(bytes);
    crs::DescribeContent(stream);
  });
  // Loaded by detection, or as one reader's type chosen by the last byte.
  const uint8_t choice = data[size - 1];
  const crs::TCRSType type =
      choice & 1 ? fuzz::kReaderTypes[(choice >> 1) % std::size(fuzz::kReaderTypes)] : crs::crsNone;
  fuzz::FuzzBookingFile(bytes, type);
  return 0;
}
