/*
 * Tests of the CRS file factory: how a CRS type maps to a reader class and an attribute extractor,
 * how readers and extractors are registered by class name or by a declaration struct, and how a
 * file is created, called back, loaded or refused with a message. Registrations go into tables
 * shared by every test in the process, so a later test sees what an earlier one registered. Tests
 * that replace the "TAMDFile" factory register CreateProbe again before they end. Probe readers
 * count their live instances so that a test can show each created file is freed, whether it loads
 * or fails.
 */
#include "crs/file_factory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kestrin::crs {
namespace {

// An extractor that ignores its stream and sets the creation time from the clock it was built
// with. This lets a test show that the clock given to CreateExtractor reaches the registered
// factory. It holds the clock by reference, so the clock must outlive the extractor.
class ClockedExtractor : public TCRSPNRAttributeExtractor {
 public:
  explicit ClockedExtractor(const platform::Clock& clock) : clock(clock) {}
  void ExtractFromStream(platform::TStream&) override { SetPNRCreationDateTime(clock.Now()); }
  const platform::Clock& clock;
};

// Types whose row names no extractor give an empty class name and a null extractor. An
// out-of-range type such as 200 also gives null instead of throwing.
TEST(FileFactoryExtractors, TypesWithoutExtractorGiveNone) {
  for (TCRSType type : {crsNone, crsMetaIUR, crsApollo, crsBackOffice}) {
    EXPECT_EQ(TCrsFileFactory::ExtractorClassName(type), "") << int(type);
    EXPECT_EQ(TCrsFileFactory::CreateExtractor(type), nullptr) << int(type);
  }
  EXPECT_EQ(TCrsFileFactory::CreateExtractor(static_cast<TCRSType>(200)), nullptr);
}

// The row names an extractor class, but nothing is registered under that name, so creation throws
// instead of returning null. ADD_FAILURE is reached only if no exception is raised.
TEST(FileFactoryExtractors, AnUnregisteredExtractorIsAClearError) {
  EXPECT_EQ(TCrsFileFactory::ExtractorClassName(crsNVMIR), "TMIRPNRAttributeExtractor");
  try {
    TCrsFileFactory::CreateExtractor(crsNVMIR);
    ADD_FAILURE();
  } catch (const ECRSInvalidTypeConversion& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("CRS File type 7"));
    EXPECT_THAT(e.what(), ::testing::HasSubstr("TMIRPNRAttributeExtractor is not available"));
  }
}

// One registration under a class name fills every type row that names that class, here both
// Evolvi4 and Evolvi23. crsEvolvi still throws because its row names another class.
TEST(FileFactoryExtractors, ARegisteredClassFillsEveryRowThatNamesIt) {
  TCrsFileFactory::RegisterExtractorClass("TEvolvi4PNRAttributeExtractor", [](const platform::Clock& clock) {
    return std::unique_ptr<TCRSPNRAttributeExtractor>(new ClockedExtractor(clock));
  });
  testing::FakeClock clock;
  for (TCRSType type : {crsEvolvi4, crsEvolvi23}) {
    auto extractor = TCrsFileFactory::CreateExtractor(type, clock);
    ASSERT_NE(extractor, nullptr);
    platform::TMemoryStream stream("not TWPNR");
    extractor->Extract(stream);
    // Equal to the clock's time only if Extract reached ExtractFromStream of the registered class.
    EXPECT_EQ(extractor->PNRCreationDateTime(), clock.Now());
  }
  EXPECT_THROW(TCrsFileFactory::CreateExtractor(crsEvolvi), ECRSInvalidTypeConversion);
  // The name is checked before the factory, so an unknown name is refused even with a null
  // factory.
  EXPECT_THROW(TCrsFileFactory::RegisterExtractorClass("TNoSuchExtractor", nullptr), std::invalid_argument);
}

