/*
 * Decodes accounting lines and fare-calculation text into property records, reading them from a
 * CRS file. The value fields turn amount text into a Currency amount, a percentage flag and, for
 * some fields, a currency or tax code. IURAmount bounds every amount it converts.
 * ClassifyIURM5Line looks at characters at fixed offsets and at ONE/PER/ALL markers to pick a
 * record kind. Each kind's property list sets how its fields are read, and its LoadData override
 * then reads any optional trailing data from the file position the fields left. The extended
 * decoders for FOP, ticket and M6 data run their parsing inside GuardedExtract and skip it for
 * sections read from TWPNR.
 */
#include "readers/iur_accounting.h"

#include <cmath>
#include <exception>
#include <string>

#include "platform/format.h"
#include "platform/stream.h"
#include "readers/iur_file.h"
#include "text/text_routines.h"

namespace kestrin::readers {
namespace {

// Amounts beyond this are taken for damage: their products and sums must
// stay inside the fixed-point range.
constexpr double kAmountLimit = 1e12;

// Separates plain amounts from text that also carries letters such as a code or a 'P' percentage
// flag.
bool IsNumberKindText(std::string_view text) { return common::IsIntegerText(text) || common::IsDecimalText(text); }

}  // namespace

// Non-finite values and magnitudes at or above kAmountLimit give a default-constructed Currency,
// so 1e12 and NaN both collapse to it, while 999999.99 converts normally.
Currency IURAmount(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= kAmountLimit) return {};
  return Currency::FromDouble(value);
}

// ---- value fields ----

KESTRIN_PROPERTIES(TIURValueBaseField) {
  using C = TIURValueBaseField;
  p.String("Source", &C::source_, &C::SetSourceText);
  p.Currency("Amount", &C::amount_);
  p.Boolean("Percentage", &C::percentage_);
}

// A percentage is taken of the given base: amount 10 with base 250.00 gives 25.00. The product
// goes back through IURAmount, so an out-of-range result falls back to the default Currency.
Currency TIURValueBaseField::GetValue(Currency base) const {
  if (!percentage_) return amount_;
  return IURAmount(amount_.ToDouble() * base.ToDouble() / 100.0);
}

KESTRIN_PROPERTIES(TIURValueField) {}

// Empty text leaves the amount and flag as they were. A 'P' anywhere marks a percentage and is
// removed before parsing, so "12.5P" gives amount 12.5 with percentage set. Text that does not
// parse resets both the amount and the flag.
void TIURValueField::ApplyValueText(std::string_view value) {
  if (value.empty()) return;
  std::string number(value);
  const bool percent = number.find('P') != std::string::npos;
  std::erase(number, 'P');
  const std::optional<double> parsed = platform::TryStrToFloat(common::Trim(number));
  if (!parsed) {
    amount_ = {};
    percentage_ = false;
    return;
  }
  amount_ = IURAmount(*parsed);
  percentage_ = percent;
}

void TIURValueField::SetSource(const std::string& value) {
  // source_ is set before parsing, so it keeps the raw text even when parsing fails.
  source_ = value;
  ApplyValueText(value);
}

KESTRIN_PROPERTIES(TIURCurrencyValueField) { p.String("CurrencyCode", &TIURCurrencyValueField::currencyCode_); }

// For non-numeric text whose first three characters hold more than spaces, those characters become
// the code and the rest is parsed: "USD45.00" gives code "USD" and amount 45.00. source_ is set
// after parsing, but ApplyValueText never touches it.
void TIURCurrencyValueField::SetSource(const std::string& value) {
  const std::string code = common::RemoveSpaces(std::string_view(value).substr(0, 3));
  if (!IsNumberKindText(value) && !code.empty()) {
    currencyCode_ = code;
    ApplyValueText(std::string_view(value).substr(std::min<std::size_t>(3, value.size())));
    source_ = value;
    return;
  }
  // This line is reached for numeric text, or when the first three characters are all blanks. In
  // the blank case, text of three or more characters clears the previous code. A plain number
  // keeps the previous code.
  if (!IsNumberKindText(value) && value.size() >= 3) currencyCode_.clear();
  TIURValueField::SetSource(value);
}

