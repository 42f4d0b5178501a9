/*
 * Decodes the AIR fare and tax records from the current line of the file. Each record's LoadData
 * splits the rest of its line into items, takes the issue identifier from the first item, and
 * hands the tax or fare basis items to the item classes. Those classes' Decode cuts fixed columns
 * and converts them through AssignText. A fare record's tax items have a 7-wide amount and a
 * tax-data record's a 9-wide one; TAMDFareTaxFields picks the class from the flag the record
 * passes to TAMDTaxSection. Each item's LoadFromStream reads its fields in the order its
 * SaveToStream writes them.
 */
#include "readers/air_fares.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "text/text_routines.h"
#include "text/text_search.h"
#include "crs/layout_loaders.h"
#include "readers/air_fields.h"

namespace kestrin::readers {
namespace {

using air_fields::AssignItems;
using air_fields::AssignText;
using air_fields::Carried;
using common::TStringList;

// One column of a fixed-width item: the property, its first character (from 1) and width.
struct TColumn {
  std::string_view property;
  int from;
  int width;
};

// Columns count from 1 and take width characters, so {"TaxCode", 13, 3} copies characters 13 to
// 15. Each text is trimmed and converted as the property's declared type.
void AssignColumns(crs::TPersistent& object, std::string_view item, std::initializer_list<TColumn> columns) {
  for (const TColumn& column : columns)
    AssignText(object, column.property, common::CopyRange(item, column.from, column.from + column.width - 1));
}

}  // namespace

KESTRIN_PROPERTIES(TAMDTaxField) {
  using C = TAMDTaxField;
  p.String("CurrencyTypeCode", &C::currencyTypeCode_);
  p.Currency("TaxAmount", &C::taxAmount_);
  p.String("TaxCode", &C::taxCode_);
}

void TAMDTaxField::Decode(std::string_view item) {
  AssignColumns(*this, item, {{"CurrencyTypeCode", 1, 3}, {"TaxAmount", 4, 9}, {"TaxCode", 13, 3}});
}

// Reads in the order SaveToStream writes, and TAMDFareTaxField's stream starts with these three
// values, so all four methods must change together.
void TAMDTaxField::LoadFromStream(common::ThvStreamInt& reader) {
  currencyTypeCode_ = reader.ReadString();
  taxAmount_ = reader.ReadCurrency();
  taxCode_ = reader.ReadString();
}

void TAMDTaxField::SaveToStream(common::ThvStreamInt& writer) {
  writer.WriteString(currencyTypeCode_);
  writer.WriteCurrency(taxAmount_);
  writer.WriteString(taxCode_);
}

KESTRIN_PROPERTIES(TAMDFareTaxField) {
  p.Char("TaxIndicator", &TAMDFareTaxField::taxIndicator_);
  p.String("NatureCode", &TAMDFareTaxField::natureCode_);
}

void TAMDFareTaxField::Decode(std::string_view item) {
  // Every field is reset first, so an item of the wrong length gives a blank tax instead of
  // keeping earlier values.
  taxIndicator_ = ' ';
  currencyTypeCode_.clear();
  taxCode_.clear();
  natureCode_.clear();
  taxAmount_ = {};
  const int w = GetAmountWidth();
  // For the fare class (width 7) an item must be 16 characters: indicator 1, currency 2-4, amount
  // 5-11, code 12-14, nature 15-16. For the tax class (width 9) it must be 18 characters, with the
  // amount at 5-13.
  if (static_cast<int>(item.size()) != w + 9) return;
  AssignColumns(*this, item,
                {{"TaxIndicator", 1, 1},
                 {"CurrencyTypeCode", 2, 3},
                 {"TaxAmount", 5, w},
                 {"TaxCode", w + 5, 3},
                 {"NatureCode", w + 8, 2}});
}

void TAMDFareTaxField::LoadFromStream(common::ThvStreamInt& reader) {
  // The base class's three values come first, then indicator and nature, mirroring SaveToStream.
  TAMDTaxField::LoadFromStream(reader);
  taxIndicator_ = static_cast<char>(reader.ReadByte());
  natureCode_ = reader.ReadString();
}

void TAMDFareTaxField::SaveToStream(common::ThvStreamInt& writer) {
  TAMDTaxField::SaveToStream(writer);
  writer.WriteByte(static_cast<uint8_t>(taxIndicator_));
  writer.WriteString(natureCode_);
}

KESTRIN_PROPERTIES(TAMDFareTaxField_Fare) {}

KESTRIN_PROPERTIES(TAMDFareTaxField_Tax) {}

KESTRIN_PROPERTIES(TAMDFareTaxFields) {}

std::unique_ptr<common::ThvStreamableCollectionItem> TAMDFareTaxFields::CreateItem() {
  // The class chosen sets the width Decode expects: TAMDFare builds its section with true (7-wide
  // amounts), TAMDTaxData with false (9-wide).
  if (fare_) return std::make_unique<TAMDFareTaxField_Fare>();
  return std::make_unique<TAMDFareTaxField_Tax>();
}

KESTRIN_PROPERTIES(TAMDTaxFields) {}

KESTRIN_PROPERTIES(TAMDFareBasisItem) {
  using C = TAMDFareBasisItem;
  p.String("PrimaryCode", &C::primaryCode_);
  p.String("FareBasis", &C::fareBasis_);
  p.String("TicketDesignator", &C::ticketDesignator_);
}

void TAMDFareBasisItem::Decode(std::string_view item) {
  AssignColumns(*this, item, {{"PrimaryCode", 1, 3}, {"FareBasis", 4, 6}, {"TicketDesignator", 11, 5}});
}

void TAMDFareBasisItem::LoadFromStream(common::ThvStreamInt& reader) {
  primaryCode_ = reader.ReadString();
  fareBasis_ = reader.ReadString();
  ticketDesignator_ = reader.ReadString();
}

void TAMDFareBasisItem::SaveToStream(common::ThvStreamInt& writer) {
  writer.WriteString(primaryCode_);
  writer.WriteString(fareBasis_);
  writer.WriteString(ticketDesignator_);
}

KESTRIN_PROPERTIES(TAMDFareBasisItems) {}

KESTRIN_PROPERTIES(TAMDIssueSection) { p.Char("IssueIdentifier", &TAMDIssueSection::issueIdentifier_); }

void TAMDIssueSection::TakeIssueIdentifier(std::string_view item) {
  if (!item.empty()) issueIdentifier_ = Carried(item[0]);
}

TAMDTaxSection::TAMDTaxSection(crs::TCRSFile& file, const std::string& label, bool fare)
    : TAMDIssueSection(file, label), taxFields_(fare) {}

KESTRIN_PROPERTIES(TAMDTaxSection) { p.Object("TaxFields", &TAMDTaxSection::taxFields_); }

void TAMDTaxSection::AddTaxField(std::string_view item) { taxFields_.Add().Decode(item); }

KESTRIN_PROPERTIES(TAMDFare) {
  using C = TAMDFare;
  p.String("BaseFareCurrencyCode", &C::baseFareCurrencyCode_);
  p.Currency("BaseFare", &C::baseFare_);
  p.String("EquivalentCurrencyCode", &C::equivalentCurrencyCode_);
  p.Currency("EquivalentAmount", &C::equivalentAmount_);
  p.String("TotalAmountCollectedCurrencyCode", &C::totalCurrencyCode_);
  p.Currency("TotalAmountCollected", &C::totalAmountCollected_);
  p.Single("BankersSellingBuyingRate1", &C::rate1_);
  p.Single("BankersSellingBuyingRate2", &C::rate2_);
  p.String("TransitionalCurrencyCode", &C::transitionalCurrencyCode_);
}

void TAMDFare::LoadData() {
  const std::string rest = File().ReadLine();
  if (rest.empty()) return;
  const TStringList items = SplitAMDFields(rest, Separator());
  // Fewer than 15 items leave the whole record unset, so items 0 to 14 surely exist below; item 15
  // is optional.
  if (items.size() <= 14) return;
  TakeIssueIdentifier(items[0]);
  // Item 0 carries the issue identifier in its first character and the base fare's currency and
  // amount from its second character on.
  crs::ParseCurrencyAmount(common::Trim(common::CopyFrom(items[0], 2)), baseFare_, baseFareCurrencyCode_);
  crs::ParseCurrencyAmount(common::Trim(items[1]), equivalentAmount_, equivalentCurrencyCode_);
  // Items 2 to 11 are ten tax slots. Blank slots are skipped, and the others go to Decode
  // untrimmed, because Decode needs exactly 16 characters.
  for (std::size_t i = 2; i < 12; ++i)
    if (!common::Trim(items[i]).empty()) AddTaxField(items[i]);
  crs::ParseCurrencyAmount(common::Trim(items[12]), totalAmountCollected_, totalCurrencyCode_);
  AssignItems(*this, {items[13], items[14]}, {"BankersSellingBuyingRate1", "BankersSellingBuyingRate2"});
  if (items.size() > 15) transitionalCurrencyCode_ = common::Trim(items[15]);
}

KESTRIN_PROPERTIES(TAMDNettFare) {}

KESTRIN_PROPERTIES(TAMDSellingFare) {}

KESTRIN_PROPERTIES(TAMDTaxData) {}

void TAMDTaxData::LoadData() {
  const TStringList items = SplitAMDFields(common::Trim(File().ReadLine()), Separator());
  if (items.empty()) return;
  // Each non-blank item after the identifier is decoded as a 9-wide tax item of 18 characters.
  TakeIssueIdentifier(items[0]);
  for (std::size_t i = 1; i < items.size(); ++i)
    if (!common::Trim(items[i]).empty()) AddTaxField(items[i]);
}

KESTRIN_PROPERTIES(TAMDNettTaxData) {}

KESTRIN_PROPERTIES(TAMDSellingTaxData) {}

KESTRIN_PROPERTIES(TAMDTaxPreformatted) { p.Object("TaxFields", &TAMDTaxPreformatted::taxFields_); }

namespace {

// The pieces of 15 characters of the rest of a line, cut at every
// separator. The last one may come short: the line may have lost the blanks
// that ended it on the way, so it is read with blanks for what it lacks.
TStringList FixedPiecesOfLine(const std::string& rest, char separator) {
  constexpr std::size_t kWidth = 15;
  TStringList pieces;
  common::SplitChar(rest, separator, pieces, false);
  // A short last piece is padded with blanks, for example "EUR    12.00XT" (14 characters) becomes
  // 15, which gives currency EUR, amount 12.00 and code XT. An empty last piece stays empty.
  if (!pieces.empty() && !pieces.back().empty() && pieces.back().size() < kWidth) pieces.back().resize(kWidth, ' ');
  // Any piece not exactly 15 characters long, an empty one included, is dropped rather than
  // decoded at the wrong columns.
  std::erase_if(pieces, [](const std::string& piece) { return piece.size() != kWidth; });
  return pieces;
}

}  // namespace

void TAMDTaxPreformatted::LoadData() {
  // A line whose pieces all have the wrong length adds no tax.
  for (const std::string& piece : FixedPiecesOfLine(File().ReadLine(), Separator())) taxFields_.Add().Decode(piece);
}

KESTRIN_PROPERTIES(TAMDFareBasisCodes) { p.Object("FareBasisItems", &TAMDFareBasisCodes::fareBasisItems_); }

void TAMDFareBasisCodes::LoadData() {
  // Column 10 of each piece, between fare basis and ticket designator, is never read.
  for (const std::string& piece : FixedPiecesOfLine(File().ReadLine(), Separator()))
    fareBasisItems_.Add().Decode(piece);
}

}  // namespace kestrin::readers
