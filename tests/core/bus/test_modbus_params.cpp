// Parameter access against a scripted device: scaling, values held in tenths, the read-all
// block plan, entry checks and parameter writes.
#include "scripted_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

using namespace keldra;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

class ParamTest : public ScriptedServiceTest {
protected:
    void SetUp() override { make(fastTimings()); }
    void connectAs(const QString &model) {
        if (model != QStringLiteral("auto"))
            service->setModelOverride(model);
        connectTo();
    }
    ParamDef def(int addr, RegSpace space = RegSpace::holding) {
        auto found = findParam(service->dashboard().model, addr, space);
        EXPECT_TRUE(found) << "no definition at " << addr;
        return found.value_or(ParamDef{});
    }
    std::optional<double> read(int addr) { return runTask(service->readParam(def(addr))); }
    // Start address and count of every read frame on the wire, in order.
    QList<QPair<int, int>> reads() const {
        QList<QPair<int, int>> out;
        for (const auto &w : link->writes) {
            const int f = quint8(w.bytes.at(1));
            if (f == 3 || f == 4)
                out.append({(quint8(w.bytes.at(2)) << 8) | quint8(w.bytes.at(3)),
                            (quint8(w.bytes.at(4)) << 8) | quint8(w.bytes.at(5))});
        }
        return out;
    }
};

TEST_F(ParamTest, TheResolutionRegisterSwitchesTheScaleAndRescalesTheCache) {
    connectAs(QStringLiteral("Keldra 4410"));
    registers[30] = 45; // SP
    EXPECT_NEAR(*read(30), 4.5, 1e-9);
    registers[74] = 1; // rS: whole degrees
    EXPECT_EQ(*read(74), 1.0);
    EXPECT_DOUBLE_EQ(service->dashboard().tempScale, 1.0);
    EXPECT_NEAR(service->paramValues().value(30), 45.0, 1e-9);
    registers[74] = 0;
    read(74);
    EXPECT_DOUBLE_EQ(service->dashboard().tempScale, 0.1);
    EXPECT_NEAR(service->paramValues().value(30), 4.5, 1e-9);
}

TEST_F(ParamTest, ValuesHeldInTenthsAtWholeDegrees) {
    connectAs(QStringLiteral("Keldra 4410"));
    registers[74] = 1;
    read(74);
    const ParamDef sp = def(30);

    struct Step {
        quint16 raw;
        double shown;
        bool tenths;
        QString text;
    };
    const Step steps[] = {
        {40, 40.0, false, QStringLiteral("40")},
        {400, 40.0, true, QStringLiteral("40.0")},  // 400 is outside -50…150, 40.0 inside
        {40, 4.0, true, QStringLiteral("4.0")},     // once learnt, the key stays in tenths
    };
    for (const auto &s : steps) {
        registers[30] = s.raw;
        EXPECT_NEAR(*read(30), s.shown, 1e-9) << s.raw;
        EXPECT_EQ(service->tenthsKeys().contains(30), s.tenths) << s.raw;
        EXPECT_EQ(service->fmtParam(sp, service->paramValues().value(30)), s.text);
    }
    service->setReadOnly(false);
    link->writes.clear();
    runTask(service->writeParam(service->identity(), sp, 35.5));
    EXPECT_EQ(registers.value(30), 355);

    // A new scale forgets what was learnt.
    registers[74] = 0;
    read(74);
    EXPECT_TRUE(service->tenthsKeys().isEmpty());
}

TEST_F(ParamTest, TenthsAreLearntOnlyFromAValueOutsideTheRangeWhoseTenthIsInside) {
    // SP of a whole-degree Keldra 4410 is documented from -50 to 150: a value at either edge is
    // whole degrees (learnt as tenths it would show 15.0 and later be written ten times too
    // large); one step past an edge is tenths; a value whose tenth lies past an edge is neither.
    connectAs(QStringLiteral("Keldra 4410"));
    struct Case {
        int raw;
        double shown;
        bool tenths;
    };
    const Case cases[] = {
        {150, 150.0, false},   {-50, -50.0, false},   // the edges themselves
        {151, 15.1, true},     {-51, -5.1, true},     // one step past them
        {1500, 150.0, true},   {-500, -50.0, true},   // tenths at the edges
        {1501, 1501.0, false}, {-501, -501.0, false}, // tenths one step past them
        {2000, 2000.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        service->applyTempScaling(0.1); // a new scale forgets what was learnt
        service->applyTempScaling(1.0);
        registers[30] = quint16(c.raw);
        EXPECT_NEAR(*read(30), c.shown, 1e-9);
        EXPECT_EQ(service->tenthsKeys().contains(30), c.tenths);
    }
}

TEST_F(ParamTest, ReadAllGroupsNeighboursIntoBlocksOfAtMost24Registers) {
    connectAs(QStringLiteral("Keldra 4410"));
    link->writes.clear();
    QList<QPair<int, int>> progress;
    runTask(service->readAllParams([&](int done, int total) { progress.append({done, total}); }));
    // The resolution register first, then the five blocks.
    EXPECT_EQ(reads(), (QList<QPair<int, int>>{{4, 1}, {1, 1}, {30, 24}, {54, 2}, {57, 11}, {69, 9}}));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), (QPair<int, int>{47, 47}));
    EXPECT_EQ(progress.size(), 5);
}

