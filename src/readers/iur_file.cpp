/*
 * Reads an IUR booking text into sections, and reads the same booking back from its TWPNR XML
 * form. LoadData skips a byte-order mark and blank lines, refuses a text whose first line is no
 * IUR header, then walks the records: each identifier the file loads goes to LoadRecord, with
 * reads bounded by RecordEndOf at the next line that opens a record. LoadFromXML first gathers
 * hints that sections take in document order while readsTWPNR_ is set. A separate attribute
 * extractor reads the locator and dates from fixed offsets of the header.
 */
#include "readers/iur_file.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <string>

#include "crs/crs_xml.h"
#include "crs/file_factory.h"
#include "crs/line_reading.h"
#include "crs/twpnr.h"
#include "readers/iur_freetext.h"
#include "platform/format.h"
#include "platform/stream.h"
#include "text/text_dates.h"
#include "text/text_routines.h"

namespace kestrin::readers {
namespace {

// The UTF-8 byte-order mark, passed over before the header both by HeaderOffset and by
// SkipLeadingBlankLines.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Only CR and LF count here; callers that skip blank lines test the form feed themselves.
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The offset of the header: after a byte-order mark and blank lines.
int64_t HeaderOffset(std::string_view head) {
  // The mark is skipped only at the very start; CR, LF and form feed after it are all passed.
  // Example: the mark, then "\r\n\r\n", then "AA01" gives 7: 3 for the mark and 4 for the line
  // ends. A head of nothing but these gives head.size(), which the caller tests.
  std::size_t at = head.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  while (at < head.size() && (IsLineEnd(head[at]) || head[at] == '\f')) ++at;
  return static_cast<int64_t>(at);
}

// The identifiers of the records the file loads.
bool IsRecordIdentifier(std::string_view id) {
  // Exactly two characters: 'M', then a digit, an uppercase letter from A to G, or 'X'. LoadRecord
  // has a branch or a table row for every identifier this accepts.
  if (id.size() != 2 || id[0] != 'M') return false;
  return common::IsDigit(id[1]) || (id[1] >= 'A' && id[1] <= 'G') || id[1] == 'X';
}

// True when the line that begins at `at` opens a record: an identifier the
// file loads, then the two digits every record line carries next (an item
// number, or the M0 transaction type and revision). Free text of a record
// (an address, a fare construction, a city code) seldom looks like that.
bool OpensRecord(std::string_view text, std::size_t at) {
  // Four characters are needed from `at`: "M501" qualifies, while "MX" at the very end of the text
  // does not.
  return at + 4 <= text.size() && IsRecordIdentifier(text.substr(at, 2)) && common::IsDigit(text[at + 2]) &&
         common::IsDigit(text[at + 3]);
}

// The start of the line after the one that holds `at`; npos at the end of the text.
std::size_t NextLineStart(std::string_view text, std::size_t at) {
  const std::size_t end = text.find_first_of("\r\n", at);
  if (end == std::string_view::npos) return std::string_view::npos;
  // A CRLF pair is one line end; a lone CR or LF is one too. When the next line would start at the
  // very end of the text, the result is npos, so a trailing line end yields no empty last line.
  const std::size_t next = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  return next < text.size() ? next : std::string_view::npos;
}

// The first line after the one that holds `at` that opens a record.
std::size_t NextRecordLine(std::string_view text, std::size_t at) {
  // The search starts at the line after the one holding `at`, so a record's own first line never
  // ends that record.
  for (std::size_t line = NextLineStart(text, at); line != std::string_view::npos; line = NextLineStart(text, line))
    if (OpensRecord(text, line)) return line;
  return std::string_view::npos;
}

// The lines of the booking form of the control record after its first one.
constexpr int kIURM0FurtherLines = 15;

}  // namespace

// The header section exists from construction, because LoadData loads into iurHeader_ without
// making one.
TIURFile::TIURFile(crs::TCRSLogEvent onLog, const platform::Clock* clock)
    : TCRSFile(std::move(onLog), clock), iurHeader_(std::make_unique<TIURHeader>(*this, "HDR")) {}

TIURFile::~TIURFile() = default;

// One persistent object or list per record kind. LoadFromXML and PrepareCtrlData look up
// "CtrlData", "LM3ItinData" and "LM5Acc" by these names in the TWPNR document.
KESTRIN_PROPERTIES(TIURFile) {
  using C = TIURFile;
  p.Object("IURHeader", &C::iurHeader_);
  p.Object("CtrlData", &C::ctrlData_);
  p.Object("LM1PaxInvoice", &C::lm1PaxInvoice_);
  p.Object("LM2PaxTicket", &C::lm2PaxTicket_);
  p.Object("LM3ItinData", &C::lm3ItinData_);
  p.Object("LM4Entitlement", &C::lm4Entitlement_);
  p.Object("LM5Acc", &C::lm5Acc_);
  p.Object("LM6FareCalc", &C::lm6FareCalc_);
  p.Object("LM7ItinRem", &C::lm7ItinRem_);
  p.Object("LM8InvRem", &C::lm8InvRem_);
  p.Object("LM9IntRem", &C::lm9IntRem_);
  p.Object("LMA", &C::lma_);
  p.Object("LMBMiscCharge", &C::lmbMiscCharge_);
  p.Object("LMCPrePaid", &C::lmcPrePaid_);
  p.Object("LMDTour", &C::lmdTour_);
  p.Object("LMESegRem", &C::lmeSegRem_);
  p.Object("LMFPaxEmail", &C::lmfPaxEmail_);
  p.Object("LMGEMD", &C::lmgEMD_);
  p.Object("LMX", &C::lmx_);
}

// The blank padding of the locator is trimmed; with no control record the result is empty.
std::string TIURFile::GetPNRLocator() const { return ctrlData_ ? common::Trim(ctrlData_->PNRLocator()) : ""; }

platform::TDateTime TIURFile::GetPNRCreationDateTime() const {
  // Only the booking form of the control record carries a creation date. For the void form the
  // cast fails and the result is 0; otherwise the date and time parts add into one date-time.
  const auto* booking = dynamic_cast<const TIURM0ControlData*>(ctrlData_.get());
  if (booking == nullptr) return 0;
  return booking->PNRCreationDate().AsDate() + booking->PNRCreationTime().AsTime();
}

void TIURFile::ExtractText(crs::TCRSExtended& extended, const std::string& text) {
  // The text is stored first because Extract decodes from it; the result of Extract is not used.
  extended.SetUnformatted(text);
  extended.Extract();
}

void TIURFile::SkipLeadingBlankLines() {
  const int64_t size = GetSize();
  int64_t at = GetPosition();
  // The mark is tested only when at least three bytes remain. A read that does not find it is
  // undone by the SetPosition that follows, which returns to `at`.
  if (size - at >= 3 && ReadString(3) == kByteOrderMark) at += 3;
  SetPosition(at);
  // Each blank character read moves `at` on. The first other character is given back by the last
  // SetPosition, so the position ends on the header's first character.
  while (at < size) {
    const char c = ReadChar();
    if (!IsLineEnd(c) && c != '\f') break;
    ++at;
  }
  SetPosition(at);
}

// Returns "" when the header fits, otherwise a message naming the line number and the line's first
// characters. Only the first line is judged, and an empty text is not refused.
std::string IURHeaderRefusal(std::string_view text, int lineNumber) {
  const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  if (text.empty()) return {};
  // A field cut off by a short line holds fewer characters, and all_of is true on an empty range.
  // So a line of just "AA" passes every width check.
  auto holds = [&](std::size_t from, std::size_t width, bool (*kind)(char)) {
    const std::string_view field = line.substr(std::min(from, line.size()), width);
    return std::all_of(field.begin(), field.end(), kind);
  };
  constexpr auto digitOrBlank = +[](char c) { return common::IsDigit(c) || c == ' '; };
  constexpr auto letter = +[](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // Example: "AA01JAN1230" is accepted, and so is "AA 1JAN 930", since blanks may stand for
  // digits. "AA01JA11230" is refused because offset 6 holds a digit where a letter is required.
  if (line.starts_with("AA") && holds(2, 2, digitOrBlank) && holds(4, 3, letter) && holds(7, 4, digitOrBlank))
    return {};
  std::string begins;
  // Control characters and DEL are shown as '?' so the message stays printable; at most 11
  // characters are shown, the width checked above.
  for (char c : line.substr(0, 11)) begins += static_cast<unsigned char>(c) >= 0x20 && c != 0x7F ? c : '?';
  return "its first line (line " + std::to_string(lineNumber) +
         ") does not begin with an IUR header (\"AA\", then the day, month and time the record was made): it begins "
         "\"" +
         begins + "\"";
}

std::string TIURFile::UnreadBookingReason() const {
  // A header refusal set by the last LoadData comes before any reason the base file gives.
  if (!headerRefusal_.empty()) return headerRefusal_;
  return TCRSFile::UnreadBookingReason();
}

void TIURFile::LoadData() {
  int64_t recordStart = 0;
  // A text whose first line is no IUR header holds no IUR booking: nothing
  // of it is read as one.
  SkipLeadingBlankLines();
  // The header is judged on all that remains of the text. Its line number is taken at the current
  // position, so the message counts the blank lines skipped before it.
  headerRefusal_ = IURHeaderRefusal(PeekText(GetSize() - GetPosition()), LineNumberAt(GetPosition()));
  if (!headerRefusal_.empty()) return;
  try {
    // recordStart is what the load failure names, so while the header loads it points at the
    // header's start.
    recordStart = GetPosition();
    // The header is the start of the first line: it never reads the next one.
    SetLineBound(true);
    try {
      iurHeader_->Load();
    } catch (...) {
      // The line bound is lifted on failure too, so the file reads across lines again after the
      // error is rethrown.
      SetLineBound(false);
      throw;
    }
    SetLineBound(false);
    // The loop goes on only while at least two characters remain, since an identifier takes two; a
    // single trailing character is never read.
    while (GetPosition() < GetSize() - 1) {
      recordStart = GetPosition();
      // The sections read on from the character after the identifier. LoadM0, LoadM3 and LoadM5
      // count their peeks from there.
      const std::string id = ReadString(2);
      if (IsRecordIdentifier(id)) {
        // The record's reads stop at the line of the next record, which so
        // is never lost: the load says where a record was cut short.
        const int64_t end = RecordEndOf(id, recordStart);
        // RecordEndOf gives -1 when no later line opens a record: the same value that clears the
        // bound below, so a last record has no bound.
        SetRecordEnd(end);
        try {
          // The returned bool is not used here.
          LoadRecord(id);
        } catch (...) {
          SetRecordEnd(-1);
          throw;
        }
        // RecordEndReached is asked while the bound is still set. A cut record is kept and only
        // warned about, with the identifier found at `end`.
        const bool cut = RecordEndReached();
        SetRecordEnd(-1);
        if (cut)
          Warn(id + " record at line " + std::to_string(LineNumberAt(recordStart)) + " is cut short at line " +
               std::to_string(LineNumberAt(end)) + ", which opens an " +
               std::string(BookingText().substr(static_cast<std::size_t>(end), 2)) + " record");
        continue;
      }
      // A line end read as an identifier is an empty line; a line whose
      // identifier is not listed is skipped whole.
      if (IsLineEnd(id[0])) Back(2);
      else if (IsLineEnd(id[1])) Back(1);
      // Giving back any line end read as part of the identifier comes first. Without it, SkipLine
      // would also pass the following line and lose a record there. Example: for "Z\n" one
      // character is given back.
      SkipLine();
    }
  } catch (const std::exception& e) {
    // A standard exception is logged with its message and raised again as a load failure naming
    // recordStart; exceptions of other types pass through unlogged.
    LogFmt(crs::kCRSLoadLogLevel, "An unexpected error halted the loading process: %s", {e.what()});
    // The failure names the line of the record that failed.
    crs::RaiseLoadFailure(*this, e, recordStart, "record");
  }
}

namespace {

template <class T, class List>
void LoadInto(TIURFile& file, List& list, const std::string& label, const char* loading, const char* failure) {
  file.Log(crs::kCRSLoadLogLevel, loading);
  file.LoadSection(std::make_unique<T>(file, label), list, failure);
}

// A record loaded as one section of its own class into a list of the file.
struct TListedRecord {
  // The two-character identifier the table is searched by.
  std::string_view id;
  // An instance of LoadListed that fixes the section class and the list member.
  void (*load)(TIURFile& file, const TListedRecord& record);
  const char* loading;  // logged before the load
  const char* failure;  // logged when the load fails
};

// List is a pointer to a data member of TIURFile, so one table row names both the class and the
// list it fills. The label is the identifier itself, e.g. "M6".
template <class T, auto List>
void LoadListed(TIURFile& file, const TListedRecord& record) {
  LoadInto<T>(file, file.*List, std::string(record.id), record.loading, record.failure);
}

}  // namespace

// On entry the position stands just after the identifier. The result is false only for an
// identifier that neither a branch nor the table knows.
bool TIURFile::LoadRecord(std::string_view id) {
  // The control, itinerary, accounting and MA records choose their class
  // as they load.
  if (id == "M0") {
    LoadM0();
  } else if (id == "M3") {
    LoadM3();
  } else if (id == "M5") {
    LoadM5();
  } else if (id == "MA") {
    LoadMA();
  } else {
    // MB, MC and MD share the TIURListingObject class but fill separate lists.
    static constexpr TListedRecord kListed[] = {
        {"M1", &LoadListed<TIURM1PaxInv, &TIURFile::lm1PaxInvoice_>, "Loading M1 Passenger Invoice object",
         "M1 Passenger Invoice object load failed"},
        {"M2", &LoadListed<TIURM2PaxTicket, &TIURFile::lm2PaxTicket_>, "Loading M2 Passenger Ticket object",
         "M2 Passenger Ticket object load failed"},
        {"M4", &LoadListed<TIURM4Entitlement, &TIURFile::lm4Entitlement_>, "Loading M4 Entitlement Data object",
         "M4 Entitlement Data object load failed"},
        {"M6", &LoadListed<TIURM6FareCalc, &TIURFile::lm6FareCalc_>, "Loading M6 Fare Calculation Data object",
         "M6 Fare Calculation Data object load failed"},
        {"M7", &LoadListed<TIURM7ItinRem, &TIURFile::lm7ItinRem_>, "Loading M7 Passenger Itinerary Data object",
         "M7 Passenger Itinerary Data object load failed"},
        {"M8", &LoadListed<TIURM8InvRem, &TIURFile::lm8InvRem_>, "Loading M8 Passenger Invoice Remark Data object",
         "M8 Passenger Invoice Remark Data object load failed"},
        {"M9", &LoadListed<TIURM9IntRem, &TIURFile::lm9IntRem_>, "Loading M9 Passenger Interface Remarks Data object",
         "M9 Passenger Interface Remarks Data object load failed"},
        {"MB", &LoadListed<TIURListingObject, &TIURFile::lmbMiscCharge_>, "Loading MB Misc Charge Order Data object",
         "MB Misc Charge Order Data object load failed"},
        {"MC", &LoadListed<TIURListingObject, &TIURFile::lmcPrePaid_>, "Loading MC Pre-Paid Ticket Advice object",
         "MC Pre-Paid Ticket Advice object load failed"},
        {"MD", &LoadListed<TIURListingObject, &TIURFile::lmdTour_>, "Loading MD Tour Order object",
         "MD Tour Order object load failed"},
        {"ME", &LoadListed<TIURMESegRem, &TIURFile::lmeSegRem_>, "Loading ME Segment Associated Remarks object",
         "ME Segment Associated Remarks object load failed"},
        {"MF", &LoadListed<TIURMFPassengerEmailDeliveryAddress, &TIURFile::lmfPaxEmail_>,
         "Loading MF Passenger E-mail/Delivery Address object",
         "MF Passenger E-mail/Delivery Address object load failed"},
        {"MG", &LoadListed<TIURMGElectronicMiscellaneousDocument, &TIURFile::lmgEMD_>,
         "Loading MG Electronic Miscallaneous Document object", "Electronic Miscallaneous Document object load failed"},
        {"MX", &LoadListed<TIURMXExpansionRecord, &TIURFile::lmx_>,
         "Loading MX Electronic Miscallaneous Document object", "Expansion Record object load failed"},
    };
    // Each row's id is compared with `id` through the projection; an end iterator means no row
    // matched.
    const auto* record = std::ranges::find(kListed, id, &TListedRecord::id);
    if (record == std::end(kListed)) return false;
    record->load(*this, *record);
  }
  return true;
}

// The offset of the line that ends the record starting at recordStart, or -1 when no later line
// does.
int64_t TIURFile::RecordEndOf(std::string_view id, int64_t recordStart) {
  const std::string_view text = BookingText();
  const auto start = static_cast<std::size_t>(recordStart);
  // Each search runs on from where the one before stopped, so a text of
  // many records is searched once.
  const bool known = recordSearchFrom_ >= 0 && recordStart >= recordSearchFrom_ &&
                     (recordSearchFound_ < 0 || recordStart < recordSearchFound_);
  if (!known) {
    const std::size_t found = NextRecordLine(text, start);
    recordSearchFrom_ = recordStart;
    recordSearchFound_ = found == std::string_view::npos ? -1 : static_cast<int64_t>(found);
  }
  if (recordSearchFound_ < 0) return -1;
  const auto end = static_cast<std::size_t>(recordSearchFound_);
  // The lines of the control block are free text: an address may begin like
  // a record. The block is taken whole when all its lines are there, at most
  // one of them looks like a record, and a record follows it at once (or the
  // text ends with it); otherwise it was shortened and ends at that line.
  if (id == "M0" && start + 2 < text.size() && text[start + 2] != '5') {
    std::size_t line = start;
    int lookAlikes = 0;
    // Up to 15 lines after the first are walked, counting those that look like a record. `line`
    // ends on the block's last line, or npos when the text ends sooner.
    for (int i = 0; i < kIURM0FurtherLines && line != std::string_view::npos; ++i) {
      line = NextLineStart(text, line);
      if (line != std::string_view::npos && OpensRecord(text, line)) ++lookAlikes;
    }
    // Example: if one of the 15 lines begins "M123 MAIN ST", lookAlikes is 1, and the block is
    // kept whole when the line after the fifteenth opens a record. With two look-alikes, or no
    // record right after, the record ends at the first look-alike.
    if (line != std::string_view::npos && lookAlikes <= 1) {
      const std::size_t after = NextLineStart(text, line);
      // The text ends right after the whole block, so the record is left unbounded.
      if (after == std::string_view::npos) return -1;
      if (OpensRecord(text, after)) return static_cast<int64_t>(after);
    }
  }
  return static_cast<int64_t>(end);
}

void TIURFile::LoadM0() {
  Log(crs::kCRSLoadLogLevel, "Loading M0 Control Data object");
  // One character after "M0" is peeked and given back. '5' picks the void form labelled "M0b";
  // anything else picks the booking form labelled "M0a".
  const std::string peek = ReadString(1);
  Back(1);
  std::unique_ptr<TIURM0ControlDataBase> section;
  if (peek == "5") section = std::make_unique<TIURM0ControlVoidData>(*this, "M0b");
  else section = std::make_unique<TIURM0ControlData>(*this, "M0a");
  // ctrlData_ takes what LoadSection returns, so a later M0 record replaces an earlier one.
  ctrlData_ = LoadSection(std::move(section), "M0 Control object load failed");
}

void TIURFile::LoadM3() {
  // The product code, looked at and given back.
  const int64_t at = GetPosition();
  // kIURM3ProductCodeOffset counts from the record's start, and the two identifier characters are
  // already read. The position is then restored so the section reads the whole record.
  ReadString(kIURM3ProductCodeOffset - 2);
  const std::string code = ReadString(3);
  SetPosition(at);
  const char* failure = "M3 Itinerary Data object load failed";
  // HHL and HHX records share the label "M32" but load into different classes; every kind goes
  // into lm3ItinData_.
  switch (ClassifyIURM3ProductCode(code)) {
    case TIURM3Kind::Air:
      LoadInto<TIURM3ItinDataAIR>(*this, lm3ItinData_, "M31", "Loading M3 AIR Itinerary Data object", failure);
      break;
    case TIURM3Kind::HHL:
      LoadInto<TIURM3ItinDataHHL>(*this, lm3ItinData_, "M32", "Loading M3 HHL/TTO Itinerary Data object", failure);
      break;
    case TIURM3Kind::HHX:
      LoadInto<TIURM3ItinDataHHX>(*this, lm3ItinData_, "M32", "Loading M3 HHX Itinerary Data object", failure);
      break;
    case TIURM3Kind::Tour:
      LoadInto<TIURM3ItinDataTUR>(*this, lm3ItinData_, "M33", "Loading M3 TUR Itinerary Data object", failure);
      break;
    case TIURM3Kind::Other:
      LoadInto<TIURM3ItinDataOther>(*this, lm3ItinData_, "M34", "Loading M3 Other Itinerary Data object", failure);
      break;
  }
}

void TIURFile::LoadMA() {
  const int64_t start = GetPosition();
  const std::string rest = ReadLine();
  SetPosition(start);
  // The rest of the line, read and given back, decides the class. Both classes use the label "MA"
  // and fill the same list.
  if (IsIURCustProfLine(rest))
    LoadInto<TIURMACustProf>(*this, lma_, "MA", "Loading MA Customer Profitability Data object",
                             "MA Data object load failed");
  else
    LoadInto<TIURMAAirlineFee>(*this, lma_, "MA", "Loading MA Airline Fee Data object", "MA Data object load failed");
}

void TIURFile::LoadM5() {
  const int64_t start = GetPosition();
  // The identifier already read is put back in front, because ClassifyIURM5Line judges the whole
  // line.
  const std::string line = "M5" + ReadLine();
  SetPosition(start);
  const char* failure = "M5 Passenger Accounting Data object load failed";
  // T picks the class, `suffix` completes the label (e.g. "M561" for a 6.1 fee), and `kind` goes
  // into the log text. That text is a temporary that lives until LoadInto returns, and LoadInto
  // logs it at once.
  auto load = [&]<class T>(const char* suffix, const char* kind) {
    LoadInto<T>(*this, lm5Acc_, std::string("M5") + suffix,
                (std::string("Loading M5 Passenger Accounting Data object (Type ") + kind + ")").c_str(), failure);
  };
  switch (ClassifyIURM5Line(line)) {
    case TIURM5Kind::Type1: load.template operator()<TIURM5Type1>("1", "1"); break;
    case TIURM5Kind::Type2: load.template operator()<TIURM5Type2>("2", "2"); break;
    case TIURM5Kind::Type3: load.template operator()<TIURM5Type3>("3", "3"); break;
    case TIURM5Kind::Type4: load.template operator()<TIURM5Type4>("4", "4"); break;
    case TIURM5Kind::Type5: load.template operator()<TIURM5Type5>("5", "5"); break;
    case TIURM5Kind::Type7: load.template operator()<TIURM5Type7>("7", "7"); break;
    case TIURM5Kind::Type8: load.template operator()<TIURM5Type8>("8", "8"); break;
    case TIURM5Kind::TypeEMD: load.template operator()<TIURM5TypeEMD>("EMD", "EMD"); break;
    case TIURM5Kind::Type61: load.template operator()<TIURM5Type61>("61", "6.1"); break;
    case TIURM5Kind::Type62: load.template operator()<TIURM5Type62>("62", "6.2"); break;
    case TIURM5Kind::Type61Ext: load.template operator()<TIURM5Type61Ext>("61Ext", "6.1 Ext"); break;
    // An unknown line is only logged: no section is made, and the position stays just after "M5"
    // for LoadData to read on from.
    case TIURM5Kind::Unknown: Log(crs::kCRSLoadLogLevel, "Unknown M5 Passenger Accounting Data format"); break;
  }
}

void TIURFile::RegisterSections() {
  // Registers the persistent classes of the IUR sections and of their fields, base classes among
  // them.
  RegisterSectionClass<TIURDataListExtended>();
  RegisterSectionClass<TIURExtended>();
  RegisterSectionClass<TIURExtendedGeneric>();
  RegisterSectionClass<TIURFOPExtended>();
  RegisterSectionClass<TIURHeader>();
  RegisterSectionClass<TIURIndexed>();
  RegisterSectionClass<TIURM0ControlData>();
  RegisterSectionClass<TIURM0ControlDataBase>();
  RegisterSectionClass<TIURM0ControlVoidData>();
  RegisterSectionClass<TIURM1PaxInv>();
  RegisterSectionClass<TIURM1PaxNameExtended>();
  RegisterSectionClass<TIURM2FOPExtended>();
  RegisterSectionClass<TIURM2PaxTicket>();
  RegisterSectionClass<TIURArrivalDateAdjuster>();
  RegisterSectionClass<TIURCOGInfo>();
  RegisterSectionClass<TIURM3ItinDataAIR>();
  RegisterSectionClass<TIURM3ItinDataBase>();
  RegisterSectionClass<TIURM3ItinDataHHBase>();
  RegisterSectionClass<TIURM3ItinDataHHL>();
  RegisterSectionClass<TIURM3ItinDataHHX>();
  RegisterSectionClass<TIURM3ItinDataOther>();
  RegisterSectionClass<TIURM3ItinDataTUR>();
  RegisterSectionClass<TIURPreReservedSeat>();
  RegisterSectionClass<TIURSpecialMealRequest>();
  RegisterSectionClass<TIURM4Entitlement>();
  RegisterSectionClass<TIURM5Base>();
  RegisterSectionClass<TIURM5BaseExt>();
  RegisterSectionClass<TIURM5FOPExtended>();
  RegisterSectionClass<TIURM5TktExtended>();
  RegisterSectionClass<TIURM5Type1>();
  RegisterSectionClass<TIURM5Type1_2>();
  RegisterSectionClass<TIURM5Type1_2_3>();
  RegisterSectionClass<TIURM5Type2>();
  RegisterSectionClass<TIURM5Type3>();
  RegisterSectionClass<TIURM5Type4>();
  RegisterSectionClass<TIURM5Type4_5>();
  RegisterSectionClass<TIURM5Type5>();
  RegisterSectionClass<TIURM5Type61>();
  RegisterSectionClass<TIURM5Type61Ext>();
  RegisterSectionClass<TIURM5Type62>();
  RegisterSectionClass<TIURM5Type6Base>();
  RegisterSectionClass<TIURM5Type7>();
  RegisterSectionClass<TIURM5Type7_8>();
  RegisterSectionClass<TIURM5Type8>();
  RegisterSectionClass<TIURM5TypeEMD>();
  RegisterSectionClass<TIURM6Extended>();
  RegisterSectionClass<TIURM6FareCalc>();
  RegisterSectionClass<TIURM7ItinRem>();
  RegisterSectionClass<TIURM8InvRem>();
  RegisterSectionClass<TIURM9IntRem>();
  RegisterSectionClass<TIURListingObject>();
  RegisterSectionClass<TIURMAAirlineFee>();
  RegisterSectionClass<TIURMACustProf>();
  RegisterSectionClass<TIURMAFeeCode>();
  RegisterSectionClass<TIURMAIATAApplicationIndicator>();
  RegisterSectionClass<TIURMESegRem>();
  RegisterSectionClass<TIURMFPassengerEmailDeliveryAddress>();
  RegisterSectionClass<TIURMGElectronicMiscellaneousDocument>();
  RegisterSectionClass<TIURMGEMDCouponInformation>();
  RegisterSectionClass<TIURMGEMDDocumentNumber>();
  RegisterSectionClass<TIURMGEMDFare>();
  RegisterSectionClass<TIURMGEMDTax>();
  RegisterSectionClass<TIURMXExpansionRecord>();
  RegisterSectionClass<TIURMXItem>();
  RegisterSectionClass<TIURMXItems>();
  RegisterSectionClass<TIURRemarkBase>();
  RegisterSectionClass<TIURTimerRecord>();
  RegisterSectionClass<TIURTaxField>();
  // The free-text decoders of the itinerary records.
  RegisterSectionClass<TIURHotelCancellationPolicy>();
  RegisterSectionClass<TIURM3ATXExtended>();
  RegisterSectionClass<TIURM3BUSExtended>();
  RegisterSectionClass<TIURM3CARApproxTotalDecode>();
  RegisterSectionClass<TIURM3CARExtended>();
  RegisterSectionClass<TIURM3CARRateDecode>();
  RegisterSectionClass<TIURM3CARRateDecodeBase>();
  RegisterSectionClass<TIURM3CARTotalBreakdown>();
  RegisterSectionClass<TIURM3CARTotalBreakdownItem>();
  RegisterSectionClass<TIURM3HHLExtended>();
  RegisterSectionClass<TIURM3HHTExtended>();
  RegisterSectionClass<TIURM3HotelsExtended>();
  RegisterSectionClass<TIURM3HTLExtended>();
  RegisterSectionClass<TIURM3INSExtended>();
  RegisterSectionClass<TIURM3LANExtended>();
  RegisterSectionClass<TIURM3MCOExtended>();
  RegisterSectionClass<TIURM3OTHExtended>();
  RegisterSectionClass<TIURM3PTAExtended>();
  RegisterSectionClass<TIURM3RALExtended>();
  RegisterSectionClass<TIURM3RoomInfo>();
  RegisterSectionClass<TIURM3SEAExtended>();
  RegisterSectionClass<TIURM3StayInfo>();
  RegisterSectionClass<TIURM3TORExtended>();
  RegisterSectionClass<TIURM3TTOExtended>();
  RegisterSectionClass<TIURM3TURExtended>();
  RegisterSectionClass<TIURValueBaseField>();
  RegisterSectionClass<TIURValueField>();
}

// ---- TWPNR ----

void TIURFile::PrepareCtrlData(const platform::XmlDocument& document) {
  const platform::XmlNode root = document.Root();
  // Only a "TWPNR" root whose CtrlData has a TransactionType decides the control class here;
  // otherwise ctrlData_ is left as it is.
  if (!root || root.Name() != "TWPNR") return;
  const platform::XmlNode ctrl = root.FirstChild("CtrlData");
  const platform::XmlNode typeNode = ctrl ? ctrl.FirstChild("TransactionType") : platform::XmlNode();
  if (!typeNode) return;
  const std::string text = platform::Utf8ToLatin1(typeNode.Text());
  const std::optional<std::string> versionText = root.Attribute("version");
  // A missing or unreadable version counts as 1.
  const int version = versionText ? platform::StrToIntDef(*versionText, 1) : 1;
  char type = 0;
  // An empty type is a character TWPNR writes as nothing (a control
  // character): the booking form, so that the record is read back.
  if (text.empty()) {
    type = 0;
  } else if (version <= 1) {
    // Version 1 and earlier write the type as a number, the character's code: "53" gives '5'. A
    // text that is no number leaves the control class undecided. Later versions take the first
    // character as it stands.
    const std::optional<int> code = platform::TryStrToInt(text);
    if (!code) return;
    type = static_cast<char>(*code);
  } else {
    type = text[0];
  }
  // This is the same choice, with the same labels, as LoadM0, so the XML form and the text form
  // produce the same class.
  if (type == '5') ctrlData_ = std::make_unique<TIURM0ControlVoidData>(*this, "M0b");
  else ctrlData_ = std::make_unique<TIURM0ControlData>(*this, "M0a");
}

void TIURFile::LoadFromXML(const platform::XmlDocument& document) {
  PrepareCtrlData(document);
  // Which M5 ticket records hold a ticket extension, in document order.
  tktExtendedHints_.clear();
  if (const platform::XmlNode root = document.Root()) {
    if (const platform::XmlNode list = root.FirstChild("LM5Acc")) {
      for (const platform::XmlNode& item : list.ChildElements()) {
        const std::string type = item.Attribute("type").value_or("");
        // Only TIURM5Type1 and TIURM5Type2 records get a hint, one per record in document order,
        // true when TktExtended has children. TakeTktExtendedHint hands them out in that order, so
        // this filter must match the records that take one.
        if (type != "TIURM5Type1" && type != "TIURM5Type2") continue;
        const platform::XmlNode tkt = item.FirstChild("TktExtended");
        tktExtendedHints_.push_back(tkt && !tkt.Children().empty());
      }
    }
  }
  // Which decoder each hotel or other-product itinerary record holds
  // follows from its product code, in document order.
  m3ProductCodeHints_.clear();
  if (const platform::XmlNode root = document.Root()) {
    if (const platform::XmlNode list = root.FirstChild("LM3ItinData")) {
      for (const platform::XmlNode& item : list.ChildElements()) {
        // Only records whose class IURM3HoldsDecoderOfProduct accepts get an entry. One with no
        // SecProductCode pushes nullopt, so the records after it keep their places.
        if (!IURM3HoldsDecoderOfProduct(item.Attribute("type").value_or(""))) continue;
        const platform::XmlNode code = item.FirstChild("SecProductCode");
        m3ProductCodeHints_.push_back(code ? std::optional<std::string>(crs::XmlNodeValue(code)) : std::nullopt);
      }
    }
  }
  // readsTWPNR_ is set only for the base load and cleared after both success and failure, so
  // IURFileReadsTWPNR is true just while sections read from XML.
  readsTWPNR_ = true;
  try {
    TCRSFile::LoadFromXML(document);
  } catch (...) {
    readsTWPNR_ = false;
    throw;
  }
  readsTWPNR_ = false;
  // Hints left unused are dropped, so a later load starts with none.
  tktExtendedHints_.clear();
  m3ProductCodeHints_.clear();
}

bool IURFileReadsTWPNR(const crs::TCRSBasicSection* section) {
  // The result is false for a null section, or for one whose file is not a TIURFile.
  const auto* file = section != nullptr ? dynamic_cast<const TIURFile*>(&section->File()) : nullptr;
  return file != nullptr && file->ReadsTWPNR();
}

bool TIURFile::TakeTktExtendedHint() {
  // An empty queue answers false, the same as a record without a ticket extension.
  if (tktExtendedHints_.empty()) return false;
  const bool hint = tktExtendedHints_.front();
  tktExtendedHints_.pop_front();
  return hint;
}

std::optional<std::string> TIURFile::TakeM3ProductCodeHint() {
  // An empty queue gives nullopt, the same as a record without a product code.
  if (m3ProductCodeHints_.empty()) return std::nullopt;
  std::optional<std::string> hint = std::move(m3ProductCodeHints_.front());
  m3ProductCodeHints_.pop_front();
  return hint;
}

// ---- extraction ----

void TIURPNRAttributeExtractor::ExtractFromStream(platform::TStream& stream) {
  // The header may follow a byte-order mark and blank lines, as the reader allows.
  const int64_t begin = stream.Position();
  // At most 256 bytes are read for the header search, and the buffer shrinks to what the stream
  // gave.
  std::string head(256, '\0');
  head.resize(stream.Read(head.data(), head.size()));
  // base is the header's position in the stream: the same skip as in the reader, counted from
  // where the stream stood.
  int64_t base = begin + HeaderOffset(head);
  if (static_cast<std::size_t>(base - begin) == head.size()) {
    // Nothing but blank lines so far: the record is too short anyway.
    throw platform::EReadError();
  }
  const std::string_view skipped = std::string_view(head).substr(0, static_cast<std::size_t>(base - begin));
  // The header's line: one after each line end before it.
  const std::string lineEnds = common::WithCRLFLineEnds(skipped);
  const int line = 1 + static_cast<int>(std::count(lineEnds.begin(), lineEnds.end(), '\n'));
  if (const std::string refusal = IURHeaderRefusal(std::string_view(head).substr(skipped.size()), line);
      !refusal.empty())
    throw crs::ECRSNoBooking("The file holds no IUR booking: " + refusal);
  // Each read seeks from the header's start in the stream rather than the buffer, so offsets
  // beyond the 256 bytes read above are reachable.
  auto read = [&](int64_t offset, int width) {
    stream.SetPosition(base + offset);
    std::string text(static_cast<std::size_t>(width), '\0');
    stream.ReadBuffer(text.data(), text.size());
    return text;
  };
  // A '5' at offset 13 marks a void booking: its locator is taken at offset 42, and its dates are
  // set to 0.
  if (read(13, 1) == "5") {
    SetPNRLocator(common::Trim(read(42, 8)));
    SetPNRCreationDateTime(0);
    SetFileModifiedDateTime(0);
    SetVoided(true);
    return;
  }
  // In the booking form the creation date comes before its time, while the file-modified time
  // comes before its date. Each pair is placed near the past of the reference date.
  SetPNRLocator(common::Trim(read(53, 8)));
  const std::string date = read(116, 5);
  const std::string time = read(121, 5);
  SetPNRCreationDateTime(common::DateTimeNear(date, time, common::kNearPast, GetReferenceDate()));
  const std::string fileTime = read(220, 5);
  const std::string fileDate = read(225, 5);
  SetFileModifiedDateTime(common::DateTimeNear(fileDate, fileTime, common::kNearPast, GetReferenceDate()));
}

void TIURPNRAttributeExtractor::ExtractFromXML(const platform::XmlDocument& document) {
  crs::TCRSPNRAttributeExtractor::ExtractFromXML(document);
  // The base extractor goes first; the CtrlData PNRLocator element is used only when it found no
  // locator.
  if (!PNRLocator().empty()) return;
  const platform::XmlNode root = document.Root();
  const platform::XmlNode ctrl = root ? root.FirstChild("CtrlData") : platform::XmlNode();
  if (const platform::XmlNode locator = ctrl ? ctrl.FirstChild("PNRLocator") : platform::XmlNode())
    SetPNRLocator(crs::XmlNodeValue(locator));
}

void TIURPNRAttributeExtractor::LoadFromStream(common::ThvStreamInt& reader) {
  crs::TCRSPNRAttributeExtractor::LoadFromStream(reader);
  // The reference date follows the base fields, and SaveToStream writes it in the same order; the
  // two must stay in step.
  referenceDate_ = reader.ReadDouble();
}

void TIURPNRAttributeExtractor::SaveToStream(common::ThvStreamInt& writer) {
  crs::TCRSPNRAttributeExtractor::SaveToStream(writer);
  writer.WriteDouble(referenceDate_);
}

void RegisterIURReader() { crs::TCrsFileFactory::RegisterReader<TIURReader>(); }

}  // namespace kestrin::readers
