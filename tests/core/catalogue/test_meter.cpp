// Meter rules: decimals per register, finding the float order from the mains frequency, and the
// run-hour counter that may sit one register off.
#include "catalogue/meter.h"
#include "catalogue/register_metadata.h"

#include <gtest/gtest.h>

#include <QHash>

#include <cmath>
#include <limits>
#include <ostream>

// gtest looks for PrintTo by argument-dependent lookup, that is, in the global namespace where
// QString lives. Moved into keldra or the unnamed namespace it would no longer be found, and
// failures would fall back to gtest's generic printing.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

using namespace keldra;

namespace {

// A missing parameter fails the test with its address and the caller goes on with a default
// ParamDef, so an empty result is not dereferenced. ASSERT_TRUE cannot be used here, because it
// returns without a value.
ParamDef meterDef(int addr, RegSpace space) {
    const auto def = findParam(QStringLiteral("EMT-610"), addr, space);
    EXPECT_TRUE(def) << addr;
    return def.value_or(ParamDef{});
}

TEST(MeterDecimals, dependOnTheKindOfRegister) {
    EXPECT_EQ(meterDecimals(meterDef(42, RegSpace::input)), 3);  // PF1
    EXPECT_EQ(meterDecimals(meterDef(48, RegSpace::input)), 3);  // PFa
    EXPECT_EQ(meterDecimals(meterDef(50, RegSpace::input)), 2);  // Frq
    EXPECT_EQ(meterDecimals(meterDef(114, RegSpace::input)), 2); // run hour
    EXPECT_EQ(meterDecimals(meterDef(94, RegSpace::input)), 0);  // Total kWh, int64
    EXPECT_EQ(meterDecimals(meterDef(8, RegSpace::holding)), 0); // CT primary
}

// 50.0 is 0x42480000; each order spreads its bytes differently over the two words.
struct OrderCase {
    quint16 w0, w1;
    // Empty when no order turns the two words into a mains frequency.
    std::optional<FloatOrder> order;
};

class MeterFloatOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(MeterFloatOrder, isTheFirstUnderWhichTheFrequencyIsMains) {
    EXPECT_EQ(meterFloatOrderFor(GetParam().w0, GetParam().w1), GetParam().order);
}

// For 50.0, swapping the bytes inside each word of 0x4842 0x0000 gives 0x4248 0x0000, and
// reversing all four bytes of 0x0000 0x4842 gives the same. All words zero read 0.0 in every
// order, so a meter without mains yields no order instead of the first one tried.
INSTANTIATE_TEST_SUITE_P(Cases, MeterFloatOrder,
                         ::testing::Values(OrderCase{0x0000, 0x4248, FloatOrder::wordSwapped},
                                           OrderCase{0x4248, 0x0000, FloatOrder::bigEndian},
                                           OrderCase{0x4842, 0x0000, FloatOrder::byteSwapped},
                                           OrderCase{0x0000, 0x4842, FloatOrder::reversed},
                                           // 45.0 and 65.0 themselves count (0x42340000, 0x42820000).
                                           OrderCase{0x4234, 0x0000, FloatOrder::bigEndian},
                                           OrderCase{0x4282, 0x0000, FloatOrder::bigEndian},
                                           // 44.9 (0x4233999A) and 65.1 (0x42823333) in every order: no order.
                                           OrderCase{0x4233, 0x999A, std::nullopt},
                                           OrderCase{0x4282, 0x3333, std::nullopt},
                                           OrderCase{0x0000, 0x0000, std::nullopt}));

// With two equal words, exchanging them changes nothing, so both orders give the same bits and
// only the sequence of trials decides the answer.
TEST(MeterFloatOrder, triesTheOrdersInTheirFixedSequence) {
    // 0x4248 0x4248 reads 50.05 big-endian and 50.05 word-swapped: word-swapped is tried first.
    EXPECT_EQ(meterFloatOrderFor(0x4248, 0x4248), FloatOrder::wordSwapped);
}

// The whole part counts hours and the two decimals count minutes: 1234.59 is 1234 hours and 59
// minutes, while .60 is no minute count. Values start at 0 and must stay below 1,000,000.
TEST(RunHour, plausibleValuesAreWholeHoursAndAMinuteCount) {
    EXPECT_TRUE(isPlausibleRunHour(0));
    EXPECT_TRUE(isPlausibleRunHour(1234.59));
    EXPECT_TRUE(isPlausibleRunHour(999999.59));
    EXPECT_FALSE(isPlausibleRunHour(1234.60));
    // Rounding to two decimals must not carry this into 1235.00, which would look like a valid
    // counter.
    EXPECT_FALSE(isPlausibleRunHour(1234.995));
    EXPECT_FALSE(isPlausibleRunHour(-1));
    EXPECT_FALSE(isPlausibleRunHour(1'000'000));
    EXPECT_FALSE(isPlausibleRunHour(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(isPlausibleRunHour(std::numeric_limits<double>::infinity()));
}

// Values that isPlausibleRunHour accepts are printed with two fixed decimals, the others in
// exponent form so that they stand out: 1234.6 becomes 1.23e+3. The exponent is not padded to two
// digits. An unread value shows as dashes.
TEST(RunHour, textShowsTwoDecimalsOrWhatWentWrong) {
    EXPECT_EQ(meterRunHour(std::nullopt), QStringLiteral("--"));
    EXPECT_EQ(meterRunHour(1234.3), QStringLiteral("1234.30"));
    EXPECT_EQ(meterRunHour(0), QStringLiteral("0.00"));
    EXPECT_EQ(meterRunHour(12'345'678), QStringLiteral("1.23e+7"));
    EXPECT_EQ(meterRunHour(1234.6), QStringLiteral("1.23e+3"));
    EXPECT_EQ(meterRunHour(-1), QStringLiteral("-1.00e+0"));
    EXPECT_EQ(meterRunHour(-0.005), QStringLiteral("-5.00e-3"));
    EXPECT_EQ(meterRunHour(std::numeric_limits<double>::infinity()), QStringLiteral("Infinity"));
    EXPECT_EQ(meterRunHour(-std::numeric_limits<double>::infinity()), QStringLiteral("-Infinity"));
    EXPECT_EQ(meterRunHour(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("NaN"));
}

// Raw input words as meter polling keeps them.
class Words {
public:
    // Fills two neighbouring addresses, so a call one address later overwrites the second word of
    // the call before it.
    void set(int addr, quint16 w0, quint16 w1) {
        _words[addr] = w0;
        _words[addr + 1] = w1;
    }
    // The returned function holds its own copy of the words. It therefore stays valid after a
    // temporary Words is gone, and later calls of set do not reach it. An address that was not set
    // gives an empty result, not 0.
    MeterWordAt at() const {
        return [words = _words](int addr) -> std::optional<quint16> {
            const auto found = words.constFind(addr);
            return found == words.constEnd() ? std::nullopt : std::optional<quint16>(*found);
        };
    }

private:
    QHash<int, quint16> _words;
};

const MeterFloatDecode bigEndian = [](quint16 w0, quint16 w1) { return decodeFloat32(w0, w1, FloatOrder::bigEndian); };

TEST(RunHourPosition, isFoundAt114OrOneRegisterLater) {
    Words words;
    words.set(114, 0x4320, 0x4CCD); // 160.3
    auto found = meterRunHourFrom(bigEndian, words.at());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->addr, 114);
    // The counter is a single-precision float, whose nearest value to 160.3 differs slightly from
    // the double, hence the tolerance.
    EXPECT_NEAR(found->hours, 160.3, 1e-4);

    // 114 holds nonsense (NaN), 115…116 the counter.
    Words shifted;
    shifted.set(114, 0x7FC0, 0x0000);
    // Replaces the 0x0000 at 115, leaving 0x7FC0, 0x4320, 0x4CCD at 114 to 116.
    shifted.set(115, 0x4320, 0x4CCD);
    found = meterRunHourFrom(bigEndian, shifted.at());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->addr, 115);

    // 115 is not tried when 116 was never read.
    Words partial;
    partial.set(114, 0x7FC0, 0x0000);
    // Here 115 holds 0x0000; taking the absent 116 as zero too would report a plausible but false
    // 0 hours.
    EXPECT_EQ(meterRunHourFrom(bigEndian, partial.at()), std::nullopt);
    EXPECT_EQ(meterRunHourFrom(bigEndian, Words().at()), std::nullopt);
}

TEST(MeterWordsHex, printsEveryWordOrNothing) {
    Words words;
    words.set(94, 0x0000, 0x0001);
    words.set(96, 0x86A0, 0x0000);
    EXPECT_EQ(meterWordsHex(words.at(), 94, 4), QStringLiteral("0000 0001 86A0 0000"));
    // Four words from 95 reach up to 98, which is not set; one absent word blanks the whole text.
    EXPECT_EQ(meterWordsHex(words.at(), 95, 4), QStringLiteral("--"));
    EXPECT_EQ(meterWordsHex(words.at(), 96, 1), QStringLiteral("86A0"));
}

} // namespace
