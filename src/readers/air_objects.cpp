/*
 * Loads an AIR booking text into a TAMDFile and pulls its locator and dates out without a full
 * load. LoadData passes over leading line breaks and one byte-order mark, takes the separator from
 * the block header, and refuses a text without that header. It then loads the block header and the
 * AIR header, and LoadLines hands each later line to the first kDispatch row whose prefix begins
 * it. Singleton records are reloaded in place, while list records are created per line and added
 * to their list. TAMDSection gives every record the file's separator, version tests and line-bound
 * reads; a read that meets its line end throws EAMDRecordStopped, which LoadLayout swallows so the
 * record keeps what it read. The extractor repeats the header and separator logic on its own copy
 * of the text.
 */
#include "readers/air_objects.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "text/text_search.h"
#include "text/text_stream_wrapper.h"
#include "crs/file_factory.h"
#include "crs/layout_loaders.h"
#include "crs/line_reading.h"
#include "platform/format.h"
#include "readers/air_fields.h"

namespace kestrin::readers {
namespace {

using common::TStringList;

constexpr int kLogLevel = crs::kCRSLoadLogLevel;
// The UTF-8 byte-order mark. SkipLeadingBytes and the extractor each accept it at most once before
// the block header.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// How the block header line begins.
constexpr std::string_view kBlockHeader = "AIR-BLK";

// A record whose read met its line end: it keeps what it read so far.
class EAMDRecordStopped : public crs::ECRSException {
 public:
  using crs::ECRSException::ECRSException;
};

}  // namespace

// ---- helpers the record families share ----

namespace air_fields {

// A text value of an item list or a column, converted as a declared layout
// field (numbers and amounts 0 when they do not convert).
void AssignText(crs::TPersistent& object, std::string_view property, std::string_view text, bool trim) {
  // A missing property is a fault in the calling record's code, not in the booking text, hence
  // logic_error rather than a load warning.
  const crs::TPropInfo* prop = object.ClassInfo().FindProperty(property);
  if (prop == nullptr) throw std::logic_error("No property " + std::string(property) + " to take an item");
  // A one-step layout with a Fixed source lets the text go through the same conversion a declared
  // layout field gets.
  crs::TLayoutStep step{prop, {}};
  step.source.kind = crs::TSourceKind::Fixed;
  // Char properties are never trimmed, so a blank character survives as their value; other
  // properties are trimmed only when trim is set.
  if (prop->kind == crs::TPropKind::Char || !trim) crs::AssignSourceText(object, step, text);
  else crs::AssignSourceText(object, step, common::Trim(text));
}

// The items, in order, to the named properties, as far as items remain.
void AssignItems(crs::TPersistent& object, const TStringList& items, std::initializer_list<std::string_view> names) {
  // Items and names pair up by position. Items {"A","B"} with names {x,y,z} set x to "A" and y to
  // "B", and leave z as it was; items beyond the last name are ignored.
  std::size_t i = 0;
  for (std::string_view name : names) {
    if (i >= items.size()) return;
    AssignText(object, name, items[i++]);
  }
}

// The text without the control characters TWPNR leaves out: what a decoder
// that decodes again when read back from TWPNR must be given.
std::string CarriedText(std::string_view text) {
  // A character is kept only where Carried returns it unchanged; the others are dropped, not
  // replaced, so the result can be shorter than the input.
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (Carried(c) == c) out += c;
  return out;
}

}  // namespace air_fields

// ---- text helpers ----

TStringList SplitAMDFields(std::string_view text, char delimiter) {
  TStringList list;
  // Empty text gives an empty list, not one empty field.
  if (text.empty()) return list;
  const std::string_view delimiters(&delimiter, 1);
  // NextToken works on a 1-based position and moves it on past each token; the loop ends once the
  // position leaves 1..size.
  int pos = 1;
  std::string token;
  while (pos >= 1 && pos <= static_cast<int>(text.size())) {
    common::NextToken(text, delimiters, pos, token);
    list.push_back(token);
  }
  return list;
}

// Fills list from a comma list of numbers and ranges. "1,3-5" gives 1,3,4,5; "5-3", "-2", "x" and
// "1-2000" add nothing, because 2000-1 is at least kMaxRange. Any previous contents are cleared
// first.
void ParseNumberList(common::TIntList& list, std::string_view text) {
  constexpr int64_t kMaxRange = 1000;
  list.Clear();
  for (const std::string& token : SplitAMDFields(text, ',')) {
    if (token.find('-') == std::string::npos) {
      // A single number is trimmed before conversion, and a negative one is dropped.
      if (auto value = platform::TryStrToInt(common::Trim(token)); value && *value >= 0) list.Add(*value);
      continue;
    }
    TStringList parts;
    common::SplitChar(token, '-', parts, true);
    // A token with more than one hyphen, or with nothing on one side as in "3-", does not split
    // into two parts and is skipped.
    if (parts.size() != 2) continue;
    auto from = platform::TryStrToInt(parts[0]);
    auto to = platform::TryStrToInt(parts[1]);
    // A range is checked before it is expanded: segment and passenger
    // numbers have three digits, so a wider range is no association list.
    if (!from || !to || *from < 0 || *from > *to || *to - *from >= kMaxRange) continue;
    for (int64_t n = *from; n <= *to; ++n) list.Add(static_cast<int32_t>(n));
  }
}

// Gives the quoted record name used in warnings: "KFT" becomes "\"KFT\" record".
std::string RecordNameOf(std::string_view label) {
  // Appended, not "\"" + label: GCC 12 takes that one-letter literal for an overflow.
  std::string name(1, '"');
  name += label;
  name += "\" record";
  return name;
}

std::string AMDHeaderRefusal(std::string_view head, int line) {
  // Nothing read means no refusal here; a head that begins with "AIR-BLK" is accepted whatever
  // follows it.
  if (head.empty() || head.starts_with(kBlockHeader)) return {};
  std::string begins;
  // Only the head's first line is quoted, and each control character or DEL becomes '?'. Since the
  // head is at most 11 characters, so is the quote.
  for (char c : head.substr(0, head.find_first_of("\r\n")))
    begins += static_cast<unsigned char>(c) >= 0x20 && c != 0x7F ? c : '?';
  return "its first line (line " + std::to_string(line) + ") is not its \"AIR-BLK\" header line: it begins \"" +
         begins + "\"";
}

// The 11th character decides. "AIR-BLK207#" has '#' at index 10 and gives '#'; a shorter head, or
// any other character there, gives ';'.
char AMDSeparatorOf(std::string_view head) { return head.size() >= 11 && head[10] == '#' ? '#' : ';'; }

// ---- record base ----

KESTRIN_PROPERTIES(TAMDSection) {}

// The cast assumes each section belongs to a TAMDFile, which holds for every record the file in
// this source creates.
TAMDFile& TAMDSection::AMDFile() const { return static_cast<TAMDFile&>(File()); }
char TAMDSection::Separator() const { return AMDFile().Separator(); }
// Reads the block header's version, so it is only meaningful once amdHeader_ has loaded; LoadData
// loads the block header first for this reason.
int TAMDSection::Version() const { return AMDFile().AMDHeader().VersionNumber(); }

// The version tests take a TPersistent and cast it, so they must only be called on a TAMDSection.
bool TAMDSection::AfterV204(const crs::TPersistent& object) {
  return static_cast<const TAMDSection&>(object).Version() > 204;
}
bool TAMDSection::AfterV205(const crs::TPersistent& object) {
  return static_cast<const TAMDSection&>(object).Version() > 205;
}
bool TAMDSection::NotAfterV204(const crs::TPersistent& object) { return !AfterV204(object); }

// One field: the text up to the first separator, with blanks trimmed from both ends.
std::string TAMDSection::ReadField() {
  const char separator = Separator();
  return common::Trim(File().ReadUntilCount(std::string_view(&separator, 1), 1));
}

// The rest of the current line, trimmed, then split at the separator.
TStringList TAMDSection::ReadLineFields() { return SplitAMDFields(common::Trim(File().ReadLine()), Separator()); }

// Finds the count-th terminator in the rest of the line. With "AB;CD;EF", ";" and count 2, the
// terminators sit at 2 and 5, so from becomes 6; the file is left at offset 6 and the text is
// "AB;CD".
TAMDSection::TLineText TAMDSection::ReadInLine(std::string_view terminator, int count) {
  crs::TCRSFile& file = File();
  const int64_t at = file.GetPosition();
  const std::string line = file.ReadLine();
  std::size_t from = 0;
  for (int n = 0; n < count; ++n) {
    // An empty terminator never matches, so the read always runs to the line end and reports not
    // found.
    const std::size_t found = terminator.empty() ? std::string::npos : line.find(terminator, from);
    if (found == std::string::npos) {
      // Not found: the file is left after everything ReadLine returned, and the whole line comes
      // back with found false.
      file.SetPosition(at + static_cast<int64_t>(line.size()));
      return {line, false};
    }
    from = found + terminator.size();
  }
  file.SetPosition(at + static_cast<int64_t>(from));
  return {line.substr(0, from - terminator.size()), true};
}

void TAMDSection::ReadUpTo(std::string& into, std::string_view terminator, int count, TBlanks blanks) {
  TLineText read = ReadInLine(terminator, count);
  // into is set before StopAtLineEnd throws, so the field keeps the partial text even though the
  // record stops.
  into = blanks == TBlanks::Keep ? std::move(read.text) : common::Trim(read.text);
  if (!read.found) StopAtLineEnd(terminator, count);
}

// Always throws after warning. ReadInLine has already left the position at the line end, so the
// warning names that line. The message says "fewer than 3 \";\"" for count 3, or "no \";\"" for
// count 1.
void TAMDSection::StopAtLineEnd(std::string_view terminator, int count) {
  const std::string expected = count > 1
                                   ? "fewer than " + std::to_string(count) + " \"" + std::string(terminator) + "\""
                                   : "no \"" + std::string(terminator) + "\"";
  const int line = File().LineNumberAt(File().GetPosition());
  File().Warn(RecordName() + " at line " + std::to_string(line) + ": " + expected +
              " before the end of its line; the record is read up to there");
  throw EAMDRecordStopped("The " + RecordName() + " stops at its line end");
}

std::string TAMDSection::RecordName() const { return RecordNameOf(SectionLabel()); }

void TAMDSection::LoadLayout() {
  try {
    // Only EAMDRecordStopped is caught here; any other failure propagates to LoadSection or
    // LoadData.
    crs::LoadDelimitedLayout(File(), *this, Separator(), RecordName());
  } catch (const EAMDRecordStopped&) {
    // Warned; the line loop goes on at the line end.
  }
}

// ---- the file ----

// One prefix of the line dispatch and how its record is loaded.
struct TAMDFile::TDispatchRow {
  // Matched against the start of the line; LoadLines compares a prefix longer than four characters
  // in two steps.
  std::string_view prefix;
  // Each row's lambda has no captures, so it converts to this plain function pointer.
  void (*load)(TAMDFile& file, const TDispatchRow& row);
  std::string_view loading;  // logged before the record is loaded
  std::string_view failure;  // logged when it fails
  std::string_view unless;   // a line beginning with this does not match
};

namespace {

// Rows with an empty loading text ("H-", "U-", "SSR") log nothing here.
void LogLoading(TAMDFile& file, std::string_view text) {
  if (!text.empty()) file.Log(kLogLevel, std::string(text));
}

}  // namespace

// Member points at a unique_ptr member. A second line with the same prefix loads into the same
// object again rather than adding one.
template <auto Member>
void LoadSingletonRecord(TAMDFile& file, std::string_view loading) {
  LogLoading(file, loading);
  (file.*Member)->Load();
}

KESTRIN_PROPERTIES(TAMDFile) {
  using C = TAMDFile;
  // Publishes each header record and list under its name, in this order.
  p.Object("AMDHeader", &C::amdHeader_);
  p.Object("AIRHeader", &C::airHeader_);
  p.Object("TicketingInput", &C::ticketingInput_);
  p.Object("ValidatingCarrier", &C::validatingCarrier_);
  p.Object("ServicingCarrier", &C::servicingCarrier_);
  p.Object("PNRDate", &C::pnrDate_);
  p.Object("SalesIndicator", &C::salesIndicator_);
  p.Object("TicketedSegments", &C::ticketedSegments_);
  p.Object("UnticketedSegments", &C::unticketedSegments_);
  p.Object("EMDs", &C::emds_);
  p.Object("SSRs", &C::ssrs_);
  p.Object("TMCs", &C::tmcs_);
  p.Object("Fares", &C::fares_);
  p.Object("TaxData", &C::taxData_);
  p.Object("NettFares", &C::nettFares_);
  p.Object("NettTaxData", &C::nettTaxData_);
  p.Object("SellingFares", &C::sellingFares_);
  p.Object("SellingTaxData", &C::sellingTaxData_);
  p.Object("TaxPreformatted", &C::taxPreformatted_);
  p.Object("FareBasisCodes", &C::fareBasisCodes_);
  p.Object("Names", &C::names_);
  p.Object("TicketNumbers", &C::ticketNumbers_);
  p.Object("FareCommissions", &C::fareCommissions_);
  p.Object("OriginalIssues", &C::originalIssues_);
  p.Object("PaxIdentifications", &C::paxIdentifications_);
  p.Object("TourCodes", &C::tourCodes_);
  p.Object("FPs", &C::fps_);
  p.Object("RMRemarks", &C::rmRemarks_);
  p.Object("AccountingInformationRemarks", &C::accountingInformationRemarks_);
  p.Object("RIFRemarks", &C::rifRemarks_);
}

template <class T>

void TAMDFile::LoadListRecord(const TDispatchRow& row, crs::TCRSSectionList& list) {
  // The new record is labelled with the matched prefix; row.failure is passed on for LoadSection
  // to use when the load fails.
  LogLoading(*this, row.loading);
  LoadSection(std::make_unique<T>(*this, std::string(row.prefix)), list, row.failure);
}

// LoadLines takes the first row that matches, so order matters. "FOI" must stay ahead of "FO", or
// identification lines would load as original issues. "FMB" lines are kept out of "FM" by its
// unless field.
const TAMDFile::TDispatchRow TAMDFile::kDispatch[] = {
    {"A-", [](TAMDFile& f, const TDispatchRow& r) { LoadSingletonRecord<&TAMDFile::validatingCarrier_>(f, r.loading); },
     "Loading Validating Carrier object", "", ""},
    {"B-", [](TAMDFile& f, const TDispatchRow& r) { LoadSingletonRecord<&TAMDFile::ticketingInput_>(f, r.loading); },
     "Loading Ticketing Input object", "", ""},
    {"C-", [](TAMDFile& f, const TDispatchRow& r) { LoadSingletonRecord<&TAMDFile::servicingCarrier_>(f, r.loading); },
     "Loading Servicing Carrier object", "", ""},
    {"D-", [](TAMDFile& f, const TDispatchRow& r) { LoadSingletonRecord<&TAMDFile::pnrDate_>(f, r.loading); },
     "Loading PNR Date object", "", ""},
    {"G-", [](TAMDFile& f, const TDispatchRow& r) { LoadSingletonRecord<&TAMDFile::salesIndicator_>(f, r.loading); },
     "Loading Sales Indicator object", "", ""},
    {"H-", [](TAMDFile& f, const TDispatchRow&) { f.LoadSegmentLine(true); }, "", "", ""},
    {"U-", [](TAMDFile& f, const TDispatchRow&) { f.LoadSegmentLine(false); }, "", "", ""},
    {"K-", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDFare>(r, f.fares_); }, "Loading Fare object",
     "Fare object load failed", ""},
    {"KFT", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDTaxData>(r, f.taxData_); },
     "Loading Tax Data object", "Tax Data object load failed", ""},
    {"KN-", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDNettFare>(r, f.nettFares_); },
     "Loading Nett Fare object", "Nett Fare object load failed", ""},
    {"KNT", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDNettTaxData>(r, f.nettTaxData_); },
     "Loading Nett Tax Data object", "Nett Tax Data object load failed", ""},
    {"KS-", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDSellingFare>(r, f.sellingFares_); },
     "Loading Selling Fare object", "Selling Fare object load failed", ""},
    {"KST", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDSellingTaxData>(r, f.sellingTaxData_); },
     "Loading Selling Tax Data object", "Selling Tax Data object load failed", ""},
    {"TAX-", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDTaxPreformatted>(r, f.taxPreformatted_); },
     "Loading Preformatted Tax Box Line object", "Preformatted Tax Box Line object load failed", ""},
    {"M-", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDFareBasisCodes>(r, f.fareBasisCodes_); },
     "Loading Fare Basis Codes object", "Fare Basis Codes object load failed", ""},
    {"I-", [](TAMDFile& f, const TDispatchRow& r) { f.LoadNameLine(r); }, "Loading Name object",
     "Name object load failed", ""},
    {"T-", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDTicket>(r, f.ticketNumbers_); },
     "Loading Ticket Number object", "Ticket Number object load failed", ""},
    {"FM", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDFareCommission>(r, f.fareCommissions_); },
     "Loading Fare Commission object", "Fare Commission object load failed", "FMB"},
    {"FOI",
     [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDPaxIdentification>(r, f.paxIdentifications_); },
     "Loading Form Of Identification", "Passenger form of identification object load failed", ""},
    {"FO", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDOriginalIssue>(r, f.originalIssues_); },
     "Loading Original Issue/In Exchange object", "Original Issue/In Exchange object load failed", ""},
    {"FP", [](TAMDFile& f, const TDispatchRow& r) { f.LoadFormOfPayment(r); }, "Loading FP object",
     "FP object load failed", ""},
    {"P-FP/", [](TAMDFile& f, const TDispatchRow& r) { f.LoadFormOfPayment(r); }, "Loading FP object",
     "FP object load failed", ""},
    {"MFP", [](TAMDFile& f, const TDispatchRow& r) { f.LoadFormOfPayment(r); }, "Loading FP object",
     "FP object load failed", ""},
    {"FT", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDTourCode>(r, f.tourCodes_); },
     "Loading Tour Code object", "Tour Code object load failed", ""},
    {"RM", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDRMRemark>(r, f.rmRemarks_); },
     "Loading RM Remark object", "RM Remark object load failed", ""},
    {"AIT",
     [](TAMDFile& f, const TDispatchRow&
                         r) { f.LoadListRecord<TAMDAccountingInformationRemark>(r, f.accountingInformationRemarks_); },
     "Loading Accounting Information Remark object", "Loading Accounting Information Remark object load failed", ""},
    {"RIF", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDRIFRemark>(r, f.rifRemarks_); },
     "Loading RIF Remark object", "RIF Remark object load failed", ""},
    {"SSR", [](TAMDFile& f, const TDispatchRow& r) { f.LoadListRecord<TAMDSSR>(r, f.ssrs_); }, "",
     "SSR object load failed", ""},
};