// A text reader that fails on content beginning "BAD".
class TProbeFile : public TCRSFile {
  // No declared properties, so a TWPNR document holds none of this reader's elements.
  KESTRIN_PERSISTENT(TProbeFile, TCRSFile) {}

 public:
  using TCRSFile::TCRSFile;
  TCRSType GetCRSType() const override { return crsAMD; }
  std::string GetPNRLocator() const override { return locator; }
  platform::TDateTime GetPNRCreationDateTime() const override { return 0; }
  std::string locator;
  // Incremented by CreateProbe and decremented by the destructor, so zero after a case means every
  // probe created was destroyed.
  static int alive;
  TProbeFile(const TProbeFile&) = delete;
  ~TProbeFile() override { alive--; }

 protected:
  void LoadData() override {
    locator = ReadString(3);
    if (locator == "BAD") throw std::runtime_error("probe failed");
    // Reading 100 bytes past a short text makes the load fail inside a field. The expected result
    // is an ECRSFileFormat naming the file.
    if (locator == "CUT") ReadString(100);  // the text ends inside a field
  }
  // The probe holds its one value itself, in no section.
  bool ReadOwnValues() const override { return !locator.empty(); }
};
int TProbeFile::alive = 0;

// A factory with the registration signature; it counts the instance and moves the log callback
// into the file.
std::unique_ptr<TCRSFile> CreateProbe(TCRSLogEvent onLog) {
  TProbeFile::alive++;
  return std::make_unique<TProbeFile>(std::move(onLog));
}

// Each type without a reader raises the same error with exactly this text, with the type's number
// appended.
TEST(FileFactory, TypesWithoutReaderRaiseTheFiletypeError) {
  for (TCRSType type : {crsNone, crsMetaIUR, crsNVMIR, crsNVMIRRail, crsApollo, crsBackOffice, crsMIR}) {
    try {
      TCrsFileFactoryEx::GetFileClass(type);
      ADD_FAILURE() << int(type);
    } catch (const ECRSInvalidTypeConversion& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot find filetype for CRS File type " + std::to_string(int(type)));
    }
  }
  // FileClassName gives the name in the type's row, and an empty string for a row with no reader.
  EXPECT_EQ(TCrsFileFactoryEx::FileClassName(crsTBF), "TTBFFile");
  EXPECT_EQ(TCrsFileFactoryEx::FileClassName(crsNVMIR), "");
}

// The created callback runs exactly once and before the load, since Loaded is still false. A name
// it sets survives the load. The probe reads the first three bytes, so "AIR-BLK207" gives the
// locator "AIR".
TEST(FileFactory, CreatesCallsBackAndLoads) {
  TCrsFileFactory::RegisterFileClass("TAMDFile", CreateProbe);
  std::vector<std::string> log;
  int created = 0;
  platform::TMemoryStream stream("AIR-BLK207");
  auto file = TCrsFileFactory::CreateCRSFile(
      CreateProbe, stream, [&](int, const std::string& text) { log.push_back(text); },
      [&](TCRSFile& f) {
        created++;
        EXPECT_FALSE(f.Loaded());
        f.SetFileName("x.air");
      });
  EXPECT_EQ(created, 1);
  EXPECT_EQ(file->GetPNRLocator(), "AIR");
  EXPECT_EQ(file->FileName(), "x.air");

  // By content: "AIR" at the start is crsAMD.
  platform::TMemoryStream byContent("AIR-BLK207");
  // With crsNone the type comes from the content. "AIR" gives crsAMD, whose registered factory is
  // CreateProbe.
  EXPECT_EQ(TCrsFileFactoryEx::CreateFile(byContent, crsNone)->GetCRSType(), crsAMD);
  // By the TWPNR header.
  platform::TMemoryStream twpnr("<TWPNR version=\"2\" type=\"crsAMD\"></TWPNR>");
  // The type comes from the header's "type" attribute. The result is the registered factory
  // function itself, compared by address.
  EXPECT_EQ(TCrsFileFactoryEx::GetFileClassOf(twpnr), &CreateProbe);
}

