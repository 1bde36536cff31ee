// Plain number text: shortest round-trip digits, ".0" on whole numbers, exponent form only at the
// extremes.
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

using keldra::plainNumberString;
using keldra::plainNumberText;

namespace {

struct Case {
    double value;
    const char *text;
};

class PlainNumberText : public ::testing::TestWithParam<Case> {};

TEST_P(PlainNumberText, printsTheDocumentedForm) { EXPECT_EQ(plainNumberString(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, PlainNumberText,
    ::testing::Values(
        // Whole numbers carry ".0".
        Case{0.0, "0.0"}, Case{150.0, "150.0"}, Case{-50.0, "-50.0"}, Case{65535.0, "65535.0"}, Case{-0.0, "-0.0"},
        // Shortest digits, not the binary expansion.
        Case{0.1, "0.1"}, Case{-2.5, "-2.5"}, Case{3276.7, "3276.7"}, Case{0.1 + 0.2, "0.30000000000000004"},
        Case{123456.789, "123456.789"},
        // Below 1e21 a large number is written out in full: shortest digits padded with zeros.
        Case{9223372036854775808.0, "9223372036854776000.0"}, Case{1e20, "100000000000000000000.0"},
        Case{999999999999999900000.0, "999999999999999900000.0"},
        // From 1e21 up the exponent form, sign always written.
        Case{1e21, "1e+21"}, Case{3.4028235e38, "3.4028235e+38"}, Case{-3.4028235e38, "-3.4028235e+38"},
        // 1e-6 is still plain; below it the exponent form.
        Case{1e-6, "0.000001"}, Case{0.0000015, "0.0000015"}, Case{9.99e-7, "9.99e-7"}, Case{1e-7, "1e-7"},
        Case{-1.5e-7, "-1.5e-7"},
        // Not numbers a user can enter, but they must not crash or print garbage.
        Case{std::numeric_limits<double>::quiet_NaN(), "NaN"},
        Case{std::numeric_limits<double>::infinity(), "Infinity"},
        Case{-std::numeric_limits<double>::infinity(), "-Infinity"}));

TEST(PlainNumberTextRoundTrip, readsBackAsTheSameDouble) {
    const double values[] = {0.1,     1.0 / 3, 2.0 / 3 * 1e-7, 12.3,   -3276.8, 5e-324, 1.7976931348623157e308,
                             4.35e20, 1.23e21, 0.000123,       1e-300, 42.0,    -0.05,  7e15 + 1};
    for (const double value : values) {
        const std::string text = plainNumberString(value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
}

TEST(PlainNumberTextRoundTrip, qstringFormMatches) { EXPECT_EQ(plainNumberText(-2.5), QStringLiteral("-2.5")); }

} // namespace
