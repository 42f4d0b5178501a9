// The selective-feed adapters of the booking formats, chosen by location type
// as the selective check chooses them, over fixture bookings.
#include "datafeed/selective_adapters.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/stream.h"
#include "readers/all_readers.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

using kestrin::testing::ReadFixture;

// The six answers a selective-feed adapter gives for one booking; all are empty by default, so a
// case written with {} expects every answer to be empty and no remark lines.
struct TAnswers {
  std::string CustomerNumber;
  std::string BookingAgentSign;
  std::string BookingAgency;
  std::string TicketingAgentSign;
  std::string TicketingAgency;
  std::vector<std::string> Lines;
};

// One fixture booking, the location type used to look up its adapter, the reader class it must be
// parsed with, and the answers expected from it.
struct TAdapterCase {
  const char* Name;
  int LocationType;
  std::string Booking;      // the file's bytes
  const char* ReaderClass;  // the class the booking was parsed with
  TAnswers Expected;
};

class SelectiveAdaptersTest : public ::testing::Test {
 protected:
  // Fills the reader and selective-adapter registries before each test, since Adapt finds its
  // factory by location type in the adapter registry.
  void SetUp() override {
    readers::RegisterAllReaders();
    RegisterSelectiveAdapters();
  }

  // Turns a location type with no registered factory into a logic_error naming the type, instead
  // of calling an empty factory; the factory builds the adapter from the stream.
  static std::unique_ptr<TSelectiveFeedInfoAdapter> Adapt(int locationType, platform::TStream& stream) {
    const TSelectiveAdapterFactory factory = FindSelectiveAdapter(locationType);
    if (!factory) throw std::logic_error("no adapter for type " + std::to_string(locationType));
    return factory(stream);
  }
};

// Replaces only the first occurrence of from; it throws if from is absent, so a changed fixture
// cannot silently leave a booking unbroken.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::logic_error("fixture lacks " + from);
  return text.replace(at, from.size(), to);
}

