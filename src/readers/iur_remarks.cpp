#include "readers/iur_remarks.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "text/text_routines.h"

namespace kestrin::readers {

// ---- MF ----

std::string TIURMFPassengerEmailDeliveryAddress::WithoutHashes(crs::TCRSFile& /*file*/,
                                                               const TIURMFPassengerEmailDeliveryAddress& /*record*/,
                                                               std::string_view text) {
  std::string address(text);
  std::erase(address, '#');
  return common::Trim(address);
}

// ---- listings ----

void TIURListingObject::AddItem(const std::string& marker, const std::string& data) {
  crs::TCRSDataRecord& record = dataList_.Add();
  record.SetMarker(marker);
  record.SetData(data);
}

void TIURListingObject::ReadListingItems() {
  for (std::string line = ReadItemLine(); !line.empty(); line = ReadItemLine()) {
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) AddItem("", line);
    else AddItem(line.substr(0, slash), line.substr(slash + 1));
  }
}

// ---- MA ----

namespace {

// The characters from..to (1-based, inclusive) of text, as far as it holds them.
std::string_view Characters(std::string_view text, std::size_t from, std::size_t to) {
  if (from > text.size()) return {};
  return text.substr(from - 1, to - from + 1);
}

}  // namespace

TIURTimerRecord::TIURTimerRecord(std::string_view line)
    : part1_(Characters(line, 1, 3)),
      part2_(Characters(line, 4, 7)),
      number_(common::StrToIntOrZero(Characters(line, 9, 11))),
      text_(line.size() >= 12 ? line.substr(11) : std::string_view()) {}

void TIURMACustProf::ReadTimerGroup() {
  for (std::string line = File().ReadLine(); !line.empty(); line = File().ReadLine())
    timerRecord_.AppendItem(std::make_unique<TIURTimerRecord>(line));
}

void TIURMACustProf::ReadTimerRecords() {
  ReadTimerGroup();
  if (numTimerSlots_ > 35) ReadTimerGroup();
}

bool IsIURCustProfLine(std::string_view restOfLine) { return 2 + restOfLine.size() < 29; }

// ---- MG ----

void TIURMGElectronicMiscellaneousDocument::ReadCoupons() {
  for (int32_t i = 0; i < numberOfCouponsThisEMD_; ++i) {
    auto coupon = std::make_unique<TIURMGEMDCouponInformation>();
    crs::LoadFixedLayout(File(), *coupon);
    coupons_.AppendItem(std::move(coupon));
  }
}

void TIURMGElectronicMiscellaneousDocument::ReadAdditionalTax() {
  const std::string line = common::Trim(File().ReadLine());
  if (line.empty()) return;
  const std::string amountText(Characters(line, 4, 21));
  std::optional<platform::Currency> amount = platform::TryStrToCurr(common::Trim(amountText));
  if (!amount) {
    LogFmt(crs::kCRSLoadLogLevel, "MG additional tax amount '%s' is not a number; it reads as 0", {amountText});
    amount = platform::Currency();
  }
  additionalTaxArea_.Set(std::string(Characters(line, 1, 3)), *amount);
}

// ---- MX ----

void TIURMXItem::LoadFromStream(common::ThvStreamInt& reader) {
  amountIndicator_ = reader.ReadString();
  amount_ = reader.ReadCurrency();
  code_ = reader.ReadString();
}

void TIURMXItem::SaveToStream(common::ThvStreamInt& writer) {
  writer.WriteString(amountIndicator_);
  writer.WriteCurrency(amount_);
  writer.WriteString(code_);
}

void TIURMXExpansionRecord::ReadItems() {
  for (int32_t i = 0; i < noOfItems_; ++i) crs::LoadFixedLayout(File(), itemList_.Add());
}

}  // namespace kestrin::readers
