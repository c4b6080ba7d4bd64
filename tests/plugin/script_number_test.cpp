// The int32 reading every method shares: the variant each engine family
// hands for the same script number.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugin/script_number.h"

namespace {

NPVariant fromDouble(double number) {
  NPVariant v;
  DOUBLE_TO_NPVARIANT(number, v);
  return v;
}

NPVariant fromInt(int32_t number) {
  NPVariant v;
  INT32_TO_NPVARIANT(number, v);
  return v;
}

TEST(ScriptNumber, WholeNumbersReadTheSameFromEitherVariant) {
  const int32_t cases[] = {0, 1, -1, 4590, 65535, std::numeric_limits<int32_t>::max(),
                           std::numeric_limits<int32_t>::min()};
  for (int32_t number : cases) {
    SCOPED_TRACE(number);
    int32_t fromInt32 = 7, fromDoubleValue = 7;
    ASSERT_TRUE(int32FromScriptNumber(fromInt(number), &fromInt32));
    ASSERT_TRUE(int32FromScriptNumber(fromDouble(static_cast<double>(number)), &fromDoubleValue));
    EXPECT_EQ(number, fromInt32);
    EXPECT_EQ(number, fromDoubleValue);
  }
  int32_t zero = 7;
  ASSERT_TRUE(int32FromScriptNumber(fromDouble(-0.0), &zero));
  EXPECT_EQ(0, zero);
}

TEST(ScriptNumber, OtherValuesAreRefusedAndNothingIsWritten) {
  struct Case {
    const char* label;
    NPVariant variant;
  };
  NPVariant text, flag, none;
  STRINGZ_TO_NPVARIANT("4590", text);
  BOOLEAN_TO_NPVARIANT(true, flag);
  VOID_TO_NPVARIANT(none);
  const Case cases[] = {
      {"a fraction", fromDouble(1.5)},
      {"a small negative fraction", fromDouble(-0.5)},
      {"just above the range", fromDouble(2147483648.0)},
      {"just below the range", fromDouble(-2147483649.0)},
      {"far beyond", fromDouble(1e300)},
      {"NaN", fromDouble(std::numeric_limits<double>::quiet_NaN())},
      {"infinity", fromDouble(std::numeric_limits<double>::infinity())},
      {"minus infinity", fromDouble(-std::numeric_limits<double>::infinity())},
      {"a string of digits", text},
      {"a boolean", flag},
      {"void", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int32_t value = 7;
    EXPECT_FALSE(int32FromScriptNumber(c.variant, &value));
    EXPECT_EQ(7, value);
  }
}

}  // namespace
