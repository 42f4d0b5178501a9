// Every reader fixture, read with its lines ended by CR LF, LF, CR or
// CR CR LF, each with and without the blanks that end its lines, reads as the
// fixture as it is: the same TWPNR, the same warnings, the same PNR
// attributes from the extractor and the same type from content detection.
// A text that runs to the end of its line keeps the blanks that end the line
// where they are there, so without them only those blanks may be missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crs/crs_type.h"
#include "crs/file_factory.h"
#include "platform/date_time.h"
#include "platform/stream.h"
#include "readers/all_readers.h"
#include "readers/iur_file.h"
#include "readers/rail_mir_objects.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

struct TFixture {
  const char* path;
  crs::TCRSType type;  // the reader it is read with, as its location's type says
};

const TFixture kFixtures[] = {
    {"air/full.crlf", crs::crsAMD},
    {"air/leading_line_break.crlf", crs::crsAMD},
    {"air/rm_only.crlf", crs::crsAMD},
    {"air/servicing_carrier_no_dash.crlf", crs::crsAMD},
    {"air/v204_raw_texts.crlf", crs::crsAMD},
    {"air/v205_hash.lf", crs::crsAMD},
    {"selective/air_upper_abcd.crlf", crs::crsAMD},
    {"selective/air_xxabcd.crlf", crs::crsAMD},
    {"iur/air_segment_without_blank_lines.crlf", crs::crsIUR},
    {"iur/all_records.crlf", crs::crsIUR},
    {"iur/booking.crlf", crs::crsIUR},
    {"iur/control_block_without_blank_lines.crlf", crs::crsIUR},
    {"iur/emd_coupon_line_short.crlf", crs::crsIUR},
    {"iur/entitlement_count_beyond_its_line.crlf", crs::crsIUR},
    {"iur/freetext.crlf", crs::crsIUR},
    {"iur/itinerary.crlf", crs::crsIUR},
    {"iur/passenger_item_line_empty.crlf", crs::crsIUR},
    {"iur/remarks.crlf", crs::crsIUR},
    {"iur/void.crlf", crs::crsIUR},
    {"selective/iur_blank_customer.crlf", crs::crsIUR},
    {"selective/iur_remarks.crlf", crs::crsIUR},
    {"mir/apollo.mir", crs::crsMIR},
    {"mir/fare_basis_endorsement_after_item.mir.crlf", crs::crsMIR},
    {"mir/fare_construction_first_character.mir.crlf", crs::crsMIR},
    {"mir/full.mir.crlf", crs::crsMIR},
    {"mir/gcs.mir.crlf", crs::crsMIR},
    {"mir/refund_coupons_on_second_line.mir.crlf", crs::crsMIR},
    {"mir/refund_key_lines_without_trailing_blanks.mir.crlf", crs::crsMIR},
    {"selective/mir_remarks.crlf", crs::crsMIR},
    {"rail_mir/booking.mir", crs::crsNVMIRRail},
    {"bsi/flat.crlf", crs::crsBSIProtas},
    {"bsi/wrapped.xml", crs::crsBSIProtas},
    {"selective/bsi_blank_customer.xml", crs::crsBSIProtas},
    {"selective/bsi_no_customer.xml", crs::crsBSIProtas},
    {"evolvi/generation1.xml", crs::crsEvolvi},
    {"evolvi/generation4.xml", crs::crsEvolvi4},
    {"evolvi/generation23.xml", crs::crsEvolvi23},
    {"selective/evolvi4_padded_account.xml", crs::crsEvolvi4},
    {"selective/evolvi_no_account.xml", crs::crsEvolvi},
    {"selective/evolvi_no_transaction.xml", crs::crsEvolvi},
    {"trainline/full.xml", crs::crsTrainline},
    {"trainline/no_transaction.xml", crs::crsTrainline},
    {"selective/trainline_blank_account.xml", crs::crsTrainline},
    {"selective/trainline_corporate.xml", crs::crsTrainline},
    {"selective/trainline_no_account.xml", crs::crsTrainline},
};

// The fixtures' file date, against which dates without a year are placed.
platform::TDateTime FileDate() { return platform::EncodeDateTime(2024, 3, 12, 14, 30, 0, 0); }

// How a booking read: its TWPNR (or the failure of its load), its warnings,
// and what the extractor took (or its failure).
struct TReading {
  std::string twpnr;
  std::vector<std::string> warnings;
  crs::TCRSType detected = crs::crsNone;
  std::string locator;
  platform::TDateTime created = 0, modified = 0;
};

