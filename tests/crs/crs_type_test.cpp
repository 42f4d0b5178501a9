/*
 * Tests CRS type detection from stream bytes. The plain determiner classifies a 128-character
 * window by fixed markers in a set precedence, skipping leading line breaks and form feeds. It
 * counts form feeds after the window and reads an XML schema version beyond it. The object
 * determiner first tests for a "<TWPNR" header and takes the type named there, and the
 * watched-folder determiner then maps that type to the format whose reader handles it. The last
 * tests check type identifiers, display names and ordinals.
 */
#include "crs/crs_type.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/stream.h"

namespace kestrin::crs {
namespace {

using platform::TMemoryStream;

// Pads with fill up to size but never shortens, so longer text passes through unchanged.
std::string Pad(std::string text, std::size_t size, char fill = ' ') {
  text.resize(std::max(size, text.size()), fill);
  return text;
}

// Passing true makes Determine start at the beginning of the stream whatever its position.
TCRSType Detect(const std::string& bytes) {
  TMemoryStream stream(bytes);
  TCRSFileTypeDeterminer determiner;
  return determiner.Determine(stream, true);
}

struct DetectCase {
  const char* name;
  std::string bytes;
  TCRSType expected;
};

TEST(CRSTypeDetection, EveryRuleInItsOrder) {
  // "T51INVMR02" is read as the rail header and "T51INVMR01" as crsNVMIR. Any other "T5" start,
  // even "T5" alone or "T51INVMR0", gives crsMIR, and a lower-case "t5" gives nothing.
  const std::string mir = Pad("T51INVMR02 rest of header", 200);
  // An XML declaration without a more specific marker in the window yields crsEvolvi.
  const std::string evolviXml = "<?xml version=\"1.0\"?>\n<Booking xmlns=\"http://www.example.com/x\">";
  // Leading breaks are skipped only when a full 128-character window remains after them.
  // Pad("\nAIR",129) leaves 128 and is read as AIR, while Pad("\nAIR",128) leaves 127, so the
  // window stays on the "\n" and nothing matches; 200 breaks in 300 characters fail the same way.
  // A marker must lie wholly inside the window: "<GIDS>" at 122-127 is seen, but starting at 123
  // it is not.
  const DetectCase cases[] = {
      {"empty file", "", crsNone},
      {"MIR", Pad("T51G 1234", 200), crsMIR},
      {"rail MIR", mir, crsNVMIRRail},
      {"NVMIR", Pad("T51INVMR01", 200), crsNVMIR},
      {"short T5 header", "T5", crsMIR},
      {"rail MIR header cut short is plain MIR", "T51INVMR0", crsMIR},
      {"lower-case t5 is not MIR", Pad("t51INVMR02", 200), crsNone},
      {"leading CR LF pairs are skipped", "\r\n\r\n\r\n" + mir, crsNVMIRRail},
      {"a leading form feed is skipped", "\f" + Pad("AIR-BLK207", 200), crsAMD},
      {"header after 200 line breaks in 300 characters is not found", Pad(std::string(200, '\n') + "T51INVMR02", 300),
       crsNone},
      {"a window reaching the end is used unchanged", Pad("\nAIR-BLK", 100), crsNone},
      {"a window reaching the end exactly is not moved", Pad("\nAIR", 128), crsNone},
      {"one character more lets the window move", Pad("\nAIR", 129), crsAMD},
      {"IUR", Pad("AA1234", 200) + "\f" + "more", crsIUR},
      {"IUR with two form feeds after the window is MetaIUR", Pad("AA1234", 200) + "rec\fnext\frest", crsMetaIUR},
      {"form feeds inside the window do not count", Pad("AA\f\f", 128) + "x", crsIUR},
      {"AccountsReceivable wins over GIDS", Pad("<x><AccountsReceivable><GIDS>", 200), crsNone},
      {"AA at the start wins over AccountsReceivable", Pad("AA<AccountsReceivable", 200), crsIUR},
      {"Trainline", Pad("<?xml version=\"1.0\"?><TransactionHandOff a=\"1\">", 200), crsTrainline},
      {"Evolvi domain", Pad("<Root xmlns=\"http://www.evolvi.co.uk/schema\">", 200), crsEvolvi},
      {"BSI marker", Pad("<?xml version=\"1.0\"?><Bookings><BSI>", 200), crsBSIProtas},
      {"BSI wins over a later GIDS", Pad("<x><BSI></BSI><GIDS>", 200), crsBSIProtas},
      {"GIDS", Pad("<?xml version=\"1.0\"?><GIDS>", 200), crsTBF},
      {"AIR", Pad("AIR-BLK207;7A;;", 200), crsAMD},
      {"air in lower case is nothing", Pad("air-BLK207", 200), crsNone},
      {"any XML declaration is Evolvi", Pad(evolviXml, 200), crsEvolvi},
      {"byte-order mark is Evolvi", Pad("\xEF\xBB\xBF<Root>", 200), crsEvolvi},
      {"byte-order mark before IUR is IUR",
       Pad("\xEF\xBB\xBF"
           "AA12MAR1430M0",
           200),
       crsIUR},
      {"byte-order mark before MIR is MIR",
       Pad("\xEF\xBB\xBF"
           "T51INVMR02",
           200),
       crsNVMIRRail},
      {"byte-order mark before AIR is AIR",
       Pad("\xEF\xBB\xBF"
           "AIR-BLK207",
           200),
       crsAMD},
      {"byte-order mark and a blank line before IUR is IUR", "\xEF\xBB\xBF\r\n" + Pad("AA12MAR1430M0", 200) + "\f",
       crsIUR},
      {"byte-order mark, blank lines and a form feed before IUR is IUR",
       "\xEF\xBB\xBF\r\n\n\f" + Pad("AA12MAR1430M0", 200), crsIUR},
      {"form feeds counted after the window moved past the blank lines",
       "\xEF\xBB\xBF\r\n" + Pad("AA12MAR1430M0", 200) + "rec\fnext\frest", crsMetaIUR},
      {"byte-order mark and blank lines before a short IUR", "\xEF\xBB\xBF\r\n\r\nAA12", crsIUR},
      {"byte-order mark and a blank line before MIR is MIR", "\xEF\xBB\xBF\n" + Pad("T51INVMR02", 200), crsNVMIRRail},
      {"byte-order mark and many blank lines before IUR", "\xEF\xBB\xBF" + std::string(10000, '\n') + Pad("AA12", 200),
       crsIUR},
      {"byte-order mark and a blank line before other text is Evolvi", "\xEF\xBB\xBF\r\n" + Pad("<Root>", 200),
       crsEvolvi},
      {"byte-order mark and a blank line keep the first window's markers", "\xEF\xBB\xBF\r\n" + Pad("<GIDS>", 200),
       crsTBF},
      {"byte-order mark before other text is Evolvi",
       Pad("\xEF\xBB\xBF"
           "hello",
           200),
       crsEvolvi},
      {"my: prefix is Evolvi", Pad("<my:Booking>", 200), crsEvolvi},
      {"booking in any letter case is BSI", Pad("<booking>", 200), crsBSIProtas},
      {"BOOKINGS is BSI", Pad("<BOOKINGS>", 200), crsBSIProtas},
      {"a marker just past the window is not seen", Pad("<x>", 128) + "<GIDS>", crsNone},
      {"a marker ending on the last window character is seen", Pad("<x>", 122) + "<GIDS>" + Pad("", 50), crsTBF},
      {"a marker crossing the window end is not seen", Pad("<x>", 123) + "<GIDS>", crsNone},
      {"markers are counted after the skipped line breaks", "\n\n" + Pad("<x>", 122) + "<GIDS>" + Pad("", 100), crsTBF},
      {"plain text", Pad("hello", 200), crsNone},
  };
  // "AA" at the start beats "AccountsReceivable", which beats "GIDS" and yields crsNone, and "BSI"
  // beats a later "GIDS". "AA" gives crsIUR, or crsMetaIUR when two form feeds follow the window;
  // form feeds inside the window are ignored. A byte-order mark sends text with no other marker to
  // crsEvolvi but lets IUR, MIR and AIR through, even a short IUR after blank lines.
  for (const auto& c : cases) EXPECT_EQ(Detect(c.bytes), c.expected) << c.name;
}

TEST(CRSTypeDetection, EvolviGenerationFromTheSchemaVersionAfterTheWindow) {
  // Exactly 128 characters, so the version attribute begins right after the window, the only place
  // it is searched.
  const std::string head = Pad("\xEF\xBB\xBF<?xml version=\"1.0\"?>", 128);
  // "4.2" and an unclosed "5" give crsEvolvi4, "23" and "23.5" give crsEvolvi23, and "3.9" keeps
  // crsEvolvi. Text that does not convert, such as "four" or "4,2", an unquoted value or no
  // attribute also keeps crsEvolvi.
  const DetectCase cases[] = {
      {"4.2", head + "<Root SchemaVersion=\"4.2\">", crsEvolvi4},
      {"23", head + "<Root SchemaVersion=\"23\">", crsEvolvi23},
      {"23.5", head + "<Root SchemaVersion=\"23.5\">", crsEvolvi23},
      {"3.9", head + "<Root SchemaVersion=\"3.9\">", crsEvolvi},
      {"not a number", head + "<Root SchemaVersion=\"four\">", crsEvolvi},
      {"decimal comma does not convert", head + "<Root SchemaVersion=\"4,2\">", crsEvolvi},
      {"no attribute", head + "<Root>", crsEvolvi},
      {"no closing quote", head + "<Root SchemaVersion=\"5", crsEvolvi4},
      {"no quote at all", head + "<Root SchemaVersion=5>", crsEvolvi},
      {"inside the window it is not seen", Pad("<?xml version=\"1.0\"?><Root SchemaVersion=\"23\">", 200), crsEvolvi},
      {"marker split across read blocks", head + std::string(8190, ' ') + "<Root SchemaVersion=\"4\">", crsEvolvi4},
      {"BSI via <Boo is never Evolvi", Pad("<Booking>", 128) + "SchemaVersion=\"23\"", crsBSIProtas},
  };
  // The 8190 spaces put the attribute where the search's read blocks meet; "<Booking>" in the
  // window settles crsBSIProtas before any version is looked for.
  for (const auto& c : cases) EXPECT_EQ(Detect(c.bytes), c.expected) << c.name;
}

// With false, Determine reads from the current position and leaves the stream right after the
// window; with true it starts at 0, where "xxxx" precedes "AIR".
TEST(CRSTypeDetection, LeavesThePositionAfterTheWindowAndCanStartMidStream) {
  TMemoryStream stream("xxxx" + Pad("AIR", 200));
  TCRSFileTypeDeterminer determiner;
  stream.SetPosition(4);
  EXPECT_EQ(determiner.Determine(stream, false), crsAMD);
  EXPECT_EQ(stream.Position(), 4 + 128);
  EXPECT_EQ(determiner.Determine(stream, true), crsNone);
}

// Two million breaks still leave a full window of 203 characters, so they are skipped and AIR is
// found.
TEST(CRSTypeDetection, LongRunsOfLineBreaksAreSkippedQuickly) {
  std::string bytes(2'000'000, '\n');
  EXPECT_EQ(Detect(bytes + Pad("AIR", 200)), crsAMD);
}

// A TWPNR header's type attribute is read as a type identifier, in any letter case and with blanks
// trimmed. Display names, unknown identifiers and a missing attribute give crsNone, and other
// streams fall back to content detection.
TEST(CRSTypeObjectDetermination, TypesTWPNRFromItsHeader) {
  const DetectCase cases[] = {
      {"identifier", "<TWPNR version=\"2\" type=\"crsMIR\"><PNRLocator/></TWPNR>", crsMIR},
      {"any letter case", "<TWPNR version=\"2\" type=\"CRSMIR\">", crsMIR},
      {"blanks trimmed", "<TWPNR type=\" crsBSIProtas \">", crsBSIProtas},
      {"display name is no identifier", "<TWPNR version=\"2\" type=\"MIR\">", crsNone},
      {"no type", "<TWPNR version=\"2\">", crsNone},
      {"unknown identifier", "<TWPNR type=\"crsFoo\">", crsNone},
      {"last identifier", "<TWPNR type=\"crsEvolvi23\">", crsEvolvi23},
      {"not TWPNR falls back to content", Pad("AIR-BLK", 200), crsAMD},
      {"short non-TWPNR", "<abcdef", crsNone},
  };
  for (const auto& c : cases) {
    TMemoryStream stream(c.bytes);
    EXPECT_EQ(TCRSFileTypeDeterminer::DetermineCRSType(stream, true), c.expected) << c.name;
  }
  // The plain determiner does not look at the header: TWPNR content is typed
  // from its first 128 characters.
  EXPECT_EQ(Detect("<TWPNR version=\"2\" type=\"crsMIR\">"), crsNone);
}

// The position returns to where it started. A header with no closing ">" throws, and so does a
// stream shorter than the six characters tested first, although the plain determiner still
// classifies "AIR".
TEST(CRSTypeObjectDetermination, RestoresThePositionAndFailsOnTruncatedHeaders) {
  TMemoryStream stream("<TWPNR type=\"crsIUR\"><A/></TWPNR>");
  TCRSObjectFileTypeDeterminer determiner;
  EXPECT_EQ(determiner.Determine(stream, true), crsIUR);
  EXPECT_EQ(stream.Position(), 0);

  TMemoryStream open("<TWPNR type=\"crsIUR\"");
  EXPECT_THROW(determiner.Determine(open, true), platform::EReadError);
  TMemoryStream tiny("AIR");
  EXPECT_THROW(determiner.Determine(tiny, true), platform::EReadError);
  TMemoryStream tinyPlain("AIR");
  EXPECT_EQ(TCRSFileTypeDeterminer().Determine(tinyPlain, true), crsAMD);
}

// Compares exactly "<TWPNR", case-sensitively: with false at the current position, which it keeps;
// with true from the start, after which the position is 0. Fewer than six characters throw
// EReadError.
TEST(CRSTypeObjectDetermination, IsTWPNRStreamTestsSixCharactersInPlace) {
  TMemoryStream stream("ab<TWPNR>");
  stream.SetPosition(2);
  EXPECT_TRUE(TCRSFileTypeDeterminer::IsTWPNRStream(stream, false));
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_FALSE(TCRSFileTypeDeterminer::IsTWPNRStream(stream, true));
  EXPECT_EQ(stream.Position(), 0);
  TMemoryStream lower("<twpnr>");
  EXPECT_FALSE(TCRSFileTypeDeterminer::IsTWPNRStream(lower, true));
  TMemoryStream shortStream("<TWPN");
  EXPECT_THROW(TCRSFileTypeDeterminer::IsTWPNRStream(shortStream, true), platform::EReadError);
}

// A file in a watched folder: a TWPNR document goes by the format its header
// names, as that format's reader takes it; anything else by its content.
TEST(CRSTypeWatchedFileDetermination, TWPNRByItsHeaderAsItsReaderTakesIt) {
  // The header's type goes through ReaderTypeOf, so crsApollo yields crsMIR. Unlike the object
  // determiner, a cut header or a too-short stream gives crsNone instead of throwing.
  const DetectCase cases[] = {
      {"AIR document", "<TWPNR version=\"2\" type=\"crsAMD\"><CRSType>crsAMD</CRSType></TWPNR>", crsAMD},
      {"Apollo MIR, read by the MIR reader", "<TWPNR version=\"2\" type=\"crsApollo\">", crsMIR},
      {"rail MIR", "<TWPNR version=\"2\" type=\"crsNVMIRRail\">", crsNVMIRRail},
      {"Evolvi generation 23", "<TWPNR type=\"crsEvolvi23\">", crsEvolvi23},
      {"no type", "<TWPNR version=\"2\">", crsNone},
      {"unknown type", "<TWPNR type=\"crsFoo\">", crsNone},
      {"header cut short", "<TWPNR version=\"2\" type=\"crsAMD\"", crsNone},
      {"a booking's own text", Pad("AIR-BLK", 200), crsAMD},
      {"MIR text", Pad("T51G", 200), crsMIR},
      {"too short to tell", "<TW", crsNone},
      {"empty", "", crsNone},
  };
  for (const auto& c : cases) {
    TMemoryStream stream(c.bytes);
    EXPECT_EQ(TCRSWatchedFileTypeDeterminer().Determine(stream, true), c.expected) << c.name;
  }
  TMemoryStream cut("<TWPNR type=\"crsIUR\"");
  EXPECT_EQ(TCRSWatchedFileTypeDeterminer().Determine(cut, true), crsNone);
  EXPECT_EQ(cut.Position(), 0);
}

TEST(CRSTypeWatchedFileDetermination, OnlyApolloIsReadAsAnotherFormat) {
  // ReaderTypeOf is the identity for every ordinal below kCRSTypeCount except crsApollo.
  for (int i = 0; i < kCRSTypeCount; ++i) {
    const auto type = static_cast<TCRSType>(i);
    EXPECT_EQ(ReaderTypeOf(type), type == crsApollo ? crsMIR : type) << i;
  }
}

// CRSTypeStr gives "" for ordinal 15. Identifiers round-trip for every type and match in any
// letter case, while an extra character or an out-of-range ordinal gives std::nullopt.
TEST(CRSTypeNames, IdentifiersAndDisplayNames) {
  EXPECT_EQ(CRSTypeStr(crsNone), "NONE");
  EXPECT_EQ(CRSTypeStr(crsBSIProtas), "BSI/Protas");
  EXPECT_EQ(CRSTypeStr(crsNVMIRRail), "NVMIR Rail");
  EXPECT_EQ(CRSTypeStr(crsTBF), "Travelpower Booking Feed");
  EXPECT_EQ(CRSTypeStr(crsEvolvi23), "Evolvi23");
  EXPECT_EQ(CRSTypeStr(static_cast<TCRSType>(15)), "");
  for (int i = 0; i < kCRSTypeCount; ++i) {
    auto type = static_cast<TCRSType>(i);
    EXPECT_EQ(CRSTypeFromIdentifier(CRSTypeIdentifier(type)), type);
    EXPECT_EQ(CRSTypeFromOrdinal(i), type);
  }
  EXPECT_EQ(CRSTypeFromIdentifier("CRSBACKOFFICE"), crsBackOffice);
  EXPECT_EQ(CRSTypeFromIdentifier("crsMIRx"), std::nullopt);
  EXPECT_EQ(CRSTypeFromOrdinal(15), std::nullopt);
  EXPECT_EQ(CRSTypeFromOrdinal(-1), std::nullopt);
}

}  // namespace
}  // namespace kestrin::crs
