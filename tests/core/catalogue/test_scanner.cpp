// Scanner channel rules: input types and their °F codes, fixed resolutions, open inputs, channel
// states and the definitions seen in a channel's units.
#include "catalogue/register_metadata.h"
#include "catalogue/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the namespace
// of QString itself, the global one. Failed comparisons then show the text in quotes.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

using namespace keldra;

namespace {

const ScannerSpec &scu() { return universalScannerSpec(); }
// Dereferences the lookup without a check, so it counts on KD-SCV-08 having a spec. Returning by
// value leaves the caller with a copy of its own.
ScannerSpec scv() { return *scannerSpecFor(QStringLiteral("KD-SCV-08")); }

// Takes raw register words, with nullopt for a register that was not read. The process value
// starts out unread, but the clip status defaults to 0, which means measuring, so a case has to
// ask for a skipped, saturated or unknown channel.
ScannerChannel channel(int number, std::optional<int> inputType, std::optional<int> resolution = std::nullopt,
                       std::optional<int> processValue = std::nullopt, std::optional<int> clipStatus = 0,
                       const ScannerSpec &spec = universalScannerSpec()) {
    ScannerChannel ch;
    ch.number = number;
    ch.spec = spec;
    ch.inputType = inputType;
    ch.resolution = resolution;
    ch.processValue = processValue;
    ch.clipStatus = clipStatus;
    return ch;
}

TEST(ScannerSpecs, onlyTheTwoScannersHaveOne) {
    EXPECT_TRUE(isScannerModel(QStringLiteral("KD-SCU-08")));
    EXPECT_TRUE(isScannerModel(QStringLiteral("KD-SCV-08")));
    EXPECT_FALSE(isScannerModel(QStringLiteral("EMT-610")));
    EXPECT_EQ(scannerSpecFor(QStringLiteral("Keldra 4410")), std::nullopt);
    EXPECT_EQ(scannerSpecFor(QStringLiteral("KD-SCU-08")), scu());
    // A default-constructed channel already carries the universal spec, so its type and unit rules
    // are defined before a model is set.
    EXPECT_EQ(ScannerChannel().spec, scu());
    EXPECT_EQ(scv().inputTypes, (QList<int>{10, 11, 12}));
    EXPECT_EQ(scv().inputTypeCaption, QStringLiteral("10–12 in °C · 268 in °F"));
    EXPECT_EQ(scu().inputTypeCaption, QStringLiteral("0–11 in °C · 256–265 in °F"));
}

// Both specs field by field, as the scanners' documentation gives them (written here, not taken
// from the code): a limit or a fixed resolution that is off shows a wrong range or decimal point.
TEST(ScannerSpecs, areAsDocumented) {
    ScannerSpec universal;
    universal.model = QStringLiteral("KD-SCU-08");
    universal.inputTypes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    universal.fahrenheitTypes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Types 10 and 11 have no entry here and are not among the °F types either: they measure mA
    // and V and have no display limits.
    universal.limitsC = {{0, {-200, 500}}, {1, {-200, 500}},  {2, {-200, 1000}}, {3, {-200, 1350}},
                         {4, {0, 1750}},   {5, {0, 1750}},    {6, {-200, 1300}}, {7, {450, 1800}},
                         {8, {-200, 400}}, {9, {-200, 800}}};
    // Each pair is the °C pair of the same type converted by °C × 9 / 5 + 32: for type 3, -200
    // gives -328 and 1350 gives 2462. A change to one table needs the same change in the other.
    universal.limitsF = {{0, {-328, 932}}, {1, {-328, 932}},  {2, {-328, 1832}}, {3, {-328, 2462}},
                         {4, {32, 3182}},  {5, {32, 3182}},   {6, {-328, 2372}}, {7, {842, 3272}},
                         {8, {-328, 752}}, {9, {-328, 1472}}};
    universal.fixedResolution = {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}};
    // Types 0 and 1 have a fixed resolution too but are missing here, so fixed and hidden are
    // separate properties.
    universal.hiddenResolution = {2, 3, 4, 5, 6, 7, 8, 9};
    universal.inputTypeCaption = QStringLiteral("0–11 in °C · 256–265 in °F");
    EXPECT_EQ(scannerSpecFor(QStringLiteral("KD-SCU-08")), universal);

