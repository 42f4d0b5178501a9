// TBF booking and ticketing documents: detection, roots, neutral views,
// extraction, the submitted XML, line ends, and damaged documents.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "crs/crs_type.h"
#include "crs/file_factory.h"
#include "crs/twpnr.h"
#include "platform/stream.h"
#include "readers/reader_golden.h"
#include "support/test_support.h"
#include "tbf/tbf_file.h"

namespace kestrin::tbf {
namespace {

using platform::EncodeDateTime;

// Golden inputs and expected outputs all live under the "tbf/" fixture folder.
std::string Fixture(const std::string& name) { return testing::ReadFixture("tbf/" + name); }

// Registers the TBF reader before each load, so any test can run alone. The returned file is
// checked by each caller.
std::unique_ptr<TTBFFile> Load(const std::string& bytes) {
  RegisterTBFReader();
  return testing::LoadBookingAs<TTBFFile>(bytes, "a TBF document");
}

// Builds the TBF extractor from the factory and runs it over the bytes held in memory. Exceptions
// from Extract are not caught here: the failure tests rely on them reaching the caller.
std::unique_ptr<crs::TCRSPNRAttributeExtractor> Extract(const std::string& bytes) {
  RegisterTBFReader();
  auto extractor = crs::TCrsFileFactory::CreateExtractor(crs::crsTBF);
  platform::TMemoryStream stream(bytes);
  extractor->Extract(stream);
  return extractor;
}

// Every property of the tree below section, read once (failures of reads
// counted, not raised); the number of properties read.
int ReadEveryProperty(const TTBFSection& section, int& failures) {
  // Counts each property at every depth. For a property that holds sections, this counts the
  // property itself plus everything under its child sections.
  int count = 0;
  for (const TTBFProperty* property : section.Properties()) {
    ++count;
    try {
      // Only the reading matters, not the value. A runtime_error is counted as a failure, and
      // anything else propagates.
      property->ValueText();
    } catch (const std::runtime_error&) {
      ++failures;
    }
    for (const TTBFSection* child : property->Sections()) count += ReadEveryProperty(*child, failures);
  }
  return count;
}

// generalInformation fills "GeneralInformation", and rest follows it inside "BookingData". Both
// default to a minimal booking when left out.
std::string Booking(const std::string& generalInformation, const std::string& rest = "") {
  return "<?xml version=\"1.0\"?>\n<GIDS><BookingFareData><BookingData><GeneralInformation>" + generalInformation +
         "</GeneralInformation>" + rest + "</BookingData></BookingFareData></GIDS>";
}

// One golden fixture: the source file, the expected submitted XML with CRLF line ends, and the
// locator and creation date it must yield.
struct GoldenCase {
  const char* fixture;
  const char* submitted;
  const char* locator;
  // A date-time value built with EncodeDateTime, compared with EXPECT_DOUBLE_EQ.
  double created;
};

TEST(TBFFile, FixturesAreSubmittedAsTheirOwnDocument) {
  const GoldenCase cases[] = {
      {"booking.xml", "booking.submitted.crlf", "QX7TZB", EncodeDateTime(2024, 3, 15, 9, 30, 0, 0)},
      {"ticketing.xml", "ticketing.submitted.crlf", "QX7TZB", EncodeDateTime(2024, 3, 15, 0, 0, 0, 0)},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string bytes = Fixture(c.fixture);
    {
      // The stream lives in its own block so detection reads a stream of its own, apart from the
      // later load.
      platform::TMemoryStream stream(bytes);
      EXPECT_EQ(crs::TCRSFileTypeDeterminer::DetermineCRSType(stream, true), crs::crsTBF);
    }
    std::unique_ptr<TTBFFile> file = Load(bytes);
    ASSERT_TRUE(file);
    // The submitted XML is the document written back out. It is compared byte for byte with the
    // ".crlf" fixture and must carry no "TWPNR" text.
    const std::string submitted = file->AsXML();
    EXPECT_EQ(submitted, Fixture(c.submitted));
    EXPECT_EQ(submitted.find("TWPNR"), std::string::npos);
    EXPECT_EQ(file->GetPNRLocator(), c.locator);
    EXPECT_DOUBLE_EQ(file->GetPNRCreationDateTime(), c.created);

    // Reading every property of the tree changes nothing in the document.
    int failures = 0;
    // More than 20 properties shows that the walk went through the whole tree and did not stop at
    // the root.
    EXPECT_GT(ReadEveryProperty(*file->RootNode(), failures), 20);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(file->AsXML(), submitted);

    // The extractor reads the same facts.
    auto extractor = Extract(bytes);
    EXPECT_EQ(extractor->PNRLocator(), c.locator);
    EXPECT_DOUBLE_EQ(extractor->PNRCreationDateTime(), c.created);
    // The extractor reports the file's modified time as the same value as the PNR creation date.
    EXPECT_DOUBLE_EQ(extractor->FileModifiedDateTime(), c.created);

    // A TWPNR copy of the file carries the document and reads back whole.
    const std::string twpnr = crs::TWPNRText(*file);
    // Loading the TWPNR text must give the same document, and writing it out again must repeat the
    // TWPNR text exactly. This shows the copy is stable.
    std::unique_ptr<TTBFFile> reloaded = Load(twpnr);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->AsXML(), submitted);
    EXPECT_EQ(reloaded->GetPNRLocator(), c.locator);
    EXPECT_EQ(crs::TWPNRText(*reloaded), twpnr);
  }
}

TEST(TBFFile, LineEndsAndByteOrderMarkGiveTheSameDocument) {
  for (const char* name : {"booking.xml", "ticketing.xml"}) {
    SCOPED_TRACE(name);
    const std::string lf = Fixture(name);
    // Two variants are built from the LF fixture: every "\n" becomes "\r\n" in crlf and a lone
    // "\r" in cr, and all other characters are copied.
    std::string crlf, cr;
    for (char c : lf) {
      if (c == '\n') {
        crlf += "\r\n";
        cr += '\r';
      } else {
        crlf += c;
        cr += c;
      }
    }
    // The LF load is the reference that every variant must reproduce.
    const std::string expected = Load(lf)->AsXML();
    // The "\xEF\xBB\xBF" prefix is the UTF-8 byte order mark named by the test. It is tried before
    // both the LF and CRLF forms.
    for (const std::string& variant : {crlf, cr, "\xEF\xBB\xBF" + lf, "\xEF\xBB\xBF" + crlf}) {
      std::unique_ptr<TTBFFile> file = Load(variant);
      ASSERT_TRUE(file);
      EXPECT_EQ(file->AsXML(), expected);
      EXPECT_EQ(file->GetPNRLocator(), "QX7TZB");
    }
  }
}

TEST(TBFFile, TextBesideElementsKeepsItsBlankLinesThroughTWPNR) {
  // A text of mixed content with a line of blanks in it: the copy read back
  // from TWPNR is the document that was submitted, blank line included.
  const std::string bytes =
      "<?xml version=\"1.0\"?>\n<GIDS><TicketingData><TicketEvent>\n      \n.   "
      "<YearOfTravel>2024</YearOfTravel>\n  +  <CRS>1G</CRS>\n</TicketEvent></TicketingData></GIDS>";
  std::unique_ptr<TTBFFile> file = Load(bytes);
  ASSERT_TRUE(file);
  const std::string submitted = file->AsXML();
  // The submitted XML writes the text's line ends as CRLF and keeps the line of six blanks between
  // them.
  ASSERT_NE(submitted.find("\r\n      \r\n."), std::string::npos);
  std::unique_ptr<TTBFFile> reloaded = Load(crs::TWPNRText(*file));
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->AsXML(), submitted);
}

