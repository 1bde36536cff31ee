// The one-line notation of the built-in parameter lists: what each mark becomes, and that a line
// the reader does not understand stops it with a message naming the line.
#include "catalogue/param_notation.h"

#include <gtest/gtest.h>

using namespace keldra;

namespace {

// Parsed while the program starts, before main. A NotationError thrown here would end the whole
// test binary instead of failing one test, so this text must stay valid. The tests below refer to
// its sets as S1 and S2.
const OptionSets sets = parseOptionSets(u"S1: 0 \"Disable\", 1 \"Door Fault, Open\", 2 \"Door Fault when Closed\"\n"
                                        u"\n"
                                        u"S2: -2 \"Clear\", 0 \"No\", 1 \"Yes\"\n");

TEST(NotationOptionSets, keepLabelsWithCommasAndNegativeKeys) {
    // The blank line between the two sets is skipped and creates no entry. The comma in "Door
    // Fault, Open" stands inside quotes, so it does not start another option.
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets.at(QStringLiteral("S1")).at(1), QStringLiteral("Door Fault, Open"));
    EXPECT_EQ(sets.at(QStringLiteral("S2")),
              (OptionMap{{-2, QStringLiteral("Clear")}, {0, QStringLiteral("No")}, {1, QStringLiteral("Yes")}}));
}

TEST(NotationLine, plainTemperatureRow) {
    // Limits are written with the minus sign U+2212 and an ellipsis, while negative option keys in
    // the sets above use an ASCII hyphen. Nothing here marks access, storage or category, so the
    // row is a writable 16-bit holding register without a category.
    const ParamDef def = parseParamLine(u"30 SP \"Compressor ON Set Point\": °C, temp, −50…150");
    EXPECT_EQ(def.addr, 30);
    EXPECT_EQ(def.code, QStringLiteral("SP"));
    EXPECT_EQ(def.name, QStringLiteral("Compressor ON Set Point"));
    EXPECT_EQ(def.unit, QStringLiteral("°C"));
    EXPECT_EQ(def.scale, ScaleRule::temp);
    EXPECT_EQ(def.min, -50);
    EXPECT_EQ(def.max, 150);
    EXPECT_TRUE(def.isFloat);
    EXPECT_TRUE(def.writable);
    EXPECT_EQ(def.space, RegSpace::holding);
    EXPECT_EQ(def.encoding, RegEncoding::u16);
    EXPECT_TRUE(def.options.empty());
    EXPECT_TRUE(def.category.isEmpty());
    EXPECT_FALSE(def.alt || def.minDep || def.maxDep);
}

// A row without a unit gets the text "None", not an empty string, and without a scale mark it
// counts in steps of one.
TEST(NotationLine, unmarkedRowIsAWholeNumberWithoutUnit) {
    const ParamDef def = parseParamLine(u"1 vEr \"Software Revision\": 0…65535, read-only");
    EXPECT_EQ(def.unit, QStringLiteral("None"));
    EXPECT_EQ(def.scale, ScaleRule::fixed10);
    EXPECT_FALSE(def.isFloat);
    EXPECT_FALSE(def.writable);
}

// The code is what lies between the address and the quoted name. Only the leading number is the
// address, so a code may itself look like one: 5 is the address and 40006 the code.
TEST(NotationLine, codesMayHoldBlanksDigitsAndDashes) {
    EXPECT_EQ(parseParamLine(u"0 PVR Key \"PVR Key\": 0…65535, read-only").code, QStringLiteral("PVR Key"));
    EXPECT_EQ(parseParamLine(u"5 40006 \"Probe\": −32768…32767").code, QStringLiteral("40006"));
    EXPECT_EQ(parseParamLine(u"106 L0-2 \"Evap. Coil 2\": 0…1").code, QStringLiteral("L0-2"));
}

// Without a mark, isFloat follows the scale, as ×0.1 shows in the second case. "float" raises it
// on a fixed10 row and "not float" clears it on a scaled one; the scale itself stays as it was.
TEST(NotationLine, floatMarksOverrideTheScaleRule) {
    struct Case {
        const char16_t *line;
        ScaleRule scale;
        bool isFloat;
    };
    const Case cases[] = {
        {u"16 LPM \"LPM (Flow Rate)\": LPM, 0…9999, float, read-only", ScaleRule::fixed10, true},
        {u"10 X \"Current\": A, ×0.1, −3276.8…3276.7, read-only", ScaleRule::fixed01, true},
        {u"10 X \"Current\": A, ×0.1, 0…20, not float", ScaleRule::fixed01, false},
        {u"6 T \"Temp\": °C, temp, −3276.8…3276.7, not float", ScaleRule::temp, false},
    };
    for (const Case &c : cases) {
        const ParamDef def = parseParamLine(c.line);
        EXPECT_EQ(def.scale, c.scale) << QString::fromUtf16(c.line).toStdString();
        EXPECT_EQ(def.isFloat, c.isFloat) << QString::fromUtf16(c.line).toStdString();
    }
    // Limits are given in display units and are not multiplied by 0.1 again.
    EXPECT_EQ(parseParamLine(u"10 X \"Current\": A, ×0.1, −3276.8…3276.7").min, -3276.8);
}

