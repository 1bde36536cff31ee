/*
 * Checks how raw register counts turn into temperatures, probe readings and state names, by
 * calling the decoders directly with no link or service. Each test walks a table whose rows pair
 * an input with the expected result, and the trace names the row that failed. An empty optional on
 * the input side stands for a register that gave no answer; on the expected side it means that
 * nothing may be shown.
 */
#include "bus/live_decoding.h"

#include <gtest/gtest.h>

using namespace keldra;

namespace {

struct TempCase {
    const char *label;
    // The unsigned 16-bit count, so a negative reading is written as 0x10000 minus its size.
    std::optional<int> raw;
    double scale;
    std::optional<double> live;
};

TEST(LiveDecoding, LiveTemperatureRule) {
    // 0x10000 - 100 is 65436, which is taken as -100 and scaled by 0.1 to -10.0. The sentinels
    // 1001 to 1007 have to be caught by their raw count: 1002 at 0.1 would be 100.2, well inside
    // -60 to 110, so the range check alone would let it through.
    const TempCase cases[] = {
        {"no answer", std::nullopt, 0.1, std::nullopt},
        {"sentinel 1002", 1002, 0.1, std::nullopt},
        {"sentinel 1001 at whole degrees", 1001, 1.0, std::nullopt},
        {"two's complement of 100", 0x10000 - 100, 0.1, -10.0},
        {"1150 at 0.1 is out of range", 1150, 0.1, std::nullopt},
        {"110.0 is the upper bound", 1100, 0.1, 110.0},
        {"-60.0 is the lower bound", 0x10000 - 600, 0.1, -60.0},
        {"whole degrees", 45, 1.0, 45.0},
        {"1008 is a temperature again", 1008, 0.1, 100.8},
        {"sentinel 1007, the last", 1007, 0.1, std::nullopt},
        {"1000 is a temperature", 1000, 0.1, 100.0},
        {"one step above 110.0", 1101, 0.1, std::nullopt},
        {"one step below -60.0", 0x10000 - 601, 0.1, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto got = liveTemp(c.raw, c.scale);
        // A mismatch ends the test here, so the expected value is dereferenced below only when
        // both sides hold one.
        ASSERT_EQ(got.has_value(), c.live.has_value());
        if (got) {
            // Scaling by 0.1 is not exact in binary, hence a tolerance instead of equality.
            EXPECT_NEAR(*got, *c.live, 1e-9);
        }
    }
}

TEST(LiveDecoding, StoredTemperatures) {
    struct Case {
        const char *label;
        int raw;
        double scale;
        // When true, the count is tenths even at a scale of 1.0: 45 gives 4.5.
        bool keldra;
        std::optional<double> expected;
    };
    // Without the flag, a scale of 1.0 tries whole degrees first and tenths only if that is out of
    // range: 110 stays 110.0, 250 becomes 25.0, and 1101 fails both ways because 110.1 is still
    // too high.
    const Case cases[] = {
        {"Keldra at whole degrees keeps tenths", 45, 1.0, true, 4.5},
        {"RCX at whole degrees, in range", 45, 1.0, false, 45.0},
        {"RCX at whole degrees, kept in tenths", 250, 1.0, false, 25.0},
        {"tenths scale", 250, 0.1, false, 25.0},
        {"out of range both ways", 2000, 1.0, false, std::nullopt},
        {"Keldra whole degrees out of range", 2000, 1.0, true, std::nullopt},
        {"sentinel", 1005, 0.1, false, std::nullopt},
        {"Keldra at whole degrees, top edge", 1100, 1.0, true, 110.0},
        {"Keldra at whole degrees, one step past", 1101, 1.0, true, std::nullopt},
        {"Keldra at whole degrees, bottom edge", 0x10000 - 600, 1.0, true, -60.0},
        {"Keldra at tenths reads tenths", 250, 0.1, true, 25.0},
        {"RCX kept in tenths, top edge", 1100, 1.0, false, 110.0},
        {"RCX kept in tenths, one step past", 1101, 1.0, false, std::nullopt},
        {"RCX whole degrees, top edge", 110, 1.0, false, 110.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto got = storedTemp(c.raw, c.scale, c.keldra);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-9);
        }
    }
    // The table's raw field is a plain int, so the missing answer is checked apart.
    EXPECT_FALSE(storedTemp(std::nullopt, 0.1, false));
}

TEST(LiveDecoding, ProbeReadings) {
    struct Case {
        std::optional<int> raw;
        std::optional<double> temp;
        std::optional<QString> status;
    };
    // Only 1003, 1004, 1005 and 1007 carry a text. 1001, 1002 and 1006 give neither text nor
    // temperature, just like a count that is out of range.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {1003, std::nullopt, QStringLiteral("Disabled")},
        {1004, std::nullopt, QStringLiteral("Remote Off")},
        {1005, std::nullopt, QStringLiteral("Power Off")},
        {1007, std::nullopt, QStringLiteral("Log Reset")},
        {1001, std::nullopt, std::nullopt},
        {1002, std::nullopt, std::nullopt},
        {1006, std::nullopt, std::nullopt},
        {123, 12.3, std::nullopt},
        {2000, std::nullopt, std::nullopt},
        {1000, 100.0, std::nullopt},
        {1008, 100.8, std::nullopt},
        {1100, 110.0, std::nullopt},
        {1101, std::nullopt, std::nullopt},
        {0x10000 - 600, -60.0, std::nullopt},
        {0x10000 - 601, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw.value_or(-1));
        const auto got = probeReading(c.raw, 0.1);
        EXPECT_EQ(got.status, c.status);
        ASSERT_EQ(got.temp.has_value(), c.temp.has_value());
        if (got.temp) {
            EXPECT_NEAR(*got.temp, *c.temp, 1e-9);
        }
    }
}

TEST(LiveDecoding, Rcx1800tStates) {
    struct Case {
        std::optional<int> state;
        bool defrosting;
        std::optional<QString> name;
    };
    // The state is a set of bits and several may be set at once: 0x21 has bits 5 and 0, and bit 5
    // gives the name. Zero has no name, the same as no answer.
    const Case cases[] = {
        {std::nullopt, false, std::nullopt},
        {0, false, std::nullopt},
        {0x01, false, QStringLiteral("Normal")},
        {0x04, true, QStringLiteral("Defrost")},
        {0x08, true, QStringLiteral("Drip On")},
        {0x10, true, QStringLiteral("Post Drip On")},
        {0x06, false, QStringLiteral("Quick Freeze")}, // quick freeze wins and stops the defrost reading
        {0x1C, true, QStringLiteral("Post Drip On")},  // bit 4 is looked at before 3 and 2
        {0x21, false, QStringLiteral("Energy Saving")},
    };
    for (const auto &c : cases) {
        // The trace prints decimal, so the 0x1C row shows up as 28.
        SCOPED_TRACE(c.state.value_or(-1));
        EXPECT_EQ(rcx1800tDefrosting(c.state), c.defrosting);
        EXPECT_EQ(rcx1800tStateName(c.state), c.name);
    }
}

} // namespace
