// The value codec and the pure rules of parameter definitions: decoding words, writing raw values,
// alternatives, narrowing, choices, validation and labels.
#include "catalogue/register_metadata.h"

#include <gtest/gtest.h>

#include <QHash>

#include <cmath>
#include <limits>

using namespace keldra;

namespace {

// Builds a valid definition that a test then alters field by field. isFloat is derived from the
// scale: only fixed10 gives false, so a test that needs a temp or fixed01 definition without
// decimals has to clear it afterwards. The register space is left at its default.
ParamDef makeDef(ScaleRule scale, double min, double max, RegEncoding encoding = RegEncoding::u16) {
    ParamDef def;
    def.addr = 30;
    def.code = QStringLiteral("SP");
    def.name = QStringLiteral("Set Point");
    def.scale = scale;
    def.isFloat = scale != ScaleRule::fixed10;
    def.min = min;
    def.max = max;
    def.encoding = encoding;
    return def;
}

// ---- Single words ----

struct RawCase {
    int raw;
    ScaleRule scale;
    double tempStep;
    double display;
};

class RawToDisplay : public ::testing::TestWithParam<RawCase> {};

// The word is first taken as signed 16-bit and then multiplied by the step. 0xFFF6 is 65526, so
// 65526 − 65536 = −10, and at a step of 0.1 that gives −1.0.
TEST_P(RawToDisplay, readsTheWordAsSignedTimesTheStep) {
    const RawCase c = GetParam();
    EXPECT_DOUBLE_EQ(makeDef(c.scale, -100, 100).rawToDisplay(c.raw, c.tempStep), c.display);
}

// The scale decides which step counts. The same −10 becomes −1.0 or −10.0 under temp, depending on
// tempStep, but stays −10.0 under fixed10 even with tempStep 0.1, and is −1.0 under fixed01 even
// with tempStep 1.0. 0x7FFF and 0x8000 sit on either side of the sign change.
INSTANTIATE_TEST_SUITE_P(Cases, RawToDisplay,
                         ::testing::Values(RawCase{0xFFF6, ScaleRule::temp, 0.1, -1.0},
                                           RawCase{0xFFF6, ScaleRule::temp, 1.0, -10.0},
                                           RawCase{0xFFF6, ScaleRule::fixed10, 0.1, -10.0},
                                           RawCase{0xFFF6, ScaleRule::fixed01, 1.0, -1.0},
                                           RawCase{355, ScaleRule::temp, 0.1, 35.5},
                                           // A version word above 32767 shows negative, whatever the limits.
                                           RawCase{40000, ScaleRule::fixed10, 1.0, -25536.0},
                                           RawCase{0x7FFF, ScaleRule::fixed10, 1.0, 32767.0},
                                           RawCase{0x8000, ScaleRule::fixed10, 1.0, -32768.0}));

struct ToRawCase {
    double value;
    ScaleRule scale;
    double tempStep;
    int raw;
};

class DisplayToRaw : public ::testing::TestWithParam<ToRawCase> {};

// This is the inverse of rawToDisplay: divide by the step, round, keep the low 16 bits. −2.5 at
// 0.1 is −25, stored as 65536 − 25 = 65511. A negative half goes down, so −0.05 is −0.5 steps,
// rounds to −1 and is stored as 65535.
TEST_P(DisplayToRaw, roundsHalvesAwayFromZeroAndKeepsSixteenBits) {
    const ToRawCase c = GetParam();
    EXPECT_EQ(makeDef(c.scale, -100, 100).displayToRaw(c.value, c.tempStep), c.raw);
}

// The definition's limits of ±100 play no part here: 65535 passes through whole and 65536 wraps to
// 0 instead of being clamped. Checking the range is left to validate. The last four inputs have no
// integer equivalent that fits, and casting such a double straight to an integer is undefined in
// C++, so they have to be caught before the cast.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayToRaw,
    ::testing::Values(ToRawCase{-2.5, ScaleRule::temp, 0.1, 65511}, ToRawCase{0.05, ScaleRule::temp, 0.1, 1},
                      ToRawCase{-0.05, ScaleRule::temp, 0.1, 65535}, ToRawCase{35.5, ScaleRule::temp, 0.1, 355},
                      ToRawCase{35.5, ScaleRule::temp, 1.0, 36}, ToRawCase{2.5, ScaleRule::fixed10, 0.1, 3},
                      ToRawCase{-2.5, ScaleRule::fixed10, 0.1, 65533}, ToRawCase{1.5, ScaleRule::fixed01, 1.0, 15},
                      ToRawCase{65535, ScaleRule::fixed10, 1.0, 65535}, ToRawCase{65536, ScaleRule::fixed10, 1.0, 0},
                      // Nonsense in, a 16-bit value out, never a crash.
                      ToRawCase{1e300, ScaleRule::fixed10, 1.0, 0}, ToRawCase{-1e300, ScaleRule::fixed10, 1.0, 0},
                      ToRawCase{std::numeric_limits<double>::quiet_NaN(), ScaleRule::fixed10, 1.0, 0},
                      ToRawCase{std::numeric_limits<double>::infinity(), ScaleRule::temp, 0.1, 0}));