TEST(NotationLine, optionsInlineOrByNameAndCategory) {
    // The comma-separated options in braces count as one attribute. The range includes −1, which
    // has no label: the parser accepts such a gap, and isChoice later decides whether the labels
    // cover the range.
    const ParamDef inlineOptions =
        parseParamLine(u"135 DNLD \"Download Log to SD\": −2…1, {-2 \"Clear\", 0 \"No\", 1 \"Yes\"}, [Logging]", sets);
    EXPECT_EQ(inlineOptions.options, sets.at(QStringLiteral("S2")));
    EXPECT_EQ(inlineOptions.category, QStringLiteral("Logging"));

    const ParamDef named = parseParamLine(u"60 AF0 \"Aux Fault Enable (AF0)\": 0…2, S1", sets);
    EXPECT_EQ(named.options, sets.at(QStringLiteral("S1")));
    EXPECT_EQ(parseParamLine(u"4 RS \"rS\": 0…65535, read-only, {0 \"0.1 Deg C\", 1 \"1 Deg C\"}").options.size(), 2u);
}

// One mark sets both the register space and the encoding. It does not touch access: the holding
// row stays writable, and the input row has to say read-only itself, since the parser refuses it
// otherwise.
TEST(NotationLine, storageMark) {
    const ParamDef def = parseParamLine(u"10 PTP \"PT Primary (V)\": V, 100…500000, holding uint32");
    EXPECT_EQ(def.space, RegSpace::holding);
    EXPECT_EQ(def.encoding, RegEncoding::uint32);
    EXPECT_TRUE(def.writable);

    const ParamDef input = parseParamLine(u"0 V1N \"Voltage V1N\": V, −3.4028235e38…3.4028235e38, float, read-only, "
                                          u"input floatInverse");
    EXPECT_EQ(input.space, RegSpace::input);
    EXPECT_EQ(input.encoding, RegEncoding::floatInverse);
    EXPECT_EQ(input.max, 3.4028235e38);
    EXPECT_FALSE(input.writable);
}

TEST(NotationLine, dependenciesWithGatesAndFallbacks) {
    // The commas in {1, 2} do not end the attribute, and each "else" belongs to the dependency
    // before it. The result equals the definition built by hand for the narrowing tests: St7 + 1
    // and St6 − 1 while St1 is 1 or 2, otherwise −10 and 10.
    const ParamDef def = parseParamLine(u"52 St2 \"COMP. ON SETPOINT\": °C, temp, −29…79, min = St7 + 1 while St1 ∈ "
                                        u"{1, 2}, else −10, max = St6 − 1 while St1 ∈ {1, 2}, else 10");
    EXPECT_EQ(def.minDep, (Dep{QStringLiteral("St7"), 1, QStringLiteral("St1"), {1, 2}, -10.0}));
    EXPECT_EQ(def.maxDep, (Dep{QStringLiteral("St6"), -1, QStringLiteral("St1"), {1, 2}, 10.0}));

    // The hyphen in C-OS is part of the code; the offset is the part after the spaced minus sign.
    // Without "while" there is no gate and the gate list stays empty.
    const ParamDef plain = parseParamLine(u"165 C-US \"Underload Limit Comp\": A, ×0.1, 0…19, max = C-OS − 1, [Alarm]");
    EXPECT_EQ(plain.maxDep, (Dep{QStringLiteral("C-OS"), -1, std::nullopt, {}, std::nullopt}));
    EXPECT_FALSE(plain.minDep);

    // A gate without "else" is allowed and leaves the fallback empty.
    const ParamDef gatedOnly =
        parseParamLine(u"59 St7 \"MIN\": °C, temp, −30…80, min = AF2 + 1 while AF1 ∈ {1}, max = St2 − 1");
    EXPECT_EQ(gatedOnly.minDep, (Dep{QStringLiteral("AF2"), 1, QStringLiteral("AF1"), {1}, std::nullopt}));
    EXPECT_EQ(gatedOnly.maxDep, (Dep{QStringLiteral("St2"), -1, std::nullopt, {}, std::nullopt}));
}

