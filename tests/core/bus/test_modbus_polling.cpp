// Detection and poll cycles against a scripted device: what each family's registers turn
// into, silent cycles, the trend, scanners and the meter.
#include "bus/dashboard_alarms.h"
#include "scripted_service.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace keldra;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

QPair<quint16, quint16> floatWords(float value, FloatOrder order) {
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const quint16 hi = quint16(bits >> 16), lo = quint16(bits & 0xFFFF);
    const auto swap = [](quint16 w) { return quint16((w >> 8) | (w << 8)); };
    switch (order) {
    case FloatOrder::bigEndian: return {hi, lo};
    case FloatOrder::wordSwapped: return {lo, hi};
    case FloatOrder::byteSwapped: return {swap(hi), swap(lo)};
    case FloatOrder::reversed: return {swap(lo), swap(hi)};
    }
    return {};
}

class PollTest : public ScriptedServiceTest {
protected:
    void SetUp() override {
        polling = true;
        make(fastTimings());
    }
    void connectAs(const QString &model, int code) {
        registers[2] = quint16(code);
        if (model != QStringLiteral("auto"))
            service->setModelOverride(model);
        connectTo();
        settle();
    }
    // Waits for the cycle that connecting started.
    void settle() { ASSERT_TRUE(spinUntil([&] { return !service->pollBusy(); })); }
    void cycle() {
        settle();
        runTask(service->_pollOnce());
    }
    const DashboardData &d() const { return service->dashboard(); }
    void setInputFloat(int addr, float value, FloatOrder order, int shift = 0) {
        const auto w = floatWords(value, order);
        inputs[addr + shift] = w.first;
        inputs[addr + shift + 1] = w.second;
    }
};