TEST_F(ParamTest, ReadAllOfTheMeter) {
    inputs[50] = 0x0000; // 50.0 Hz, word-swapped
    inputs[51] = 0x4248;
    connectAs(QStringLiteral("EMT-610"));
    link->writes.clear();
    runTask(service->readAllParams());
    // Holding 0…22 in one block of 23 registers, then the input blocks.
    EXPECT_EQ(reads(), (QList<QPair<int, int>>{{0, 23}, {0, 24}, {24, 24}, {48, 24}, {72, 22}, {94, 22}}));
}

TEST_F(ParamTest, ARefusedBlockFallsBackToSingleReads) {
    connectAs(QStringLiteral("Keldra 4410"));
    registers[31] = 55;
    refused.insert(40);
    link->writes.clear();
    runTask(service->readAllParams());
    // The 30…53 block is refused, then read one by one; 40 alone stays unread.
    EXPECT_TRUE(reads().contains(QPair<int, int>(30, 24)));
    EXPECT_TRUE(reads().contains(QPair<int, int>(31, 1)));
    EXPECT_NEAR(service->paramValues().value(31), 5.5, 1e-9);
    EXPECT_FALSE(service->paramValues().contains(40));
    EXPECT_TRUE(service->paramValues().contains(41));
}

TEST_F(ParamTest, EntryChecks) {
    connectAs(QStringLiteral("Keldra 4410"));
    const ParamDef sp = def(30);
    const ParamDef p6 = def(37); // Min, 0…99
    EXPECT_EQ(service->validateEntry(sp, 12.3), std::nullopt);
    EXPECT_EQ(service->validateEntry(sp, 12.35), QStringLiteral("At most 1 decimal place at this resolution"));
    EXPECT_EQ(service->validateEntry(sp, 150.1), QStringLiteral("Value must be between -50.0 and 150.0 °C"));
    EXPECT_EQ(service->validateEntry(p6, 100), QStringLiteral("Value must be between 0 and 99 Min"));
    EXPECT_EQ(service->validateEntry(p6, 1.5), QStringLiteral("Decimals are not allowed for this parameter"));
    registers[74] = 1;
    read(74);
    EXPECT_EQ(service->validateEntry(sp, 12.3), QStringLiteral("Decimals are not allowed for this parameter"));
}

TEST_F(ParamTest, EntryChecksAtTheEdgesOfTheRangeAndOfTheResolution) {
    // A scanner channel reading 0-20 mA at two decimals: its alarm set points have two decimals
    // (-9.99…99.99) and its DC signal limits three (0…20).
    connectAs(QStringLiteral("KD-SCU-08"));
    service->_record(def(5), 10); // InP1: 0-20 mA
    service->_record(def(21), 2); // rS1: two decimals
    const ParamDef alarm = service->effective(def(77)); // A1S1
    const ParamDef dcLow = service->effective(def(53)); // DCL1
    const auto twoPlaces = QStringLiteral("At most 2 decimal places at this resolution");
    const auto threePlaces = QStringLiteral("At most 3 decimal places at this resolution");
    struct Case {
        const ParamDef &def;
        double value;
        std::optional<QString> message;
    };
    const Case scanner[] = {
        // Entries whose decimal text has no exact binary form: 1.15 × 100 is 114.99999999999999.
        {alarm, 1.15, std::nullopt},
        {alarm, 0.29, std::nullopt},
        {dcLow, 1.005, std::nullopt},
        {alarm, 1.155, twoPlaces},
        {dcLow, 1.0005, threePlaces},
        {alarm, 99.99, std::nullopt},
        {alarm, -9.99, std::nullopt},
        {alarm, 100.0, QStringLiteral("Value must be between -9.99 and 99.99 mA")},
        {alarm, -10.0, QStringLiteral("Value must be between -9.99 and 99.99 mA")},
        {dcLow, 20.0, std::nullopt},
        {dcLow, 20.001, QStringLiteral("Value must be between 0.000 and 20.000 mA")},
    };
    for (const Case &c : scanner)
        EXPECT_EQ(service->validateEntry(c.def, c.value), c.message) << c.def.code.toStdString() << " " << c.value;
    runTask(service->disconnect());

    connectAs(QStringLiteral("Keldra 4410"));
    const ParamDef sp = def(30);      // -50…150 °C, one decimal
    const ParamDef restart = def(37); // 0…99 Min, whole
    const Case controller[] = {
        {sp, 150.0, std::nullopt},
        {sp, -50.0, std::nullopt},
        {sp, -50.1, QStringLiteral("Value must be between -50.0 and 150.0 °C")},
        {restart, 0, std::nullopt},
        {restart, 99, std::nullopt},
        {restart, -1, QStringLiteral("Value must be between 0 and 99 Min")},
    };
    for (const Case &c : controller)
        EXPECT_EQ(service->validateEntry(c.def, c.value), c.message) << c.def.code.toStdString() << " " << c.value;
}