    ScannerSpec voltage;
    voltage.model = QStringLiteral("KD-SCV-08");
    voltage.inputTypes = {10, 11, 12};
    voltage.fahrenheitTypes = {12};
    // Members not set in this spec stay at their defaults, so the comparison also demands that the
    // model has no °F limits and no fixed or hidden resolution.
    voltage.limitsC = {{12, {-50, 100}}};
    voltage.inputTypeCaption = QStringLiteral("10–12 in °C · 268 in °F");
    EXPECT_EQ(scannerSpecFor(QStringLiteral("KD-SCV-08")), voltage);
}

// Every input-type code the universal scanner's own option list offers must be understood, and
// the input types of both specs must be exactly the codes of their built-in option sets.
TEST(ScannerSpecs, agreeWithTheInputTypeOptionsOfTheBuiltInLists) {
    for (const auto &model : {QStringLiteral("KD-SCU-08"), QStringLiteral("KD-SCV-08")}) {
        const ScannerSpec spec = *scannerSpecFor(model);
        const auto def = findParam(model, 5, RegSpace::holding);
        // ASSERT and not EXPECT, because the loop below dereferences def.
        ASSERT_TRUE(def) << model.toStdString();
        QList<int> offered;
        for (const auto &[code, label] : def->options) {
            // Tests that a type is present, not its number, so the valid type 0 passes.
            EXPECT_TRUE(scannerSensorType(code, spec)) << model.toStdString() << " " << code;
            offered.append(code);
        }
        QList<int> expected = spec.inputTypes;
        // A °F code is the type plus 256: type 12 of the voltage scanner becomes 268.
        for (const int type : spec.fahrenheitTypes)
            expected.append(type + fahrenheitCodeOffset);
        std::sort(expected.begin(), expected.end());
        // offered keeps the order of the option list, so this comparison demands ascending codes
        // as well as the right set.
        EXPECT_EQ(offered, expected) << model.toStdString();
    }
}

// One code on one model and what it must decode to. A case without a type also expects an empty
// unit and no °F, so a refused code yields nothing that could be displayed.
struct CodeCase {
    int code;
    bool universal;
    std::optional<int> type;
    const char *unit;
    bool fahrenheit;
};

void PrintTo(const CodeCase &c, std::ostream *os) { *os << c.code << (c.universal ? " SCU" : " SCV"); }

// The plain TESTs below share this name without using the fixture. That works because gtest
// registers the parameterised suite as Cases/InputTypeCode, a different suite.
class InputTypeCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(InputTypeCode, givesSensorTypeUnitAndScale) {
    const CodeCase &c = GetParam();
    const ScannerSpec spec = c.universal ? scu() : scv();
    EXPECT_EQ(scannerSensorType(c.code, spec), c.type);
    EXPECT_EQ(scannerUnitFor(c.code, spec), QString::fromUtf8(c.unit));
    EXPECT_EQ(scannerInputIsFahrenheit(c.code, spec), c.fahrenheit);
}

// Decoding takes 256 off a °F code: 259 gives type 3 and 265 gives type 9. The spec decides what
// is allowed: 12 is a type on the voltage scanner and 0 on the universal one, and each is refused
// by the other.
INSTANTIATE_TEST_SUITE_P(Cases, InputTypeCode,
                         ::testing::Values(CodeCase{0, true, 0, "°C", false}, CodeCase{259, true, 3, "°F", true},
                                           CodeCase{265, true, 9, "°F", true}, CodeCase{10, true, 10, "mA", false},
                                           CodeCase{11, true, 11, "V", false},
                                           // 10 has no °F variant, and 12 is not offered by this model.
                                           CodeCase{266, true, std::nullopt, "", false},
                                           CodeCase{12, true, std::nullopt, "", false},
                                           CodeCase{268, false, 12, "°F", true}, CodeCase{12, false, 12, "°C", false},
                                           CodeCase{0, false, std::nullopt, "", false},
                                           CodeCase{-1, true, std::nullopt, "", false}));

