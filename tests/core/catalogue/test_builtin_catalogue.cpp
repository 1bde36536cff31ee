// The compiled-in register maps: every table parses, each list is consistent in itself, and the
// worked examples of the catalogue come out as documented.
#include "catalogue/builtin_tables.h"
#include "catalogue/param_notation.h"
#include "catalogue/register_metadata.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

#include <cmath>

using namespace keldra;

namespace {

// Walks the model's list and returns the first definition with this exact code, as a reference
// into that list, so the list has to outlive the call. A miss is recorded as a non-fatal failure
// naming the model and the code, and the caller still gets an object it can read.
const ParamDef &byCode(const QString &model, const QString &code) {
    for (const ParamDef &def : builtinParamsFor(model)) {
        if (def.code == code)
            return def;
    }
    // Static because a reference to it is returned: a plain local would be gone before the caller
    // reads it.
    static const ParamDef missing;
    ADD_FAILURE() << model.toStdString() << " has no " << code.toStdString();
    return missing;
}

// The current values of other parameters, as the narrowing and gate lookups see them.
ParamDef::ValueOfCode valuesOf(QHash<QString, double> values) {
    // The hash is captured by value since the parameter dies when valuesOf returns, while the
    // lambda is called later. A code left out yields nullopt, which the tests use to say "value
    // unknown", as distinct from a known 0.
    return [values](const QString &code) -> std::optional<double> {
        const auto it = values.find(code);
        // The explicit optional gives both branches a common type; nullopt and a bare double have
        // none.
        return it == values.end() ? std::nullopt : std::optional<double>(*it);
    };
}

// One expectation per table, so a table that throws does not keep the later ones from being tried.
// The scanner table is built from a flag, hence both of its forms.
TEST(BuiltinTables, everyTableParses) {
    EXPECT_NO_THROW(builtin::keldra4410Params());
    EXPECT_NO_THROW(builtin::rcx3050Params());
    EXPECT_NO_THROW(builtin::rcx1800tParams());
    EXPECT_NO_THROW(builtin::tiq260Params());
    EXPECT_NO_THROW(builtin::vm140Params());
    EXPECT_NO_THROW(builtin::scannerParams(true));
    EXPECT_NO_THROW(builtin::scannerParams(false));
    EXPECT_NO_THROW(builtin::meterParams());
}

TEST(BuiltinMap, modelsInOrderWithTheirDefinitionCounts) {
    // Compared index by index, so the order of the models counts as well as their names. Adding or
    // removing a definition in a table means changing its count here.
    const QList<std::pair<QString, qsizetype>> expected = {
        {QStringLiteral("Keldra 4410"), 47}, {QStringLiteral("RCX 3050"), 146},  {QStringLiteral("RCX 1800T"), 94},
        {QStringLiteral("TiQ 260"), 153},    {QStringLiteral("KD-SCU-08"), 128}, {QStringLiteral("KD-SCV-08"), 128},
        {QStringLiteral("EMT-610"), 73},     {QStringLiteral("VM 140"), 159},
    };
    const QList<ModelParams> &map = builtinParamMap();
    // Fatal on purpose: the loop indexes both lists with the same i and would run past the end of
    // the shorter one.
    ASSERT_EQ(map.size(), expected.size());
    for (qsizetype i = 0; i < map.size(); ++i) {
        EXPECT_EQ(map[i].model, expected[i].first);
        EXPECT_EQ(map[i].params.size(), expected[i].second) << expected[i].first.toStdString();
    }
    // The default model must stay first in the key list. Model names match case-sensitively, and
    // an unknown one gives an empty list, not an error.
    EXPECT_EQ(builtinModelKeys().constFirst(), defaultModel);
    EXPECT_TRUE(isBuiltinModel(QStringLiteral("VM 140")));
    EXPECT_FALSE(isBuiltinModel(QStringLiteral("vm 140")));
    EXPECT_TRUE(builtinParamsFor(QStringLiteral("Nope")).isEmpty());
}

// Holding registers first, then input registers; ascending addresses; no definition starts inside
// the words of the one before it (so no address repeats within a space).
TEST(BuiltinMap, listsAreOrderedAndDoNotOverlap) {
    for (const ModelParams &entry : builtinParamMap()) {
        SCOPED_TRACE(entry.model.toStdString());
        // Starts again at null for each model, so the first definition has nothing to be compared
        // with and lists are never checked against each other.
        const ParamDef *previous = nullptr;
        for (const ParamDef &def : entry.params) {
            // Comparing neighbours is enough, as each start must lie at or past the end of the
            // definition before it. A two-word definition at 10 covers 10 and 11, so the next one
            // in that space may start at 12 or later.
            if (previous && previous->space == def.space) {
                EXPECT_GE(def.addr, previous->addr + previous->words()) << def.code.toStdString();
            } else if (previous) {
                // Reached only when the space changes. Requiring holding before and input after
                // allows one change per list; a return to holding registers would fail here.
                EXPECT_EQ(previous->space, RegSpace::holding);
                EXPECT_EQ(def.space, RegSpace::input);
            }
            previous = &def;
        }
    }
}

TEST(BuiltinMap, definitionsAreWellFormed) {
    for (const ModelParams &entry : builtinParamMap()) {
        for (const ParamDef &def : entry.params) {
            const std::string where = entry.model.toStdString() + " " + def.code.toStdString();
            EXPECT_FALSE(def.code.isEmpty()) << where;
            EXPECT_FALSE(def.name.isEmpty()) << where;
            EXPECT_LE(def.min, def.max) << where;
            // Reads as an implication: whatever is not a holding register must not be writable.
            EXPECT_TRUE(def.space == RegSpace::holding || !def.writable) << where;
            for (const auto &[key, label] : def.options) {
                EXPECT_FALSE(label.isEmpty()) << where;
                // A label outside the limits would belong to a value the parameter cannot take.
                // Labels need not cover the whole range, though.
                EXPECT_TRUE(key >= def.min && key <= def.max) << where << " option " << key;
            }
            // An alternative has limits of its own, which may lie outside those of the main
            // definition: "AU11" of the VM 140 runs from 2 to 3, its alternative from 0 to 1. They
            // are therefore checked only against each other.
            if (def.alt) {
                EXPECT_FALSE(def.alt->gateValues.isEmpty()) << where;
                EXPECT_LE(def.alt->min, def.alt->max) << where;
            }
        }
    }
}

// Gates and dependencies are looked up by code in the same model's list.
TEST(BuiltinMap, everyGateAndDependencyNamesACodeOfTheSameModel) {
    for (const ModelParams &entry : builtinParamMap()) {
        // Collected in a pass of its own, because a gate or dependency may name a parameter that
        // comes later in the list.
        QSet<QString> codes;
        for (const ParamDef &def : entry.params)
            codes.insert(def.code);
        for (const ParamDef &def : entry.params) {
            const std::string where = entry.model.toStdString() + " " + def.code.toStdString();
            if (def.alt) {
                EXPECT_TRUE(codes.contains(def.alt->gate)) << where;
            }
            // Either limit can have a dependency, both or neither; the two are held to the same
            // rules.
            for (const std::optional<Dep> &dep : {def.minDep, def.maxDep}) {
                if (!dep)
                    continue;
                EXPECT_TRUE(codes.contains(dep->param)) << where;
                if (dep->gate) {
                    EXPECT_TRUE(codes.contains(*dep->gate)) << where;
                }
                // A fallback is allowed only together with a gate. A gate without a fallback is
                // fine, and the own limit then applies when the gate is closed.
                EXPECT_TRUE(dep->gate || !dep->fallback) << where;
            }
        }
    }
}

TEST(BuiltinMap, categories) {
    // Every "RCX 3050" definition but the software revision has a group.
    for (const ParamDef &def : builtinParamsFor(QStringLiteral("RCX 3050")))
        EXPECT_EQ(def.category.isEmpty(), def.code == QStringLiteral("vEr")) << def.code.toStdString();
    // For these models not a single definition may have a group. The RCX 1800T is left out since
    // its list is mixed, as the two lookups after the loop show: "dd" has a group and "E6" has
    // none.
    for (const QString &model : {QStringLiteral("Keldra 4410"), QStringLiteral("TiQ 260"), QStringLiteral("VM 140"),
                                 QStringLiteral("KD-SCU-08"), QStringLiteral("EMT-610")}) {
        for (const ParamDef &def : builtinParamsFor(model))
            EXPECT_TRUE(def.category.isEmpty()) << model.toStdString() << " " << def.code.toStdString();
    }
    EXPECT_EQ(byCode(QStringLiteral("RCX 1800T"), QStringLiteral("dd")).category,
              QStringLiteral("Process and Display"));
    EXPECT_TRUE(byCode(QStringLiteral("RCX 1800T"), QStringLiteral("E6")).category.isEmpty());
}

TEST(BuiltinMap, spotChecksOfMarks) {
    const ParamDef &sp = byCode(QStringLiteral("Keldra 4410"), QStringLiteral("SP"));
    EXPECT_EQ(sp.addr, 30);
    EXPECT_EQ(sp.unit, QStringLiteral("°C"));
    // The limits are joined by an en dash, not a hyphen, which keeps it apart from the minus sign.
    // Both are printed with one decimal even when whole.
    EXPECT_EQ(sp.rangeLabel(), QStringLiteral("-50.0\u2013150.0 °C"));

    // A flow rate in whole litres that may still carry decimals.
    const ParamDef &lpm = byCode(QStringLiteral("TiQ 260"), QStringLiteral("LPM"));
    EXPECT_EQ(lpm.scale, ScaleRule::fixed10);
    EXPECT_TRUE(lpm.isFloat);
    EXPECT_FALSE(lpm.writable);

    const ParamDef &current = byCode(QStringLiteral("VM 140"), QStringLiteral("40011"));
    EXPECT_EQ(current.scale, ScaleRule::fixed01);
    EXPECT_TRUE(current.isFloat);
    // These are the limits of a signed 16-bit register in tenths: -32768 / 10 and 32767 / 10.
    // EXPECT_EQ compares doubles exactly, so a limit that is off by a rounding error in the last
    // bit fails.
    EXPECT_EQ(current.min, -3276.8);
    EXPECT_EQ(current.max, 3276.7);

    const ParamDef &dnld = byCode(QStringLiteral("RCX 3050"), QStringLiteral("DNLD"));
    EXPECT_EQ(dnld.min, -2);
    EXPECT_EQ(dnld.optionFor(-2.0), QStringLiteral("Clear"));
    // One unlabelled value inside the limits is enough to stop a parameter from being a plain
    // choice, although -2 does have its label.
    EXPECT_FALSE(dnld.isChoice()); // −1 has no label

    // Labels are kept exactly, doubled blanks and typographic apostrophes included.
    const ParamDef &fault1 = byCode(QStringLiteral("VM 140"), QStringLiteral("40041"));
    EXPECT_EQ(fault1.options.at(1), QStringLiteral("SPPR  Fault"));
    EXPECT_EQ(fault1.options.at(9), QStringLiteral("CWFS Fault, it\u2019s only for Indication"));
    EXPECT_EQ(fault1.options.size(), 64u);
    // Zero is a real register address, so it cannot be used to mean "no address".
    EXPECT_EQ(byCode(QStringLiteral("TiQ 260"), QStringLiteral("PVR Key")).addr, 0);
}

// ---- Worked examples ----

TEST(BuiltinExamples, rcx1800tSetPointFollowsQuickFreezeAndMaximum) {
    const ParamDef &sp = byCode(QStringLiteral("RCX 1800T"), QStringLiteral("SP"));
    EXPECT_EQ(sp.rangeLabel(), QStringLiteral("-50.0\u201349.0 °C"));
    // The set point must stay strictly between the two other values, one whole step away from
    // each: -20 + 1 = -19 and 5 - 1 = 4. The narrowed limits are in a separate copy; sp itself is
    // const and keeps -50 to 49.
    const ParamDef n = sp.narrowed(valuesOf({{QStringLiteral("QFS"), -20}, {QStringLiteral("HS"), 5}}));
    EXPECT_EQ(n.min, -19);
    EXPECT_EQ(n.max, 4);
}

TEST(BuiltinExamples, vm140SetPointDependsOnTheWorkingType) {
    const ParamDef &st2 = byCode(QStringLiteral("VM 140"), QStringLiteral("St2"));
    // Returns both limits as a pair, so that one expectation covers the minimum and the maximum of
    // a case.
    const auto range = [&](QHash<QString, double> values) {
        const ParamDef n = st2.narrowed(valuesOf(std::move(values)));
        return std::make_pair(n.min, n.max);
    };
    const QString st1 = QStringLiteral("St1"), st6 = QStringLiteral("St6"), st7 = QStringLiteral("St7");
    // St1 selects the rule. At 0 the range is -10 to 10, whereas at 1 it lies one step inside the
    // other two set points: -5 + 1 = -4 and 20 - 1 = 19.
    EXPECT_EQ(range({{st1, 0}, {st7, -5}, {st6, 20}}), std::make_pair(-10.0, 10.0));
    EXPECT_EQ(range({{st1, 1}, {st7, -5}, {st6, 20}}), std::make_pair(-4.0, 19.0));
    // St1 is left out here, so its lookup gives nullopt. An unknown gate counts neither as 0 nor
    // as 1: the range is -29 to 79 even though St7 and St6 are known.
    EXPECT_EQ(range({{st7, -5}, {st6, 20}}), std::make_pair(-29.0, 79.0));
}

TEST(BuiltinExamples, vm140MinimumSetPointIsGatedByTheAntifreezeProbe) {
    const ParamDef &st7 = byCode(QStringLiteral("VM 140"), QStringLiteral("St7"));
    const QString af1 = QStringLiteral("AF1"), af2 = QStringLiteral("AF2"), st2 = QStringLiteral("St2");
    // With AF1 at 1 the minimum follows AF2: 4 + 1 = 5.
    EXPECT_EQ(st7.narrowed(valuesOf({{af1, 1}, {af2, 4}, {st2, 30}})).min, 5);
    // Closed gate without a fallback: the own limit.
    EXPECT_EQ(st7.narrowed(valuesOf({{af1, 0}, {af2, 4}, {st2, 30}})).min, -30);
    // The maximum does not depend on AF1. It follows St2 even while the gate of the minimum is
    // closed: 30 - 1 = 29.
    EXPECT_EQ(st7.narrowed(valuesOf({{af1, 0}, {af2, 4}, {st2, 30}})).max, 29);
}

TEST(BuiltinExamples, tiq260AuxActionTurnsIntoTheCwfsStatus) {
    const ParamDef &au10 = byCode(QStringLiteral("TiQ 260"), QStringLiteral("AU10"));
    // The argument is the value of the gate parameter. At 3 the alternative replaces code, name,
    // limits and labels; its empty option map shows that the main definition's labels are not
    // carried over. The register stays the same, 158.
    const ParamDef cwfs = au10.effective(3.0);
    EXPECT_EQ(cwfs.code, QStringLiteral("CWF3"));
    EXPECT_EQ(cwfs.name, QStringLiteral("Status on CWFS Fault"));
    EXPECT_EQ(cwfs.min, 0);
    EXPECT_EQ(cwfs.max, 3);
    EXPECT_TRUE(cwfs.options.empty());
    EXPECT_EQ(cwfs.addr, 158);

    const ParamDef aux = au10.effective(1.0);
    EXPECT_EQ(aux.code, QStringLiteral("AU10"));
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the macro arguments at the commas inside the initialiser.
    EXPECT_EQ(aux.options, (OptionMap{{0, QStringLiteral("No Action")}, {1, QStringLiteral("Alarm Only")}}));
    // The dual name covers the case where the gate's value is not taken into account, with the
    // main name first and the alternative's second.
    EXPECT_EQ(au10.dualName(), QStringLiteral("Action on Aux DI Fault / Status on CWFS Fault"));
}

TEST(BuiltinExamples, vm140AuxResetHasValuesOnlyItsAlternativeKnows) {
    const ParamDef &au11 = byCode(QStringLiteral("VM 140"), QStringLiteral("AU11"));
    EXPECT_EQ(au11.min, 2);
    EXPECT_EQ(au11.max, 3);
    // A value in the result means the input was refused. 0 is outside the main limits of 2 to 3,
    // yet it is a valid choice once the gate value 4 selects the alternative below.
    EXPECT_TRUE(au11.validate(0, 0.1).has_value());
    const ParamDef cwf4 = au11.effective(4.0);
    EXPECT_EQ(cwf4.code, QStringLiteral("CWF4"));
    EXPECT_EQ(cwf4.choiceValues(), (QList<int>{0, 1}));
    EXPECT_EQ(cwf4.optionFor(1.0), QStringLiteral("MANUAL"));
}

// ---- Scanners ----

TEST(BuiltinScanners, channelBlocksAreGeneratedPerChannel) {
    const QString scu = QStringLiteral("KD-SCU-08"), scv = QStringLiteral("KD-SCV-08");
    const ParamDef &inp3 = byCode(scu, QStringLiteral("InP3"));
    // The channel number ends up in both the code and the name, so "InP3" must read "CH3".
    EXPECT_EQ(inp3.addr, 7);
    EXPECT_EQ(inp3.name, QStringLiteral("Input Type Selection CH3"));
    EXPECT_EQ(inp3.max, 265);
    EXPECT_EQ(inp3.optionFor(258.0), QStringLiteral("TC J °F"));
    EXPECT_EQ(byCode(scv, QStringLiteral("InP3")).min, 10);
    EXPECT_EQ(byCode(scv, QStringLiteral("InP3")).optionFor(268.0), QStringLiteral("NTC (Thermistor) °F"));

    // Both scanners share codes such as "rS8" but not the wording of the names, and their input
    // types differ in limits and labels too. A change for one model has to be checked against the
    // other.
    EXPECT_EQ(byCode(scu, QStringLiteral("rS8")).name, QStringLiteral("Resolution CH8"));
    EXPECT_EQ(byCode(scv, QStringLiteral("rS8")).name, QStringLiteral("Resolution for Sensor Input CH8"));
    EXPECT_EQ(byCode(scu, QStringLiteral("rS8")).addr, 28);

    const ParamDef &pv1 = byCode(scu, QStringLiteral("PV1"));
    EXPECT_EQ(pv1.addr, 69);
    EXPECT_FALSE(pv1.writable);
    EXPECT_EQ(byCode(scu, QStringLiteral("AL28")).addr, 124);
    EXPECT_EQ(byCode(scu, QStringLiteral("AL28")).optionFor(2.0), QStringLiteral("High Alarm"));
    for (const ParamDef &def : builtinParamsFor(scu)) {
        // A missing unit is spelled out as the word "None"; the string is not empty.
        EXPECT_EQ(def.unit, QStringLiteral("None"));
        EXPECT_EQ(def.scale, ScaleRule::fixed10);
        EXPECT_FALSE(def.isFloat);
    }
}

TEST(BuiltinScanners, holdingLookups) {
    const QString scu = QStringLiteral("KD-SCU-08");
    // These lookups go by start address and register space instead of by code. An address without
    // a definition, such as 127, gives an empty result.
    EXPECT_EQ(findParam(scu, 77, RegSpace::holding)->code, QStringLiteral("A1S1"));
    EXPECT_EQ(findParam(scu, 125, RegSpace::holding)->code, QStringLiteral("A1St"));
    EXPECT_FALSE(findParam(scu, 127, RegSpace::holding));
    EXPECT_EQ(findParam(scu, 198, RegSpace::holding)->code, QStringLiteral("FS"));
}

// ---- Meter ----

TEST(BuiltinMeter, runHourIsAnInputFloat) {
    const QString meter = QStringLiteral("EMT-610");
    // The same number in the other space is a different register: 114 is found as an input
    // register only.
    EXPECT_FALSE(findParam(meter, 114, RegSpace::holding));
    const std::optional<ParamDef> runHour = findParam(meter, 114, RegSpace::input);
    // Fatal, since the following lines dereference the optional.
    ASSERT_TRUE(runHour);
    EXPECT_EQ(runHour->code, QStringLiteral("rH"));
    EXPECT_EQ(runHour->name, QStringLiteral("Run Hour"));
    EXPECT_EQ(runHour->unit, QStringLiteral("HH:MM"));
    EXPECT_EQ(runHour->encoding, RegEncoding::floatInverse);
    EXPECT_TRUE(runHour->isFloat);
    EXPECT_FALSE(runHour->writable);
}

TEST(BuiltinMeter, ptPrimaryTakesTwoRegisters) {
    const QString meter = QStringLiteral("EMT-610");
    const std::optional<ParamDef> ptp = findParam(meter, 10, RegSpace::holding);
    ASSERT_TRUE(ptp);
    EXPECT_EQ(ptp->encoding, RegEncoding::uint32);
    EXPECT_EQ(ptp->words(), 2);
    // The limit of 500000 is beyond the 65535 that a single 16-bit register can hold, hence the
    // 32-bit encoding over two words.
    EXPECT_EQ(ptp->max, 500000);
    EXPECT_TRUE(ptp->writable);
    // Register 11 holds the second word of the value at 10. Only the first address of a definition
    // finds it.
    EXPECT_FALSE(findParam(meter, 11, RegSpace::holding));
}

TEST(BuiltinMeter, floatsAndCountersHaveTheirLimits) {
    int floats = 0, counters = 0;
    for (const ParamDef &def : builtinParamsFor(QStringLiteral("EMT-610"))) {
        // Leaves out the holding registers. Of the 73 definitions, 44 + 7 = 51 are input
        // registers, so 22 are skipped.
        if (def.space != RegSpace::input)
            continue;
        EXPECT_FALSE(def.writable);
        EXPECT_EQ(def.scale, ScaleRule::fixed10);
        if (def.encoding == RegEncoding::floatInverse) {
            ++floats;
            EXPECT_TRUE(def.isFloat);
            // The largest finite float, written as a rounded decimal and compared as a double. The
            // float maximum widened to double is a slightly different number and would not compare
            // equal, so the table has to use this same decimal.
            EXPECT_EQ(def.max, 3.4028235e38);
            EXPECT_EQ(def.min, -3.4028235e38);
        } else {
            ++counters;
            EXPECT_EQ(def.encoding, RegEncoding::int64);
            EXPECT_FALSE(def.isFloat);
            // This is 2^63, one more than the largest int64. A double cannot represent 2^63 - 1
            // and rounds it up, so this limit must not be cast back to int64, where it would
            // overflow.
            EXPECT_EQ(def.max, 9223372036854775808.0);
            EXPECT_EQ(def.min, -9223372036854775808.0);
        }
    }
    EXPECT_EQ(floats, 44);
    EXPECT_EQ(counters, 7);
    EXPECT_EQ(findParam(QStringLiteral("EMT-610"), 42, RegSpace::input)->unit, QStringLiteral("None"));
    EXPECT_EQ(findParam(QStringLiteral("EMT-610"), 110, RegSpace::input)->code, QStringLiteral("TkVAh"));
}

// ---- Detection, profiles, coils ----

TEST(BuiltinDetection, mapsControllerCodesToModels) {
    // Several codes may lead to one model: 5002 and 3050 both give the RCX 3050.
    const std::pair<int, const char *> cases[] = {
        {114, "Keldra 4410"}, {5002, "RCX 3050"},   {3050, "RCX 3050"},   {1001, "RCX 1800T"}, {5105, "TiQ 260"},
        {5106, "VM 140"},     {30008, "KD-SCU-08"}, {30009, "KD-SCV-08"}, {30014, "EMT-610"},
    };
    for (const auto &[code, model] : cases)
        EXPECT_EQ(builtinModelForCode(code), QString::fromUtf8(model)) << code;
    // An unknown code gives no model at all, not the default one, and 0 is treated like any other
    // unknown code.
    EXPECT_FALSE(builtinModelForCode(9999));
    EXPECT_FALSE(builtinModelForCode(0));
}

TEST(BuiltinProfiles, controllersHaveTheirOwnAndOthersFallBack) {
    // Every register of every profile as documented, in field order: resolution, room, coil,
    // set point in force, logged high and low, set point, its maximum and minimum, differential,
    // high and low alarm, relays, fault words 1 and 2, state word, fault words 6 to 9.
    const std::nullopt_t none = std::nullopt;
    // The initialisers are positional and nearly all plain numbers, so two swapped entries would
    // still compile. The seventh is the set point, 30 for the Keldra 4410, which agrees with the
    // address of its "SP". The TiQ 260 and the VM 140 differ only in fault word 2, 27 against 26.
    // An entry of none means the controller has no such register, which is not the same as
    // register 0.
    const std::pair<const char *, HardwareProfile> documented[] = {
        {"Keldra 4410", {4, 5, 6, 17, 19, 20, 30, 33, 34, 35, 31, 32, 11, 21, 22, none, none, none, none, none}},
        {"RCX 3050", {4, 5, 7, 40, 48, 49, 75, 77, 78, 79, 137, 139, 22, 26, none, 20, 28, 30, 31, 32}},
        {"RCX 1800T", {104, 5, 6, 17, 19, 20, 30, 35, 36, 37, 31, 33, 10, 11, 12, 8, none, none, none, none}},
        {"TiQ 260", {169, 6, 7, 37, 38, 39, 52, 58, 59, 53, 54, 56, 20, 21, 27, none, none, none, none, none}},
        {"VM 140", {169, 6, 7, 37, 38, 39, 52, 58, 59, 53, 54, 56, 20, 21, 26, none, none, none, none, none}},
    };
    for (const auto &[model, profile] : documented) {
        const auto own = builtinHardwareProfile(QString::fromUtf8(model));
        // Fatal, as own is dereferenced next.
        ASSERT_TRUE(own) << model;
        EXPECT_EQ(*own, profile) << model;
        EXPECT_EQ(hardwareProfileFor(QString::fromUtf8(model)), profile) << model;
    }

    const HardwareProfile &keldra = hardwareProfileFor(QStringLiteral("Keldra 4410"));
    // Models without a profile, known or not, get that of the Keldra 4410 from hardwareProfileFor.
    // Callers that must tell an own profile from a borrowed one need builtinHardwareProfile, which
    // returns nothing for them.
    EXPECT_EQ(hardwareProfileFor(QStringLiteral("EMT-610")), keldra);
    EXPECT_EQ(hardwareProfileFor(QStringLiteral("KD-SCU-08")), keldra);
    EXPECT_EQ(hardwareProfileFor(QStringLiteral("Zeta 9")), keldra);
    EXPECT_FALSE(builtinHardwareProfile(QStringLiteral("EMT-610")));
}

// Each controller's set-point register is a temperature parameter of its own list, and each list
// has a resolution parameter ("rS" or "RS"; it need not sit at the profile's resolution register).
TEST(BuiltinProfiles, setPointAndResolutionAreParameters) {
    for (const QString &model : {QStringLiteral("Keldra 4410"), QStringLiteral("RCX 3050"), QStringLiteral("RCX 1800T"),
                                 QStringLiteral("TiQ 260"), QStringLiteral("VM 140")}) {
        // Dereferenced unchecked, which holds only for models with a profile of their own; the
        // scanners and the meter must not be added to this list.
        const HardwareProfile profile = *builtinHardwareProfile(model);
        const std::optional<ParamDef> setpoint = findParam(model, profile.setpointReg, RegSpace::holding);
        ASSERT_TRUE(setpoint) << model.toStdString();
        EXPECT_EQ(setpoint->scale, ScaleRule::temp) << model.toStdString();
        EXPECT_TRUE(setpoint->writable) << model.toStdString();
        bool hasResolution = false;
        // One matching definition is enough. The label for value 1 is compared as well, so a
        // parameter that merely shares the code does not count.
        for (const ParamDef &def : builtinParamsFor(model)) {
            if (def.code == QStringLiteral("rS") || def.code == QStringLiteral("RS"))
                hasResolution = hasResolution || def.optionFor(1.0) == QStringLiteral("1 Deg C");
        }
        EXPECT_TRUE(hasResolution) << model.toStdString();
    }
    // An example of the two registers differing: the parameter sits at 74, while the profile reads
    // the resolution from register 4.
    EXPECT_EQ(findParam(QStringLiteral("Keldra 4410"), 74, RegSpace::holding)->code, QStringLiteral("rS"));
}

TEST(BuiltinCoils, perController) {
    using K = CoilKind;
    // Builds the expected identifier from the address, so coil 2 must be called "cs2" in the table
    // as well.
    const auto coil = [](int addr, const char *name, CoilKind kind) {
        return CoilDef{addr, QStringLiteral("cs%1").arg(addr), QString::fromUtf8(name), kind};
    };
    // Addresses may have gaps, and a number means different things per controller: coil 6 is the
    // compressor defrost on the Keldra 4410, quick freeze on the RCX 3050 and the light on the RCX
    // 1800T. Coils must therefore be looked up per model.
    const std::pair<const char *, QList<CoilDef>> documented[] = {
        {"Keldra 4410",
         {coil(2, "Buzzer Mute", K::actLow), coil(3, "Manual Fault Reset", K::actLow),
          coil(4, "Temp Log Reset", K::actHigh), coil(6, "Compressor Defrost", K::state)}},
        {"RCX 3050",
         {coil(1, "Power", K::state), coil(2, "Alarm Relay Mute", K::actLow), coil(3, "Manual Fault Reset", K::actLow),
          coil(4, "Temp Log Reset", K::actHigh), coil(5, "Defrost", K::state), coil(6, "Quick Freeze", K::state),
          coil(7, "Light", K::state)}},
        {"RCX 1800T",
         {coil(2, "Alarm Relay / Buzzer Mute", K::actLow), coil(3, "Manual Fault Reset", K::actLow),
          coil(4, "Temp Log Reset", K::actHigh), coil(5, "Compressor Defrost", K::state), coil(6, "Light", K::state),
          coil(7, "Quick Freeze", K::state)}},
        {"TiQ 260",
         {coil(2, "Alarm Relay Reset", K::actLow), coil(3, "Manual Fault Reset", K::actLow),
          coil(4, "Control Temp Log Reset", K::actHigh)}},
        {"VM 140",
         {coil(1, "Standby Mode", K::state), coil(2, "Alarm Relay Mute", K::actLow),
          coil(3, "Manual Fault Reset", K::actLow), coil(4, "Temp Log Reset", K::actHigh)}},
    };
    // List equality also covers the order and the number of coils, so an extra coil in the table
    // fails too.
    for (const auto &[model, coils] : documented)
        EXPECT_EQ(coilsFor(QString::fromUtf8(model)), coils) << model;
    // Unlike hardware profiles, coils have no fallback: a model without its own gets an empty
    // list, never the coils of another controller.
    EXPECT_TRUE(coilsFor(QStringLiteral("KD-SCU-08")).isEmpty());
    EXPECT_TRUE(coilsFor(QStringLiteral("EMT-610")).isEmpty());
    EXPECT_TRUE(coilsFor(QStringLiteral("Nope")).isEmpty());
}

} // namespace