TReading Read(const std::string& bytes, crs::TCRSType type) {
  RegisterAllReaders();
  TReading reading;
  {
    platform::TMemoryStream stream(bytes);
    crs::TCRSFileTypeDeterminer determiner;
    reading.detected = determiner.Determine(stream, true);
  }
  // A rail MIR booking is read for its PNR attributes only: the reader
  // table has no row for it, so it is read by its class.
  const crs::TCRSFileClass fileClass =
      type == crs::crsNVMIRRail ? [](crs::TCRSLogEvent onLog) -> std::unique_ptr<crs::TCRSFile> {
    return std::make_unique<TNVMIRRailFile>(std::move(onLog));
  }
  : crs::TCrsFileFactoryEx::GetFileClass(type);
  std::unique_ptr<crs::TCRSFile> file = fileClass([&reading](int level, const std::string& line) {
    if (level == crs::kCRSWarningLogLevel) reading.warnings.push_back(line);
  });
  file->SetFileModifiedDateTime(FileDate());
  try {
    platform::TMemoryStream stream(bytes);
    file->LoadFromStream(stream);
    reading.twpnr = file->AsXML();
  } catch (const std::exception& e) {
    reading.twpnr = std::string("load failed: ") + e.what();
  }
  const testing::FakeClock clock(FileDate());
  std::unique_ptr<crs::TCRSPNRAttributeExtractor> extractor = crs::TCrsFileFactory::CreateExtractor(type, clock);
  if (auto* iur = dynamic_cast<TIURPNRAttributeExtractor*>(extractor.get())) iur->SetReferenceDate(FileDate());
  try {
    platform::TMemoryStream stream(bytes);
    extractor->Extract(stream);
    reading.locator = extractor->PNRLocator();
    reading.created = extractor->PNRCreationDateTime();
    reading.modified = extractor->FileModifiedDateTime();
  } catch (const std::exception& e) {
    reading.locator = std::string("extraction failed: ") + e.what();
  }
  return reading;
}

// The lines of text, each without its line end (CR LF, LF or CR); whether
// the last one had one.
struct TLines {
  std::vector<std::string> lines;
  bool endsWithLineEnd = false;
};

TLines SplitLines(const std::string& text) {
  TLines out;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out.lines.push_back(std::move(line));
    line.clear();
  }
  out.endsWithLineEnd = line.empty();
  if (!line.empty()) out.lines.push_back(std::move(line));
  return out;
}

enum class TBlanks { Kept, Dropped };

// The text with lineEnd ending every line, and without the blanks that end
// each line when they are dropped.
std::string Variant(const std::string& text, const std::string& lineEnd, TBlanks blanks) {
  const TLines split = SplitLines(text);
  std::string out;
  for (std::size_t i = 0; i < split.lines.size(); ++i) {
    std::string line = split.lines[i];
    if (blanks == TBlanks::Dropped) line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    if (i + 1 < split.lines.size() || split.endsWithLineEnd) out += lineEnd;
  }
  return out;
}

// The TWPNR without the blanks that end a text: what a booking whose lines
// lost their trailing blanks may lack.
std::string WithoutBlanksEndingTexts(const std::string& twpnr) {
  std::string out;
  out.reserve(twpnr.size());
  for (char c : twpnr) {
    if (c == '<')
      while (!out.empty() && out.back() == ' ') out.pop_back();
    out += c;
  }
  return out;
}

TEST(LineEnds, EveryFixtureReadsTheSameWhateverItsLineEndsAndTrailingBlanks) {
  const struct {
    const char* name;
    std::string lineEnd;
  } styles[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}, {"CR CR LF", "\r\r\n"}};
  for (const TFixture& fixture : kFixtures) {
    const std::string bytes = testing::ReadFixture(fixture.path);
    const TReading original = Read(bytes, fixture.type);
    ASSERT_EQ(original.twpnr.find("load failed"), std::string::npos) << fixture.path << ": " << original.twpnr;
    for (const auto& style : styles) {
      for (TBlanks blanks : {TBlanks::Kept, TBlanks::Dropped}) {
        SCOPED_TRACE(std::string(fixture.path) + ", lines ended by " + style.name +
                     (blanks == TBlanks::Dropped ? ", without trailing blanks" : ""));
        const TReading variant = Read(Variant(bytes, style.lineEnd, blanks), fixture.type);
        if (blanks == TBlanks::Kept) EXPECT_EQ(variant.twpnr, original.twpnr);
        else EXPECT_EQ(WithoutBlanksEndingTexts(variant.twpnr), WithoutBlanksEndingTexts(original.twpnr));
        EXPECT_THAT(variant.warnings, ::testing::ElementsAreArray(original.warnings));
        EXPECT_EQ(variant.detected, original.detected);
        EXPECT_EQ(variant.locator, original.locator);
        EXPECT_DOUBLE_EQ(variant.created, original.created);
        EXPECT_DOUBLE_EQ(variant.modified, original.modified);
      }
    }
  }
}

}  // namespace
}  // namespace kestrin::readers