TEST(ParamWords, followTheEncoding) {
    EXPECT_EQ(makeDef(ScaleRule::fixed10, 0, 1, RegEncoding::u16).words(), 1);
    EXPECT_EQ(makeDef(ScaleRule::fixed10, 0, 1, RegEncoding::floatInverse).words(), 2);
    EXPECT_EQ(makeDef(ScaleRule::fixed10, 0, 1, RegEncoding::uint32).words(), 2);
    EXPECT_EQ(makeDef(ScaleRule::fixed10, 0, 1, RegEncoding::int64).words(), 4);
}

// Holding and input registers are separate tables that reuse the same addresses, so one map keyed
// by address alone would mix them up. Adding 65536 moves input keys past the largest 16-bit
// address: 114 stays 114 for holding and becomes 65650 for input.
TEST(ParamRegisterNumbers, keepHoldingAndInputApart) {
    ParamDef holding = makeDef(ScaleRule::fixed10, 0, 1);
    holding.addr = 114;
    ParamDef input = holding;
    input.space = RegSpace::input;
    EXPECT_EQ(holding.registerKey(), 114);
    EXPECT_EQ(input.registerKey(), 114 + 65536);
    EXPECT_EQ(holding.displayNumber(), 40115);
    EXPECT_EQ(input.displayNumber(), 30114);
}

// ---- Multi-word values ----

TEST(DecodeWords, isAbsentWhenWordsAreMissing) {
    // Each list is one word short of what words() reports for its encoding. The result is an
    // optional, so EXPECT_FALSE tests for absence and not for zero: a register that really holds 0
    // still decodes to a present value.
    const FloatOrder order = FloatOrder::bigEndian;
    EXPECT_FALSE(makeDef(ScaleRule::fixed10, 0, 1, RegEncoding::u16).decodeWords({}, order, 0.1));
    EXPECT_FALSE(makeDef(ScaleRule::fixed10, 0, 1, RegEncoding::uint32).decodeWords({1}, order, 0.1));
    EXPECT_FALSE(makeDef(ScaleRule::fixed10, 0, 1, RegEncoding::floatInverse).decodeWords({1}, order, 0.1));
    EXPECT_FALSE(makeDef(ScaleRule::fixed10, 0, 1, RegEncoding::int64).decodeWords({1, 2, 3}, order, 0.1));
}

TEST(DecodeWords, appliesTheScaleOnlyToSingleWords) {
    // The step is 0.1 throughout, so a scale wrongly applied to a wide value would show at once:
    // 65536 would become 6553.6 and 50.0 would become 5.0.
    const FloatOrder order = FloatOrder::bigEndian;
    // A u16 definition uses the first word and ignores the surplus 0x1234, so being given too many
    // words is not an error.
    EXPECT_EQ(makeDef(ScaleRule::temp, 0, 1).decodeWords({0xFFF6, 0x1234}, order, 0.1), -1.0);
    EXPECT_EQ(makeDef(ScaleRule::fixed01, 0, 1, RegEncoding::uint32).decodeWords({0x0001, 0x0000}, order, 0.1),
              65536.0);
    // Unsigned: the top bit does not make it negative.
    EXPECT_EQ(makeDef(ScaleRule::fixed01, 0, 1, RegEncoding::uint32).decodeWords({0xFFFF, 0xFFFF}, order, 0.1),
              4294967295.0);
    EXPECT_EQ(makeDef(ScaleRule::temp, 0, 1, RegEncoding::floatInverse).decodeWords({0x4248, 0x0000}, order, 0.1),
              50.0);
    // Unlike uint32, the 64-bit form is signed. All bits set except the lowest is −2, and it stays
    // −2 although fixed01 would turn a single word into tenths.
    EXPECT_EQ(
        makeDef(ScaleRule::fixed01, 0, 1, RegEncoding::int64).decodeWords({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFE}, order, 0.1),
        -2.0);
}