TEST(NotationLine, alternativeMeaning) {
    // The part after the semicolon is read like a small definition with its own code, name, range
    // and options, but without an address and with no colon after the name. Unit and scale start
    // from the defaults again and are not inherited from the main meaning.
    const ParamDef def =
        parseParamLine(u"146 AU10 \"ACTION ON AUX-F\": 0…2, {0 \"IND\", 1 \"INDA\", 2 \"OFF\"}; alt while AU7 ∈ {3, "
                       u"4}: CWF3 \"ACTION ON CWFS-F\" 0…3, S1",
                       sets);
    ASSERT_TRUE(def.alt);
    EXPECT_EQ(def.options.size(), 3u);
    EXPECT_EQ(def.alt->gate, QStringLiteral("AU7"));
    EXPECT_EQ(def.alt->gateValues, (QList<int>{3, 4}));
    EXPECT_EQ(def.alt->code, QStringLiteral("CWF3"));
    EXPECT_EQ(def.alt->name, QStringLiteral("ACTION ON CWFS-F"));
    EXPECT_EQ(def.alt->unit, QStringLiteral("None"));
    EXPECT_EQ(def.alt->min, 0);
    EXPECT_EQ(def.alt->max, 3);
    EXPECT_EQ(def.alt->options, sets.at(QStringLiteral("S1")));

    const ParamDef temp = parseParamLine(u"151 AU3 \"Aux Relay Action\": 0…1; alt while AU1 ∈ {3}: PrS1 \"PRSV On "
                                         u"Differential\" °C, temp, −10…10");
    EXPECT_TRUE(temp.options.empty());
    EXPECT_EQ(temp.alt->unit, QStringLiteral("°C"));
    EXPECT_EQ(temp.alt->scale, ScaleRule::temp);
    EXPECT_TRUE(temp.alt->isFloat);
    EXPECT_TRUE(temp.alt->options.empty());
}

// Blanks before a row are ignored too. The size is checked with ASSERT because indexing a shorter
// list would be out of bounds.
TEST(NotationLines, skipBlankLinesAndKeepOrder) {
    const QList<ParamDef> defs = parseParamLines(u"\n  1 A \"a\": 0…1\n\n2 B \"b\": 0…2\n");
    ASSERT_EQ(defs.size(), 2);
    EXPECT_EQ(defs[0].code, QStringLiteral("A"));
    EXPECT_EQ(defs[1].code, QStringLiteral("B"));
}

TEST(NotationErrors, nameTheLineAndTheFault) {
    struct Case {
        const char16_t *line;
        const char *fault;
    };
    // Each fault is matched as part of the message. "else" is refused after an ungated dependency,
    // since a fallback is used only when a gate is closed. Access and category are refused in an
    // alternative because effective keeps both from the main definition, so they would have no
    // effect there.
    const Case cases[] = {
        {u"30 SP \"Set\": °C, tmep, −50…150", "unknown mark \"tmep\""},
        {u"30 SP \"Set\": −50…150, °C", "unknown mark \"°C\""}, // a unit only leads
        {u"30 SP \"Set\": furlongs, −50…150", "unknown mark \"furlongs\""},
        {u"30 SP \"Set\": °C, temp", "no range"},
        {u"30 SP \"Set\": 150…−50", "min above max"},
        {u"30 SP \"Set\": 0…1, 0…2", "repeats"},
        {u"30 SP \"Set\": temp, ×0.1, 0…1", "repeats"},
        {u"30 SP \"Set\": 0…1, S9", "unknown option set S9"},
        {u"30 SP \"Set\": 0…1, {0 \"a\", 0 \"b\"}", "option 0 is given twice"},
        {u"30 SP \"Set\": 0…1, {0 \"\"}", "option 0 has no label"},
        {u"30 SP \"Set\": 0…1, {zero \"a\"}", "not a number followed by a quoted label"},
        {u"30 SP \"Set\": 0…1, else 5", "must follow a gated dependency"},
        {u"30 SP \"Set\": 0…1, max = X − 1, else 5", "must follow a gated dependency"},
        {u"30 SP \"Set\": 0…1, input floatInverse", "must be marked read-only"},
        {u"30 SP \"Set\": 0…1; alt while G ∈ {1}: A \"a\" 0…1, read-only", "not allowed in an alternative"},
        {u"30 SP \"Set\": 0…1; alt while G ∈ {1}: A \"a\" 0…1, [Cat]", "not allowed in an alternative"},
        {u"30 SP \"Set\": 0…1; alt G: A \"a\" 0…1", "is not `alt while"},
        {u"30 SP \"Set\": 0…1; alt while G ∈ {x}: A \"a\" 0…1", "\"x\" is not a whole number"},
        {u"SP \"Set\": 0…1", "a definition reads"},
        {u"30 \"Set\": 0…1", "a definition reads"},
        {u"70000 SP \"Set\": 0…1", "address out of"},
        {u"30 SP \"Set\": 0…1,, read-only", "empty attribute"},
    };
    for (const Case &c : cases) {
        const QString line = QString::fromUtf16(c.line);
        try {
            parseParamLine(c.line, sets);
            // Reached only when the line was accepted without an exception. Both checks below
            // matter: the quoted line lets a bad row be found in a long list, and the fault shows
            // that it was refused for the expected reason and not for another one.
            ADD_FAILURE() << "accepted: " << line.toStdString();
        } catch (const NotationError &error) {
            EXPECT_TRUE(error.message().contains(line)) << error.what();
            EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.fault))) << error.what();
        }
    }
}

// The first text lacks the colon after the name. The second names S1 twice, which must fail
// instead of letting one set replace or extend the other unnoticed.
TEST(NotationErrors, badOptionSetLine) {
    EXPECT_THROW(parseOptionSets(u"S1 0 \"a\""), NotationError);
    EXPECT_THROW(parseOptionSets(u"S1: 0 \"a\"\nS1: 1 \"b\""), NotationError);
}

} // namespace