// An unread register must not be taken for code 0, which is a valid type measured in °C.
TEST(InputTypeCode, anUnreadCodeHasNoTypeOrUnit) {
    EXPECT_EQ(scannerSensorType(std::nullopt, scu()), std::nullopt);
    EXPECT_EQ(scannerUnitFor(std::nullopt, scu()), QString());
    EXPECT_FALSE(scannerInputIsFahrenheit(std::nullopt, scu()));
    EXPECT_FALSE(scannerTypeHasFahrenheit(std::nullopt, scu()));
}

// The reverse of decoding: with °F asked for, type 3 becomes 3 + 256 = 259. Asking for °F on a
// type without it is no error. The plain code comes back, since 10 + 256 = 266 is a code the
// scanner does not offer.
TEST(InputTypeCode, writesTheFahrenheitCodeOnlyForTypesThatHaveOne) {
    EXPECT_EQ(scannerInputTypeValue(3, true, scu()), 259);
    EXPECT_EQ(scannerInputTypeValue(3, false, scu()), 3);
    EXPECT_EQ(scannerInputTypeValue(10, true, scu()), 10);
    EXPECT_EQ(scannerInputTypeValue(12, true, scv()), 268);
    EXPECT_EQ(scannerInputTypeValue(11, true, scv()), 11);
}

TEST(Resolution, followsTheTypeWhereTheTypeFixesIt) {
    // RTD 0.1 always has one decimal, whatever the resolution register holds.
    EXPECT_EQ(scannerEffectiveResolutionCode(0, 3, scu()), 1);
    // 256 is type 0 in °F. The lookup goes by type, so both codes get the same fixed resolution.
    EXPECT_EQ(scannerEffectiveResolutionCode(256, 3, scu()), 1);
    EXPECT_EQ(scannerEffectiveResolutionCode(259, 2, scu()), 0);
    EXPECT_EQ(scannerEffectiveResolutionCode(10, 2, scu()), 2);
    // Nothing fixes the resolution of type 10, so an unread register stays unread instead of
    // turning into zero decimals.
    EXPECT_EQ(scannerEffectiveResolutionCode(10, std::nullopt, scu()), std::nullopt);
    EXPECT_EQ(scannerEffectiveResolutionCode(12, 3, scv()), 3);
    EXPECT_TRUE(scannerResolutionFixed(1, scu()));
    EXPECT_FALSE(scannerResolutionHidden(1, scu()));
    EXPECT_TRUE(scannerResolutionHidden(258, scu()));
    EXPECT_FALSE(scannerResolutionFixed(11, scu()));
    EXPECT_FALSE(scannerResolutionFixed(std::nullopt, scu()));
}

// The code picks the table, not the type alone: 3 and 259 are the same sensor, with upper limits
// of 1350 °C and 2462 °F. Inputs in mA and V have no table and give nullopt, which leaves the
// register's own range in force.
TEST(DisplayLimits, comeInTheDegreesOfTheCode) {
    EXPECT_EQ(scannerDisplayLimitRange(3, scu()), (DisplayRange{-200, 1350}));
    EXPECT_EQ(scannerDisplayLimitRange(259, scu()), (DisplayRange{-328, 2462}));
    EXPECT_EQ(scannerDisplayLimitRange(7, scu()), (DisplayRange{450, 1800}));
    EXPECT_EQ(scannerDisplayLimitRange(10, scu()), std::nullopt);
    EXPECT_EQ(scannerDisplayLimitRange(11, scv()), std::nullopt);
    EXPECT_EQ(scannerDisplayLimitRange(std::nullopt, scu()), std::nullopt);
    EXPECT_EQ(scannerDisplayLimitRange(12, scv()), (DisplayRange{-50, 100}));
    // The thermistor has no °F table: its °C limits stand.
    EXPECT_EQ(scannerDisplayLimitRange(268, scv()), (DisplayRange{-50, 100}));
}

