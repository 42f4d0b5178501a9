/*
 * Reads rail MIR booking text into a tree of sections and pulls its PNR attributes out for the
 * reader factory. Each section class declares its fixed-width columns in a property block. Its
 * LoadData hands that block to crs::LoadFixedLayout, so the order of the properties is the order
 * of the columns. TNVMIRRailFile::LoadData scans record labels and passes each one to Dispatch.
 * Dispatch fills the flat lists directly, but hangs tickets on the latest rail segment and
 * reservations on the latest leg of that segment, so those records only land in place when they
 * follow their parent. Leg and segment dates take their year from the file's header.
 */
#include "readers/rail_mir_objects.h"

#include <algorithm>
#include <string>

#include "crs/layout_loaders.h"
#include "crs/line_reading.h"
#include "crs/twpnr.h"
#include "platform/ascii_text.h"
#include "platform/format.h"
#include "platform/stream.h"
#include "readers/mir_reading.h"
#include "text/text_dates.h"
#include "text/text_routines.h"

namespace kestrin::readers {
namespace {

using F = crs::TCRSFile;

constexpr int kRailLevel = crs::kCRSLoadLogLevel;

using mir_reading::Trimmed;

using crs::TextTWPNRKeeps;

// A money text in minor units with decimals places: the separator inserted
// before the last decimals characters; an empty or unreadable text gives 0.
std::string MinorUnits(std::string_view text, int decimals) {
  // Trimming first lets an all-blank column take the early "0" exit before any separator is
  // inserted.
  const std::string trimmed = Trimmed(text);
  if (trimmed.empty()) return "0";
  // Decimals outside 0..4 are clamped, so a stray count never inserts more than four places; for
  // example "12345" with 2 becomes 123.45. The result is kept only when TryStrToCurr accepts it.
  std::string value = Trimmed(common::InsertDecimalSeparator(trimmed, std::clamp(decimals, 0, 4)));
  return platform::TryStrToCurr(value) ? value : "0";
}

// The label that opens a record at the start of a line: those of a MIR
// text, and the ticket and accommodation lines of a rail segment.
std::size_t RailRecordLabelLength(std::string_view text) {
  // Only the first three characters are compared, without regard to case, so "tk:" matches as
  // well; every other label length is decided by the shared MIR rule.
  const std::string_view head = text.substr(0, 3);
  if (platform::SameText(head, "TK:") || platform::SameText(head, "AC:")) return 3;
  return mir_reading::RecordLabelLength(text);
}

// A station code: one of exactly 5 characters (country and place) keeps its place.
std::string StationCode(std::string_view text) {
  std::string code = Trimmed(text);
  // For example "ABCDE" keeps "CDE"; any other trimmed length, blank included, is returned whole.
  return code.size() == 5 ? code.substr(2) : code;
}

}  // namespace

// ---------------------------------------------------------------------------
// Header

KESTRIN_PROPERTIES(TNVMIRRailHeader) {
  using C = TNVMIRRailHeader;
  // Line 1, from column 3.
  p.String("BasicId", &C::BasicId);
  // Each Fixed(n) consumes n characters in the order written, so adding or removing a property, or
  // changing a Skip width, shifts every later column.
  p.String("TransmittingSystem", &C::transmittingSystem_).Fixed(2);
  p.String("IATAAccountingCode", &C::iataAccountingCode_).Fixed(4);
  p.Integer("MIRType", &C::mirType_).Fixed(2);
  p.Integer("RecordSize", &C::recordSize_).Fixed(5);
  p.Integer("RecordSeqNum", &C::recordSeqNum_).Fixed(5);
  // The creation stamp fills two sub-fields of one object: seven characters go to DateStr, then
  // five go to TimeStr, with blanks kept.
  p.Object("MIRCreationDateTime", &C::mirCreationDateTime_)
      .Fixed(7)
      .Into("DateStr")
      .Fixed(5)
      .KeepBlanks()
      .Into("TimeStr");
  p.Skip(36);
  p.String("UserPortNo", &C::userPortNo_).Fixed(3);
  p.String("IssuingMachine", &C::issuingMachine_).Fixed(6);
  p.String("UserDeviceNo", &C::userDeviceNo_).Rest().KeepBlanks();
  // Line 2.
  p.Skip(8);
  p.String("PseudoCityCode", &C::pseudoCityCode_).Fixed(9);
  p.String("RecordLocator", &C::recordLocator_).Fixed(12);
  p.String("TerminalCode", &C::terminalCode_).Fixed(3);
  p.Skip(6);
  p.String("T50SBI", &C::t50SBI_).Fixed(1);
  p.Skip(4);
  p.Object("PNRCreationDate", &C::pnrCreationDate_).Fixed(7).Into("DateStr");
  p.Integer("ProcessDays", &C::processDays_).Fixed(3);
  p.Object("PNRLastChangedDate", &C::pnrLastChangedDate_).Fixed(7).Into("DateStr");
  p.SkipLine();
  // Line 3: the total in minor units; its decimals stand in the next column.
  p.Currency("TotalFare", &C::totalFare_).Fixed(12).Convert(+[](F& file, const C&, std::string_view t) {
    return MinorUnits(t, platform::TryStrToInt(file.PeekText(1)).value_or(0));
  });
  p.Integer("FareDecimalPlaces", &C::fareDecimalPlaces_).Fixed(1);
  p.String("CurrencyCode", &C::currencyCode_).Fixed(3);
  p.SkipLine();
  // Line 4.
  p.Skip(3);
  // Only the text "Y" sets the flag; anything else, blank included, leaves it false.
  p.Boolean("FareBasisAll", &C::fareBasisAll_).Fixed(1).TrueIf("Y");
  p.SkipLine();
  // Line 5; line 6 holds nothing kept.
  p.Skip(6);
  p.Integer("NumPassengers", &C::numPassengers_).Fixed(3);
  p.Skip(12);
  p.Integer("NumFareSections", &C::numFareSections_).Fixed(3);
  p.Skip(3);
  p.Integer("NumPaymentItems", &C::numPaymentItems_).Fixed(3);
  p.Skip(6);
  p.Integer("NumRemarks", &C::numRemarks_).Fixed(3);
  p.Skip(3);
  p.Integer("NumRailSegments", &C::numRailSegments_).Fixed(3);
  p.SkipLine();
  p.SkipLine();
}

void TNVMIRRailHeader::LoadData() {
  crs::LoadFixedLayout(File(), *this);
  // This must follow the layout load, since mirCreationDateTime_ is only filled by it.
  File().SetFileModifiedDateTime(mirCreationDateTime_.AsDateTime());
}

// ---------------------------------------------------------------------------
// Sections

KESTRIN_PROPERTIES(TNVMIRRailPassenger) {
  using C = TNVMIRRailPassenger;
  // The 33-character name goes through TextTWPNRKeeps before it reaches the extended name object.
  p.Object("PaxName", &C::paxName_).Fixed(33).Convert(+[](F&, const C&, std::string_view t) {
    return TextTWPNRKeeps(t);
  });
  p.Skip(11);
  p.Integer("YearIndicator", &C::yearIndicator_).Fixed(1);
  p.Skip(27);
  p.Integer("FareItemNumber", &C::fareItemNumber_).Fixed(2);
  p.SkipLine();
}

KESTRIN_PROPERTIES(TNVMIRRailFareValue) {
  using C = TNVMIRRailFareValue;
  p.Integer("FareItemNumber", &C::fareItemNumber_).Fixed(2);
  p.Integer("FareSegmentNumber", &C::fareSegmentNumber_).Fixed(3);
  p.Skip(12);
  p.String("FareCurrency", &C::fareCurrency_).Fixed(3);
  // Unlike the header total, the decimals here are fixed at 2, so "1500" becomes 15.00.
  p.Currency("FareAmount", &C::fareAmount_).Fixed(12).Convert(+[](F&, const C&, std::string_view t) {
    return MinorUnits(t, 2);
  });
  p.Skip(3);
  p.SkipLine();
}

KESTRIN_PROPERTIES(TNVMIRRailFareBasis) {
  using C = TNVMIRRailFareBasis;
  p.Integer("FareItemNumber", &C::fareItemNumber_).Fixed(2);
  p.Integer("RailSegmentNumber", &C::railSegmentNumber_).Fixed(2);
  p.String("TicketTypeCode", &C::ticketTypeCode_).Fixed(8);
  p.Skip(30);
  p.String("FareName", &C::fareName_).Rest().KeepBlanks();
}

KESTRIN_PROPERTIES(TNVMIRRailFormOfPayment) {
  using C = TNVMIRRailFormOfPayment;
  p.String("FOPType", &C::fopType_).Fixed(2);
  p.Skip(15);
  p.String("CreditCardNumber", &C::creditCardNumber_).Fixed(20);
  p.SkipLine();
}

KESTRIN_PROPERTIES(TNVMIRRailTicketRemark) { p.String("Remark", &TNVMIRRailTicketRemark::remark_).Rest().KeepBlanks(); }

KESTRIN_PROPERTIES(TNVMIRRailTicket) {
  using C = TNVMIRRailTicket;
  p.Integer("PassengerNumber", &C::passengerNumber_).Fixed(3);
  p.String("TicketNumber", &C::ticketNumber_).Fixed(17);
  p.Skip(17);
  p.String("AdultChild", &C::adultChild_).Fixed(1);
  p.Skip(3);
  p.String("DiscountType", &C::discountType_).Fixed(30);
  p.SkipLine();
}

KESTRIN_PROPERTIES(TNVMIRRailReservation) {
  using C = TNVMIRRailReservation;
  p.Skip(4);
  p.String("Coach", &C::coach_).Fixed(17);
  // Read as the whole "ACC-SEAT" text; split once the line is read.
  p.String("Accomodation", &C::accomodation_).Fixed(9);
  // Whatever the layout puts here is discarded: LoadData clears seatNumber_ and refills it from
  // the split accommodation text.
  p.String("SeatNumber", &C::seatNumber_);
  p.SkipLine();
}

KESTRIN_PROPERTIES(TNVMIRRailItinerary) {
  using C = TNVMIRRailItinerary;
  // A day and month "DDMMM" takes the year nearest on from the booking's
  // creation date (the file's date when the booking has none); a blank one
  // leaves the date unset.
  auto railDate = +[](F& file, const C&, std::string_view t) -> std::string {
    std::string dayMonth = Trimmed(t);
    if (dayMonth.empty()) return {};
    // The lambda reaches the header through the file, so it needs that file to be a
    // TNVMIRRailFile.
    const auto& header = static_cast<TNVMIRRailFile&>(file).NVMIRHeader();
    platform::TDateTime reference = header.PNRCreationDate().AsDateTime();
    // A non-positive TDateTime counts as unset here. The MIR stamp is the fallback, and when both
    // are unset the text keeps no year.
    if (reference <= 0) reference = header.MIRCreationDateTime().AsDateTime();
    if (reference <= 0) return dayMonth;
    platform::TDateTime date = 0;
    // If DayMonthNear throws, or returns a non-positive result, the day and month are returned as
    // they were, without a year.
    try {
      date = common::DayMonthNear(dayMonth, common::kNearFuture, reference);
    } catch (const std::exception&) {
      return dayMonth;
    }
    if (date <= 0) return dayMonth;
    // Only the last two digits of the year are appended, zero-padded: "12MAR" with a year ending
    // in 07 gives "12MAR07".
    return dayMonth + platform::ZeroPad(platform::DecodeDate(date).year % 100, 2);
  };
  // A five-character code keeps only its last three characters.
  auto station = +[](F&, const C&, std::string_view t) { return StationCode(t); };
  p.String("ItineraryType", &C::itineraryType_).Fixed(1);
  p.Integer("BookingNumber", &C::bookingNumber_).Fixed(2);
  p.Skip(5);
  p.String("OperatorCode", &C::operatorCode_).Fixed(3);
  p.Skip(5);
  p.String("ClassOfService", &C::classOfService_).Fixed(2);
  p.String("JourneyType", &C::journeyType_).Fixed(1);
  p.String("LegIdentifier", &C::legIdentifier_).Fixed(1);
  // Both date-times read five characters of day and month, which are converted to carry a year,
  // then five characters of time with blanks kept.
  p.Object("DepartureDateTime", &C::departureDateTime_)
      .Fixed(5)
      .Convert(railDate)
      .Into("DateStr")
      .Fixed(5)
      .KeepBlanks()
      .Into("TimeStr");
  p.Object("ArrivalDateTime", &C::arrivalDateTime_)
      .Fixed(5)
      .Convert(railDate)
      .Into("DateStr")
      .Fixed(5)
      .KeepBlanks()
      .Into("TimeStr");
  p.String("OriginCode", &C::originCode_).Fixed(5).Convert(station);
  p.String("OriginName", &C::originName_).Fixed(30);
  p.String("DestinationCode", &C::destinationCode_).Fixed(5).Convert(station);
  p.String("DestinationName", &C::destinationName_).Fixed(30);
  p.SkipLine();
}

// These sections need nothing after their layout, so each LoadData is only the layout load.
void TNVMIRRailPassenger::LoadData() { crs::LoadFixedLayout(File(), *this); }
void TNVMIRRailFareValue::LoadData() { crs::LoadFixedLayout(File(), *this); }
void TNVMIRRailFareBasis::LoadData() { crs::LoadFixedLayout(File(), *this); }
void TNVMIRRailFormOfPayment::LoadData() { crs::LoadFixedLayout(File(), *this); }
void TNVMIRRailTicketRemark::LoadData() { crs::LoadFixedLayout(File(), *this); }
void TNVMIRRailTicket::LoadData() { crs::LoadFixedLayout(File(), *this); }
void TNVMIRRailItinerary::LoadData() { crs::LoadFixedLayout(File(), *this); }

void TNVMIRRailReservation::LoadData() {
  crs::LoadFixedLayout(File(), *this);
  // The layout has put the whole nine-column "ACC-SEAT" text in accomodation_; it is copied out
  // before both fields are cleared.
  const std::string text = accomodation_;
  accomodation_.clear();
  seatNumber_.clear();
  // The text is split at the first dash: "A12-034" gives accomodation "A12" and seat "034". Text
  // without a dash leaves both fields empty.
  if (const auto dash = text.find('-'); dash != std::string::npos) {
    accomodation_ = Trimmed(std::string_view(text).substr(0, dash));
    // substr clamps the count, so the seat is whatever follows the dash within the column.
    seatNumber_ = Trimmed(std::string_view(text).substr(dash + 1, 9));
  }
}

// ---------------------------------------------------------------------------
// File

KESTRIN_PROPERTIES(TNVMIRRailFile) {
  using C = TNVMIRRailFile;
  // These three come from getters, not from loaded columns: 0, the record locator and true.
  p.Integer("RecordType", &C::RecordType);
  p.String("InvoiceNumber", &C::InvoiceNumber);
  p.Boolean("Invoiced", &C::Invoiced);
  p.Object("NVMIRHeader", &C::header_);
  p.Object("Passengers", &C::passengers_);
  p.Object("FareValues", &C::fareValues_);
  p.Object("FareBasisItems", &C::fareBasisItems_);
  p.Object("FormOfPaymentItems", &C::formOfPaymentItems_);
  p.Object("TicketRemarks", &C::ticketRemarks_);
  p.Object("RailSegments", &C::railSegments_);
}

// Each row pairs a label with its progress log text, its failure text and a maker that loads the
// section and appends it to the named list. Dispatch tries these rows before the special labels.
const TNVMIRRailFile::TDispatchRow TNVMIRRailFile::kDispatch[] = {
    {"A02", "Loading A02 Passenger Data object", "A02 Passenger Data object load failed",
     &MakeInList<TNVMIRRailPassenger, &TNVMIRRailFile::passengers_>},
    {"A07", "Loading A07 Fare Value object", "A07 Fare Value object load failed",
     &MakeInList<TNVMIRRailFareValue, &TNVMIRRailFile::fareValues_>},
    {"A08", "Loading A08 Fare Basis object", "A08 Fare Basis object load failed",
     &MakeInList<TNVMIRRailFareBasis, &TNVMIRRailFile::fareBasisItems_>},
    {"A11", "Loading A11 Form of Payment object", "A11 Form of Payment object load failed",
     &MakeInList<TNVMIRRailFormOfPayment, &TNVMIRRailFile::formOfPaymentItems_>},
    {"A14", "Loading A14 Ticket Remark object", "A14 Ticket Remark object load failed",
     &MakeInList<TNVMIRRailTicketRemark, &TNVMIRRailFile::ticketRemarks_>},
};

// header_ is created here and bound to this file, so NVMIRHeader and the getters that dereference
// header_ work from construction on.
TNVMIRRailFile::TNVMIRRailFile(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : crs::TCRSFile(std::move(onLog), clock), header_(std::make_unique<TNVMIRRailHeader>(*this)) {}

TNVMIRRailFile::~TNVMIRRailFile() { Log(kRailLevel, "Destroying TNVMIRRailFile object"); }

bool TNVMIRRailFile::Dispatch(const std::string& label) {
  // Table rows are tried first; a match logs its progress text and loads through LoadDispatched.
  for (const TDispatchRow& row : kDispatch) {
    if (label != row.label) continue;
    Log(kRailLevel, row.progress);
    LoadDispatched(*this, row);
    return true;
  }
  // A16 carries both segments and legs, so LoadItinerary reads the type letter before choosing the
  // section class.
  if (label == "A16") {
    LoadItinerary();
    return true;
  }
  if (label == "TK:") {
    // A ticket belongs to the latest rail segment. With no segment yet, the line is warned of and
    // skipped, and true is still returned because the label was handled.
    if (railSegments_.IsEmpty()) {
      PassOverRecord("TK:", "comes before any rail segment");
      return true;
    }
    auto ticket = std::make_unique<TNVMIRRailTicket>(*this, "TK:");
    ticket->Load();
    // The ticket is appended to whichever segment was loaded last, so tickets must follow their
    // segment in the text.
    railSegments_.Last().Tickets().Add(std::move(ticket));
    return true;
  }
  if (label == "AC:") {
    if (railSegments_.IsEmpty()) {
      PassOverRecord("AC:", "comes before any rail segment");
      return true;
    }
    TNVMIRRailSegment& segment = railSegments_.Last();
    // A reservation needs both a segment and a leg in it; it joins the last leg of the last
    // segment.
    if (segment.Legs().IsEmpty()) {
      PassOverRecord("AC:", "comes before any leg of its rail segment");
      return true;
    }
    auto reservation = std::make_unique<TNVMIRRailReservation>(*this, "AC:");
    reservation->Load();
    segment.Legs().Last().Reservations().Add(std::move(reservation));
    return true;
  }
  // false tells the label scanner that no handler took the label.
  return false;
}

// A16: the type letter decides between a segment ("S") and a leg ("L"); a
// leg before any segment, or any other letter, is passed over.
void TNVMIRRailFile::LoadItinerary() {
  // At the end of the readable text there is no type letter, so the record is left unread.
  if (GetPosition() >= ReadEnd()) return;
  // The letter is upper-cased, so "s" and "l" count as well.
  const char type = platform::UpperAscii(ReadChar());
  if (type == 'S') {
    // Stepping back one character lets the section's layout read the same letter as ItineraryType.
    Back(1);
    Log(kRailLevel, "Loading A08 Segmnt Object");
    LoadSection(std::make_unique<TNVMIRRailSegment>(*this, std::string()), railSegments_, "A16 Rail Segments");
  } else if (type == 'L') {
    Back(1);
    Log(kRailLevel, "Loading A16 Leg object");
    // A leg with no segment to hold it is passed over with a warning instead of being loaded.
    if (railSegments_.IsEmpty()) PassOverRecord("A16", "is a leg before any rail segment");
    else
      LoadSection(std::make_unique<TNVMIRRailLeg>(*this, std::string()), railSegments_.Last().Legs(),
                  "A16 Leg object load failed");
  } else {
    // The step back comes before the warning, because PassOverRecord locates the label by
    // subtracting its length from the position right after it.
    Back(1);
    PassOverRecord("A16", "has the type " + crs::QuotedText(std::string(1, type)) + ", neither a segment nor a leg");
  }
}

// A record the file has no place for: warned of, naming its line, and its
// line passed over.
void TNVMIRRailFile::PassOverRecord(const std::string& label, const std::string& why) {
  // The position is just past the label, so subtracting its length (for example 3 for "A16") lands
  // on the label's first character and its line.
  const int64_t at = GetPosition() - static_cast<int64_t>(label.size());
  Warn(label + " record at line " + std::to_string(LineNumberAt(at)) + " " + why + ": it is passed over");
  // The rest of that line is skipped, so scanning resumes at the next record.
  SkipLine();
}

// The label scanner of MIR files: labels start a line, in any letter case;
// a section's own reading starts right after its label. A failure names the
// line of the label whose section failed.
void TNVMIRRailFile::LoadData() {
  // RailRecordLabelLength lets "TK:" and "AC:" be recognised as labels besides the MIR ones. The
  // format string frames any load failure message.
  crs::LoadMIRText(
      *this, *header_, [this](const std::string& label) { return Dispatch(label); }, "TNVMIRRailFile.LoadData: %s",
      &RailRecordLabelLength);
}

// ---------------------------------------------------------------------------
// Extractor

void TNVMIRRailPNRAttributeExtractor::ExtractFromStream(platform::TStream& stream) {
  // The lambda captures nothing, so it converts to the factory's file-class function pointer.
  constexpr crs::TCRSFileClass create = [](crs::TCRSLogEvent onLog) -> std::unique_ptr<crs::TCRSFile> {
    return std::make_unique<TNVMIRRailFile>(std::move(onLog));
  };
  const std::unique_ptr<crs::TCRSFile> loaded = crs::TCrsFileFactory::CreateCRSFile(create, stream);
  // The cast holds because create above makes only TNVMIRRailFile objects.
  const auto& header = static_cast<const TNVMIRRailFile&>(*loaded).NVMIRHeader();
  SetPNRLocator(header.RecordLocator());
  SetPNRCreationDateTime(header.PNRCreationDate().AsDateTime());
  SetFileModifiedDateTime(header.MIRCreationDateTime().AsDateTime());
  // A rail MIR file is always reported as not voided.
  SetVoided(false);
}

// Registers TNVMIRRailReader, which names no file class and the attribute extractor for
// crsNVMIRRail.
void RegisterNVMIRRailReader() { crs::TCrsFileFactory::RegisterReader<TNVMIRRailReader>(); }

// Legs and segments list only their child lists here; their columns are those of
// TNVMIRRailItinerary, whose LoadData they inherit.
KESTRIN_PROPERTIES(TNVMIRRailLeg) { p.Object("Reservations", &TNVMIRRailLeg::reservations_); }

KESTRIN_PROPERTIES(TNVMIRRailSegment) {
  p.Object("Legs", &TNVMIRRailSegment::legs_);
  p.Object("Tickets", &TNVMIRRailSegment::tickets_);
}

}  // namespace kestrin::readers