TEST_F(PollTest, DetectionByCodeWithTheDefaultModelAsFallback) {
    struct Case {
        int code;
        QString model;
    };
    const Case cases[] = {{114, QStringLiteral("Keldra 4410")}, {5002, QStringLiteral("RCX 3050")},
                          {3050, QStringLiteral("RCX 3050")},   {1001, QStringLiteral("RCX 1800T")},
                          {5106, QStringLiteral("VM 140")},     {30009, QStringLiteral("KD-SCV-08")},
                          {9999, QStringLiteral("Keldra 4410")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        registers.clear();
        registers[0] = 7;  // a scanner's firmware version
        registers[1] = 17; // a controller's software revision
        connectAs(QStringLiteral("auto"), c.code);
        EXPECT_EQ(d().model, c.model);
        EXPECT_EQ(service->controllerCode(), c.code);
        EXPECT_EQ(service->softwareRevision(), d().isScanner() ? 7 : 17);
        runTask(service->disconnect());
    }
    // No answer at all also gives the default model.
    refused = {2};
    connectAs(QStringLiteral("auto"), 0);
    EXPECT_EQ(d().model, QStringLiteral("Keldra 4410"));
    EXPECT_FALSE(service->controllerCode());
    EXPECT_TRUE(service->modelDetected());
    runTask(service->disconnect());
    // A busy or failing device has not said what it is: it stays undetected and is asked again.
    for (int code : {4, 6}) {
        SCOPED_TRACE(code);
        refusalCode = code;
        connectAs(QStringLiteral("auto"), 0);
        EXPECT_FALSE(service->modelDetected());
        EXPECT_FALSE(service->controllerCode());
        refused.clear();
        registers[2] = 5106;
        runTask(service->_pollOnce());
        EXPECT_TRUE(service->modelDetected());
        EXPECT_EQ(d().model, QStringLiteral("VM 140"));
        runTask(service->disconnect());
        refused = {2};
    }
}

TEST_F(PollTest, AForcedModelWinsAndCarriesNoAutoMark) {
    polling = false;
    make(fastTimings());
    registers[1] = 3;
    connectAs(QStringLiteral("VM 140"), 114);
    EXPECT_EQ(d().model, QStringLiteral("VM 140"));
    EXPECT_EQ(service->status(), QStringLiteral("Connected — VM 140 (slave 1)"));
    EXPECT_EQ(service->softwareRevision(), 3);
    runTask(service->disconnect());
    service->setModelOverride(QStringLiteral("auto"));
    connectAs(QStringLiteral("auto"), 114);
    EXPECT_EQ(service->status(), QStringLiteral("Connected — Keldra 4410 (slave 1, auto)"));
}

TEST_F(PollTest, AKeldraCycle) {
    registers = {{5, 0x10000 - 100}, {6, 1002}, {17, 45}, {19, 1150}, {30, 40}, {33, 1000},
                 {34, 0x10000 - 300}, {35, 20}, {11, 0b10}, {21, 0x0012}, {22, 0x0001}};
    connectAs(QStringLiteral("auto"), 114);
    EXPECT_NEAR(*d().roomTemp, -10.0, 1e-9);
    EXPECT_FALSE(d().coilTemp); // sentinel
    EXPECT_NEAR(*d().setpointReadout, 4.5, 1e-9);
    EXPECT_FALSE(d().logHigh); // 115.0 is out of range
    EXPECT_NEAR(*d().setpoint, 4.0, 1e-9);
    EXPECT_NEAR(d().maxSetpoint.value_or(0), 100.0, 1e-9);
    EXPECT_NEAR(*d().minSetpoint, -30.0, 1e-9);
    EXPECT_TRUE(d().cooling);
    EXPECT_FALSE(d().defrosting);
    EXPECT_TRUE(d().alarmActive);
    EXPECT_EQ(activeAlarmCodes(d()), (QStringList{QStringLiteral("Ht"), QStringLiteral("do"), QStringLiteral("CF")}));
    EXPECT_EQ(service->status(), QStringLiteral("Connected — Keldra 4410 (slave 1)"));
    EXPECT_TRUE(d().lastUpdate);
    EXPECT_EQ(service->trend().size(), 1);

    // A room-probe failure bit blanks the room temperature.
    registers[21] = 0x0001;
    cycle();
    EXPECT_FALSE(d().roomTemp);
    // Coils 2…6 in one read, coil 5 included.
    bool sawCoilBlock = false;
    for (const auto &w : link->writes)
        sawCoilBlock |= w.bytes.mid(1, 5) == QByteArray::fromHex("0100010005");
    EXPECT_TRUE(sawCoilBlock);
    EXPECT_EQ(ModbusService::coilBlock(QStringLiteral("Keldra 4410")), (std::pair{2, 5}));
    EXPECT_EQ(ModbusService::coilBlock(QStringLiteral("EMT-610")), std::nullopt);
}

TEST_F(PollTest, FamilySteps) {
    struct Case {
        const char *label;
        QString model;
        int code;
        QMap<int, quint16> regs;
        std::function<void(const DashboardData &)> check;
    };
    const QList<Case> cases = {
        {"RCX 1800T room 501 and a defrost state", QStringLiteral("RCX 1800T"), 1001,
         {{5, 501}, {6, 50}, {8, 0x04}, {10, 0b100}},
         [](const DashboardData &v) {
             EXPECT_FALSE(v.roomTemp);
             EXPECT_NEAR(*v.coilTemp, 5.0, 1e-9);
             EXPECT_EQ(v.stateWord, 0x04);
             EXPECT_TRUE(v.defrosting);
             EXPECT_TRUE(v.cooling);
         }},
        {"RCX 3050 state bit 8 raises the alarm", QStringLiteral("RCX 3050"), 5002,
         {{5, 30}, {7, 31}, {20, 0x100}, {22, 0b100001}},
         [](const DashboardData &v) {
             EXPECT_TRUE(v.alarmActive);
             EXPECT_TRUE(v.cooling);
             EXPECT_TRUE(v.defrosting);
         }},
        {"TiQ 260 disabled probe 2 clears its fail bits", QStringLiteral("TiQ 260"), 5105,
         {{5, 3}, {6, 55}, {7, 66}, {8, 1003}, {9, 1004}, {10, 2000}, {21, 0x0F0C}, {25, 0x1}},
         [](const DashboardData &v) {
             EXPECT_EQ(v.controlProbe, 3);
             EXPECT_NEAR(*v.roomTemp, 5.5, 1e-9);
             EXPECT_NEAR(*v.probe1Temp, 6.6, 1e-9);
             EXPECT_NEAR(*v.coilTemp, 6.6, 1e-9);
             EXPECT_EQ(v.probe2Status, QStringLiteral("Disabled"));
             EXPECT_EQ(v.probe3Status, QStringLiteral("Remote Off"));
             EXPECT_FALSE(v.probe4Temp);
             EXPECT_EQ(v.faultWord1, 0x0F00); // bits 2–3 cleared, high nibble dropped
             EXPECT_EQ(v.faultWord3, 0x1);
             EXPECT_TRUE(v.alarmActive);
         }},
        {"VM 140 current and fault log", QStringLiteral("VM 140"), 5106,
         {{6, 40}, {7, 1003}, {10, 123}, {21, 0x0003}, {40, 7}, {41, 0}, {42, 12}},
         [](const DashboardData &v) {
             EXPECT_NEAR(*v.compressorCurrent, 12.3, 1e-9);
             EXPECT_EQ(v.faultCodes, (QList<int>{7, 12}));
             EXPECT_EQ(v.faultWord1, 0); // probe 1 disabled
             EXPECT_EQ(v.probe1Status, QStringLiteral("Disabled"));
             EXPECT_FALSE(v.alarmActive);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        registers = c.regs;
        service->setModelOverride(QStringLiteral("auto"));
        connectAs(QStringLiteral("auto"), c.code);
        EXPECT_EQ(d().model, c.model);
        c.check(d());
        runTask(service->disconnect());
    }
}

// Which register feeds which fault word, per family, as the controllers document them. Every
// register gets its own value in one cycle, so a register read into the wrong word shows up.
TEST_F(PollTest, EachFaultWordComesFromItsFamilysRegister) {
    using Word = int DashboardData::*;
    struct Family {
        QString model;
        int code;
        QList<std::pair<int, Word>> words; // register → field; the other fields stay 0
    };
    using D = DashboardData;
    const Family families[] = {
        {QStringLiteral("Keldra 4410"), 114, {{21, &D::faultWord1}, {22, &D::faultWord2}}},
        {QStringLiteral("RCX 3050"), 5002,
         {{26, &D::faultWord1},
          {28, &D::faultWord6},
          {30, &D::faultWord7},
          {31, &D::faultWord8},
          {32, &D::faultWord9}}},
        {QStringLiteral("RCX 1800T"), 1001, {{11, &D::faultWord1}, {12, &D::faultWord2}}},
        {QStringLiteral("TiQ 260"), 5105,
         {{21, &D::faultWord1},
          {27, &D::faultWord2},
          {25, &D::faultWord3},
          {26, &D::faultWord4},
          {24, &D::faultWord5}}},
        {QStringLiteral("VM 140"), 5106,
         {{21, &D::faultWord1}, {26, &D::faultWord2}, {24, &D::faultWord3}, {25, &D::faultWord4}, {23, &D::faultWord5},
          {27, &D::faultWord6}, {22, &D::faultWord8}}},
    };
    const Word all[] = {&D::faultWord1, &D::faultWord2, &D::faultWord3, &D::faultWord4, &D::faultWord5,
                        &D::faultWord6, &D::faultWord7, &D::faultWord8, &D::faultWord9};
    for (const Family &f : families) {
        SCOPED_TRACE(f.model.toStdString());
        registers.clear();
        // Distinct values that every family's mask of its main word keeps (0x1nn: bits 0, 2, 4, 8…).
        for (const auto &[reg, field] : f.words)
            registers[reg] = quint16(0x100 + reg);
        connectAs(QStringLiteral("auto"), f.code);
        ASSERT_EQ(d().model, f.model);
        for (int n = 0; n < 9; ++n) {
            int expected = 0;
            for (const auto &[reg, word] : f.words) {
                if (word == all[n])
                    expected = 0x100 + reg;
            }
            EXPECT_EQ(d().*all[n], expected) << "fault word " << n + 1;
        }
        runTask(service->disconnect());
    }
}

// The relay bits and fault-word bits that switch the cooling and defrost lamps and the alarm,
// per family, each bit alone: a bit left out of a mask would hide an alarm, one put in would
// raise a false one.
TEST_F(PollTest, RelayAndFaultBitsOfEachFamily) {
    struct Family {
        QString model;
        int code;
        int relayReg;
        int coolingBit;
        int defrostBit;    // -1: the relay word has none
        int relayAlarmBit; // -1: the relay word has none
        QList<std::pair<int, int>> alarmWords; // register, the bits that raise the alarm
    };
    const Family families[] = {
        {QStringLiteral("Keldra 4410"), 114, 11, 1, 2, -1, {{21, 0xFFFF}, {22, 0xFFFF}}},
        {QStringLiteral("RCX 3050"), 5002, 22, 0, 5, 7,
         {{20, 0x100}, {26, 0x1FF}, {28, 0x667}, {30, 0x1F}, {31, 0xFFF}, {32, 0x3F}}},
        {QStringLiteral("RCX 1800T"), 1001, 10, 2, -1, 4, {{11, 0xFF}, {12, 0x13}}},
        {QStringLiteral("TiQ 260"), 5105, 20, 2, -1, 4,
         {{21, 0xFFF}, {27, 0x49}, {25, 0x945}, {26, 0x9}, {24, 0x201}}},
        {QStringLiteral("VM 140"), 5106, 20, 2, -1, 4,
         {{21, 0xF3F}, {26, 0x3849}, {22, 0xF0F}, {23, 0x3D9}, {24, 0xD15}, {25, 0x39}, {27, 0x5}}},
    };
    for (const Family &f : families) {
        SCOPED_TRACE(f.model.toStdString());
        registers.clear();
        connectAs(QStringLiteral("auto"), f.code);
        ASSERT_EQ(d().model, f.model);
        answerFrom(registers, 0ms);
        for (int bit = 0; bit < 16; ++bit) {
            registers[f.relayReg] = quint16(1 << bit);
            cycle();
            EXPECT_EQ(d().cooling, bit == f.coolingBit) << "relay bit " << bit;
            EXPECT_EQ(d().defrosting, bit == f.defrostBit) << "relay bit " << bit;
            EXPECT_EQ(d().alarmActive, bit == f.relayAlarmBit) << "relay bit " << bit;
        }
        registers[f.relayReg] = 0;
        for (const auto &[reg, mask] : f.alarmWords) {
            for (int bit = 0; bit < 16; ++bit) {
                registers[reg] = quint16(1 << bit);
                cycle();
                EXPECT_EQ(d().alarmActive, ((mask >> bit) & 1) != 0) << "register " << reg << " bit " << bit;
            }
            registers[reg] = 0;
        }
        runTask(service->disconnect());
    }
}

TEST_F(PollTest, Vm140CurrentStatusWordsAndReadsThatFail) {
    registers = {{5, 3}, {10, 123}, {40, 7}, {41, 12}};
    connectAs(QStringLiteral("auto"), 5106);
    ASSERT_EQ(d().model, QStringLiteral("VM 140"));
    answerFrom(registers, 0ms);
    // The current register carries the status words 1003, 1004, 1005 and 1007; anything else,
    // 1002 and 1006 included, is tenths of an ampere.
    const std::pair<int, std::optional<double>> currents[] = {
        {1003, std::nullopt}, {1004, std::nullopt}, {1005, std::nullopt}, {1007, std::nullopt},
        {1002, 100.2},        {1006, 100.6},        {1008, 100.8},        {0xFFFF, -0.1},
    };
    for (const auto &[raw, amps] : currents) {
        registers[10] = quint16(raw);
        cycle();
        ASSERT_EQ(d().compressorCurrent.has_value(), amps.has_value()) << raw;
        if (amps) {
            EXPECT_NEAR(*d().compressorCurrent, *amps, 1e-9) << raw;
        }
    }
    // A control-probe or fault-log read that fails leaves what was read before.
    EXPECT_EQ(d().controlProbe, 3);
    EXPECT_EQ(d().faultCodes, (QList<int>{7, 12}));
    refused = {5, 40};
    cycle();
    EXPECT_EQ(d().controlProbe, 3);
    EXPECT_EQ(d().faultCodes, (QList<int>{7, 12}));
    refused = {10};
    cycle();
    EXPECT_FALSE(d().compressorCurrent);
}

TEST_F(PollTest, ProbeFailuresBlankOnlyTheirOwnTemperature) {
    struct Case {
        const char *label;
        int code;
        QMap<int, quint16> regs; // room and coil read 25.0 and 5.0 unless given
        bool room, coil;
    };
    const Case cases[] = {
        {"Keldra room probe failure", 114, {{21, 0x01}}, false, true},
        {"Keldra coil probe failure", 114, {{21, 0x08}}, true, false},
        {"Keldra other alarms", 114, {{21, 0xF6}}, true, true},
        {"RCX 1800T fault bits blank nothing", 1001, {{11, 0x09}}, true, true},
        {"RCX 3050 fault bits blank nothing", 5002, {{26, 0x09}}, true, true},
        {"RCX 1800T room 502", 1001, {{5, 502}}, false, true},
        {"RCX 1800T coil 501", 1001, {{6, 501}}, true, false},
        {"RCX 1800T coil 502", 1001, {{6, 502}}, true, false},
        {"RCX 1800T 500 and 503 are temperatures", 1001, {{5, 500}, {6, 503}}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const HardwareProfile p = *builtinHardwareProfile(*builtinModelForCode(c.code));
        registers = {{p.roomReg, 250}, {p.coilReg, 50}};
        for (auto it = c.regs.cbegin(); it != c.regs.cend(); ++it)
            registers[it.key()] = it.value();
        service->setModelOverride(QStringLiteral("auto"));
        connectAs(QStringLiteral("auto"), c.code);
        EXPECT_EQ(d().roomTemp.has_value(), c.room);
        EXPECT_EQ(d().coilTemp.has_value(), c.coil);
        runTask(service->disconnect());
    }
}

TEST_F(PollTest, WholeDegreeControllers) {
    // Keldra 4410 keeps its stored temperatures (set point in force, logged extremes) in tenths
    // even at whole degrees; other controllers store whole degrees, or tenths past their range.
    registers = {{4, 1}, {5, 25}, {6, 5}, {30, 45}, {17, 45}, {19, 250}};
    connectAs(QStringLiteral("auto"), 114);
    EXPECT_EQ(d().tempScale, 1.0);
    EXPECT_NEAR(*d().roomTemp, 25.0, 1e-9);
    EXPECT_NEAR(*d().setpoint, 45.0, 1e-9);
    EXPECT_NEAR(*d().setpointReadout, 4.5, 1e-9);
    EXPECT_NEAR(*d().logHigh, 25.0, 1e-9);
    // A resolution register that does not answer leaves the scale as it was.
    refused = {4};
    cycle();
    EXPECT_EQ(d().tempScale, 1.0);
    EXPECT_NEAR(*d().roomTemp, 25.0, 1e-9);
    refused.clear();
    runTask(service->disconnect());

    registers = {{4, 1}, {5, 25}, {7, 5}, {40, 45}, {48, 250}};
    connectAs(QStringLiteral("auto"), 5002);
    EXPECT_NEAR(*d().setpointReadout, 45.0, 1e-9);
    EXPECT_NEAR(*d().logHigh, 25.0, 1e-9);
    registers[4] = 0;
    cycle();
    EXPECT_EQ(d().tempScale, 0.1);
    EXPECT_NEAR(*d().roomTemp, 2.5, 1e-9);
}

TEST_F(PollTest, SilentCyclesKeepThenClear) {
    registers = {{5, 40}, {6, 50}};
    connectAs(QStringLiteral("auto"), 114);
    EXPECT_TRUE(d().roomTemp);
    refused = {5, 6};
    cycle();
    EXPECT_EQ(service->status(), QStringLiteral("No response from slave 1 — check the USB adapter and the RS-485 link"));
    EXPECT_TRUE(d().roomTemp);
    EXPECT_EQ(service->trend().size(), 1);
    cycle();
    EXPECT_FALSE(d().roomTemp);
    ASSERT_EQ(service->trend().size(), 2);
    EXPECT_FALSE(service->trend().last().room);
    refused.clear();
    cycle();
    EXPECT_EQ(service->missedPolls(), 0);
    EXPECT_EQ(service->status(), QStringLiteral("Connected — Keldra 4410 (slave 1)"));
}

TEST_F(PollTest, ACycleIsSkippedWhileOneRunsOrWithoutAConnection) {
    ServiceTimings timings = fastTimings();
    timings.pollPeriod = std::chrono::hours(1); // only the test's own cycles
    make(timings);
    registers = {{5, 40}, {6, 50}};
    connectAs(QStringLiteral("auto"), 114);
    link->writes.clear();
    runTask(service->_pollOnce());
    const qsizetype oneCycle = link->writes.size();
    ASSERT_GT(oneCycle, 0);

    link->writes.clear();
    auto running = service->_pollOnce(); // waits for its first reply
    ASSERT_TRUE(service->pollBusy());
    runTask(service->_pollOnce()); // returns at once: cycles never overlap
    ASSERT_TRUE(spinUntil([&] { return !service->pollBusy(); }));
    EXPECT_EQ(link->writes.size(), oneCycle);

    runTask(service->disconnect());
    const int without = service->jobsWithoutLink();
    runTask(service->_pollOnce());
    EXPECT_EQ(service->jobsWithoutLink(), without);
}

TEST_F(PollTest, TheTrendKeepsTheLast600Samples) {
    registers = {{5, 40}, {6, 50}};
    connectAs(QStringLiteral("auto"), 114);
    answerFrom(registers, 0ms);
    // cycle() waits for a cycle of the service's own timer first: on a loaded machine one may
    // start between ours, and a cycle asked for while another runs is skipped.
    for (int i = 0; i < 601; ++i)
        cycle();
    // At least 602 good cycles in all: the oldest are gone.
    ASSERT_EQ(service->trend().size(), ModbusService::maxTrendSamples);
    EXPECT_NEAR(*service->trend().last().room, 4.0, 1e-9);
    EXPECT_LE(service->trend().first().t, service->trend().last().t);
}

TEST_F(PollTest, ContinuousReadingOffSendsNothing) {
    connectAs(QStringLiteral("auto"), 114);
    service->setContinuousRead(false);
    link->writes.clear();
    runTask(service->_pollOnce());
    keldra::test::spinFor(50ms);
    EXPECT_TRUE(link->writes.isEmpty());
    EXPECT_TRUE(d().lastUpdate); // the values stay as last read
}

TEST_F(PollTest, AScannerCycle) {
    for (int i = 0; i < 8; ++i) {
        registers[5 + i] = 0;  // RTD 0.1
        registers[21 + i] = 0;
        registers[69 + i] = quint16(253 + i);
    }
    registers[125] = 0x0005;
    registers[126] = 0x0080;
    connectAs(QStringLiteral("auto"), 30008);
    EXPECT_EQ(d().model, QStringLiteral("KD-SCU-08"));
    EXPECT_TRUE(d().channels[0].alarm1);
    EXPECT_TRUE(d().channels[2].alarm1);
    EXPECT_TRUE(d().channels[7].alarm2);
    EXPECT_FALSE(d().channels[1].alarm1);
    EXPECT_TRUE(d().alarmActive);
    EXPECT_EQ(d().channels[0].reading(), QStringLiteral("25.3"));
    EXPECT_EQ(activeAlarmCodes(d()),
              (QStringList{QStringLiteral("CH1 A1"), QStringLiteral("CH3 A1"), QStringLiteral("CH8 A2")}));

    // A cached process value follows its channel's new input type.
    const ParamDef pv4 = *findParam(QStringLiteral("KD-SCU-08"), 72, RegSpace::holding);
    EXPECT_NEAR(*runTask(service->readParam(pv4)), 25.6, 1e-9);
    registers[8] = 256; // channel 4: RTD 0.1 °F
    cycle();
    EXPECT_EQ(d().channels[3].inputType, 256);
    EXPECT_NEAR(service->paramValues().value(72), 25.6, 1e-9);
    registers[8] = 1; // RTD 1 °C: whole units
    cycle();
    EXPECT_NEAR(service->paramValues().value(72), 256.0, 1e-9);

    // Blocks that do not answer leave what they hold as last read; the alarm flags come from
    // the alarm words last read.
    refused = {5, 13, 21, 125};
    registers[125] = 0;
    registers[126] = 0;
    cycle();
    EXPECT_EQ(d().channels[3].inputType, 1);
    EXPECT_EQ(d().channels[0].clipStatus, 0);
    EXPECT_EQ(d().channels[0].resolution, 0);
    EXPECT_TRUE(d().channels[0].alarm1);
    EXPECT_TRUE(d().channels[7].alarm2);
    EXPECT_TRUE(d().alarmActive);

    // A silent device: the first cycle keeps the readings, the second clears them. The channels'
    // settings stay, and with them what the cached set points read (channel 1 is RTD 0.1: 4.5,
    // not 45).
    refused.clear();
    registers[77] = 45; // A1S1
    const ParamDef a1s1 = *findParam(QStringLiteral("KD-SCU-08"), 77, RegSpace::holding);
    EXPECT_NEAR(*runTask(service->readParam(a1s1)), 4.5, 1e-9);
    refused = {69};
    cycle();
    EXPECT_TRUE(d().channels[0].processValue);
    cycle();
    EXPECT_FALSE(d().channels[0].processValue);
    EXPECT_FALSE(d().channels[0].alarm1);
    EXPECT_EQ(d().channels[0].inputType, 0);
    EXPECT_EQ(d().channels[0].resolution, 0);
    EXPECT_NEAR(service->paramValues().value(77), 4.5, 1e-9);
}

TEST_F(PollTest, ACachedChannelValueFollowsItsChannelsNewResolution) {
    // Channel 4 at 0-20 mA takes its decimals from its resolution register (24): seen by a cycle
    // or read by itself, a new resolution rescales what is cached, or a set point would show ten
    // or a hundred times off until it was read again.
    registers[8] = 10;
    registers[24] = 0;
    registers[72] = 256;
    connectAs(QStringLiteral("auto"), 30008);
    const ParamDef pv4 = *findParam(QStringLiteral("KD-SCU-08"), 72, RegSpace::holding);
    EXPECT_NEAR(*runTask(service->readParam(pv4)), 256.0, 1e-9);
    registers[24] = 2;
    cycle();
    EXPECT_EQ(d().channels[3].resolution, 2);
    EXPECT_NEAR(service->paramValues().value(72), 2.56, 1e-9);
    registers[24] = 1;
    runTask(service->readParam(*findParam(QStringLiteral("KD-SCU-08"), 24, RegSpace::holding)));
    EXPECT_NEAR(service->paramValues().value(72), 25.6, 1e-9);
}

TEST_F(PollTest, AnInputShiftIsSettledOnlyByAWholeAnswer) {
    // The meter answers the two-register probe at address 0 with one word: that is no answer, and
    // the next shift is tried.
    service->setLinkOpener([this](SerialDeviceInfo, int, int) -> QCoro::Task<std::unique_ptr<SerialLink>> {
        auto fresh = std::make_unique<ScriptedLink>();
        link = fresh.get();
        answerFrom(registers);
        link->responder = [this, answer = link->responder](const QByteArray &frame) {
            if (quint8(frame.at(1)) == 4 && frame.at(2) == 0 && frame.at(3) == 0)
                link->injectLater(registerReply(1, 4, {inputs.value(0)}), 2ms);
            else
                answer(frame);
        };
        co_return std::unique_ptr<SerialLink>(std::move(fresh));
    });
    setInputFloat(50, 50.0f, FloatOrder::wordSwapped, 1);
    connectAs(QStringLiteral("EMT-610"), 30014);
    EXPECT_EQ(service->inputShift(), 1);
    EXPECT_NEAR(*d().meter.frequency(), 50.0, 1e-4);
}

TEST_F(PollTest, TheMeterFindsItsInputShiftAndFloatOrder) {
    struct Case {
        FloatOrder order;
        int shift;
    };
    const Case cases[] = {{FloatOrder::wordSwapped, 0}, {FloatOrder::bigEndian, 1}, {FloatOrder::byteSwapped, 0},
                          {FloatOrder::reversed, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.order));
        inputs.clear();
        refused.clear();
        if (c.shift == 1)
            refused = {0}; // answers only from address 1
        setInputFloat(50, 50.0f, c.order, c.shift);
        setInputFloat(0, 230.5f, c.order, c.shift);
        setInputFloat(114, 12.59f, c.order, c.shift);
        service->setModelOverride(QStringLiteral("EMT-610"));
        connectAs(QStringLiteral("EMT-610"), 30014);
        EXPECT_EQ(service->inputShift(), c.shift);
        EXPECT_TRUE(service->floatOrderSettled());
        EXPECT_EQ(service->floatOrder(), c.order);
        EXPECT_NEAR(*d().meter.frequency(), 50.0, 1e-4);
        EXPECT_NEAR(*d().meter.v1n(), 230.5, 1e-4);
        EXPECT_NEAR(*d().meter.runHour(), 12.59, 1e-4);
        EXPECT_EQ(d().meter.runHourAddress, 114);
        runTask(service->disconnect());
        EXPECT_FALSE(service->floatOrderSettled());
        EXPECT_EQ(service->inputShift(), 0);
    }
}

TEST_F(PollTest, TheFloatOrderIsSettledOnlyByAPlausibleFrequency) {
    // A meter that reads 0 Hz at first (no mains on its voltage inputs yet): no order fits, so
    // none is settled, and the first cycle that reads a mains frequency finds the right one.
    setInputFloat(50, 0.0f, FloatOrder::bigEndian);
    setInputFloat(0, 230.5f, FloatOrder::bigEndian);
    connectAs(QStringLiteral("EMT-610"), 30014);
    EXPECT_FALSE(service->floatOrderSettled());
    cycle();
    EXPECT_FALSE(service->floatOrderSettled());
    EXPECT_EQ(service->floatOrder(), FloatOrder::wordSwapped);

    setInputFloat(50, 50.0f, FloatOrder::bigEndian);
    cycle();
    EXPECT_TRUE(service->floatOrderSettled());
    EXPECT_EQ(service->floatOrder(), FloatOrder::bigEndian);
    EXPECT_NEAR(*d().meter.v1n(), 230.5, 1e-4);
}

TEST_F(PollTest, MeterBlocksThatDoNotAnswer) {
    setInputFloat(50, 50.0f, FloatOrder::wordSwapped);
    setInputFloat(0, 230.5f, FloatOrder::wordSwapped);
    setInputFloat(114, 12.59f, FloatOrder::wordSwapped);
    inputs[97] = 100; // Total kWh 100
    connectAs(QStringLiteral("EMT-610"), 30014);
    ASSERT_NEAR(*d().meter.totalKwh(), 100, 1e-9);
    // The parameter pages read the same values under the input registers' keys.
    EXPECT_NEAR(service->paramValues().value(inputKeyOffset + 0), 230.5, 1e-4);
    EXPECT_NEAR(service->paramValues().value(inputKeyOffset + 94), 100, 1e-9);
    EXPECT_NEAR(service->paramValues().value(inputKeyOffset + 114), 12.59, 1e-4);
    EXPECT_FALSE(service->paramValues().contains(0));
    EXPECT_FALSE(service->paramValues().contains(114));

    // The counter block falls back to 30 registers, which still hold the run hour at 114.
    refused = {116};
    inputs[97] = 101;
    setInputFloat(114, 13.05f, FloatOrder::wordSwapped);
    cycle();
    EXPECT_NEAR(*d().meter.totalKwh(), 101, 1e-9);
    EXPECT_NEAR(*d().meter.runHour(), 13.05, 1e-4);
    EXPECT_EQ(d().meter.counterWords.size(), 30);

    // Only the first block answers: the voltages move, the counters and the run hour stay.
    refused = {86};
    inputs[97] = 102;
    setInputFloat(0, 231.0f, FloatOrder::wordSwapped);
    cycle();
    EXPECT_NEAR(*d().meter.v1n(), 231.0, 1e-4);
    EXPECT_NEAR(*d().meter.totalKwh(), 101, 1e-9);
    EXPECT_NEAR(*d().meter.runHour(), 13.05, 1e-4);
    EXPECT_EQ(service->status(), QStringLiteral("Connected — EMT-610 (slave 1)"));

    // Neither answers: the first silent cycle keeps what is shown, the second clears it.
    refused = {0, 86};
    cycle();
    EXPECT_EQ(service->status(), QStringLiteral("No response from slave 1 — check the USB adapter and the RS-485 link"));
    EXPECT_TRUE(d().meter.v1n());
    cycle();
    EXPECT_FALSE(d().meter.v1n());
    EXPECT_FALSE(d().meter.runHour());
    EXPECT_TRUE(d().meter.counterWords.isEmpty());
}

TEST_F(PollTest, TheRunHourPairingAt115IsTriedWhenTheFirstIsImplausible) {
    // 12.75 at 114 has 75 minutes; the words from 115 on hold 7.30.
    const auto bad = floatWords(12.75f, FloatOrder::wordSwapped);
    const auto good = floatWords(7.30f, FloatOrder::wordSwapped);
    inputs[114] = bad.first;
    inputs[115] = good.first;
    inputs[116] = good.second;
    setInputFloat(50, 50.0f, FloatOrder::wordSwapped);
    connectAs(QStringLiteral("EMT-610"), 30014);
    ASSERT_EQ(d().meter.runHourAddress, 115);
    EXPECT_NEAR(*d().meter.runHour(), 7.30, 1e-4);

    // Neither plausible: the float at 114–115 as decoded, and no address.
    inputs[115] = floatWords(99.99f, FloatOrder::wordSwapped).first;
    inputs[116] = floatWords(99.99f, FloatOrder::wordSwapped).first;
    cycle();
    EXPECT_FALSE(d().meter.runHourAddress);
    EXPECT_TRUE(d().meter.runHour());
}

} // namespace