TEST(TBFFile, TWPNRCopyReadsBackAsWritten) {
  // Mixed content around elements: line ends and blanks between elements
  // inside text stay in the copy read back, so its TWPNR is the first one.
  const char* const bodies[] = {
      "x<B/>\r\n<C/>",
      "x<B/>\n<C/>",
      "x<B/>\r<C/>",
      "\r\n<B/>\r\n<C> </C>\r\n",
      "x\r\n<B/> <C/>\t<D/>y",
      "<B/>&#13;<C/>x",
      "x<B/>\r\n<!--c-->\r\n<C/>",
      "x<B><![CDATA[\r\n ]]></B>\r\n<C/>",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const std::string bytes = std::string("<?xml version=\"1.0\"?>\n<GIDS><TicketingData><TicketEvent>") + body +
                              "<RecordLocator>T1</RecordLocator></TicketEvent></TicketingData></GIDS>";
    std::unique_ptr<TTBFFile> file = Load(bytes);
    ASSERT_TRUE(file);
    const std::string twpnr = crs::TWPNRText(*file);
    std::unique_ptr<TTBFFile> reloaded = Load(twpnr);
    ASSERT_TRUE(reloaded);
    // The reloaded document must match the first load, not the raw bytes, since the submitted form
    // may rewrite line ends.
    EXPECT_EQ(reloaded->AsXML(), file->AsXML());
    EXPECT_EQ(crs::TWPNRText(*reloaded), twpnr);
    EXPECT_EQ(reloaded->GetPNRLocator(), "T1");
  }
}