KESTRIN_PROPERTIES(TIURTaxField) { p.Char("Code", &TIURTaxField::code_); }

// A plain number sets the amount and blanks the code. Otherwise the remaining non-control letters
// decide the rest. A lone "P" marks a percentage with a blank code, and any other lone letter
// becomes the code. Two letters give the code and then the 'P' flag, so "15.00XP" gives code X,
// percentage set. Any other letter count leaves the code and flag unchanged.
void TIURTaxField::SetSource(const std::string& value) {
  source_ = value;
  if (IsNumberKindText(value)) {
    amount_ = common::StrToCurrOrZero(value);
    percentage_ = false;
    code_ = ' ';
    return;
  }
  // Control characters are no code letters (TWPNR could not carry them).
  std::string letters = common::NonNumericChars(value);
  std::erase_if(letters, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  amount_ = common::StrToCurrOrZero(common::NumericChars(value, true));
  if (letters.size() == 1) {
    percentage_ = letters == "P";
    code_ = letters == "P" ? ' ' : static_cast<unsigned char>(letters[0]);
  } else if (letters.size() == 2) {
    code_ = static_cast<unsigned char>(letters[0]);
    percentage_ = letters[1] == 'P';
  }
}

// ---- decoders ----

KESTRIN_PROPERTIES(TIURM5FOPExtended) {}

// The trimmed text must have at least two characters, and its first two give the FOP code. With
// code 1 and "GR" at positions 2 to 3, the code becomes 4. Text under five characters keeps only
// the code. For code 1, positions 2 to 3 are the card type and the digits from position 4 on are
// the card number, so "..VI4111 9" gives type VI and number 4111. For code 4, up to eight
// characters from position 4 are the reference.
bool TIURM5FOPExtended::Extract() {
  if (IURFileReadsTWPNR(section_)) return true;
  const std::string d = common::Trim(unformatted_);
  if (d.size() < 2) return false;
  return GuardedExtract("FOP", [&] {
    fopCode_ = GetFOPCode(std::string_view(d).substr(0, 2));
    if (fopCode_ == 1 && d.size() > 3 && d.compare(2, 2, "GR") == 0) fopCode_ = 4;
    if (d.size() < 5) return true;
    if (fopCode_ == 1) {
      ccType_ = common::Trim(std::string_view(d).substr(2, 2));
      std::size_t end = 4;
      while (end < d.size() && common::IsDigit(d[end])) ++end;
      ccNum_ = common::Trim(std::string_view(d).substr(4, end - 4));
    } else if (fopCode_ == 4) {
      grRef_ = common::Trim(std::string_view(d).substr(4, 8));
    }
    return true;
  });
}

KESTRIN_PROPERTIES(TIURM5TktExtended) {
  using C = TIURM5TktExtended;
  p.String("CarrierNumber", &C::carrierNumber_);
  p.String("TicketNumber", &C::ticketNumber_);
  p.String("ExchangedCoupons", &C::exchangedCoupons_);
  p.String("OriginalIssueDate", &C::originalIssueDate_);
  p.String("OriginalIssueCity", &C::originalIssueCity_);
}

bool TIURM5TktExtended::Extract() {
  if (IURFileReadsTWPNR(section_)) return true;
  if (unformatted_.empty()) return false;
  return GuardedExtract("TktExtended", [&] {
    Decode();
    return true;
  });
}

// The first '/'-separated part must be exactly 13 characters: a 3-character carrier number and a
// 10-character ticket number. A non-empty second part is the exchanged coupons. A remainder of
// exactly 10 characters splits into a 7-character issue date and a 3-character city. Parts of any
// other length leave those fields unchanged.
void TIURM5TktExtended::Decode() {
  std::string head;
  std::string rest = common::Trim(unformatted_);
  common::SplitFirst(head, rest, "/");
  if (head.size() == 13) {
    carrierNumber_ = head.substr(0, 3);
    ticketNumber_ = head.substr(3, 10);
  }
  common::SplitFirst(head, rest, "/");
  if (!head.empty()) exchangedCoupons_ = head;
  if (rest.size() == 10) {
    originalIssueDate_ = rest.substr(0, 7);
    originalIssueCity_ = rest.substr(7, 3);
  }
}

// ---- M5 ----

TIURM5Base::TIURM5Base(crs::TCRSFile& file, std::string label)
    : TIURIndexed(file, std::move(label)), fop_(std::make_unique<TIURM5FOPExtended>(this)) {}

KESTRIN_PROPERTIES(TIURM5Base) {
  using C = TIURM5Base;
  p.Integer("M1Link", &C::m1Link_);
  // The two characters are sent through SetM1LinkText into m1Link_. The text itself is marked
  // NotStored.
  p.String("M1LinkText", &C::NoText, &C::SetM1LinkText).FixedRaw(2).NotStored();
  p.String("LinkCode", &C::linkCode_).Fixed(1);
  p.String("TktType", &C::tktType_).FixedRaw(1);
  p.Object("Commission", &C::commission_);
  p.Object("BaseFare", &C::baseFare_);
  p.Object("Tax1", &C::tax1_);
  p.Object("Tax2", &C::tax2_);
  p.Object("Tax3", &C::tax3_);
  p.String("Calculation", &C::calculation_);
  p.Object("FOP", &C::fop_);
  p.Currency("CommissionTotal", &C::CommissionTotal);
  p.Currency("TransactionTotal", &C::TransactionTotal);
  p.Currency("TaxTotal", &C::TaxTotal);
}

// Integer text becomes the link number, so "12" gives 12. "AA" gives -1, "PP" gives -2 and
// anything else gives -3.
void TIURM5Base::SetM1LinkText(const std::string& text) {
  if (common::IsIntegerText(text)) m1Link_ = common::StrToIntOrZero(text);
  else if (text == "AA") m1Link_ = -1;
  else if (text == "PP") m1Link_ = -2;
  else m1Link_ = -3;
}

// The commission is either a fixed amount or a percentage of the base fare amount.
Currency TIURM5Base::CommissionTotal() const { return commission_.GetValue(baseFare_.Amount()); }

// Only taxes whose amount is above the default Currency are counted, each possibly as a percentage
// of the base fare. The sum is built in double and bounded by IURAmount at the end.
Currency TIURM5Base::TaxTotal() const {
  double total = 0;
  for (const TIURTaxField* tax : {&tax1_, &tax2_, &tax3_})
    if (tax->Amount() > Currency{}) total += tax->GetValue(baseFare_.Amount()).ToDouble();
  return IURAmount(total);
}

// The base fare is added to TaxTotal: taxes of 35.20 on a base of 400.00 give 435.20.
Currency TIURM5Base::TransactionTotal() const {
  return IURAmount(TaxTotal().ToDouble() + baseFare_.Amount().ToDouble());
}

void TIURM5Base::ExtractFOP(const std::string& text) {
  // A TIURFile extracts through its own ExtractText. With any other file, the text is set and
  // Extract is called directly.
  if (auto* file = dynamic_cast<TIURFile*>(&File())) file->ExtractText(*fop_, text);
  else {
    fop_->SetUnformatted(text);
    fop_->Extract();
  }
}

// Counts tokens from the current position and restores that position afterwards, so the following
// field reads start where they did. Stops at a ONE/PER/ALL token or a token ended by a line break;
// neither is counted. Tokens "10.00US", "5.00XF", "ONE" give 2. The result is also kept in
// taxCount_.
int TIURM5Base::CountTaxFields() const {
  crs::TCRSFile& file = File();
  const int64_t start = file.GetPosition();
  int count = 0;
  try {
    for (;;) {
      char delimiter = 0;
      const std::string token = file.ReadTokenDelim(delimiter);
      if (token == "ONE" || token == "PER" || token == "ALL") break;
      // The marker belongs to this record's line: the count never reads on
      // into the records after it.
      if (delimiter == '\r' || delimiter == '\n') break;
      ++count;
    }
  } catch (const platform::EReadError&) {
    // The text ended before a marker: the tokens seen are the count.
  }
  file.SetPosition(start);
  taxCount_ = count;
  return count;
}

std::string TIURM5Base::ReadOptionalData() {
  crs::TCRSFile& file = File();
  // Steps back over the delimiter that ended the last field. A line break there means the record
  // has no optional data, so at least one character must have been read before this call.
  file.Back(1);
  const char last = file.ReadChar();
  if (last == '\r' || last == '\n') return {};
  return file.ReadLine();
}

KESTRIN_PROPERTIES(TIURM5BaseExt) {
  using C = TIURM5BaseExt;
  // The explicit length keeps all seven delimiters, so the carrier code ends at $, #, -, /, @, CR
  // or LF.
  p.String("CarrierCode", &C::carrierCode_).Token(std::string("$#-/@\r\n", 7));
  p.String("TktNum", &C::tktNum_).UpTo("/");
  DeclareAmounts(p);
  p.Integer("NumDocuments", &C::numDocuments_).Token();
}

KESTRIN_PROPERTIES(TIURM5Type1_2_3) { p.String("RoutingIndicator", &TIURM5Type1_2_3::routingIndicator_).Token(); }

KESTRIN_PROPERTIES(TIURM5Type1_2) {
  using C = TIURM5Type1_2;
  p.Boolean("ElectronicTkt", &C::electronicTkt_);
  p.String("VendorNumber", &C::vendorNumber_);
  p.String("ProductType", &C::productType_);
  p.Object("TktExtended", &C::tktExtended_);
}

// After the shared fields, the rest of the line is split at the first '@'. A non-empty part after
// it creates tktExtended_, which is only filled when the file is a TIURFile. In the part before
// it, a leading 'E' marks an electronic ticket, and a "V-" or "P-" marker sets vendorNumber_ to
// the text after it.
void TIURM5Type1_2::LoadData() {
  TIURM5Type1_2_3::LoadData();
  crs::TCRSFile& file = File();
  file.Back(1);
  const char last = file.ReadChar();
  if (last == '\r' || last == '\n') return;
  std::string head;
  std::string rest = file.ReadLine();
  common::SplitFirst(head, rest, "@");
  if (!rest.empty()) {
    tktExtended_ = std::make_unique<TIURM5TktExtended>(this);
    if (auto* iur = dynamic_cast<TIURFile*>(&file)) iur->ExtractText(*tktExtended_, rest);
  }
  if (head.empty()) return;
  electronicTkt_ = head.front() == 'E';
  if (std::size_t at = head.find("V-"); at != std::string::npos) vendorNumber_ = head.substr(at + 2);
  if (std::size_t at = head.find("P-"); at != std::string::npos) vendorNumber_ = head.substr(at + 2);
}

bool TIURM5Type1_2::PrepareXMLLoad(const crs::TTWPNRElement& element) {
  const bool answer = TIURM5Type1_2_3::PrepareXMLLoad(element);
  auto* iur = dynamic_cast<TIURFile*>(&File());
  // Short-circuit order means the hint is only taken from the file when the base preparation
  // succeeded, and it creates an empty TktExtended object for the XML load to fill.
  if (answer && iur != nullptr && iur->TakeTktExtendedHint()) tktExtended_ = std::make_unique<TIURM5TktExtended>(this);
  return answer;
}

KESTRIN_PROPERTIES(TIURM5Type1) {}

KESTRIN_PROPERTIES(TIURM5Type2) {}

KESTRIN_PROPERTIES(TIURM5TypeEMD) {}

KESTRIN_PROPERTIES(TIURM5Type3) { p.String("OptionalData", &TIURM5Type3::optionalData_); }

void TIURM5Type3::LoadData() {
  TIURM5Type1_2_3::LoadData();
  // Optional data is read only after all declared fields, because ReadOptionalData looks at the
  // delimiter the last field consumed.
  optionalData_ = ReadOptionalData();
}

KESTRIN_PROPERTIES(TIURM5Type4_5) {
  using C = TIURM5Type4_5;
  p.String("RefundedCoupons", &C::refundedCoupons_).UpTo("/").KeepBlanks();
  p.String("RefundType", &C::refundType_).FixedRaw(1);
  p.String("FormerInvoiceNumber", &C::formerInvoiceNumber_).Token();
  p.String("OptionalData", &C::optionalData_);
}

void TIURM5Type4_5::LoadData() {
  TIURM5BaseExt::LoadData();
  optionalData_ = ReadOptionalData();
}

KESTRIN_PROPERTIES(TIURM5Type4) { p.String("RoutingIndicator", &TIURM5Type4::routingIndicator_).Token(); }

KESTRIN_PROPERTIES(TIURM5Type5) {}

KESTRIN_PROPERTIES(TIURM5Type6Base) {
  using C = TIURM5Type6Base;
  p.String("VendorCode", &C::vendorCode_).UpTo("/").KeepBlanks();
  p.String("TransType", &C::transType_).FixedRaw(3);
  p.String("DocumentNum", &C::documentNum_).UpTo("/").KeepBlanks();
  p.String("OptionalData", &C::optionalData_);
}

KESTRIN_PROPERTIES(TIURM5Type61) {
  DeclareAmounts(p);
  p.Integer("NumDocuments", &TIURM5Type61::numDocuments_).Token();
}

void TIURM5Type61::LoadData() {
  TIURM5Type6Base::LoadData();
  ReadTrailer();
}

// Optional data starting with "CF-" extends the document number with the text after it, up to the
// first blank, '-' or '/'. "CF-ABC123/X" appends "ABC123".
void TIURM5Type61::ReadTrailer() {
  optionalData_ = ReadOptionalData();
  if (optionalData_.starts_with("CF-")) {
    const std::string_view after = std::string_view(optionalData_).substr(3);
    documentNum_ += std::string(after.substr(0, after.find_first_of(" -/")));
  }
}

std::string TIURM5Type61::GetDocumentNumber() const {
  // When the document number is empty and the transaction type is LCC, the optional data is
  // returned instead.
  if (DocumentNum().empty() && TransType() == "LCC") return OptionalData();
  return DocumentNum();
}

KESTRIN_PROPERTIES(TIURM5Type61Ext) {
  using C = TIURM5Type61Ext;
  p.String("RefundedCoupons", &C::refundedCoupons_);
  p.String("RefundType", &C::refundType_);
  p.String("FormerInvoiceNumber", &C::formerInvoiceNumber_);
}

// Tokens "A", "R12345" give coupons "A", refund type "R" and invoice "12345". A single token
// "R12345" gives coupons " " and the same type and invoice. An empty token leaves type and invoice
// unchanged. The shared CF- trailer is read afterwards.
void TIURM5Type61Ext::ReadTrailer() {
  crs::TCRSFile& file = File();
  std::string token = file.ReadToken();
  // A token of one letter is the refunded coupons; without it they are one
  // blank and the token is the refund type and former invoice.
  const bool hasCoupons = token.size() == 1;
  refundedCoupons_ = hasCoupons ? token : std::string(1, ' ');
  if (hasCoupons) token = file.ReadToken();
  if (!token.empty()) {
    refundType_ = token.substr(0, 1);
    formerInvoiceNumber_ = token.substr(1);
  }
  TIURM5Type61::ReadTrailer();
}

KESTRIN_PROPERTIES(TIURM5Type62) {
  using C = TIURM5Type62;
  p.Boolean("IsMarkup", &C::IsMarkup);
  p.Boolean("IsDiscount", &C::IsDiscount);
  p.String("BaseFareText", &C::NoText, &C::SetBaseFareText).UpTo("/").KeepBlanks().NotStored();
  DeclareTaxes(p);
  p.String("CalculationText", &C::NoText, &C::SetCalculation).Token().NotStored();
  // The token after the calculation is consumed and dropped only when the calculation read just
  // before it is "ONE".
  p.String("AfterONE", &C::NoText, &C::Drop).Token().NotStored().When(+[](const crs::TPersistent& o) {
    return static_cast<const C&>(o).Calculation() == "ONE";
  });
}

void TIURM5Type62::LoadData() {
  TIURM5Type6Base::LoadData();
  optionalData_ = ReadOptionalData();
}

KESTRIN_PROPERTIES(TIURM5Type7_8) {
  using C = TIURM5Type7_8;
  p.String("AdvDepType", &C::advDepType_).FixedRaw(3);
  p.Boolean("PrevInvoiced", &C::prevInvoiced_);
  p.String("PrevInvoicedText", &C::NoText, &C::SetPrevInvoicedText).FixedRaw(1).NotStored();
  p.String("DocumentNum", &C::documentNum_);
  p.Integer("NumDocuments", &C::numDocuments_);
  p.String("OptionalData", &C::optionalData_);
}

void TIURM5Type7_8::SetNumDocumentsText(const std::string& value) { numDocuments_ = common::StrToIntOrZero(value); }

void TIURM5Type7_8::LoadData() {
  TIURM5Base::LoadData();
  optionalData_ = ReadOptionalData();
}

// Offsets past the end read as '\0', and position 7 holds the type letter. '#' or '-' at position
// 10 with a type other than R means Type1, or TypeEMD when the line ends in "EMD". '@' at position
// 10 means Type3. '/' at position 14 means Type62 for type B or L, or for "BLK" or "DIS" at
// position 15. Otherwise it means Type61Ext for type R and Type61 for the rest.
TIURM5Kind ClassifyIURM5Line(std::string_view s) {
  auto at = [&](std::size_t i) { return i < s.size() ? s[i] : '\0'; };
  const char type = at(7);
  if ((at(10) == '#' || at(10) == '-') && type != 'R')
    return s.size() >= 3 && s.substr(s.size() - 3) == "EMD" ? TIURM5Kind::TypeEMD : TIURM5Kind::Type1;
  if (at(10) == '@') return TIURM5Kind::Type3;
  if (at(14) == '/') {
    const std::string_view t = s.size() > 15 ? s.substr(15, 3) : std::string_view();
    if (type == 'B' || t == "BLK" || type == 'L' || t == "DIS") return TIURM5Kind::Type62;
    return type == 'R' ? TIURM5Kind::Type61Ext : TIURM5Kind::Type61;
  }
  // The markers are searched in the order ONE, PER, ALL, and a line with none of them is Unknown.
  std::size_t marker = s.find("/ONE/");
  if (marker == std::string_view::npos) marker = s.find("/PER/");
  if (marker == std::string_view::npos) marker = s.find("/ALL/");
  if (marker == std::string_view::npos) return TIURM5Kind::Unknown;
  std::string_view r = s.substr(marker + 5);
  if (type == 'X') return s.substr(8, 3) == "ACO" ? TIURM5Kind::Type7 : TIURM5Kind::Type8;
  if (type != 'R') return TIURM5Kind::Type2;
  // For type R, three '/'-separated fields after the marker are skipped. "A/B/C/D" leaves "D",
  // which is Type5. "A/B/C/D/E" leaves "D/E", which still has a slash and is Type4. With fewer
  // slashes, the skipping simply stops.
  for (int i = 0; i < 3; ++i) {
    const std::size_t slash = r.find('/');
    if (slash != std::string_view::npos) r.remove_prefix(slash + 1);
  }
  return r.find('/') != std::string_view::npos ? TIURM5Kind::Type4 : TIURM5Kind::Type5;
}

// ---- M6 ----

KESTRIN_PROPERTIES(TIURM5Type7) {
  p.String("CarrierCode", &TIURM5Type7::carrierCode_).Token();
  DeclareDocumentAmounts(p);
}

KESTRIN_PROPERTIES(TIURM5Type8) {
  using C = TIURM5Type8;
  p.String("VendorCode", &C::vendorCode_).UpTo("/").KeepBlanks();
  p.String("TransType", &C::transType_).FixedRaw(3);
  DeclareDocumentAmounts(p);
}

KESTRIN_PROPERTIES(TIURM6Extended) {
  p.Object("FareCalcList", &TIURM6Extended::fareCalcList_);
  p.Object("XTList", &TIURM6Extended::xtList_);
}

// Empty text returns false even for TWPNR sections. The trimmed text is cut into 62-character
// pieces, each trimmed, and a remainder under 63 characters is kept whole. So 130 characters give
// pieces of 62, 62 and 6, and blank pieces are not added.
bool TIURM6Extended::Extract() {
  if (unformatted_.empty()) return false;
  if (IURFileReadsTWPNR(section_)) return true;
  return GuardedExtract("M6 Fare Calculation", [&] {
    fareCalcList_.Clear();
    std::string t = common::Trim(unformatted_);
    while (!t.empty()) {
      std::string piece;
      if (t.size() < 63) {
        piece = std::move(t);
        t.clear();
      } else {
        piece = common::Trim(std::string_view(t).substr(0, 62));
        t.erase(0, 62);
      }
      if (!piece.empty()) fareCalcList_.Add().SetData(piece);
    }
    return true;
  });
}

// The "XT" is searched after "ROE", or after "END" when there is no "ROE"; without both, the
// result is false. The text after it, with spaces removed, is read as amount-and-code pairs:
// "12.50US3.00XF" adds US 12.50 and XF 3.00. Reading stops at the first non-amount character where
// an amount should start.
bool TIURM6Extended::ExtractXT() {
  if (unformatted_.empty()) return false;
  return GuardedExtract("M6 Fare Calculation XT", [&] {
    const std::string t = common::Trim(unformatted_);
    std::size_t n = t.find("ROE");
    if (n == std::string::npos) n = t.find("END");
    if (n == std::string::npos) return false;
    const std::size_t x = t.find("XT", n);
    if (x == std::string::npos) return false;
    const std::string d = common::RemoveSpaces(common::Trim(std::string_view(t).substr(x + 2)));
    const std::size_t len = d.size();
    auto isAmountChar = [](char c) { return common::IsDigit(c) || c == '.'; };
    // Positions are 0-based here: i runs over the characters after "XT".
    std::size_t i = 0;
    while (i + 1 < len) {
      if (!isAmountChar(d[i])) break;
      std::string amount(1, d[i]);
      while (i + 2 < len && isAmountChar(d[i + 1])) amount += d[++i];
      // An amount with fewer than two characters after it has no room for a code, so no record is
      // added for it.
      if (len - i - 1 < 2) {
        ++i;
        continue;
      }
      crs::TCRSDataRecord& record = xtList_.Add();
      record.SetMarker(d.substr(i + 1, 2));
      record.SetData(amount);
      i += 3;
    }
    return true;
  });
}

KESTRIN_PROPERTIES(TIURM6FareCalc) {
  using C = TIURM6FareCalc;
  p.String("RecordType", &C::recordType_).FixedRaw(3);
  p.Integer("FareCalcType", &C::fareCalcType_).Fixed(1);
  p.String("CompressPrint", &C::compressPrint_).FixedRaw(1);
  p.Object("FareCalc", &C::fareCalc_).Rest().KeepBlanks();
}

void TIURM6FareCalc::LoadData() {
  // The fixed layout fills fareCalc_ first through Rest(), and only then is there text for
  // ExtractXT to read.
  crs::LoadFixedLayout(File(), *this);
  fareCalc_->ExtractXT();
}

}  // namespace kestrin::readers