// A reader of AIR bookings with one value of its own, for TWPNR documents.
class TOwnValueFile : public TCRSFile {
  // Declaring "Locator" lets a TWPNR document's <Locator> element fill the field. LoadData reads
  // nothing from native text.
  KESTRIN_PERSISTENT(TOwnValueFile, TCRSFile) { p.String("Locator", &TOwnValueFile::locator); }

 public:
  using TCRSFile::TCRSFile;
  TCRSType GetCRSType() const override { return crsAMD; }
  std::string GetPNRLocator() const override { return locator; }
  platform::TDateTime GetPNRCreationDateTime() const override { return 0; }
  std::string locator;
  static int alive;
  TOwnValueFile(const TOwnValueFile&) = delete;
  ~TOwnValueFile() override { alive--; }

 protected:
  void LoadData() override {}
};
int TOwnValueFile::alive = 0;

std::unique_ptr<TCRSFile> CreateOwnValueFile(TCRSLogEvent onLog) {
  TOwnValueFile::alive++;
  return std::make_unique<TOwnValueFile>(std::move(onLog));
}

// A TWPNR document is a booking of the reader only when its header names the
// reader's format and it holds the reader's own data; otherwise the reader
// would load as an empty booking, and the document is refused.
TEST(FileFactory, ATWPNRDocumentIsReadOnlyAsTheBookingItsHeaderNames) {
  // A case with an empty refusal must be read, with the given locator. Any other case must throw
  // ECRSNoBooking with exactly that text.
  struct Case {
    const char* name;
    std::string document;
    std::string refusal;  // empty: read
    std::string locator;  // as read
  };
  const Case cases[] = {
      {"the reader's own", "<TWPNR version=\"2\" type=\"crsAMD\"><Locator>ABC</Locator>\r\n</TWPNR>", "", "ABC"},
      {"its element, empty", "<TWPNR version=\"2\" type=\"crsAMD\"><Locator></Locator>\r\n</TWPNR>", "", ""},
      {"another format's", "<TWPNR version=\"2\" type=\"crsMIR\"><Locator>ABC</Locator>\r\n</TWPNR>",
       "The file is a TWPNR document of MIR (crsMIR) bookings, which the AMD reader does not read", ""},
      {"no format named", "<TWPNR version=\"2\"><Locator>ABC</Locator>\r\n</TWPNR>",
       "The TWPNR document names no booking format that a reader reads (its \"type\" is missing or unknown)", ""},
      {"only what every booking holds",
       "<TWPNR version=\"2\" type=\"crsAMD\"><PNRLocator>ABC</PNRLocator>\r\n<FileName>a.air</FileName>\r\n"
       "<Other>x</Other>\r\n</TWPNR>",
       "No AMD booking was read from the TWPNR document: it holds none of the reader's elements", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOwnValueFile::alive = 0;
    platform::TMemoryStream stream(c.document);
    try {
      auto file = TCrsFileFactory::CreateCRSFile(CreateOwnValueFile, stream);
      EXPECT_EQ(c.refusal, "") << "read";
      EXPECT_EQ(static_cast<TOwnValueFile&>(*file).locator, c.locator);
    } catch (const ECRSNoBooking& e) {
      EXPECT_EQ(e.what(), c.refusal);
    }
    // Zero both after a read and after a refusal, so a refused document's file is freed before the
    // exception leaves.
    EXPECT_EQ(TOwnValueFile::alive, 0);
  }
  // Typed from its header, an Apollo MIR's document goes to the MIR reader.
  platform::TMemoryStream apollo("<TWPNR version=\"2\" type=\"crsApollo\"><Locator>A</Locator></TWPNR>");
  try {
    // crsApollo in the header selects type 1. Nothing is registered for type 1 here, so the lookup
    // throws the plain filetype error.
    TCrsFileFactoryEx::GetFileClassOf(apollo);
    ADD_FAILURE() << "no MIR reader is registered here";
  } catch (const ECRSInvalidTypeConversion& e) {
    EXPECT_STREQ(e.what(), "Cannot find filetype for CRS File type 1");
  }
}

// A file whose type has no reader, or that is too short for any booking, is
// refused with a message that says what the file holds; when its type came
// from its location rather than from its content, the message says so.
TEST(FileFactory, AFileNoReaderTakesIsRefusedSayingWhatItHolds) {
  // The list of formats recognised by content, which appears in messages for content of no known
  // format.
  const std::string known = "(MIR, IUR, AIR, Evolvi, Trainline, BSI/PROTAS, TBF or TWPNR)";
  struct Case {
    const char* name;
    TCRSType type;  // as the file is offered
    std::string content;
    std::string message;
  };
  // The message names what the content shows. It adds "the format of its location" only when the
  // offered type is not crsNone.
  const Case cases[] = {
      {"plain text as its location's format", crsMetaIUR, "Dear team,\r\nthe booking follows.\r\n",
       "Cannot find filetype for CRS File type 4: the file holds no booking of a format known by its content " + known +
           ", and no reader here reads MetaIUR (crsMetaIUR) bookings, the format of its location"},
      {"a booking of that format", crsMetaIUR, "AA" + std::string(200, '0') + "\f\f",
       "Cannot find filetype for CRS File type 4: no reader here reads MetaIUR (crsMetaIUR) bookings"},
      {"a booking of another format", crsApollo, "AIR-BLK207",
       "Cannot find filetype for CRS File type 9: the file holds a booking of AMD (crsAMD), and no reader here reads "
       "Apollo (crsApollo) bookings, the format of its location"},
      {"too short to tell", crsNVMIR, "T51",
       "Cannot find filetype for CRS File type 7: the file holds only 3 bytes, too few for any booking, and no reader "
       "here reads NVMIR (crsNVMIR) bookings, the format of its location"},
      {"one byte", crsNVMIR, "T",
       "Cannot find filetype for CRS File type 7: the file holds only 1 byte, too few for any booking, and no reader "
       "here reads NVMIR (crsNVMIR) bookings, the format of its location"},
      {"empty", crsNVMIR, "",
       "Cannot find filetype for CRS File type 7: the file is empty, and no reader here reads NVMIR (crsNVMIR) "
       "bookings, the format of its location"},
      {"TWPNR without a type", crsMetaIUR, "<TWPNR version=\"2\"><PNRLocator>A</PNRLocator></TWPNR>",
       "Cannot find filetype for CRS File type 4: the file is a TWPNR document whose header names no booking format "
       "(it has no \"type\"), and no reader here reads MetaIUR (crsMetaIUR) bookings, the format of its location"},
      {"TWPNR of an unknown type", crsMetaIUR,
       "<TWPNR version=\"2\" type=\" crs\x01"
       "Foo \"></TWPNR>",
       "Cannot find filetype for CRS File type 4: the file is a TWPNR document whose header names no booking format "
       "(its \"type\" is \"crs?Foo\"), and no reader here reads MetaIUR (crsMetaIUR) bookings, the format of its "
       "location"},
      {"TWPNR of a long unknown type", crsMetaIUR, "<TWPNR type=\"" + std::string(50, 'x') + "\"></TWPNR>",
       "Cannot find filetype for CRS File type 4: the file is a TWPNR document whose header names no booking format "
       "(its \"type\" is \"" +
           std::string(40, 'x') +
           "...\"), and no reader here reads MetaIUR (crsMetaIUR) bookings, the format of its location"},
      {"TWPNR whose header has no end", crsMetaIUR, "<TWPNR version=\"2\"",
       "Cannot find filetype for CRS File type 4: the file begins as a TWPNR document, but its header has no end "
       "('>'), and no reader here reads MetaIUR (crsMetaIUR) bookings, the format of its location"},
      {"typed by content, of no format", crsNone, "Dear team,\r\nthe booking follows.\r\n",
       "Cannot find filetype for CRS File type 0: the file holds no booking of a format known by its content " + known},
      {"typed by content, of a format without reader", crsNone, "T51INVMR02 rail",
       "Cannot find filetype for CRS File type 8: no reader here reads NVMIR Rail (crsNVMIRRail) bookings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TMemoryStream stream(c.content);
    try {
      TCrsFileFactoryEx::CreateFile(stream, c.type);
      ADD_FAILURE() << "created";
    } catch (const ECRSInvalidTypeConversion& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// The file's name is in the messages of its load, and a booking read keeps
// the empty FileName of a new file, as its TWPNR shows; a TWPNR document keeps
// its own.
TEST(FileFactory, AFileIsNamedInTheMessagesOfItsLoadOnly) {
  // Puts the probe back as the AMD reader in case an earlier test replaced it.
  TCrsFileFactory::RegisterFileClass("TAMDFile", CreateProbe);
  struct Case {
    const char* name;
    std::string content;
    // An empty message means the load must succeed.
    std::string message;  // of the load's ECRSFileFormat; empty: loaded
  };
  const Case cases[] = {
      {"too short for any booking", "AIR",
       "Invalid CRS File Format - \"x.air\": the file holds only 3 bytes, too few for any booking"},
      {"ends inside a field", "CUT and no more", "Invalid CRS File Format - \"x.air\""},
      {"read", "AIR-BLK207", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TProbeFile::alive = 0;
    platform::TMemoryStream stream(c.content);
    try {
      // The name passed to CreateFile appears only in load error messages. A file read from native
      // text keeps an empty FileName.
      auto file = TCrsFileFactoryEx::CreateFile(stream, crsAMD, {}, "x.air");
      EXPECT_EQ(c.message, "") << "loaded";
      EXPECT_EQ(file->FileName(), "");
    } catch (const ECRSFileFormat& e) {
      EXPECT_EQ(e.what(), c.message);
      // A failed load frees the file before the error reaches the caller.
      EXPECT_EQ(TProbeFile::alive, 0);
    }
  }
  // Unnamed, the messages are as before.
  platform::TMemoryStream tiny("AIR");
  try {
    // Without a name, the quotes in the message enclose an empty string.
    TCrsFileFactoryEx::CreateFile(tiny, crsAMD);
    ADD_FAILURE() << "created";
  } catch (const ECRSFileFormat& e) {
    EXPECT_STREQ(e.what(), "Invalid CRS File Format - \"\": the file holds only 3 bytes, too few for any booking");
  }

  // Registering again under the same name replaces the factory for crsAMD.
  TCrsFileFactory::RegisterFileClass("TAMDFile", CreateOwnValueFile);
  platform::TMemoryStream document(
      "<TWPNR version=\"2\" type=\"crsAMD\"><FileName>a.air</FileName>\r\n<Locator>ABC</Locator>\r\n</TWPNR>");
  // A TWPNR document's own <FileName> is kept, unlike the name given for messages.
  EXPECT_EQ(TCrsFileFactoryEx::CreateFile(document, crsAMD, {}, "x.air")->FileName(), "a.air");
  // Restores the probe so that later tests read crsAMD with it.
  TCrsFileFactory::RegisterFileClass("TAMDFile", CreateProbe);
}

// An error from LoadData that is not a format error passes through as it is. The file is still
// freed.
TEST(FileFactory, AFailedLoadFreesTheFileAndPassesTheError) {
  TProbeFile::alive = 0;
  platform::TMemoryStream stream("BAD content");
  EXPECT_THROW(TCrsFileFactory::CreateCRSFile(CreateProbe, stream), std::runtime_error);
  EXPECT_EQ(TProbeFile::alive, 0);
}

}  // namespace
}  // namespace kestrin::crs

namespace kestrin::crs {
namespace {

// A reader declared once: the rows it fills follow from the declaration.
class TAMDFile : public TCRSFile {
  KESTRIN_PERSISTENT(TAMDFile, TCRSFile) {}

 public:
  using TCRSFile::TCRSFile;
  TCRSType GetCRSType() const override { return crsAMD; }
  std::string GetPNRLocator() const override { return "DECLARED"; }
  platform::TDateTime GetPNRCreationDateTime() const override { return 0; }

 protected:
  void LoadData() override {}
  // Reads nothing and answers a fixed locator: a booking all the same.
  bool ReadOwnValues() const override { return true; }
};

class TDeclaredExtractor : public TCRSPNRAttributeExtractor {
 public:
  void ExtractFromStream(platform::TStream&) override { SetPNRLocator("SCANNED"); }
};

// A declaration for RegisterReader: the file and extractor classes, and the type rows each should
// fill.
struct TAMDReader {
  using TFile = TAMDFile;
  using TExtractor = TDeclaredExtractor;
  static constexpr TCRSType kFileTypes[] = {crsAMD};
  static constexpr TCRSType kExtractorTypes[] = {crsAMD};
};

struct TMisplacedReader {  // TAMDFile does not read MIR bookings
  using TFile = TAMDFile;
  using TExtractor = void;
  static constexpr TCRSType kFileTypes[] = {crsMIR};
  static constexpr TCRSType kExtractorTypes[] = {crsMIR};
};

// The file class is void while the rows name crsNone. Registering it is expected to fail with
// logic_error.
struct TExtractorOnlyReader {  // NVMIR has an extractor row and no reader row
  using TFile = void;
  using TExtractor = TDeclaredExtractor;
  static constexpr TCRSType kFileTypes[] = {crsNone};
  static constexpr TCRSType kExtractorTypes[] = {crsNone};
};

// One declaration fills both tables. crsAMD then creates TAMDFile (locator "DECLARED") and
// TDeclaredExtractor (locator "SCANNED").
TEST(FileFactoryReaders, ADeclaredReaderFillsItsRowsAndAMisplacedOneIsRefused) {
  TCrsFileFactory::RegisterReader<TAMDReader>();
  platform::TMemoryStream stream("AIR-BLK207");
  EXPECT_EQ(TCrsFileFactoryEx::CreateFile(stream, crsAMD)->GetPNRLocator(), "DECLARED");
  platform::TMemoryStream text("AIR-BLK207");
  auto extractor = TCrsFileFactory::CreateExtractor(crsAMD);
  ASSERT_NE(extractor, nullptr);
  extractor->Extract(text);
  EXPECT_EQ(extractor->PNRLocator(), "SCANNED");

  try {
    TCrsFileFactory::RegisterReader<TMisplacedReader>();
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    // Refused because TAMDFile's row is not crsMIR. The message names the class and the type
    // number.
    EXPECT_STREQ(e.what(), "The reader TAMDFile does not read CRS File type 1");
  }
  // The refused registration left crsMIR without a reader.
  EXPECT_THROW(TCrsFileFactoryEx::GetFileClass(crsMIR), ECRSInvalidTypeConversion);
  // A type whose row has no extractor takes none.
  EXPECT_THROW(TCrsFileFactory::RegisterReader<TExtractorOnlyReader>(), std::logic_error);
  // After the refused extractor-only declaration, crsNone still creates no extractor. The next
  // line registers the probe under "TAMDFile" again for the tests above.
  EXPECT_EQ(TCrsFileFactory::CreateExtractor(crsNone), nullptr);
  // The probe reader of the tests above reads crsAMD by name again.
  TCrsFileFactory::RegisterFileClass("TAMDFile", CreateProbe);
}

}  // namespace
}  // namespace kestrin::crs