// Only the singleton records exist from construction on, each labelled with its prefix. The block
// header is labelled "" and the AIR header "AMD"; every list starts empty.
TAMDFile::TAMDFile(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : crs::TCRSFile(std::move(onLog), clock),
      amdHeader_(std::make_unique<TAMDBLKHeader>(*this, "")),
      airHeader_(std::make_unique<TAMDAIRHeader>(*this, "AMD")),
      ticketingInput_(std::make_unique<TAMDTicketingInput>(*this, "B-")),
      validatingCarrier_(std::make_unique<TAMDValidatingCarrier>(*this, "A-")),
      servicingCarrier_(std::make_unique<TAMDServicingCarrier>(*this, "C-")),
      pnrDate_(std::make_unique<TAMDPNRDate>(*this, "D-")),
      salesIndicator_(std::make_unique<TAMDSalesIndicator>(*this, "G-")) {}

TAMDFile::~TAMDFile() = default;

std::string TAMDFile::GetPNRLocator() const { return airHeader_->PNR(); }

platform::TDateTime TAMDFile::GetPNRCreationDateTime() const { return pnrDate_->PNRCreationDate().AsDate(); }

// These factories are virtual, so a derived file can substitute its own hotel, car and
// form-of-payment records; LoadSegmentLine and LoadFormOfPayment create those records through
// them.
std::unique_ptr<TAMDAutomatedCar> TAMDFile::CreateAutomatedCar(const std::string& label) {
  return std::make_unique<TAMDAutomatedCar>(*this, label);
}
std::unique_ptr<TAMDAutomatedHotel> TAMDFile::CreateAutomatedHotel(const std::string& label) {
  return std::make_unique<TAMDAutomatedHotel>(*this, label);
}
std::unique_ptr<TAMDManualHotel> TAMDFile::CreateManualHotel(const std::string& label) {
  return std::make_unique<TAMDManualHotel>(*this, label);
}
std::unique_ptr<TAMDFormOfPayment> TAMDFile::CreateFormOfPayment(const std::string& label) {
  return std::make_unique<TAMDFormOfPayment>(*this, label);
}

void TAMDFile::LoadData() {
  try {
    // Line breaks, form feeds and a UTF-8 byte-order mark before the block
    // header are no part of the booking: content detection passes over the
    // same, so the block header is read where detection found "AIR".
    const int64_t start = SkipLeadingBytes();
    // Up to 11 characters, fewer when the file ends sooner; this covers "AIR-BLK" and the
    // separator position.
    const std::string head = ReadString(static_cast<int>(std::min<int64_t>(GetSize() - start, 11)));
    separator_ = AMDSeparatorOf(head);
    // The head was only peeked; the block header record reads from the start.
    SetPosition(start);
    // Set before the block header loads, so a failure there names its line.
    recordStart_ = start;
    // A text without the block header (a booking as a terminal shows it)
    // holds no AIR booking: nothing of it is read as one.
    headerRefusal_ = AMDHeaderRefusal(head, LineNumberAt(start));
    // A refused text loads nothing; UnreadBookingReason reports headerRefusal_.
    if (!headerRefusal_.empty()) return;

    // Every record is read on its own line: a field whose line ends first
    // never takes the records after it.
    SetLineBound(true);
    // The block header loads first because Version(), and so every version test, reads from it.
    amdHeader_->Load();
    WarnLineCut("\"AIR-BLK\" record");
    // A block header with option "RM" and transmission number "0000000000" ends the load after it:
    // no AIR header and no record lines are read.
    if (amdHeader_->OptionNumber() == "RM" && amdHeader_->TransmissionNumber() == "0000000000") return;
    recordStart_ = GetPosition();
    airHeader_->Load();
    WarnLineCut("\"AMD\" record");
    LoadLines();
  } catch (const std::exception& e) {
    LogFmt(kLogLevel, "An unexpected error halted the loading process: %s", {e.what()});
    // The failure names the line of the record that failed.
    crs::RaiseLoadFailure(*this, e, recordStart_, "record");
  }
}

std::string TAMDFile::UnreadBookingReason() const {
  // The header refusal takes precedence over any reason the base class gives.
  if (!headerRefusal_.empty()) return headerRefusal_;
  return crs::TCRSFile::UnreadBookingReason();
}

// Skips any number of leading breaks and at most one byte-order mark, in any order. "\r\n", then
// the mark, then "\n", then "AIR-BLK" returns 6.
int64_t TAMDFile::SkipLeadingBytes() {
  SetPosition(0);
  const int64_t size = GetSize();
  bool mark = false;
  while (GetPosition() < size) {
    const int64_t at = GetPosition();
    if (IsAMDLeadingBreak(ReadChar())) continue;
    SetPosition(at);
    // A second mark, or fewer than three bytes left, ends the skipping at that byte.
    if (mark || size - at < static_cast<int64_t>(kUtf8Bom.size()) ||
        ReadString(static_cast<int>(kUtf8Bom.size())) != kUtf8Bom) {
      SetPosition(at);
      break;
    }
    mark = true;
  }
  return GetPosition();
}

void TAMDFile::WarnLineCut(const std::string& recordName) {
  // The layouts warn of the lines they cut; this names a cut that other
  // reading steps met.
  if (!LineCut()) return;
  Warn(recordName + " at line " + std::to_string(LineNumberAt(GetPosition())) + ": " + LineCutReason() +
       "; the record is read up to there");
  // Resetting means each cut is warned once, under the record that met it.
  ResetLineCut();
}

void TAMDFile::LoadLines() {
  // Fewer than four bytes left ends the loop, so a short tail is never dispatched.
  while (GetPosition() < GetSize() - 3) {
    const int64_t lineStart = GetPosition();
    recordStart_ = lineStart;
    // The line's first four characters, fewer when its line end comes first.
    std::string_view head = PeekText(4);
    head = head.substr(0, head.find_first_of("\r\n"));
    // A line shorter than four characters matches no row and is passed over in full.
    if (head.size() < 4) {
      SetPosition(lineStart + static_cast<int64_t>(head.size()));
      SkipLine();
      continue;
    }
    const TDispatchRow* match = nullptr;
    for (const TDispatchRow& row : kDispatch) {
      // A row whose unless text begins the line is passed over, and the search goes on with the
      // next row.
      if (!row.unless.empty() && head.compare(0, row.unless.size(), row.unless) == 0) continue;
      if (row.prefix.size() <= 4) {
        if (head.compare(0, row.prefix.size(), row.prefix) != 0) continue;
        match = &row;
        break;
      }
      // A longer prefix takes the next character too (none at the end of the file).
      if (head != row.prefix.substr(0, 4) || PeekText(5) != row.prefix) continue;
      match = &row;
      break;
    }
    if (match == nullptr) {
      // A line with no matching row is skipped whole.
      SkipLine();
      continue;
    }
    // The record starts reading at its first field, just after the prefix.
    SetPosition(lineStart + static_cast<int64_t>(match->prefix.size()));
    match->load(*this, *match);
    WarnLineCut(RecordNameOf(match->prefix));
  }
}

void TAMDFile::LoadNameLine(const TDispatchRow& row) {
  // Peeks at the rest of the line and goes back, so either record reads it from just after "I-".
  const int64_t at = GetPosition();
  const bool group = ReadLine().compare(0, 3, "GRP") == 0;
  SetPosition(at);
  if (!group) {
    LoadListRecord<TAMDName>(row, names_);
    return;
  }
  Log(kLogLevel, "Loading Group Name object");
  LoadSection(std::make_unique<TAMDGroupName>(*this, std::string(row.prefix)), names_, "Group Name object load failed");
}

void TAMDFile::LoadFormOfPayment(const TDispatchRow& row) {
  LogLoading(*this, row.loading);
  // "FP", "P-FP/" and "MFP" all land here; the record is labelled with whichever prefix matched.
  LoadSection(CreateFormOfPayment(std::string(row.prefix)), fps_, row.failure);
}

void TAMDFile::LoadSegmentLine(bool ticketed) {
  const std::string label = ticketed ? "H-" : "U-";
  // The line is read only to choose a record; the position goes back so that record reads from
  // just after the prefix.
  const int64_t at = GetPosition();
  const std::string rest = ReadLine();
  SetPosition(at);
  const char separator = separator_;
  // A line that is not loaded goes on just after its prefix.
  if (common::FieldCount(rest, separator) == 6) return;
  // The n-th field of the line's rest, split at the file's separator.
  auto field = [&](int n) { return common::FieldAt(rest, common::FieldStart(rest, n, separator), separator); };
  auto isFlight = [&] {
    const std::string flight = field(6);
    // A flight field needs more than six characters, and the part CopyRange(flight, 7, 11) gives
    // must not be "OPEN" once trimmed.
    return flight.size() > 6 && common::Trim(common::CopyRange(flight, 7, 11)) != "OPEN";
  };
  if (ticketed) {
    if (!isFlight()) return;
    Log(kLogLevel, "Loading Ticketed Air object");
    LoadSection(std::make_unique<TAMDTicketedAir>(*this, label), ticketedSegments_, "Ticketed Air object load failed");
    return;
  }
  const std::string kind = field(2);
  // A kind field of length 6, or of 8 or more, names a non-air code; any other length is read as
  // an air segment.
  if (kind.size() != 6 && kind.size() <= 7) {
    if (!isFlight()) return;
    Log(kLogLevel, "Loading Unticketed Air object");
    LoadSection(std::make_unique<TAMDUnticketedAir>(*this, label), unticketedSegments_,
                "Unticketed Air object load failed");
    return;
  }
  // Codes not listed below load nothing and leave the position just after the prefix.
  const std::string code = common::CopyRange(kind, 4, 6);
  if (code == "HTL") {
    Log(kLogLevel, "Loading Manual Hotel HTL object");
    LoadSection(CreateManualHotel(label), unticketedSegments_, "Manual Hotel HTL object load failed");
  } else if (code == "HHL") {
    Log(kLogLevel, "Loading Automated Hotel HHL object");
    LoadSection(CreateAutomatedHotel(label), unticketedSegments_, "Automated Hotel HHL object load failed");
  } else if (code == "CAR") {
    Log(kLogLevel, "Loading Manual Car CAR object");
    LoadSection(std::make_unique<TAMDManualCar>(*this, label), unticketedSegments_,
                "Manual Car CAR object load failed");
  } else if (code == "CCR") {
    Log(kLogLevel, "Loading Automated Car CCR object");
    LoadSection(CreateAutomatedCar(label), unticketedSegments_, "Automated Car CCR object load failed");
  } else if (code == "MCO") {
    // "MCO" lines are skipped whole and load no record.
    SkipLine();
  }
}

void TAMDFile::RegisterSections() {
  // Registers each record class, bases and the list element types TAMDSegment and TAMDNameBase
  // among them.
  RegisterSectionClass<TAMDTicketedAir>();
  RegisterSectionClass<TAMDManualHotel>();
  RegisterSectionClass<TAMDAutomatedHotel>();
  RegisterSectionClass<TAMDManualCar>();
  RegisterSectionClass<TAMDAutomatedCar>();
  RegisterSectionClass<TAMDUnticketedAir>();
  RegisterSectionClass<TAMDBLKHeader>();
  RegisterSectionClass<TAMDAIRHeader>();
  RegisterSectionClass<TAMDTicketingInput>();
  RegisterSectionClass<TAMDValidatingCarrier>();
  RegisterSectionClass<TAMDServicingCarrier>();
  RegisterSectionClass<TAMDPNRDate>();
  RegisterSectionClass<TAMDSalesIndicator>();
  RegisterSectionClass<TAMDSegment>();
  RegisterSectionClass<TAMDNameBase>();
  RegisterSectionClass<TAMDSegmentPassengerAssociation>();
  RegisterSectionClass<TAMDTicketBase>();
  RegisterSectionClass<TAMDIssueSection>();
  RegisterSectionClass<TAMDTaxPreformatted>();
  RegisterSectionClass<TAMDFareBasisCodes>();
  RegisterSectionClass<TAMDHotel>();
  RegisterSectionClass<TAMDDirectHotel>();
  RegisterSectionClass<TAMDUnticketedSegmentNonAirNonRail>();
  RegisterSectionClass<TAMDCar>();
  RegisterSectionClass<TAMDUnticketedSegmentNonAir>();
  RegisterSectionClass<TAMDUnticketedSegment>();
  RegisterSectionClass<TAMDUnticketedSurface>();
  RegisterSectionClass<TAMDUnticketedOpen>();
  RegisterSectionClass<TAMDAirSegment>();
  RegisterSectionClass<TAMDTicket>();
  RegisterSectionClass<TAMDTMC>();
  RegisterSectionClass<TAMDGroupName>();
  RegisterSectionClass<TAMDName>();
  RegisterSectionClass<TAMDFare>();
  RegisterSectionClass<TAMDTaxSection>();
  RegisterSectionClass<TAMDNettFare>();
  RegisterSectionClass<TAMDNettTaxData>();
  RegisterSectionClass<TAMDSellingFare>();
  RegisterSectionClass<TAMDSellingTaxData>();
  RegisterSectionClass<TAMDFareCommission>();
  RegisterSectionClass<TAMDPaxIdentification>();
  RegisterSectionClass<TAMDOriginalIssue>();
  RegisterSectionClass<TAMDTaxData>();
  RegisterSectionClass<TAMDFormOfPayment>();
  RegisterSectionClass<TAMDRemark>();
  RegisterSectionClass<TAMDAccountingInformationRemark>();
  RegisterSectionClass<TAMDRIFRemark>();
  RegisterSectionClass<TAMDRMRemark>();
  RegisterSectionClass<TAMDTourCode>();
  RegisterSectionClass<TAMDSSR>();
}

// ---- the extractor ----

void TAMDPNRAttributeExtractor::ExtractFromStream(platform::TStream& stream) {
  // The text as the reader takes it: its line ends as CR LF.
  const int64_t start = stream.Position();
  // The whole rest of the stream, with CR LF line ends; the caller's stream goes back to where it
  // stood.
  platform::TMemoryStream text(common::WithCRLFLineEnds(stream.ReadRest()));
  stream.SetPosition(start);

  // The separator as the reader takes it: from the block header, after the
  // line breaks, form feeds and byte-order mark that may stand before it.
  std::string head;
  bool mark = false;
  int headLine = 1;
  // Gathers the same 11-character head as LoadData. A break is dropped only as the head's first
  // character, and each '\n' dropped moves headLine on, so a refusal names the right line.
  for (char c; head.size() < 11 && text.Read(&c, 1) == 1;) {
    head += c;
    if (head.size() == 1 && IsAMDLeadingBreak(c)) {
      if (c == '\n') ++headLine;
      head.clear();
    } else if (!mark && head == kUtf8Bom) {
      head.clear();
      mark = true;
    }
  }
  // The head was only for the separator and the refusal; the line search starts from the top of
  // the text.
  text.SetPosition(0);
  const char separator = AMDSeparatorOf(head);

  common::TTextStreamWrapper reader(text);
  // The next line that holds more than blanks, as the header's lines are
  // read: a blank line inside the header is no line of it. A text that ends
  // first fails as a read beyond it.
  auto nextHeaderLine = [&] {
    // Blank lines are skipped; running out of text throws EReadError, as a read past the end
    // would.
    for (;;) {
      if (text.Position() >= text.Size()) throw platform::EReadError();
      std::string line = reader.ReadLine();
      if (!common::Trim(line).empty()) return line;
    }
  };
  bool locatorFound = false, datesFound = false;
  // Stops once both values are found, or when fewer than three bytes remain.
  while (!(locatorFound && datesFound) && text.Position() < text.Size() - 2) {
    const std::string line = reader.ReadLine();
    if (line.compare(0, 3, "AMD") == 0) {
      // The locator: characters 7 to 12 of the header's line after the next.
      nextHeaderLine();
      // The first nonblank line after "AMD" is passed over; the locator comes from the one after
      // it.
      SetPNRLocator(common::Trim(common::CopyRange(nextHeaderLine(), 7, 12)));
      locatorFound = true;
    } else if (line.compare(0, 2, "D-") == 0) {
      // As the reader splits it: to the first separator or the line end (the
      // PNR creation date), to the second, and the rest (the file's date).
      const std::string dates = common::Trim(common::CopyFrom(line, 3));
      // A "D-" line without dates does not count, and the search goes on to later lines.
      if (dates.empty()) continue;
      const std::size_t first = dates.find(separator);
      // "X;Y;Z" gives X as the creation date and Z as the file date. With one separator or none,
      // second is npos and the file date stays unset.
      const std::size_t second = first == std::string::npos ? first : dates.find(separator, first + 1);
      crs::TCRSDateFieldYYMMDD created;
      created.SetRawStr(common::Trim(dates.substr(0, first)));
      crs::TCRSDateFieldYYMMDD fileDate;
      if (second != std::string::npos) fileDate.SetRawStr(common::Trim(dates.substr(second + 1)));
      SetPNRCreationDateTime(created.AsDate());
      SetFileModifiedDateTime(fileDate.AsDate());
      datesFound = true;
    }
  }
  // The locator check comes first, so a text that lacks both the locator and the header fails as
  // missing PNR data.
  if (!locatorFound) throw crs::EAttributeExtractorMissingDataError("Unable to determine PNR");
  if (const std::string refusal = AMDHeaderRefusal(head, headLine); !refusal.empty())
    throw crs::ECRSNoBooking("The file holds no AIR booking: " + refusal);
}

// Adds TAMDReader's file and extractor types to the factory.
void RegisterAMDReader() { crs::TCrsFileFactory::RegisterReader<TAMDReader>(); }

}  // namespace kestrin::readers