TEST(ParamCodes, splitIntoChannelAndBase) {
    using Split = std::optional<std::pair<int, QString>>;
    EXPECT_EQ(scannerParamCode(QStringLiteral("PV3")), (Split{{3, QStringLiteral("PV")}}));
    // Only the last digit is the channel, so this is AL1 on channel 2 and not AL on channel 12.
    EXPECT_EQ(scannerParamCode(QStringLiteral("AL12")), (Split{{2, QStringLiteral("AL1")}}));
    EXPECT_EQ(scannerParamCode(QStringLiteral("rS8")), (Split{{8, QStringLiteral("rS")}}));
    EXPECT_EQ(scannerParamCode(QStringLiteral("PV1")), (Split{{1, QStringLiteral("PV")}}));
    // Refused are a digit outside 1 to 8, a code that does not end in a digit, a digit with no
    // base before it, and the empty text.
    for (const char *code : {"PV9", "PV0", "A1St", "FS", "8", ""})
        EXPECT_EQ(scannerParamCode(QString::fromUtf8(code)), std::nullopt) << code;
}

// Resolution codes 1 to 3 are the number of decimals, so the divisor is 10 to that power: 1 gives
// 10 and 3 gives 1000. Code 4 and an unread register give 1, which leaves the raw value as it is.
TEST(ValueScaling, dividesAndShowsDecimalsByBase) {
    for (const char *base : {"PV", "A1S", "A2S", "A1H", "A2H", "LL", "HL"}) {
        const QString b = QString::fromUtf8(base);
        EXPECT_EQ(scannerValueDivisor(b, 1), 10) << base;
        EXPECT_EQ(scannerValueDivisor(b, 3), 1000) << base;
        EXPECT_EQ(scannerValueDivisor(b, 4), 1) << base;
        EXPECT_EQ(scannerValueDivisor(b, std::nullopt), 1) << base;
        EXPECT_EQ(scannerValueDecimals(b, 2), 2) << base;
        EXPECT_EQ(scannerValueDecimals(b, 0), 0) << base;
    }
    // DC limits are held in thousandths whatever the resolution says, hence 1000 for code 0 and
    // three decimals when no code was read.
    EXPECT_EQ(scannerValueDivisor(QStringLiteral("DCL"), 0), 1000);
    EXPECT_EQ(scannerValueDecimals(QStringLiteral("DCH"), std::nullopt), 3);
    // An offset is never divided but shows the resolution's decimals.
    EXPECT_EQ(scannerValueDivisor(QStringLiteral("oFS"), 1), 1);
    EXPECT_EQ(scannerValueDecimals(QStringLiteral("oFS"), 1), 1);
    // Alarm and input type registers hold plain codes, so even resolution code 3 neither divides
    // them nor adds decimals.
    EXPECT_EQ(scannerValueDivisor(QStringLiteral("AL1"), 3), 1);
    EXPECT_EQ(scannerValueDecimals(QStringLiteral("InP"), 3), 0);
}

// The word is read as signed 16-bit: 0xFC18 is 64536 - 65536 = -1000. Values from -999 to 9999 are
// measurements, and the first value past either end already means open.
TEST(OpenInput, isAValueBeyondTheDisplayRange) {
    EXPECT_TRUE(scannerInputOpen(0xFC18)); // -1000
    EXPECT_TRUE(scannerInputOpen(10000));
    EXPECT_FALSE(scannerInputOpen(0xFC19)); // -999
    EXPECT_FALSE(scannerInputOpen(9999));
    EXPECT_FALSE(scannerInputOpen(0));
}