// The meaning and limits in force come from the values read of the gate and of the parameters
// a limit follows: unread, read inside the gate's values and read outside them.
TEST_F(ParamTest, TheDefinitionInForceFollowsTheOtherParametersAsRead) {
    connectAs(QStringLiteral("TiQ 260"));
    const ParamDef aux = def(158); // AU10, CWF3 while AU7 (155) is 3 or 4
    EXPECT_EQ(service->effective(aux).code, QStringLiteral("AU10"));
    for (const auto &[gate, code] : {std::pair{2, "AU10"}, std::pair{3, "CWF3"}, std::pair{4, "CWF3"},
                                     std::pair{5, "AU10"}}) {
        registers[155] = quint16(gate);
        read(155);
        EXPECT_EQ(service->effective(aux).code, QString::fromLatin1(code)) << "AU7 " << gate;
    }
    runTask(service->disconnect());

    // VM 140's set point St2 (52), −29…79: St7 + 1 … St6 − 1 while St1 (51) is 1 or 2, else ∓10.
    connectAs(QStringLiteral("VM 140"));
    const ParamDef sp = def(52);
    const auto limits = [&] {
        const ParamDef e = service->effective(sp);
        return std::pair{e.min, e.max};
    };
    EXPECT_EQ(limits(), (std::pair{-29.0, 79.0}));
    registers[59] = quint16(-50); // St7 −5.0
    registers[58] = 200;          // St6 20.0
    read(59);
    read(58);
    EXPECT_EQ(limits(), (std::pair{-29.0, 79.0})); // the gate is not read yet
    registers[51] = 1;
    read(51);
    EXPECT_EQ(limits(), (std::pair{-4.0, 19.0}));
    EXPECT_EQ(service->validateEntry(service->effective(sp), 19.0), std::nullopt);
    EXPECT_EQ(service->validateEntry(service->effective(sp), 19.1),
              QStringLiteral("Value must be between -4.0 and 19.0 °C"));
    registers[51] = 0;
    read(51);
    EXPECT_EQ(limits(), (std::pair{-10.0, 10.0}));
}

TEST_F(ParamTest, WritesThatAreRefusedBeforeAnythingIsSent) {
    connectAs(QStringLiteral("EMT-610"));
    link->writes.clear();
    const auto failure = [&](const ParamDef &d, double v) {
        try {
            runTask(service->writeParam(service->identity(), d, v));
        } catch (const ModbusException &e) {
            return e.message();
        }
        return QString();
    };
    const ParamDef ptp = def(10);
    EXPECT_EQ(failure(ptp, 120000), QStringLiteral("Read-only mode is on — enable writes in Settings first"));
    service->setReadOnly(false);
    EXPECT_EQ(failure(def(0, RegSpace::input), 1), QStringLiteral("V1N is an input register and read-only"));
    EXPECT_EQ(failure(ptp, 99), QStringLiteral("Value must be between 100.0 and 500000.0 V"));
    EXPECT_TRUE(link->writes.isEmpty());
    EXPECT_EQ(failure(ptp, 120000), QString());
    EXPECT_EQ(registers.value(10), 1);
    EXPECT_EQ(registers.value(11), 54464);
}

