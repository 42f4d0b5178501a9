#include "readers/iur_records.h"

#include <exception>
#include <string>

#include "text/text_routines.h"

namespace kestrin::readers {
namespace {

// Only digits, blanks, signs, exponent letters and the decimal point.
bool IsNumberChars(std::string_view text) {
  for (char c : text) {
    const bool ok = common::IsDigit(c) || c == ' ' || c == '+' || c == '-' || c == 'E' || c == 'e' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// ---- shared bases ----

int32_t TIURIndexed::DecodeItemNum(std::string_view text) const { return common::StrToIntOrZero(text); }

bool TIURExtendedGeneric::Extract() {
  Log(crs::kCRSLoadLogLevel, "Extended Data Extract not implemented for this type");
  return true;
}

int32_t TIURFOPExtended::GetFOPCode(std::string_view code) const {
  if (code == "CC" || code == "CX") return 1;
  if (code == "CK") return 2;
  if (code == "CA") return 3;
  if (code == "GR") return 4;
  return 0;
}

int32_t TIURM2FOPExtended::GetFOPCode(std::string_view code) const {
  if (code == "MR") return 2;
  if (code == "MA") return 3;
  if (code == "GR") return 4;
  return 0;
}

bool TIURM2FOPExtended::Extract() {
  if (IURFileReadsTWPNR(section_)) return true;
  if (common::Trim(unformatted_).size() < 2) return false;
  return GuardedExtract("FOP", [&] {
    Decode();
    return true;
  });
}

void TIURM2FOPExtended::Decode() {
  std::string r = common::Trim(unformatted_);
  if (!r.empty() && r.front() == '*') r.erase(0, 1);
  if (r.starts_with("CC")) {
    fopCode_ = 1;
    r.erase(0, 2);
  } else {
    fopCode_ = GetFOPCode(std::string_view(r).substr(0, 2));
    const std::size_t hash = r.find('#');
    const std::size_t slash = r.find('/');
    if (fopCode_ == 0 && hash != std::string::npos && slash != std::string::npos && slash == hash + 3) fopCode_ = 1;
  }
  if (fopCode_ == 1) {
    ccType_ = common::Trim(std::string_view(r).substr(0, 2));
    r.erase(0, std::min<std::size_t>(2, r.size()));
    const std::size_t hash = r.find('#');
    const std::size_t slash = r.find('/');
    if (slash != std::string::npos) {
      std::string head, rest = r;
      if (hash != std::string::npos && hash < slash) {
        if (common::SplitFirst(head, rest, "#")) {
          ccNum_ = common::Trim(head);
          ccExp_ = common::Trim(std::string_view(rest).substr(0, 5));
        }
      } else if (common::SplitFirst(head, rest, "/")) {
        ccNum_ = common::Trim(head);
        if (rest.size() >= 5) ccExp_ = common::Trim(std::string_view(rest).substr(0, 5));
      }
    }
  } else if (fopCode_ == 4) {
    std::string head, rest = r;
    if (common::SplitFirst(head, rest, "#")) grRef_ = head;
  }
}

bool TIURM1PaxNameExtended::Extract() {
  if (IURFileReadsTWPNR(section_)) return true;
  return crs::TCRSPaxDetails::Extract();
}

// ---- M0 ----

TIURM0ControlData::TIURM0ControlData(crs::TCRSFile& file, std::string label)
    : TIURM0ControlDataBase(file, std::move(label)) {
  pnrCreationDate_.SetPivot(crs::TPivotDirection::OnOrBefore, file.GetFileDateTime());
  departureDate_.SetPivot(crs::TPivotDirection::OnOrAfter, 0);
  iurCreationDate_.SetPivot(crs::TPivotDirection::OnOrAfter, 0);
}

void TIURM0ControlData::SetPNRCreationDateText(const std::string& text) {
  pnrCreationDate_.SetRawStr(text);
  departureDate_.SetPivot(crs::TPivotDirection::OnOrAfter, pnrCreationDate_.AsDate());
  iurCreationDate_.SetPivot(crs::TPivotDirection::OnOrAfter, pnrCreationDate_.AsDate());
}

// ---- M2 ----

TIURAmountField DecodeIURAmountField(std::string_view field) {
  TIURAmountField out;
  if (!IsNumberChars(field.substr(std::min<std::size_t>(3, field.size()), 7))) {
    out.area = std::string(field);
    return out;
  }
  out.currencyCode = std::string(field.substr(0, 3));
  std::string_view amount = field.substr(std::min<std::size_t>(3, field.size()));
  if (!amount.empty() && (IsLetter(amount.back()) || amount.back() == ' ')) {
    out.code = amount.back();
    amount.remove_suffix(1);
  }
  out.amount = common::StrToCurrOrZero(amount);
  return out;
}

TIURTaxAmount DecodeIURTaxAmount(std::string_view field) {
  TIURTaxAmount out;
  const std::string_view last = field.substr(std::min<std::size_t>(7, field.size()), 2);
  if (common::IsIntegerText(last) || common::IsDecimalText(last)) {
    out.id = std::string(field.substr(0, 2));
    out.amount = common::StrToCurrOrZero(field.substr(std::min<std::size_t>(2, field.size()), 7));
    return out;
  }
  out.id = std::string(last);
  if (field.starts_with("PD")) out.amount = common::StrToCurrOrZero(field.substr(2, 5));
  else if (field.starts_with("P")) out.amount = common::StrToCurrOrZero(field.substr(1, 6));
  else out.amount = common::StrToCurrOrZero(field.substr(0, 7));
  return out;
}

void TIURM2PaxTicket::SetFareField(const std::string& text) {
  TIURAmountField field = DecodeIURAmountField(text);
  fareArea_ = std::move(field.area);
  fareCurrencyCode_ = std::move(field.currencyCode);
  fareAmount_ = field.amount;
}

void TIURM2PaxTicket::SetTotalFareField(const std::string& text) {
  TIURAmountField field = DecodeIURAmountField(text);
  totalFareArea_ = std::move(field.area);
  totalFareCurrencyCode_ = std::move(field.currencyCode);
  totalFareAmount_ = field.amount;
  totalFareCode_ = static_cast<unsigned char>(field.code);
}

void TIURM2PaxTicket::SetTax1Field(const std::string& text) {
  TIURTaxAmount tax = DecodeIURTaxAmount(text);
  tax1ID_ = std::move(tax.id);
  tax1Amount_ = tax.amount;
}

void TIURM2PaxTicket::SetTax2Field(const std::string& text) {
  TIURTaxAmount tax = DecodeIURTaxAmount(text);
  tax2ID_ = std::move(tax.id);
  tax2Amount_ = tax.amount;
}

void TIURM2PaxTicket::SetTax3Field(const std::string& text) {
  TIURTaxAmount tax = DecodeIURTaxAmount(text);
  tax3ID_ = std::move(tax.id);
  tax3Amount_ = tax.amount;
}

void TIURM2PaxTicket::SetCommissionField(const std::string& text) {
  grossPercentage_ = text.find('G') != std::string::npos;
  std::string percent = common::Trim(text);
  std::erase(percent, 'G');
  commissionPercent_ = common::StrToCurrOrZero(percent);
}

Currency TIURM2PaxTicket::Fare() const { return common::ApplySign(fareSign_, fareAmount_); }
Currency TIURM2PaxTicket::Tax1() const { return common::ApplySign(tax1Sign_, tax1Amount_); }
Currency TIURM2PaxTicket::Tax2() const { return common::ApplySign(tax2Sign_, tax2Amount_); }
Currency TIURM2PaxTicket::Tax3() const { return common::ApplySign(tax3Sign_, tax3Amount_); }
Currency TIURM2PaxTicket::TotalFare() const { return common::ApplySign(totalFareSign_, totalFareAmount_); }
Currency TIURM2PaxTicket::EquivFare() const { return common::ApplySign(equivFareSign_, equivFareAmount_); }
Currency TIURM2PaxTicket::Commission() const { return common::ApplySign(commissionSign_, commissionAmount_); }
Currency TIURM2PaxTicket::Net() const { return common::ApplySign(netAmountSign_, netAmount_); }

// ---- M4 ----

int32_t TIURM4Entitlement::DecodeItemNum(std::string_view text) const {
  std::string_view digits = text;
  if (digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty()) return -1;
  for (char c : digits)
    if (!common::IsDigit(c)) return -1;
  return common::StrToIntOrZero(text);
}

}  // namespace kestrin::readers