TEST(ChannelRegisters, addressesAlarmBitsAndDcChannels) {
    // Registers come in blocks of eight, one per channel, so a channel's addresses lie 8 apart and
    // channel n sits n - 1 above channel 1: 5 + 7 = 12 for channel 8.
    EXPECT_EQ(scannerChannelAddrs(1), (QList<int>{5, 13, 21, 29, 37, 45, 53, 61, 69, 77, 85, 93, 101, 109, 117}));
    EXPECT_EQ(scannerChannelAddrs(8), (QList<int>{12, 20, 28, 36, 44, 52, 60, 68, 76, 84, 92, 100, 108, 116, 124}));
    // Bit 0 is channel 1: 0x81 has bits 0 and 7 set, so channels 1 and 8 are in alarm. A bit above
    // 7, as in 0x100, is ignored.
    EXPECT_EQ(scannerAlarmBits(0x81), (QList<bool>{true, false, false, false, false, false, false, true}));
    EXPECT_EQ(scannerAlarmBits(0x100), QList<bool>(8, false));
    // Two blocks follow each other, 53 to 60 and 61 to 68, and both map to channels 1 to 8. The
    // neighbours 52 and 69 pin the outer ends.
    EXPECT_EQ(scannerDcChannel(53), 1);
    EXPECT_EQ(scannerDcChannel(60), 8);
    EXPECT_EQ(scannerDcChannel(61), 1);
    EXPECT_EQ(scannerDcChannel(68), 8);
    EXPECT_EQ(scannerDcChannel(52), std::nullopt);
    EXPECT_EQ(scannerDcChannel(69), std::nullopt);
}

TEST(ChannelState, followsTheClipStatus) {
    EXPECT_EQ(channelStateFor(0), ChannelState::measuring);
    EXPECT_EQ(channelStateFor(1), ChannelState::skipped);
    EXPECT_EQ(channelStateFor(2), ChannelState::saturatedLow);
    EXPECT_EQ(channelStateFor(3), ChannelState::saturatedHigh);
    EXPECT_EQ(channelStateFor(4), ChannelState::saturatedBoth);
    // An undefined status and an unread one both become unknown, so neither passes for measuring.
    EXPECT_EQ(channelStateFor(7), ChannelState::unknown);
    EXPECT_EQ(channelStateFor(std::nullopt), ChannelState::unknown);
    EXPECT_TRUE(channel(1, 0, 1, 0, 4).saturated());
    EXPECT_FALSE(channel(1, 0, 1, 0, 0).saturated());
}

// Pairs the scaled number with the text shown for it. Where value is nullopt there is no
// measurement, and the text is OPEN or two dashes.
struct ReadingCase {
    const char *name;
    ScannerChannel ch;
    std::optional<double> value;
    const char *reading;
};

void PrintTo(const ReadingCase &c, std::ostream *os) { *os << c.name; }

class ChannelReading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(ChannelReading, showsTheValueInTheChannelsDecimals) {
    const ReadingCase &c = GetParam();
    // The sentinel -12345 makes a missing value fail the comparison instead of dereferencing an
    // empty optional. No case expects that number.
    if (c.value)
        EXPECT_DOUBLE_EQ(c.ch.value().value_or(-12345), *c.value);
    else
        EXPECT_EQ(c.ch.value(), std::nullopt);
    EXPECT_EQ(c.ch.reading(), QString::fromUtf8(c.reading));
}

