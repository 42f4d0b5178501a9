/*
 * Tests how the AIR reader builds fare, tax and fare-basis records from its "K-", "KFT", "KST",
 * "TAX-" and "M-" lines. Load, Head and kDates wrap each line in a minimal file. A fare line needs
 * fifteen ";"-separated items, and a tax item counts only at its exact width. A line of
 * preformatted taxes or fare bases is cut into fixed-width pieces, and its last piece may lack its
 * trailing blanks.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "readers/air_objects.h"
#include "readers/air_test_support.h"

namespace kestrin::readers {
namespace {

using air_test::Head;
using air_test::Item;
using air_test::kDates;
using air_test::Load;

TEST(AMDFareTest, FaresNeedFifteenItemsAndTaxItemsTheirExactWidth) {
  const std::string tax = "XGBP  50.00GB AB";  // 16 characters
  const std::string blankAmount = "XGBP       UB CD";
  // The third tax piece gets a 17th character: it still counts as a tax field, but its fields are
  // reset.
  std::string items15 = "FGBP500.00;EUR580.00;" + tax + ";" + blankAmount + ";" + tax + "Z";
  for (int i = 0; i < 7; ++i) items15 += ";";
  // Items: base fare, second amount, three tax pieces, seven empty ones, then three more, which
  // makes fifteen.
  items15 += ";GBP570.00;1.16;0.862";
  // The second K- line has thirteen separators and so fourteen items, one too few.
  auto loaded = Load(Head() + kDates + "K-" + items15 + "\r\nK-" + std::string(13, ';') + "X\r\n");
  ASSERT_EQ(loaded->file->Fares().Count(), 2);
  const auto& fare = Item<TAMDFare>(loaded->file->Fares(), 0);
  EXPECT_EQ(fare.IssueIdentifier(), 'F');
  // FromRaw counts ten-thousandths, so 5000000 is the 500.00 of the first item after its issue
  // identifier F and currency.
  EXPECT_EQ(fare.BaseFare(), platform::Currency::FromRaw(5000000));
  EXPECT_EQ(fare.TotalAmountCollectedCurrencyCode(), "GBP");
  EXPECT_FLOAT_EQ(fare.BankersSellingBuyingRate2(), 0.862f);
  EXPECT_EQ(fare.TransitionalCurrencyCode(), "");
  ASSERT_EQ(fare.TaxFields().Count(), 3);
  EXPECT_EQ(fare.TaxFields().Items(0).TaxAmount(), platform::Currency::FromRaw(500000));
  EXPECT_EQ(fare.TaxFields().Items(1).TaxAmount(), platform::Currency{});  // blank amount
  EXPECT_EQ(fare.TaxFields().Items(1).TaxCode(), "UB");
  EXPECT_EQ(fare.TaxFields().Items(2).TaxCode(), "");  // 17 characters: reset
  EXPECT_EQ(fare.TaxFields().Items(2).TaxIndicator(), ' ');
  // 14 items: the record is added empty.
  const auto& empty = Item<TAMDFare>(loaded->file->Fares(), 1);
  EXPECT_EQ(empty.IssueIdentifier(), ' ');
  EXPECT_EQ(empty.TaxFields().Count(), 0);
}

TEST(AMDFareTest, TaxDataPreformattedTaxesAndFareBasis) {
  auto loaded = Load(Head() + kDates + "KFTF;  ; \r\nKST;XGBP    10.00GB AB\r\n" +
                     "TAX-GBP    50.00GB ;GBP     5.0ZZ;GBPABCDEFGHIUB \r\nM-SHORT;Y  YOWGB  CH12 \r\n");
  // The KFT items are a two-blank and a one-blank text, neither at the tax width, so no tax field
  // is read.
  const auto& blank = Item<TAMDTaxData>(loaded->file->TaxData(), 0);
  EXPECT_EQ(blank.IssueIdentifier(), 'F');
  EXPECT_EQ(blank.TaxFields().Count(), 0);
  // An empty first item leaves the issue identifier blank.
  const auto& selling = Item<TAMDSellingTaxData>(loaded->file->SellingTaxData(), 0);
  EXPECT_EQ(selling.IssueIdentifier(), ' ');
  EXPECT_EQ(selling.TaxFields().Count(), 1);
  const auto& box = Item<TAMDTaxPreformatted>(loaded->file->TaxPreformatted(), 0);
  ASSERT_EQ(box.TaxFields().Count(), 2);  // a piece of another width inside the line is ignored
  // The piece GBPABCDEFGHIUB has the right width but no number where the amount goes, so the
  // amount is zero while the code is still read.
  EXPECT_EQ(box.TaxFields().Items(1).TaxAmount(), platform::Currency{});
  EXPECT_EQ(box.TaxFields().Items(1).TaxCode(), "UB");
  // SHORT is not a fare-basis piece's width and is skipped. The 15-character piece gives the basis
  // and the designator.
  const auto& basis = Item<TAMDFareBasisCodes>(loaded->file->FareBasisCodes(), 0);
  ASSERT_EQ(basis.FareBasisItems().Count(), 1);
  EXPECT_EQ(basis.FareBasisItems().Items(0).FareBasis(), "YOWGB");
  EXPECT_EQ(basis.FareBasisItems().Items(0).TicketDesignator(), "CH12");
}

// The last piece of a line of preformatted taxes or fare bases may come short:
// the line may have lost the blanks that ended it on the way. It reads as the
// piece with its blanks.
TEST(AMDFareTest, TheLastPieceOfALineMayComeShortOfItsBlanks) {
  // Each case gives a TAX- line and an M- line and how many tax and fare-basis pieces they should
  // yield.
  const struct {
    const char* name;
    std::string line;
    std::size_t taxes, bases;
  } cases[] = {
      {"with its blanks", "TAX-GBP    50.00GB ;GBP    25.00UB \r\nM-Y  YOWGB  CH12 ;Y  YRTGB       \r\n", 2, 2},
      {"without them", "TAX-GBP    50.00GB ;GBP    25.00UB\r\nM-Y  YOWGB  CH12 ;Y  YRTGB\r\n", 2, 2},
      {"at the end of the text", "TAX-GBP    50.00GB ;GBP    25.00UB\r\nM-Y  YOWGB  CH12 ;Y  YRTGB", 2, 2},
      {"a line of one piece", "TAX-GBP    25.00UB\r\nM-Y  YRTGB\r\n", 1, 1},
      {"a separator ends the line", "TAX-GBP    25.00UB ;\r\nM-Y  YRTGB       ;\r\n", 1, 1},
      {"a piece longer than its width", "TAX-GBP    25.00UB  X\r\nM-Y  YRTGB        X\r\n", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = Load(Head() + kDates + c.line);
    const auto& box = Item<TAMDTaxPreformatted>(loaded->file->TaxPreformatted(), 0);
    ASSERT_EQ(box.TaxFields().Count(), static_cast<int>(c.taxes));
    const auto& basis = Item<TAMDFareBasisCodes>(loaded->file->FareBasisCodes(), 0);
    ASSERT_EQ(basis.FareBasisItems().Count(), static_cast<int>(c.bases));
    // A piece longer than its width yields no pieces at all, so the field checks are skipped for
    // that case.
    if (c.taxes == 0) continue;
    const auto& tax = box.TaxFields().Items(static_cast<int>(c.taxes) - 1);
    EXPECT_EQ(tax.CurrencyTypeCode(), "GBP");
    EXPECT_EQ(tax.TaxAmount(), platform::Currency::FromRaw(250000));
    EXPECT_EQ(tax.TaxCode(), "UB");
    const auto& last = basis.FareBasisItems().Items(static_cast<int>(c.bases) - 1);
    EXPECT_EQ(last.PrimaryCode(), "Y");
    EXPECT_EQ(last.FareBasis(), "YRTGB");
    // Whether the last piece has its blanks or not, the designator reads empty.
    EXPECT_EQ(last.TicketDesignator(), "");
  }
}

}  // namespace
}  // namespace kestrin::readers
