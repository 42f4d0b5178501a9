// An IUR line shorter than its fixed fields (the fields at its end left out
// when blank, or its trailing blanks lost on the way) ends with its line: the
// fields it lacks read blank, and the lines after it are read where they
// stand, whatever the line ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/iur_file.h"
#include "readers/iur_remarks.h"
#include "readers/iur_test_support.h"
#include "support/test_support.h"

namespace kestrin::readers {
namespace {

using ::testing::IsEmpty;

// The text with every line end (CR LF) replaced by lineEnd.
std::string WithLineEnds(const std::string& text, const std::string& lineEnd) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\r\n") == 0) {
      out += lineEnd;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST(IURShortLines, ACouponLineWithoutItsLastFieldsLeavesTheNextCouponWhereItStands) {
  const std::string fixture = testing::ReadFixture("iur/emd_coupon_line_short.crlf");
  for (const char* lineEnd : {"\r\n", "\n", "\r", "\r\r\n"}) {
    SCOPED_TRACE(testing::ToHex(lineEnd));
    std::vector<std::string> warnings;
    auto file = iur_test::LoadIURWarnings(WithLineEnds(fixture, lineEnd), warnings);
    EXPECT_THAT(warnings, IsEmpty());
    ASSERT_EQ(file->LMGEMD().Count(), 1);
    const auto& mg = dynamic_cast<TIURMGElectronicMiscellaneousDocument&>(file->LMGEMD().Items(0));
    ASSERT_EQ(mg.Coupons().Count(), 2);
    // The short line: its fields up to the name of the service, the rest blank.
    const TIURMGEMDCouponInformation& first = mg.Coupons().Items(0);
    EXPECT_EQ(first.CouponSequentialNumber(), 1);
    EXPECT_DOUBLE_EQ(first.ServiceDate().AsDate(), platform::EncodeDate(2024, 4, 15));
    EXPECT_EQ(first.RFICCodeName(), "PREPAID BAGGAGE" + std::string(35, ' '));
    EXPECT_EQ(first.FlightNumber(), std::string(5, ' '));
    EXPECT_EQ(first.DepartureCityCode(), std::string(3, ' '));
    EXPECT_DOUBLE_EQ(first.DepartureDate().AsDate(), 0);
    // The next line is the next coupon, whole.
    const TIURMGEMDCouponInformation& second = mg.Coupons().Items(1);
    EXPECT_EQ(second.CouponSequentialNumber(), 2);
    EXPECT_DOUBLE_EQ(second.ServiceDate().AsDate(), platform::EncodeDate(2024, 4, 22));
    EXPECT_EQ(second.FlightNumber(), "0176 ");
    EXPECT_EQ(second.DepartureCityCode(), "JFK");
    EXPECT_EQ(second.DestinationCityCode(), "LHR");
    EXPECT_DOUBLE_EQ(second.DepartureDate().AsDate(), platform::EncodeDate(2024, 4, 22));
    EXPECT_EQ(mg.AdditionalTaxArea().TaxCode(), "XT ");
    EXPECT_EQ(mg.AdditionalTaxArea().Amount(), platform::Currency::FromDouble(3.5));
    ASSERT_EQ(file->LM7ItinRem().Count(), 1);
    EXPECT_EQ(dynamic_cast<TIURRemarkBase&>(file->LM7ItinRem().Items(0)).Remark(), "AFTER THE EMD");
  }
}

}  // namespace
}  // namespace kestrin::readers