// Words are taken as signed and then divided: 0xFF9C is -100, which at two decimals reads -1.00.
// 253 on type 0 reads 25.3 although the register asks for three decimals. Skipped wins over open,
// so 10000 on a skipped channel shows dashes, while an unknown status does not hide the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelReading,
    ::testing::Values(ReadingCase{"RtdTenthsIgnoresTheRegister", channel(1, 0, 3, 253), 25.3, "25.3"},
                      ReadingCase{"FahrenheitThermocoupleWhole", channel(2, 259, 2, 0x0190), 400, "400"},
                      ReadingCase{"CurrentInThousandths", channel(3, 10, 3, 2345), 2.345, "2.345"},
                      ReadingCase{"NegativeHundredths", channel(4, 11, 2, 0xFF9C), -1, "-1.00"},
                      ReadingCase{"LowestOrdinaryValue", channel(1, 11, 0, 0xFC19), -999, "-999"},
                      ReadingCase{"HighestOrdinaryValue", channel(1, 11, 0, 9999), 9999, "9999"},
                      ReadingCase{"OpenLow", channel(1, 0, 1, 0xFC18), std::nullopt, "OPEN"},
                      ReadingCase{"OpenHigh", channel(1, 0, 1, 10000), std::nullopt, "OPEN"},
                      ReadingCase{"Skipped", channel(1, 0, 1, 253, 1), std::nullopt, "--"},
                      ReadingCase{"SkippedAndOpen", channel(1, 0, 1, 10000, 1), std::nullopt, "--"},
                      ReadingCase{"Unread", channel(1, 0, 1, std::nullopt), std::nullopt, "--"},
                      ReadingCase{"UnknownStateStillShows", channel(1, 0, 1, 253, 7), 25.3, "25.3"}),
    [](const auto &param) { return std::string(param.param.name); });

// ---- Definitions in channel units ----

const QList<ParamDef> &scuParams() { return builtinParamsFor(QStringLiteral("KD-SCU-08")); }

// ADD_FAILURE records the failure and goes on, since gtest's fatal assertions cannot be used in a
// function that returns a value. The empty definition only gives the caller something to continue
// with.
ParamDef scuDef(const char *code) {
    for (const ParamDef &def : scuParams()) {
        if (def.code == QString::fromUtf8(code))
            return def;
    }
    ADD_FAILURE() << "no definition " << code;
    return {};
}

// Returns the whole channel list with one channel of interest; the others have no input type, as
// if not read yet. The number decides the place, so a channel numbered outside 1 to
// scannerChannelCount would not appear.
QList<ScannerChannel> channels(const ScannerChannel &one) {
    QList<ScannerChannel> list;
    for (int n = 1; n <= scannerChannelCount; ++n)
        list.append(n == one.number ? one : channel(n, std::nullopt));
    return list;
}

TEST(ChannelUnits, theWorkedFahrenheitThermocoupleExample) {
    const QList<ScannerChannel> list = channels(channel(2, 259, 2, 0x0190));

    const ParamDef hl = scannerDefForChannels(scuDef("HL2"), list);
    // Code 259 is type 3 in °F, so the limits come from the °F table. Type 3 is fixed at
    // resolution 0, so nothing is divided and the value stays an integer.
    EXPECT_EQ(hl.min, -328);
    EXPECT_EQ(hl.max, 2462);
    EXPECT_EQ(hl.unit, QStringLiteral("°F"));
    EXPECT_FALSE(hl.isFloat);

    const ParamDef rs = scannerDefForChannels(scuDef("rS2"), list);
    // With the resolution fixed at 0, both bounds shrink to that one code and writing is turned
    // off.
    EXPECT_EQ(rs.min, 0);
    EXPECT_EQ(rs.max, 0);
    EXPECT_FALSE(rs.writable);
    // Channel 3 has not been read: its definitions stay as they are.
    EXPECT_EQ(scannerDefForChannels(scuDef("rS3"), list), scuDef("rS3"));
    EXPECT_EQ(scannerDefForChannels(scuDef("HL3"), list), scuDef("HL3"));
}

// For mA and V inputs the DC limits take the span of the signal, up to 20 and 10, in its own unit.
// An RTD keeps the register's range in thousandths: -999 to 9999 divided by 1000.
TEST(ChannelUnits, dcRangesFollowTheRawInputType) {
    const ParamDef current = scannerDefForChannels(scuDef("DCL1"), channels(channel(1, 10, 0)));
    EXPECT_EQ(current.min, 0);
    EXPECT_EQ(current.max, 20);
    EXPECT_TRUE(current.isFloat);
    EXPECT_EQ(current.unit, QStringLiteral("mA"));

    const ParamDef voltage = scannerDefForChannels(scuDef("DCH1"), channels(channel(1, 11, 0)));
    EXPECT_EQ(voltage.max, 10);
    EXPECT_EQ(voltage.unit, QStringLiteral("V"));

    const ParamDef rtd = scannerDefForChannels(scuDef("DCL1"), channels(channel(1, 0, 1)));
    EXPECT_DOUBLE_EQ(rtd.min, -0.999);
    EXPECT_DOUBLE_EQ(rtd.max, 9.999);
    EXPECT_EQ(rtd.unit, QStringLiteral("°C"));
}

