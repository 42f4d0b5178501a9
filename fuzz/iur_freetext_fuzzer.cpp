// The free-text decoders of the IUR itinerary records, each given the whole
// input as its text, with a TWPNR written of them all and read back.
#include <string>

#include "crs/twpnr.h"
#include "readers/iur_freetext_all.h"
#include "fuzz_support.h"

using namespace kestrin;

namespace kestrin::fuzz {
// Each seed is plain free text, not split into pieces, because the target hands the whole input to
// every decoder, so one seed can reach any decoder that recognises its text.
void WriteSeeds(TSeeds& seeds) {
  const char* texts[] = {
      "-OUT12JAN 3NT",
      "1-DBL-RACK",
      "RG-USD120.00/RA-USD100.00/GAX1234EXP 12 25-X/C06P/SI-SEA VIEW-CF-98765@1 HIGH ST#FONE 0201#FAX 02@/NM-SMITH "
      "JOHN MR",
      "RR-USD120.00/USD95.00/IN12JAN/OUT15JAN/HC-G/HSC-S1/PPC-HI/HFN-PARK/HSA-1 QUAY ST/HCY-LONDON/HST-LN/HCC-GB/"
      "HPC-EC1/HPH-0201/HFX-0202/SRC-GDS/RTC-A1K/INV-B7/RPC-RAC/SRP-S/RPT-P/CD-C9/ABT-200.50/AAF-240/D1-A/T1-B/"
      "CPC-C02D/CP1-X/CMN-Y/CMT-T/TAC-2/TSC-5/SC1-S/TX1-VAT/GAX1EXP 01 26-X/NM-LEE AMY/SI-QUIET/CF-C77/CF-C78",
      "LON/OUT12JAN/HI HOLIDAY INN/A1K/G/GBP120.00/GTD/SI-X@1 HIGH ST#FAX 02@MORE",
      "LON/12JAN/HI-PLAZA",
      "LON/CITY TOUR/TC1/SI-EXTRA",
      "LON/15MAR/ECAR/RG-GBP45.00 UNL DY/AP-@GBP120.00 UNL MC10.00 2DY 1WY",
      "MIANAS OCEAN STAR/SI-DECK 5",
      "NYPWAS/X/SI-AMTRAK 123A Y CF-ABC123",
      "NYC/ANY TEXT",
  };
  int n = 0;
  // The counter is raised before use, so the names run text1, text2 and so on in the order of the
  // array.
  for (const char* text : texts) seeds.Add("text" + std::to_string(++n), text);
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  readers::TIURAllDecodersFile decoded;
  // Every decoder gets the same whole text, and all of them sit in one TIURAllDecodersFile, so the
  // TWPNR written below covers what all of them took together. These calls have no Refusable
  // around them, so any exception they raise escapes and stops the fuzzer.
  for (crs::TCRSExtended* decoder : decoded.Decoders()) decoded.ExtractText(*decoder, text);
  decoded.HHL().CancellationPolicy().Description();
  // The TWPNR is written, parsed and loaded into a fresh file. A load failure is a Fail rather
  // than a refusal, because the text came from the project's own writer.
  const std::string twpnr = crs::TWPNRText(decoded);
  readers::TIURAllDecodersFile reread;
  try {
    reread.LoadFromXML(crs::ParseTWPNR(twpnr));
  } catch (const std::runtime_error& e) {
    fuzz::Fail(std::string("a written TWPNR of the decoders does not load: ") + e.what());
  }
  // The second write must match the first byte for byte, so the round trip reaches a fixed point
  // after one pass.
  if (crs::TWPNRText(reread) != twpnr) fuzz::Fail("a TWPNR of the decoders changes on reload");
  return 0;
}