// Each word adds 16 bits, starting from the top: a 1 in the third word is worth 1 << 16 = 65536.
// The sign is carried by the top bit of the first word alone, which is why 0x7FFF and 0x8000 there
// lead to the two extremes of the type.
TEST(DecodeInt64, isTwosComplementMostSignificantFirst) {
    EXPECT_EQ(decodeInt64({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFE}), -2);
    EXPECT_EQ(decodeInt64({0x0000, 0x0000, 0x0001, 0x0000}), 65536);
    EXPECT_EQ(decodeInt64({0x7FFF, 0xFFFF, 0xFFFF, 0xFFFF}), std::numeric_limits<qint64>::max());
    EXPECT_EQ(decodeInt64({0x8000, 0x0000, 0x0000, 0x0000}), std::numeric_limits<qint64>::min());
}

// w0 and w1 are the two words in the order they lie in the registers, w0 at the lower position.
// One table serves both decoding and encoding, so a new byte order needs just one new row.
struct FloatCase {
    FloatOrder order;
    quint16 w0;
    quint16 w1;
};

class DecodeFloat32 : public ::testing::TestWithParam<FloatCase> {};

// 50.0 is 0x42480000; each order spreads its bytes differently over the two words.
TEST_P(DecodeFloat32, readsFiftyInItsOwnOrderOnly) {
    // 50.0 suits this because its bytes 42 48 00 00 give a different word pair in each of the four
    // orders. A value with equal or symmetric bytes would let a wrong order pass. Reading the
    // byteSwapped pair 0x4842, 0x0000 as bigEndian, for instance, gives 198656.
    const FloatCase c = GetParam();
    EXPECT_EQ(decodeFloat32(c.w0, c.w1, c.order), 50.0);
    for (const FloatOrder other :
         {FloatOrder::wordSwapped, FloatOrder::bigEndian, FloatOrder::byteSwapped, FloatOrder::reversed}) {
        if (other != c.order) {
            EXPECT_NE(decodeFloat32(c.w0, c.w1, other), 50.0);
        }
    }
}

// The same table the other way: a value written to a meter goes out in the order it is read in.
TEST_P(DecodeFloat32, writesFiftyInItsOwnOrder) {
    const FloatCase c = GetParam();
    EXPECT_EQ(encodeFloat32(50.0, c.order), (std::pair<quint16, quint16>{c.w0, c.w1}));
}

INSTANTIATE_TEST_SUITE_P(Orders, DecodeFloat32,
                         ::testing::Values(FloatCase{FloatOrder::wordSwapped, 0x0000, 0x4248},
                                           FloatCase{FloatOrder::bigEndian, 0x4248, 0x0000},
                                           FloatCase{FloatOrder::byteSwapped, 0x4842, 0x0000},
                                           FloatCase{FloatOrder::reversed, 0x0000, 0x4842}));

TEST(DecodeFloat32Values, keepTheSingleValueWidened) {
    // 0x3DCCCCCD is the single nearest to 0.1; widening must not round it to the double 0.1.
    EXPECT_EQ(decodeFloat32(0x3DCC, 0xCCCD, FloatOrder::bigEndian), static_cast<double>(0.1f));
    // A negative value shows that the sign bit survives the widening. The next line feeds a quiet
    // NaN pattern, which has to come out as NaN and not as zero, so callers of decodeFloat32 must
    // be ready for it.
    EXPECT_EQ(decodeFloat32(0xC2F6, 0xE979, FloatOrder::bigEndian), static_cast<double>(-123.456f));
    EXPECT_TRUE(std::isnan(decodeFloat32(0x7FC0, 0x0000, FloatOrder::bigEndian)));
}

// ---- Alternative meaning ----

