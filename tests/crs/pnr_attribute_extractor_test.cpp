/*
 * Tests for TCRSPNRAttributeExtractor, whose Extract reads the locator and both dates straight
 * from TWPNR XML and passes any other content to the overridable ExtractFromStream. RawExtractor
 * replaces that raw path with one that counts its calls and keeps the first six bytes as the
 * locator, so each test can tell which path ran. The tests also check that Extract leaves the
 * stream at position 0, that dates which are not plain numbers stay 0, that parse and read errors
 * reach the caller, and that the stream form round-trips.
 */
#include "crs/pnr_attribute_extractor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crs/crs_file.h"
#include "platform/stream.h"

namespace kestrin::crs {
namespace {

using platform::TMemoryStream;

// An extractor whose raw-text path records that it ran.
class RawExtractor : public TCRSPNRAttributeExtractor {
 public:
  // Setting both the locator and Voided lets a test see that this path ran and what it read from
  // the rest of the stream.
  void ExtractFromStream(platform::TStream& stream) override {
    rawCalls++;
    SetPNRLocator(stream.ReadRest().substr(0, 6));
    SetVoided(true);
  }
  int rawCalls = 0;
};

TEST(PNRAttributeExtractor, ReadsLocatorAndDatesFromTWPNR) {
  TMemoryStream stream(
      "<TWPNR version=\"2\" type=\"crsBSIProtas\"><CRSType>crsBSIProtas</CRSType><PNRLocator>ABC123</PNRLocator>"
      "<PNRCreationDateTime><AsDateTime>45366.5</AsDateTime><AsDateTimeStr>x</AsDateTimeStr></PNRCreationDateTime>"
      "<FileModifiedDateTime>45367.25</FileModifiedDateTime></TWPNR>");
  RawExtractor extractor;
  // Voided is set before Extract so the check below can show that the TWPNR path resets it.
  extractor.SetVoided(true);
  extractor.Extract(stream);
  EXPECT_EQ(extractor.rawCalls, 0);
  EXPECT_EQ(extractor.PNRLocator(), "ABC123");
  EXPECT_DOUBLE_EQ(extractor.PNRCreationDateTime(), 45366.5);
  EXPECT_DOUBLE_EQ(extractor.FileModifiedDateTime(), 45367.25);
  EXPECT_FALSE(extractor.Voided());  // cleared first
  // Position 0 after a full read shows that Extract rewinds the stream before it returns.
  EXPECT_EQ(stream.Position(), 0);
}

// A booking with a locator and both dates, as any reader would give them.
class TDatedFile : public TCRSFile {
  KESTRIN_PERSISTENT(TDatedFile, TCRSFile) {}

 public:
  TCRSType GetCRSType() const override { return crsAMD; }
  // The locator holds & and <, so the writer must escape them and the extractor must unescape them
  // for the check below to match.
  std::string GetPNRLocator() const override { return "Q7X&<9"; }
  platform::TDateTime GetPNRCreationDateTime() const override { return 45123.75; }

 protected:
  void LoadData() override {}
};

TEST(PNRAttributeExtractor, ReadsBackWhatTheTWPNRWriterWrote) {
  TDatedFile file;
  file.SetFileModifiedDateTime(45124.125);
  // The extractor reads the file's own AsXML output, which ties it to the writer's format.
  TMemoryStream stream(file.AsXML());
  RawExtractor extractor;
  extractor.Extract(stream);
  EXPECT_EQ(extractor.rawCalls, 0);
  EXPECT_EQ(extractor.PNRLocator(), "Q7X&<9");
  EXPECT_DOUBLE_EQ(extractor.PNRCreationDateTime(), 45123.75);
  EXPECT_DOUBLE_EQ(extractor.FileModifiedDateTime(), 45124.125);
}

TEST(PNRAttributeExtractor, TWPNRIsSingleByteText) {
  // Bytes 0xC5 and 0xE9 on their own are not valid UTF-8, yet the locator comes back as exactly
  // the same bytes and is not re-encoded.
  TMemoryStream stream(
      "<TWPNR><PNRLocator>\xC5"
      "BC</PNRLocator><Other>caf\xE9</Other></TWPNR>");
  RawExtractor extractor;
  extractor.Extract(stream);
  EXPECT_EQ(extractor.PNRLocator(),
            "\xC5"
            "BC");
}

TEST(PNRAttributeExtractor, DatesThatAreNoNumbersStayZero) {
  // A comma decimal and a slashed date are not read as numbers, so both dates stay 0; with no
  // PNRLocator element the locator is empty.
  TMemoryStream stream(
      "<TWPNR><PNRCreationDateTime><AsDateTime>45366,5</AsDateTime></PNRCreationDateTime>"
      "<FileModifiedDateTime>12/03/2024</FileModifiedDateTime></TWPNR>");
  RawExtractor extractor;
  extractor.Extract(stream);
  EXPECT_EQ(extractor.PNRLocator(), "");
  EXPECT_EQ(extractor.PNRCreationDateTime(), 0);
  EXPECT_EQ(extractor.FileModifiedDateTime(), 0);
}

TEST(PNRAttributeExtractor, OtherContentGoesToTheRawPath) {
  // Content that does not start as TWPNR goes to the raw path, which keeps "XYZ987", its first six
  // bytes.
  TMemoryStream stream("XYZ987 and more");
  RawExtractor extractor;
  extractor.Extract(stream);
  EXPECT_EQ(extractor.rawCalls, 1);
  EXPECT_EQ(extractor.PNRLocator(), "XYZ987");
  EXPECT_EQ(stream.Position(), 0);
}

TEST(PNRAttributeExtractor, FailuresPassToTheCaller) {
  RawExtractor extractor;
  // An unclosed PNRLocator gives EXmlParseError, and a two-byte stream gives EReadError instead of
  // going to the raw path.
  TMemoryStream broken("<TWPNR><PNRLocator>A</TWPNR>");
  EXPECT_THROW(extractor.Extract(broken), platform::EXmlParseError);
  TMemoryStream tiny("AB");
  EXPECT_THROW(extractor.Extract(tiny), platform::EReadError);
}

TEST(PNRAttributeExtractor, StreamFormRoundTrips) {
  RawExtractor out;
  out.SetPNRLocator("LOC1");
  out.SetPNRCreationDateTime(45000.25);
  out.SetFileModifiedDateTime(45001.5);
  // Voided survives the stream form here, although the TWPNR path of Extract clears it.
  out.SetVoided(true);
  TMemoryStream stream;
  out.SaveToTStream(stream);
  stream.SetPosition(0);
  RawExtractor in;
  in.LoadFromTStream(stream);
  EXPECT_EQ(in.PNRLocator(), "LOC1");
  EXPECT_EQ(in.PNRCreationDateTime(), 45000.25);
  EXPECT_EQ(in.FileModifiedDateTime(), 45001.5);
  EXPECT_TRUE(in.Voided());
  // Ending at Size shows that LoadFromTStream reads exactly what SaveToTStream wrote.
  EXPECT_EQ(stream.Position(), stream.Size());
}

}  // namespace
}  // namespace kestrin::crs