TEST(TBFFile, APNRCreationDateThatCannotBeReadFailsTheLoad) {
  // The TWPNR copy of a TBF file writes its PNR creation date: a date that
  // cannot be read fails the load, never the later write of the copy.
  struct Case {
    std::string document;
    const char* message;
  } const cases[] = {
      {Booking("<PNRRecordLocator>A</PNRRecordLocator><PNRCreationDate>52240665192620</PNRCreationDate>"),
       "The PNR creation date \"52240665192620\" of the TBF document cannot be read"},
      {Booking("<PNRRecordLocator>A</PNRRecordLocator><PNRCreationDate>20230229</PNRCreationDate>"),
       "The PNR creation date \"20230229\" of the TBF document cannot be read"},
      // Impossible DDMMMYYYY dates of a ticket fail as a YYYYMMDD date does.
      {"<GIDS><TicketingData><TicketEvent><RecordLocator>T1</RecordLocator><PNRCreationDate>29FEB2023"
       "</PNRCreationDate></TicketEvent></TicketingData></GIDS>",
       "The PNR creation date \"29FEB2023\" of the TBF document cannot be read"},
      {"<GIDS><TicketingData><TicketEvent><RecordLocator>T1</RecordLocator><PNRCreationDate>00MAR2024"
       "</PNRCreationDate></TicketEvent></TicketingData></GIDS>",
       "The PNR creation date \"00MAR2024\" of the TBF document cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    // The same document must fail with EConvertError on both paths, the full load and the
    // extraction.
    for (bool extract : {false, true}) {
      try {
        if (extract) Extract(c.document);
        else Load(c.document);
        // Reached only if neither path threw.
        ADD_FAILURE() << "loaded";
      } catch (const platform::EConvertError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message));
      }
    }
  }
  // Seven characters fail with the parser's own words.
  try {
    Load(Booking("<PNRCreationDate>2024031</PNRCreationDate>"));
    ADD_FAILURE() << "loaded";
  } catch (const ETBFError& e) {
    EXPECT_STREQ(e.what(), "2024031 is not a valid date");
  }
}