ParamDef gatedParam() {
    // One register with two meanings: an action code while AU7 is outside {3, 4}, and a time in
    // seconds while it is inside. The two differ in code, name, unit, scale and limits, so a field
    // taken from the wrong side is noticed.
    ParamDef def = makeDef(ScaleRule::fixed10, 0, 2);
    def.addr = 158;
    def.code = QStringLiteral("AU10");
    def.name = QStringLiteral("Action on Aux DI Fault");
    def.options = {{0, QStringLiteral("No Action")}, {1, QStringLiteral("Alarm Only")}};
    def.category = QStringLiteral("Aux");
    def.writable = true;
    // An ungated dependency with no fallback. It is here so that Effective can show that it is
    // dropped when the alternative takes over.
    def.maxDep = Dep{QStringLiteral("X"), -1, std::nullopt, {}, std::nullopt};
    AltDef alt;
    alt.gate = QStringLiteral("AU7");
    alt.gateValues = {3, 4};
    alt.code = QStringLiteral("CWF3");
    alt.name = QStringLiteral("Status on CWFS Fault");
    alt.unit = QStringLiteral("Sec");
    alt.scale = ScaleRule::temp;
    alt.isFloat = true;
    alt.min = -10;
    alt.max = 10;
    def.alt = alt;
    return def;
}

