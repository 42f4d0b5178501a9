/*
 * Checks the TVariant conversions: VarToStr for each kind of value, and VarToInt, VarToFloat and
 * VarToBool from text and numbers. Text that is no number or boolean throws EVariantError, and so
 * does an empty variant.
 */
#include "platform/variant.h"

#include <gtest/gtest.h>

namespace kestrin::platform {
namespace {

TEST(Variant, ConvertsBetweenKinds) {
  EXPECT_EQ(VarToStr(TVariant{}), "");
  EXPECT_EQ(VarToStr(true), "True");
  EXPECT_EQ(VarToStr(int32_t{-5}), "-5");
  EXPECT_EQ(VarToStr(int64_t{1} << 40), "1099511627776");
  EXPECT_EQ(VarToStr(2.5), "2.5");
  // A raw currency counts ten-thousandths: 125000 is 12.5, printed without trailing zeros.
  EXPECT_EQ(VarToStr(Currency::FromRaw(125000)), "12.5");
  // Dates print day first: 4 March 2026 shows as 04/03/2026.
  EXPECT_EQ(VarToStr(TVarDateTime{EncodeDateTime(2026, 3, 4, 5, 6, 7, 0)}), "04/03/2026 05:06:07");
  EXPECT_EQ(VarToInt(std::string(" 300 ")), 300);
  // 2.6 rounds to 3 rather than being cut to 2.
  EXPECT_EQ(VarToInt(2.6), 3);
  EXPECT_EQ(VarToFloat(std::string("1.25")), 1.25);
  EXPECT_TRUE(VarToBool(std::string("TRUE")));
  EXPECT_FALSE(VarToBool(int32_t{0}));
  EXPECT_THROW(VarToInt(std::string("abc")), EVariantError);
  EXPECT_THROW(VarToInt(TVariant{}), EVariantError);
  EXPECT_THROW(VarToBool(std::string("maybe")), EVariantError);
  EXPECT_EQ(VarType(std::string()), TVarType::String);
}

}  // namespace
}  // namespace kestrin::platform