// Resolution code 2 divides by 100, so the alarm set point runs from -9.99 to 99.99 and becomes a
// float. The offset is not divided and its bounds stay whole numbers.
TEST(ChannelUnits, processValuesDivideByTheResolutionAndOffsetsKeepTheirRange) {
    const QList<ScannerChannel> list = channels(channel(5, 11, 2));
    const ParamDef alarm = scannerDefForChannels(scuDef("A1S5"), list);
    EXPECT_DOUBLE_EQ(alarm.min, -9.99);
    EXPECT_DOUBLE_EQ(alarm.max, 99.99);
    EXPECT_TRUE(alarm.isFloat);
    EXPECT_EQ(alarm.unit, QStringLiteral("V"));
    // Voltage has no display-limit table, so the limits are the register's own, divided.
    const ParamDef low = scannerDefForChannels(scuDef("LL5"), list);
    EXPECT_DOUBLE_EQ(low.max, 99.99);

    const ParamDef offset = scannerDefForChannels(scuDef("oFS5"), list);
    EXPECT_EQ(offset.min, -200);
    EXPECT_EQ(offset.max, 200);
    EXPECT_FALSE(offset.isFloat);

    // Registers without channel units and channels of an unknown type keep the definition's unit.
    EXPECT_EQ(scannerDefForChannels(scuDef("AL15"), list), scuDef("AL15"));
    EXPECT_EQ(scannerDefForChannels(scuDef("A1St"), list), scuDef("A1St"));
    const ParamDef unknownType = scannerDefForChannels(scuDef("PV5"), channels(channel(5, 99, 0)));
    EXPECT_EQ(unknownType.unit, QStringLiteral("None"));
}

// The unit is added only where the label lacks it. TC K °F and RTD 0.1 C name theirs, the second
// by a bare C, while TC J does not and becomes TC J · °C.
TEST(ChannelCaption, namesTheUnitOnlyWhenTheLabelDoesNot) {
    const QList<ParamDef> &params = scuParams();
    EXPECT_EQ(scannerChannelCaption(channel(2, 259), params), QStringLiteral("TC K °F"));
    EXPECT_EQ(scannerChannelCaption(channel(1, 0), params), QStringLiteral("RTD 0.1 C"));
    EXPECT_EQ(scannerChannelCaption(channel(3, 2), params), QStringLiteral("TC J · °C"));
    EXPECT_EQ(scannerChannelCaption(channel(4, 10), params), QStringLiteral("0-20 mA"));
    // A code without a label in the model's list.
    EXPECT_EQ(scannerInputTypeLabel(channel(1, 7), QList<ParamDef>{}), QStringLiteral("Input type 7"));
    EXPECT_EQ(scannerChannelCaption(channel(1, 7), QList<ParamDef>{}), QStringLiteral("Input type 7 · °C"));
    // 400 decodes to no type, so there is no unit to add and the numbered label stands alone.
    EXPECT_EQ(scannerChannelCaption(channel(1, 400), params), QStringLiteral("Input type 400"));
    EXPECT_EQ(scannerInputTypeLabel(channel(1, std::nullopt), params), QStringLiteral("Input type not read"));
    EXPECT_TRUE(scannerLabelNamesUnit(QStringLiteral("RTD 1 F"), QStringLiteral("°F")));
    EXPECT_FALSE(scannerLabelNamesUnit(QStringLiteral("RTD 1 F"), QStringLiteral("°C")));
}

} // namespace