TEST_F(ParamTest, InputTypesAreCheckedAgainstTheScannersOwnListOnItsEightInputTypeRegistersOnly) {
    // KD-SCU-08 offers the types 0-11 in °C and 256-265 (0-9 in °F); KD-SCV-08 offers 10-12 and 268
    // (12 in °F). Registers 5-12 hold the channels' input types; 4 (parity) and 13 (channel 1's clip
    // status) are no input types and take their own values.
    struct Case {
        const char *model;
        int addr;
        double value;
        bool offered;
    };
    const Case cases[] = {
        {"KD-SCU-08", 5, 11, true},   {"KD-SCU-08", 5, 12, false},  {"KD-SCU-08", 5, 255, false},
        {"KD-SCU-08", 5, 256, true},  {"KD-SCU-08", 5, 265, true},  {"KD-SCV-08", 5, 10, true},
        {"KD-SCV-08", 5, 12, true},   {"KD-SCV-08", 5, 13, false},  {"KD-SCV-08", 5, 267, false},
        {"KD-SCV-08", 5, 268, true},  {"KD-SCV-08", 12, 13, false}, {"KD-SCV-08", 12, 268, true},
        {"KD-SCV-08", 4, 1, true},    {"KD-SCV-08", 13, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.model << " register " << c.addr << " = " << c.value);
        service->setModelOverride(QString::fromLatin1(c.model));
        const auto refusal = service->checkWrite(service->effective(def(c.addr)), c.value);
        if (c.offered)
            EXPECT_EQ(refusal, std::nullopt);
        else
            EXPECT_EQ(refusal, QString::number(c.value) + QStringLiteral(" is not an input type this scanner offers"));
    }
}

TEST_F(ParamTest, DisplayTexts) {
    connectAs(QStringLiteral("TiQ 260"));
    const ParamDef ctrl = def(6); // control temperature, temp
    EXPECT_EQ(service->fmtParam(ctrl, 100.3), QStringLiteral("Disabled"));
    EXPECT_EQ(service->fmtParam(ctrl, 12.34), QStringLiteral("12.3"));
    EXPECT_EQ(service->fmtParam(ctrl, std::nullopt), QStringLiteral("--"));
    EXPECT_EQ(service->fmtParam(def(4), 1), QStringLiteral("1 Deg C"));
    EXPECT_EQ(service->fmtTemp(-2.5), QStringLiteral("-2.5°C"));
    EXPECT_EQ(service->fmtTemp(std::nullopt), QStringLiteral("--"));
}

TEST_F(ParamTest, DisplayTextsAtTheirEdges) {
    // A 0-10 V scanner channel at one decimal: its process value is open below -999 or above
    // 9999 raw counts, that is below -99.9 V or above 999.9 V; an alarm set point never is.
    connectAs(QStringLiteral("KD-SCU-08"));
    service->_record(def(5), 11);
    service->_record(def(21), 1);
    const ParamDef pv = def(69), alarm = def(77);
    const std::tuple<const ParamDef &, double, QString> scanner[] = {
        {pv, 999.9, QStringLiteral("999.9")},  {pv, 1000.0, QStringLiteral("OPEN")},
        {pv, -99.9, QStringLiteral("-99.9")},  {pv, -100.0, QStringLiteral("OPEN")},
        {alarm, 1000.0, QStringLiteral("1000.0")},
    };
    for (const auto &[d, value, text] : scanner)
        EXPECT_EQ(service->fmtParam(d, value), text) << d.code.toStdString() << " " << value;
    runTask(service->disconnect());

    // The status words of TiQ 260 and VM 140 are 1001…1007 raw, nothing either side of them.
    for (const QString &model : {QStringLiteral("TiQ 260"), QStringLiteral("VM 140")}) {
        service->setModelOverride(model);
        const ParamDef control = def(6);
        const std::pair<double, QString> words[] = {
            {100.0, QStringLiteral("100.0")},       {100.1, QStringLiteral("Probe Fault")},
            {100.2, QStringLiteral("Probe Fault")}, {100.3, QStringLiteral("Disabled")},
            {100.4, QStringLiteral("Remote Off")},  {100.5, QStringLiteral("Power Off")},
            {100.6, QStringLiteral("Probe Fault")}, {100.7, QStringLiteral("Log Reset")},
            {100.8, QStringLiteral("100.8")},
        };
        for (const auto &[value, text] : words)
            EXPECT_EQ(service->fmtParam(control, value), text) << model.toStdString() << " " << value;
    }
    // Other controllers have no status words; at whole degrees halves round away from zero.
    service->setModelOverride(QStringLiteral("Keldra 4410"));
    EXPECT_EQ(service->fmtParam(def(30), 100.3), QStringLiteral("100.3"));
    service->applyTempScaling(1.0);
    EXPECT_EQ(service->fmtParam(def(30), 2.5), QStringLiteral("3"));
    EXPECT_EQ(service->fmtParam(def(30), -2.5), QStringLiteral("-3"));
    EXPECT_EQ(service->fmtTemp(2.5), QStringLiteral("3°C"));
    EXPECT_EQ(service->fmtTemp(-2.5), QStringLiteral("-3°C"));
}