// The gate value arrives as a double and is rounded before the lookup, halves away from zero. An
// unread gate and NaN both count as not active, so the main meaning is the default. A definition
// without an alternative stays inactive even for a value that would match here.
TEST(AltActive, needsAGateValueThatRoundsIntoTheList) {
    const ParamDef def = gatedParam();
    EXPECT_FALSE(def.altActiveFor(std::nullopt));
    EXPECT_FALSE(def.altActiveFor(1.0));
    EXPECT_TRUE(def.altActiveFor(3.0));
    EXPECT_TRUE(def.altActiveFor(4.4));
    EXPECT_TRUE(def.altActiveFor(2.5));  // rounds to 3
    EXPECT_FALSE(def.altActiveFor(4.5)); // rounds to 5
    EXPECT_FALSE(def.altActiveFor(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(makeDef(ScaleRule::fixed10, 0, 1).altActiveFor(3.0));
}

TEST(Effective, takesTheAlternativesMeaningAndKeepsTheRegister) {
    const ParamDef def = gatedParam();
    // While the alternative is inactive, unread gate included, the result equals the definition in
    // full, so callers can use effective without asking altActiveFor first.
    EXPECT_EQ(def.effective(std::nullopt), def);
    EXPECT_EQ(def.effective(1.0), def);

    // The result is a mix. What describes the register itself (address, space, encoding, write
    // permission, category) comes from the main definition, and what describes the value comes
    // from the alternative. Taking the encoding or address from the wrong side would read or write
    // another register or width.
    const ParamDef alt = def.effective(3.0);
    EXPECT_EQ(alt.addr, 158);
    EXPECT_TRUE(alt.writable);
    EXPECT_EQ(alt.category, QStringLiteral("Aux"));
    EXPECT_EQ(alt.space, RegSpace::holding);
    EXPECT_EQ(alt.encoding, RegEncoding::u16);
    EXPECT_EQ(alt.code, QStringLiteral("CWF3"));
    EXPECT_EQ(alt.name, QStringLiteral("Status on CWFS Fault"));
    EXPECT_EQ(alt.unit, QStringLiteral("Sec"));
    EXPECT_EQ(alt.scale, ScaleRule::temp);
    EXPECT_TRUE(alt.isFloat);
    EXPECT_EQ(alt.min, -10);
    EXPECT_EQ(alt.max, 10);
    // The main meaning's labels, alternative and dependencies do not carry over.
    EXPECT_TRUE(alt.options.empty());
    // With no alternative left in it, the result is final: a gate value has nothing further to
    // switch.
    EXPECT_FALSE(alt.alt);
    EXPECT_FALSE(alt.minDep);
    EXPECT_FALSE(alt.maxDep);
}

TEST(DualName, joinsBothMeanings) {
    EXPECT_EQ(gatedParam().dualName(), QStringLiteral("Action on Aux DI Fault / Status on CWFS Fault"));
    EXPECT_EQ(makeDef(ScaleRule::fixed10, 0, 1).dualName(), QStringLiteral("Set Point"));
}

// ---- Limits that follow other parameters ----

struct DepCase {
    // Text for the failure message, so that a failing row can be told from its neighbours.
    const char *what;
    std::optional<QString> gate;
    std::optional<double> gateValue;
    bool active;
};

// Without a gate the dependency always applies, whatever value is passed. With one, the value must
// be known and must round into the list: 0.5 rounds to 1, which is in {1, 2}, while 0.0 is not.
TEST(DepActive, followsTheGate) {
    const DepCase cases[] = {
        {"no gate, no value", std::nullopt, std::nullopt, true},
        {"no gate, any value", std::nullopt, 7.0, true},
        {"gate not read", QStringLiteral("St1"), std::nullopt, false},
        {"gate in list", QStringLiteral("St1"), 2.0, true},
        {"gate rounds into list", QStringLiteral("St1"), 0.5, true},
        {"gate outside list", QStringLiteral("St1"), 0.0, false},
    };
    for (const DepCase &c : cases) {
        // The gate list is filled only for rows that have a gate. The parameter code, the offset
        // and the fallback of −10 are the same in each row, so the differing results come from the
        // gate alone.
        const Dep dep{QStringLiteral("St7"), 1, c.gate, c.gate ? QList<int>{1, 2} : QList<int>{}, -10.0};
        EXPECT_EQ(dep.activeFor(c.gateValue), c.active) << c.what;
    }
}

// A set point −29…79 bounded by St7 + 1 and St6 − 1 while St1 ∈ {1, 2}, else by ∓10.
class Narrowing : public ::testing::Test {
protected:
    Narrowing() {
        def = makeDef(ScaleRule::temp, -29, 79);
        def.minDep = Dep{QStringLiteral("St7"), 1, QStringLiteral("St1"), {1, 2}, -10.0};
        def.maxDep = Dep{QStringLiteral("St6"), -1, QStringLiteral("St1"), {1, 2}, 10.0};
    }

    // Stands in for the values read so far, keyed by code. A missing key gives nullopt, meaning
    // not read, and must not turn into 0: for St1, a 0 is a known closed gate and selects the
    // fallback, while an unread gate leaves the limits alone.
    ParamDef narrowedWith(const QHash<QString, double> &values) const {
        return def.narrowed([&](const QString &code) -> std::optional<double> {
            const auto it = values.find(code);
            return it == values.end() ? std::nullopt : std::optional<double>(*it);
        });
    }

    ParamDef def;
};

TEST_F(Narrowing, followsTheOtherParametersWhileTheGateIsOpen) {
    // St1 = 1 opens both gates, so the limits become −5 + 1 = −4 and 20 − 1 = 19.
    const ParamDef n =
        narrowedWith({{QStringLiteral("St1"), 1}, {QStringLiteral("St7"), -5}, {QStringLiteral("St6"), 20}});
    EXPECT_EQ(n.min, -4);
    EXPECT_EQ(n.max, 19);
    // Everything else is kept, dependencies included.
    EXPECT_EQ(n.minDep, def.minDep);
    EXPECT_EQ(n.code, def.code);
}

// St1 = 0 is read but not in {1, 2}, so the fixed −10 and 10 replace the limits and the readings
// of St7 and St6 are not used.
TEST_F(Narrowing, usesTheFallbackWhileTheGateIsKnownAndClosed) {
    const ParamDef n =
        narrowedWith({{QStringLiteral("St1"), 0}, {QStringLiteral("St7"), -5}, {QStringLiteral("St6"), 20}});
    EXPECT_EQ(n.min, -10);
    EXPECT_EQ(n.max, 10);
}

// Both readings are there, but without St1 it is unknown whether they or the fallback apply.
// Neither is used, and the range stays at its full −29 to 79.
TEST_F(Narrowing, leavesTheLimitsWhileTheGateIsUnread) {
    EXPECT_EQ(narrowedWith({{QStringLiteral("St7"), -5}, {QStringLiteral("St6"), 20}}), def);
}

// The two sides are worked out separately. St7 is missing, so the minimum keeps its own −29 and
// does not take the fallback of −10, while the maximum still becomes 20 − 1 = 19.
TEST_F(Narrowing, leavesALimitWhoseParameterIsUnread) {
    const ParamDef n = narrowedWith({{QStringLiteral("St1"), 2}, {QStringLiteral("St6"), 20}});
    EXPECT_EQ(n.min, -29);
    EXPECT_EQ(n.max, 19);
}

// Each result is clamped to the definition's original range, but the two are not compared with
// each other. Here the minimum ends above the maximum, so no value satisfies both. Code that uses
// the narrowed limits has to cope with such an empty range.
TEST_F(Narrowing, neverWidensAndDoesNotReconcileCrossedLimits) {
    // 200 + 1 clamps to the top of the range; −100 − 1 to the bottom.
    const ParamDef n =
        narrowedWith({{QStringLiteral("St1"), 1}, {QStringLiteral("St7"), 200}, {QStringLiteral("St6"), -100}});
    EXPECT_EQ(n.min, 79);
    EXPECT_EQ(n.max, -29);
}

// The lookup answers 200 for any code, so the minimum would be 201. It stops at 150 and leaves
// exactly one permitted value. The maximum has no dependency and is untouched.
TEST(NarrowingUngated, clampsALowerLimitToTheOwnMaximum) {
    ParamDef def = makeDef(ScaleRule::temp, -50, 150);
    def.minDep = Dep{QStringLiteral("P3"), 1, std::nullopt, {}, std::nullopt};
    const ParamDef n = def.narrowed([](const QString &) -> std::optional<double> { return 200.0; });
    EXPECT_EQ(n.min, 150);
    EXPECT_EQ(n.max, 150);
}

TEST(NarrowingUngated, returnsTheDefinitionWithoutDependencies) {
    const ParamDef def = makeDef(ScaleRule::temp, -50, 150);
    EXPECT_EQ(def.narrowed([](const QString &) -> std::optional<double> { return 0.0; }), def);
}

// ---- Choices ----

ParamDef withOptions(double min, double max, OptionMap options) {
    ParamDef def = makeDef(ScaleRule::fixed10, min, max);
    def.options = std::move(options);
    return def;
}

// Keys 0 to 2 without a gap, so the tests that share this map can vary the range alone.
const OptionMap offOnCyclic = {{0, QStringLiteral("OFF")}, {1, QStringLiteral("ON")}, {2, QStringLiteral("Cyclic")}};

// Every whole number from min to max needs a label. Spare labels outside the range do no harm, so
// 1 to 2 qualifies with the three labels, while 0 to 3 fails for want of a label for 3.
TEST(IsChoice, needsALabelForEveryValueOfAWholeRange) {
    struct Case {
        const char *what;
        ParamDef def;
        bool choice;
    };
    // The row with a gap has three labels for a range of three values, but they are 0, 2 and 5.
    // Comparing the number of labels with the size of the range would wrongly accept it; each
    // value has to be looked up.
    const Case cases[] = {
        {"labels cover the range", withOptions(0, 2, offOnCyclic), true},
        {"range wider than labels", withOptions(0, 3, offOnCyclic), false},
        {"range narrower than labels", withOptions(1, 2, offOnCyclic), true},
        {"a gap in the labels",
         withOptions(0, 2, {{0, QStringLiteral("a")}, {2, QStringLiteral("c")}, {5, QStringLiteral("f")}}), false},
        {"negative keys",
         withOptions(-2, 1,
                     {{-2, QStringLiteral("Clear")},
                      {-1, QStringLiteral("?")},
                      {0, QStringLiteral("No")},
                      {1, QStringLiteral("Yes")}}),
         true},
        {"a fractional limit", withOptions(0, 1.5, offOnCyclic), false},
        {"no labels", withOptions(0, 2, {}), false},
        {"a huge range", withOptions(0, 65535, offOnCyclic), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.def.isChoice(), c.choice) << c.what;
}

// The list comes from the limits and does not need labels: −2 to 1 gives four values with an empty
// map. Limits at the ends of the single-precision range cannot be listed as int, so the answer is
// an empty list and not an attempt to count through them.
TEST(ChoiceValues, listTheRoundedRange) {
    EXPECT_EQ(withOptions(0, 2, offOnCyclic).choiceValues(), (QList<int>{0, 1, 2}));
    EXPECT_EQ(withOptions(-2, 1, {}).choiceValues(), (QList<int>{-2, -1, 0, 1}));
    EXPECT_EQ(withOptions(-3.4028235e38, 3.4028235e38, {}).choiceValues(), QList<int>{});
}

// Rounding is to the nearest whole number, halves away from zero, so 1.4 finds ON but −0.5 becomes
// −1 and finds nothing. Unread, NaN and values too large for an int give no label and are never
// mapped onto a neighbouring key.
TEST(OptionFor, looksUpTheRoundedValue) {
    const ParamDef def = withOptions(0, 1, {{0, QStringLiteral("OFF")}, {1, QStringLiteral("ON")}});
    EXPECT_EQ(def.optionFor(1.4), QStringLiteral("ON"));
    EXPECT_EQ(def.optionFor(0.49), QStringLiteral("OFF"));
    EXPECT_EQ(def.optionFor(1.5), std::nullopt);  // 2 has no label
    EXPECT_EQ(def.optionFor(-0.5), std::nullopt); // −1 has none either
    EXPECT_EQ(def.optionFor(std::nullopt), std::nullopt);
    EXPECT_EQ(def.optionFor(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(def.optionFor(1e300), std::nullopt);
    EXPECT_EQ(makeDef(ScaleRule::fixed10, 0, 1).optionFor(1.0), std::nullopt);
}

// ---- Validation and labels ----

TEST(Validate, checksRangeThenDecimals) {
    ParamDef temp = makeDef(ScaleRule::temp, -50, 150);
    temp.unit = QStringLiteral("°C");
    ParamDef whole = makeDef(ScaleRule::fixed10, 0, 5);
    // Clearing isFloat here separates scale from flag: fixed01 accepts 2.5 even though the
    // definition says it is not a float.
    ParamDef tenths = makeDef(ScaleRule::fixed01, 0, 5);
    tenths.isFloat = false;
    // With temp and isFloat false, the step decides: 1.5 is refused at 1.0 and accepted at 0.1.
    ParamDef wholeTemp = makeDef(ScaleRule::temp, 0, 2);
    wholeTemp.isFloat = false;
    const QString decimals = QStringLiteral("Decimals are not allowed for this parameter");

    struct Case {
        const char *what;
        // A reference, so the definitions above must outlive the table. They do, being locals of
        // the same test declared before it.
        const ParamDef &def;
        double value;
        double tempStep;
        std::optional<QString> message;
    };
    // Both limits are inclusive. The range is checked first: 2.5 on wholeTemp breaks both rules
    // and gets the range message. NaN compares false with either limit, so a check written as
    // "below min or above max" would let it through; it has to be refused with the range message.
    const Case cases[] = {
        {"inside", temp, 12.3, 0.1, std::nullopt},
        {"on the lower limit", temp, -50, 0.1, std::nullopt},
        {"on the upper limit", temp, 150, 0.1, std::nullopt},
        {"one step above", temp, 150.1, 0.1, QStringLiteral("Value must be between -50.0 and 150.0 °C")},
        {"below, with unit", temp, -50.5, 0.1, QStringLiteral("Value must be between -50.0 and 150.0 °C")},
        {"above, without unit", wholeTemp, 2.5, 1.0, QStringLiteral("Value must be between 0.0 and 2.0")},
        {"not a number", temp, std::numeric_limits<double>::quiet_NaN(), 0.1,
         QStringLiteral("Value must be between -50.0 and 150.0 °C")},
        {"decimals on a whole fixed10", whole, 2.5, 0.1, decimals},
        {"whole on a fixed10", whole, 2, 0.1, std::nullopt},
        {"fixed01 never refuses decimals", tenths, 2.5, 1.0, std::nullopt},
        {"temp at whole degrees refuses decimals", wholeTemp, 1.5, 1.0, decimals},
        {"temp at tenths accepts decimals", wholeTemp, 1.5, 0.1, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.def.validate(c.value, c.tempStep), c.message) << c.what;
}

// Limits are shown with at least one decimal even for fixed10, and a missing unit leaves no
// trailing space. Very large limits switch to exponent form, which avoids a label of some forty
// digits.
TEST(RangeLabel, usesPlainNumbersAnEnDashAndTheUnit) {
    ParamDef temp = makeDef(ScaleRule::temp, -50, 150);
    temp.unit = QStringLiteral("°C");
    EXPECT_EQ(temp.rangeLabel(), QStringLiteral("-50.0\u2013150.0 °C"));
    EXPECT_EQ(makeDef(ScaleRule::fixed10, 0, 2).rangeLabel(), QStringLiteral("0.0\u20132.0"));
    EXPECT_EQ(makeDef(ScaleRule::fixed10, -3.4028235e38, 3.4028235e38).rangeLabel(),
              QStringLiteral("-3.4028235e+38\u20133.4028235e+38"));
}

} // namespace