// Runs every location type over its fixtures and compares each answer, and the reader class
// chosen, with the expected values.
TEST_F(SelectiveAdaptersTest, EachFormatAnswersFromItsReadersProperties) {
  const std::string trainline = ReadFixture("trainline/full.xml");
  const std::string evolvi1 = ReadFixture("evolvi/generation1.xml");
  // Shared by the three Evolvi generation cases: generations 1, 4 and 23 must give the same
  // customer number, agents and agencies.
  const TAnswers evolviAgents{"EXT-AC1", "AG1", "BR-NORTH", "AG2", "BR-SOUTH", {}};
  // Location types used: 0 and 6 MIR, 1 IUR, 2 AIR, 4 and 11 Evolvi, 5 BSI/PROTAS, 13 Trainline.
  const std::vector<TAdapterCase> cases = {
      // AIR: agents of the "C-" line, offices of the AIR header, the RM
      // remarks; never a customer number.
      {"AIR with RM remarks and no customer number",
       2,
       ReadFixture("air/full.crlf"),
       "TAMDFile",
       {"", "1234AASU", "LONGB2100", "5678AASU", "LONGB2103", {"NOTE TO AGENT & <CLIENT>", "\"A;B\""}}},
      {"AIR of two RM remarks",
       2,
       ReadFixture("selective/air_xxabcd.crlf"),
       "TAMDFile",
       {"", "4321AASU", "LONGB2100", "8765AASU", "LONGB2103", {"ORDER XXABCD", "SECOND LINE"}}},
      {"AIR without a C- line or remarks", 2, ReadFixture("air/rm_only.crlf"), "TAMDFile", {}},
      // IUR: the customer number of either control form; agents only of the
      // booking form.
      {"IUR booking control record",
       1,
       ReadFixture("iur/booking.crlf"),
       "TIURFile",
       {"C123456", "ABC", "LON1", "XYZ", "LON2", {}}},
      {"IUR void control record: no agents, still the customer number",
       1,
       ReadFixture("iur/void.crlf"),
       "TIURFile",
       {"C654321", "", "", "", "", {}}},
      // A customer number field of blanks is a customer number, as it stands.
      {"IUR customer number of blanks",
       1,
       ReadFixture("selective/iur_blank_customer.crlf"),
       "TIURFile",
       {"       ", "ABC", "LON1", "XYZ", "LON2", {}}},
      {"IUR remarks: the itinerary remarks, then the invoice remarks",
       1,
       ReadFixture("selective/iur_remarks.crlf"),
       "TIURFile",
       {"       ",
        "ABC",
        "LON1",
        "XYZ",
        "LON2",
        {"ITIN REMARK ONE", "ITIN REMARK TWO", "XXABCD INVOICE", "INVOICE TWO", "INVOICE THREE"}}},
      // Evolvi: the current transaction; every generation through the first
      // generation's reader.
      {"Evolvi first generation", 4, evolvi1, "TEvolviFile", evolviAgents},
      {"Evolvi fourth generation read by the first generation's reader", 11, ReadFixture("evolvi/generation4.xml"),
       "TEvolviFile", evolviAgents},
      {"Evolvi generation 23 read by the first generation's reader", 11, ReadFixture("evolvi/generation23.xml"),
       "TEvolviFile", evolviAgents},
      {"Evolvi account reference is trimmed",
       4,
       ReadFixture("selective/evolvi4_padded_account.xml"),
       "TEvolviFile",
       {"EXT-AC4", "AG1", "BR-EAST", "AG2", "BR-SOUTH", {}}},
      {"Evolvi account reference of blanks",
       4,
       ReadFixture("selective/evolvi_no_account.xml"),
       "TEvolviFile",
       {"", "AG1", "BR-NORTH", "AG2", "BR-SOUTH", {}}},
      // Trainline: one agent for booking and ticketing; the account id, else
      // the corporate reference.
      {"Trainline account id", 13, trainline, "TTrainlineFile", {"ACC77", "agent7", "BR01", "agent7", "BR01", {}}},
      {"Trainline without account id gives the corporate reference",
       13,
       ReadFixture("selective/trainline_corporate.xml"),
       "TTrainlineFile",
       {"CORP9", "agent8", "BR02", "agent8", "BR02", {}}},
      {"Trainline account id of blanks is the customer number",
       13,
       ReadFixture("selective/trainline_blank_account.xml"),
       "TTrainlineFile",
       {"   ", "agent8", "BR02", "agent8", "BR02", {}}},
      {"Trainline without account id or corporate reference",
       13,
       ReadFixture("selective/trainline_no_account.xml"),
       "TTrainlineFile",
       {"", "agent8", "BR02", "agent8", "BR02", {}}},
      {"Trainline without a transaction", 13, ReadFixture("trainline/no_transaction.xml"), "TTrainlineFile", {}},
      // BSI/PROTAS: the PROTAS customer number only.
      {"BSI/PROTAS flat booking", 5, ReadFixture("bsi/flat.crlf"), "TBSIProtasFile", {"C10077", "", "", "", "", {}}},
      {"BSI/PROTAS wrapped booking", 5, ReadFixture("bsi/wrapped.xml"), "TBSIProtasFile", {"C2", "", "", "", "", {}}},
      {"BSI/PROTAS customer number of blanks",
       5,
       ReadFixture("selective/bsi_blank_customer.xml"),
       "TBSIProtasFile",
       {" ", "", "", "", "", {}}},
      {"BSI/PROTAS without a customer number", 5, ReadFixture("selective/bsi_no_customer.xml"), "TBSIProtasFile", {}},
      // MIR: the header's agents and agency accounts.
      {"MIR header", 0, ReadFixture("mir/gcs.mir.crlf"), "TMIRFile", {"", "AG", "LON1", "TG", "LON2", {}}},
      {"MIR ticket remarks",
       0,
       ReadFixture("selective/mir_remarks.crlf"),
       "TMIRFile",
       {"", "AG", "LON1", "TG", "LON2", {"CLIENT XXABCD", "SECOND REMARK"}}},
      {"Apollo MIR header", 6, ReadFixture("mir/apollo.mir"), "TMIRFile", {"", "AG", "LON1", "TG", "LON2", {}}},
  };
  // SCOPED_TRACE adds the case name to any failure reported inside this iteration.
  for (const TAdapterCase& c : cases) {
    SCOPED_TRACE(c.Name);
    platform::TMemoryStream stream(c.Booking);
    stream.SetPosition(stream.Size());  // the adapter reads from the start whatever the position
    std::unique_ptr<TSelectiveFeedInfoAdapter> adapter;
    // A throw while building one adapter is reported as a failure for that case, and the loop
    // moves on so the remaining cases still run.
    try {
      adapter = Adapt(c.LocationType, stream);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    // ASSERT_NE returns from the whole test, not just this iteration, so one adapter of another
    // class ends every later case as well.
    auto* parsed = dynamic_cast<TCRSFileSelectiveAdapter*>(adapter.get());
    ASSERT_NE(parsed, nullptr);
    // Checks which reader parsed the booking; for example, type 11 with the generation 4 fixture
    // must still give TEvolviFile.
    EXPECT_EQ(parsed->Booking().ClassName(), c.ReaderClass);
    // The five single answers are read first; Lines starts empty and is filled by index below.
    TAnswers got{adapter->GetCustomerNumber(),     adapter->GetBookingAgentSign(), adapter->GetBookingAgency(),
                 adapter->GetTicketingAgentSign(), adapter->GetTicketingAgency(),  {}};
    // Reads indices 0 to count minus 1; for the AIR xxabcd case the count is 2, giving "ORDER
    // XXABCD" then "SECOND LINE".
    for (int i = 0; i < adapter->GetRemarkLineCount(); ++i) got.Lines.push_back(adapter->GetRemarkLine(i));
    // Each answer is compared on its own, so a failure names the field that differs.
    EXPECT_EQ(got.CustomerNumber, c.Expected.CustomerNumber);
    EXPECT_EQ(got.BookingAgentSign, c.Expected.BookingAgentSign);
    EXPECT_EQ(got.BookingAgency, c.Expected.BookingAgency);
    EXPECT_EQ(got.TicketingAgentSign, c.Expected.TicketingAgentSign);
    EXPECT_EQ(got.TicketingAgency, c.Expected.TicketingAgency);
    // Compared as a whole vector, so order counts: IUR itinerary remarks must come before its
    // invoice remarks.
    EXPECT_EQ(got.Lines, c.Expected.Lines);
  }
}

// Covers remark indices outside the count, an Evolvi booking with no transaction, and bookings
// whose reader fails.
TEST_F(SelectiveAdaptersTest, RemarkLinesOutsideTheCountAndUnreadableBookings) {
  // A list-backed remark line outside the count is the list's index error;
  // the formats without remark lines answer empty.
  platform::TMemoryStream air(ReadFixture("selective/air_xxabcd.crlf"));
  // This AIR fixture has two remark lines, so 2 is one past the end and -1 is below the start;
  // both throw out_of_range.
  auto adapter = Adapt(2, air);
  EXPECT_THROW(adapter->GetRemarkLine(2), std::out_of_range);
  EXPECT_THROW(adapter->GetRemarkLine(-1), std::out_of_range);
  platform::TMemoryStream iur(ReadFixture("selective/iur_remarks.crlf"));
  // The IUR remarks fixture gives five lines, indices 0 to 4, so 5 is the first index outside.
  EXPECT_THROW(Adapt(1, iur)->GetRemarkLine(5), std::out_of_range);
  platform::TMemoryStream mir(ReadFixture("selective/mir_remarks.crlf"));
  // The MIR remarks fixture gives two lines, so 2 is just outside.
  EXPECT_THROW(Adapt(0, mir)->GetRemarkLine(2), std::out_of_range);
  platform::TMemoryStream trainline(ReadFixture("trainline/full.xml"));
  // Trainline has no remark lines, yet index 0 answers an empty string rather than throwing.
  EXPECT_EQ(Adapt(13, trainline)->GetRemarkLine(0), "");

  // An Evolvi booking without a transaction has nothing to answer from:
  // every read fails, and with it the check.
  platform::TMemoryStream evolvi(ReadFixture("selective/evolvi_no_transaction.xml"));
  // Building the adapter succeeds here; the failure comes only when an answer is read.
  auto noTransaction = Adapt(4, evolvi);
  EXPECT_THROW(noTransaction->GetCustomerNumber(), std::runtime_error);
  EXPECT_THROW(noTransaction->GetBookingAgentSign(), std::runtime_error);
  EXPECT_THROW(noTransaction->GetBookingAgency(), std::runtime_error);
  EXPECT_THROW(noTransaction->GetTicketingAgentSign(), std::runtime_error);
  EXPECT_THROW(noTransaction->GetTicketingAgency(), std::runtime_error);
  // The remark count answers 0 instead of throwing like the other reads.
  EXPECT_EQ(noTransaction->GetRemarkLineCount(), 0);

  // A booking its reader cannot read fails the adapter, and so the check.
  struct TBroken {
    const char* Name;
    int LocationType;
    std::string Booking;
  };
  // Each of these must throw while the adapter is built; the AIR entry replaces its PNR date with
  // non-digits, and Replaced runs while this list is built, so a fixture without that date ends
  // the test before any case runs.
  const std::vector<TBroken> broken = {
      {"BSI/PROTAS that is no XML", 5, ReadFixture("bsi/malformed.xml")},
      {"Trainline cut short", 13, ReadFixture("trainline/full.xml").substr(0, 400)},
      {"Evolvi cut short", 4, ReadFixture("evolvi/generation1.xml").substr(0, 300)},
      {"AIR with a malformed PNR date", 2, Replaced(ReadFixture("selective/air_xxabcd.crlf"), "D-231220", "D-2312XX")},
      {"an empty file as IUR", 1, ""},
  };
  for (const TBroken& b : broken) {
    SCOPED_TRACE(b.Name);
    platform::TMemoryStream stream(b.Booking);
    // Any exception type passes, whichever of the factory or the reader raises it.
    EXPECT_ANY_THROW(Adapt(b.LocationType, stream));
  }
}

}  // namespace
}  // namespace kestrin::datafeed