TEST(TBFFile, SubmittedXmlIsUtf8WhateverTheDocumentDeclares) {
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<GIDS><BookingFareData><BookingData><GeneralInformation>"
      "<PNRRecordLocator>Z\xC9</PNRRecordLocator></GeneralInformation></BookingData></BookingFareData></GIDS>\n";
  std::unique_ptr<TTBFFile> file = Load(latin1);
  // The declared Latin-1 byte is kept as one byte in the locator text.
  EXPECT_EQ(file->GetPNRLocator(), "Z\xC9");  // single-byte text
  // The output declares UTF-8 whatever the input declared. The byte "\xC9" is written as the two
  // bytes "\xC3\x89", and the declaration line and final line end become CRLF.
  EXPECT_EQ(file->AsXML(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<GIDS><BookingFareData><BookingData><GeneralInformation>"
            "<PNRRecordLocator>Z\xC3\x89</PNRRecordLocator></GeneralInformation></BookingData></BookingFareData>"
            "</GIDS>\r\n");
}

TEST(TBFFile, BookingRootView) {
  std::unique_ptr<TTBFFile> file = Load(Fixture("booking.xml"));
  // For a booking document, RootNode is the booking root itself; the address comparison checks
  // this.
  const TTBFGIDSPNRRoot& root = *file->RootNode();
  EXPECT_EQ(&root, &file->BookingRoot());
  EXPECT_EQ(root.GetBookingAgent(), "AB12");
  EXPECT_EQ(root.GetBookingPCC(), "7KQ1");
  EXPECT_EQ(root.GetCRSFileType(), crs::cftItinerary);
  EXPECT_EQ(root.GetCustomerAccountCode(), "ACME0001");
  EXPECT_EQ(root.GetIATANumber(), "91234566");
  EXPECT_DOUBLE_EQ(root.GetInvoiceDate(), EncodeDateTime(2024, 3, 15, 9, 30, 0, 0));
  // No invoice number in the booking fixture reads as an empty string.
  EXPECT_EQ(root.GetInvoiceNumber(), "");
  EXPECT_EQ(root.GetRecordLocator(), "QX7TZB");
  EXPECT_EQ(root.GetTicketingAgent(), "CD34");
  EXPECT_EQ(root.GetTicketingPCC(), "7KQ2");
  // Lists under a named element, and a name that is not Latin-1-safe text.
  EXPECT_EQ(file->BookingRoot().FareData().Count(), 2);
  EXPECT_TRUE(file->BookingRoot().NonHostContent().HasValue());
  // The log flags are never bound, whatever the document holds.
  const TTBFLogFlagsType& flags = file->BookingRoot().BookingData->LogFlags;
  EXPECT_FALSE(flags.HasValue());
  for (const TTBFProperty* flag : flags.Properties()) EXPECT_EQ(flag->ValueText(), "") << flag->Name();
  // A booking document leaves the ticketing root unbound.
  EXPECT_FALSE(file->TicketingRoot().HasValue());
}

TEST(TBFFile, TicketingRootView) {
  std::unique_ptr<TTBFFile> file = Load(Fixture("ticketing.xml"));
  const TTBFGIDSPNRRoot& root = *file->RootNode();
  // For a ticketing document, RootNode is the ticketing root, and the file type switches to
  // invoice.
  EXPECT_EQ(&root, &file->TicketingRoot());
  EXPECT_EQ(root.GetBookingAgent(), "EF56");
  EXPECT_EQ(root.GetTicketingAgent(), "EF56");
  EXPECT_EQ(root.GetBookingPCC(), "7KQ1");
  EXPECT_EQ(root.GetTicketingPCC(), "7KQ3");
  EXPECT_EQ(root.GetCRSFileType(), crs::cftInvoice);
  EXPECT_EQ(root.GetCustomerAccountCode(), "");
  EXPECT_EQ(root.GetIATANumber(), "");
  EXPECT_DOUBLE_EQ(root.GetInvoiceDate(), EncodeDateTime(2024, 3, 15, 14, 30, 5, 0));
  EXPECT_EQ(root.GetInvoiceNumber(), "0048213");
  EXPECT_DOUBLE_EQ(root.GetPnrCreationDate(), EncodeDateTime(2024, 3, 15, 0, 0, 0, 0));
  EXPECT_EQ(root.GetRecordLocator(), "QX7TZB");
  // The ticketing root's log flags also read empty.
  for (const TTBFProperty* flag : file->TicketingRoot().LogFlags.Properties()) EXPECT_EQ(flag->ValueText(), "");
  EXPECT_FALSE(file->BookingRoot().HasValue());
}

TEST(TBFFile, RootChoice) {
  // Both roots: the ticket answers.
  std::unique_ptr<TTBFFile> both = Load(
      "<GIDS><TicketingData><TicketEvent><RecordLocator>TKT</RecordLocator></TicketEvent></TicketingData>"
      "<BookingFareData><BookingData><GeneralInformation><PNRRecordLocator>BKG</PNRRecordLocator>"
      "</GeneralInformation></BookingData></BookingFareData></GIDS>");
  // With both roots present, RootNode picks the ticketing root and the locator comes from
  // "TicketEvent". The booking root is still bound.
  EXPECT_EQ(both->RootNode(), &both->TicketingRoot());
  EXPECT_EQ(both->RootNode()->GetCRSFileType(), crs::cftInvoice);
  EXPECT_EQ(both->GetPNRLocator(), "TKT");
  EXPECT_TRUE(both->BookingRoot().HasValue());

  // Neither root (or a root in another letter case): nothing of a booking
  // was read, so the load fails and with it the extraction.
  for (const char* text : {"<GIDS><Other/></GIDS>", "<GIDS><bookingfaredata/></GIDS>", "<GIDS></GIDS>"}) {
    try {
      Load(text);
      ADD_FAILURE() << "loaded " << text;
    } catch (const crs::ECRSNoBooking& e) {
      // The message names both root elements the reader looks for.
      EXPECT_THAT(e.what(), ::testing::HasSubstr("neither \"BookingFareData\" nor \"TicketingData\"")) << text;
    }
    EXPECT_THROW(Extract(text), crs::ECRSNoBooking) << text;
  }

  // A ticketing document without its event.
  std::unique_ptr<TTBFFile> bare = Load("<GIDS><TicketingData/></GIDS>");
  EXPECT_EQ(bare->GetPNRLocator(), "");
  EXPECT_EQ(bare->GetPNRCreationDateTime(), 0);
  EXPECT_EQ(bare->RootNode()->GetInvoiceDate(), 0);
}

TEST(TBFFile, ExtractorCases) {
  struct Case {
    std::string document;
    const char* locator;
    double created;
  } const cases[] = {
      {Booking("<PNRRecordLocator>ABC123</PNRRecordLocator><PNRCreationDate>20240315093000</PNRCreationDate>"),
       "ABC123", EncodeDateTime(2024, 3, 15, 9, 30, 0, 0)},
      {Booking("<PNRRecordLocator>ABC123</PNRRecordLocator>"), "ABC123", 0},
      {Booking("<PNRRecordLocator/><PNRCreationDate>20240315</PNRCreationDate>"), "",
       EncodeDateTime(2024, 3, 15, 0, 0, 0, 0)},
      {"<GIDS><TicketingData><TicketEvent><RecordLocator>T1</RecordLocator><PNRCreationDate>2024-03-15"
       "</PNRCreationDate></TicketEvent></TicketingData></GIDS>",
       "T1", 0},
      // Twelve characters whose last four are no time: the day at midnight.
      {Booking("<PNRRecordLocator>ABC123</PNRRecordLocator><PNRCreationDate>20240315ABCD</PNRCreationDate>"), "ABC123",
       EncodeDateTime(2024, 3, 15, 0, 0, 0, 0)},
      {Booking("<PNRRecordLocator>ABC123</PNRRecordLocator><PNRCreationDate>202403150930</PNRCreationDate>"), "ABC123",
       EncodeDateTime(2024, 3, 15, 9, 30, 0, 0)},
  };
  for (const Case& c : cases) {
    auto extractor = Extract(c.document);
    EXPECT_EQ(extractor->PNRLocator(), c.locator) << c.document;
    EXPECT_DOUBLE_EQ(extractor->PNRCreationDateTime(), c.created) << c.document;
    EXPECT_DOUBLE_EQ(extractor->FileModifiedDateTime(), c.created) << c.document;
  }
  try {
    // Seven characters are rejected by the parser with ETBFError and this exact message, not with
    // EConvertError.
    Extract(Booking("<PNRRecordLocator>A</PNRRecordLocator><PNRCreationDate>2024031</PNRCreationDate>"));
    FAIL() << "a seven-digit creation date was extracted";
  } catch (const ETBFError& e) {
    EXPECT_STREQ(e.what(), "2024031 is not a valid date");
  }
}

TEST(TBFFile, DetectionNeedsTheMarkerInTheFirst128Characters) {
  // With 121 blanks, the opening tag "<GIDS>" ends at character 127. With 123 blanks, it would end
  // at character 129, beyond the first 128.
  const std::string early = std::string(121, ' ') + "<GIDS></GIDS>";
  const std::string late = std::string(123, ' ') + "<GIDS></GIDS>";
  platform::TMemoryStream earlyStream(early), lateStream(late);
  EXPECT_EQ(crs::TCRSFileTypeDeterminer::DetermineCRSType(earlyStream, true), crs::crsTBF);
  EXPECT_NE(crs::TCRSFileTypeDeterminer::DetermineCRSType(lateStream, true), crs::crsTBF);
}

TEST(TBFFile, AirSegmentView) {
  std::unique_ptr<TTBFFile> file =
      Load(Booking("",
                   "<TravelSegments>"
                   "<AirSegment><SegmentNbr>1</SegmentNbr><Date>20240410</Date><DepartureTime>1830</DepartureTime>"
                   "<ArrivalTime>2115</ArrivalTime><AirlineCode>BA</AirlineCode><Mileage>3451</Mileage></AirSegment>"
                   "<AirSegment><SegmentNbr>2</SegmentNbr><Date>20240410</Date><ChangeOfDay>1</ChangeOfDay>"
                   "<ArrivalTime>0605</ArrivalTime><Mileage>n/a</Mileage></AirSegment>"
                   "<AirSegment><SegmentNbr>x</SegmentNbr><Date>20240410</Date><ChangeOfDay>-1</ChangeOfDay>"
                   "<ArrivalTime>2305</ArrivalTime></AirSegment>"
                   "</TravelSegments>"));
  const auto& segments = file->BookingRoot().BookingData->TravelSegments->AirSegmentList();
  ASSERT_EQ(segments.Count(), 3);
  const platform::TDateTime day = platform::EncodeDate(2024, 4, 10);
  EXPECT_EQ(segments[0].GetItinerarySequenceNumber(), 1);
  // Departure date-time is the "Date" plus "DepartureTime": 2024-04-10 plus 18:30.
  EXPECT_DOUBLE_EQ(segments[0].GetDepartureDateTime(), day + platform::EncodeTime(18, 30, 0, 0));
  EXPECT_DOUBLE_EQ(segments[0].DepartureDate(), segments[0].GetDepartureDateTime());
  EXPECT_DOUBLE_EQ(segments[0].GetArrivalDateTime(), day + platform::EncodeTime(21, 15, 0, 0));
  EXPECT_DOUBLE_EQ(segments[0].GetArrivalDateOnly(), day);
  EXPECT_EQ(segments[0].GetMileage(), 3451);
  EXPECT_EQ(segments[0].Mileage(), "3451");
  EXPECT_EQ(segments[0].GetCarrierCode(), "BA");
  // With no operating carrier element, the operating carrier reads the same as "AirlineCode".
  EXPECT_EQ(segments[0].GetOperatingCarrierCode(), "BA");
  // "ChangeOfDay" 1 moves the arrival to the next day: 10 April plus one day, at 06:05.
  EXPECT_DOUBLE_EQ(segments[1].GetArrivalDateTime(), day + 1 + platform::EncodeTime(6, 5, 0, 0));
  // Without "DepartureTime", departure is midnight of "Date".
  EXPECT_DOUBLE_EQ(segments[1].GetDepartureDateTime(), day);  // no departure time
  // The mileage text "n/a" gives 0 rather than an exception.
  EXPECT_EQ(segments[1].GetMileage(), 0);
  // "ChangeOfDay" -1 moves the arrival date back one day.
  EXPECT_DOUBLE_EQ(segments[2].GetArrivalDateOnly(), day - 1);
  // A sequence number that is not an integer throws EConvertError, unlike the mileage.
  EXPECT_THROW(segments[2].GetItinerarySequenceNumber(), platform::EConvertError);
  // Setting the carrier writes the "AirlineCode" element of the second segment into the document.
  segments[1].SetCarrierCode("VS");
  EXPECT_EQ(segments[1].GetCarrierCode(), "VS");
  EXPECT_NE(file->AsXML().find("<AirlineCode>VS</AirlineCode>"), std::string::npos);
}

TEST(TBFFile, TruncatedAndDamagedDocumentsFailClearly) {
  RegisterTBFReader();
  for (const char* name : {"booking.xml", "ticketing.xml"}) {
    SCOPED_TRACE(name);
    const std::string bytes = Fixture(name);
    // Every prefix of the fixture must either load or fail with a clear error.
    testing::ExpectEveryPrefixLoadsOrFailsClearly(bytes, crs::crsTBF);
    // Damage: an element repeated, a value cut short, a byte changed.
    std::string repeated = bytes;
    // A fixture that has "<TicketNumber>" is taken as the ticketing one, and the line starting at
    // "<TicketEvent>" is repeated. Otherwise the line starting at the first "<AirSegment>" is
    // repeated.
    const std::size_t at = repeated.find("<TicketNumber>") != std::string::npos ? repeated.find("<TicketEvent>")
                                                                                : repeated.find("<AirSegment>");
    const std::size_t end = repeated.find('\n', at);
    // The line, including its newline, is inserted straight after itself.
    repeated.insert(end + 1, repeated.substr(at, end + 1 - at));
    std::string cut = bytes;
    // Erasing from "</GIDS>" to the end leaves the root element unclosed.
    cut.erase(cut.find("</GIDS>"));
    std::vector<std::string> damaged{repeated, cut};
    // The step of size/40 + 1 gives about forty documents, each with one character replaced by
    // '<'.
    for (std::size_t offset = 0; offset < bytes.size(); offset += bytes.size() / 40 + 1) {
      std::string changed = bytes;
      changed[offset] = '<';
      damaged.push_back(changed);
    }
    // Any outcome is accepted except a silent crash or a logic_error: loading, writing the XML and
    // reading the locator may succeed or throw a runtime_error.
    for (const std::string& document : damaged) {
      try {
        std::unique_ptr<crs::TCRSFile> file = testing::LoadBooking(document, crs::crsTBF);
        file->AsXML();
        file->GetPNRLocator();
      } catch (const platform::EXmlParseError& e) {
        // The parser names the line and column of the damage.
        EXPECT_NE(std::string(e.what()).find("line"), std::string::npos) << e.what();
      } catch (const std::logic_error& e) {
        // A logic_error is counted as a programming error, not as a damaged document.
        ADD_FAILURE() << "programming error: " << e.what();
      } catch (const std::runtime_error& e) {
        // Any other runtime error must carry a message that is not empty.
        EXPECT_STRNE(e.what(), "");
      }
    }
  }
}

}  // namespace
}  // namespace kestrin::tbf