TEST_F(ParamTest, EachModelsResolutionRegistersSwitchTheScale) {
    // The profile's resolution register and every "rS" or "RS" parameter of the model's list.
    const std::pair<QString, QList<int>> models[] = {
        {QStringLiteral("Keldra 4410"), {4, 74}}, {QStringLiteral("RCX 3050"), {4, 90}},
        {QStringLiteral("RCX 1800T"), {104}},     {QStringLiteral("TiQ 260"), {4, 169}},
        {QStringLiteral("VM 140"), {4, 169}},     {QStringLiteral("KD-SCU-08"), {}},
        {QStringLiteral("EMT-610"), {}},
    };
    for (const auto &[model, addrs] : models) {
        SCOPED_TRACE(model.toStdString());
        service->setModelOverride(model);
        QList<int> found = service->resolutionAddrs().values();
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, addrs);
        for (const int addr : addrs) {
            service->_noteResolutionRegister(addr, 1);
            EXPECT_EQ(service->dashboard().tempScale, 1.0) << addr;
            service->_noteResolutionRegister(addr, 2); // anything but 1 is tenths
            EXPECT_EQ(service->dashboard().tempScale, 0.1) << addr;
        }
        for (const int other : {21, 30, 75}) {
            service->_noteResolutionRegister(other, 1);
            EXPECT_EQ(service->dashboard().tempScale, 0.1) << other;
        }
    }
}

TEST_F(ParamTest, StatusWordsStandInForTemperaturesOnly) {
    // A run-hour counter, a flow or a current that happens to read 1001–1007 is that number.
    struct Case {
        QString model;
        int addr;
        double value;
        QString text;
    };
    const Case cases[] = {
        {QStringLiteral("TiQ 260"), 6, 100.3, QStringLiteral("Disabled")},  // control temperature
        {QStringLiteral("TiQ 260"), 28, 1005, QStringLiteral("1005")},      // pump run hours
        {QStringLiteral("TiQ 260"), 16, 1001, QStringLiteral("1001")},      // flow rate
        {QStringLiteral("VM 140"), 6, 100.5, QStringLiteral("Power Off")},
        // The compressor current of VM 140 is in tenths of an ampere: 100.1 A is a current.
        {QStringLiteral("VM 140"), 10, 100.1, QStringLiteral("100.1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.addr);
        service->setModelOverride(c.model);
        EXPECT_EQ(service->fmtParam(def(c.addr), c.value), c.text);
    }
}

TEST_F(ParamTest, AStatusWordAtWholeDegreesTeachesNoTenths) {
    for (const QString &model : {QStringLiteral("TiQ 260"), QStringLiteral("VM 140")}) {
        SCOPED_TRACE(model.toStdString());
        connectAs(model);
        service->applyTempScaling(1.0);
        registers[7] = 1003; // probe 1 switched off
        EXPECT_EQ(*read(7), 1003.0);
        EXPECT_EQ(service->fmtParam(def(7), service->cachedValue(def(7))), QStringLiteral("Disabled"));
        EXPECT_TRUE(service->tenthsKeys().isEmpty());
        // Later real readings of the same register are whole degrees, not tenths of them.
        registers[7] = 25;
        EXPECT_EQ(*read(7), 25.0);
        // A register that really holds tenths is still found (TiQ 260's probes are documented
        // from −50 to 150; VM 140's range is wide enough to hold any raw count as it is).
        registers[7] = 400;
        const bool tiq = model == QStringLiteral("TiQ 260");
        EXPECT_EQ(*read(7), tiq ? 40.0 : 400.0);
        EXPECT_EQ(service->tenthsKeys().contains(7), tiq);
        runTask(service->disconnect());
    }
    // Exactly the seven words are passed over: 1000 and 1008 are 100.0 and 100.8 in tenths.
    connectAs(QStringLiteral("TiQ 260"));
    for (const auto &[raw, tenths] : {std::pair{1000, true}, {1001, false}, {1007, false}, {1008, true}}) {
        SCOPED_TRACE(raw);
        service->applyTempScaling(0.1); // a new scale forgets what was learnt
        service->applyTempScaling(1.0);
        registers[7] = quint16(raw);
        read(7);
        EXPECT_EQ(service->tenthsKeys().contains(7), tenths);
    }
}

} // namespace
