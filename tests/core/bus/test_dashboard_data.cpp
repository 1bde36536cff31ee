// The live-state record: a model change gives the channels that model's scanner spec, and clearing
// forgets every live value but keeps what is not a reading (the model, the scale, the specs).
#include "bus/dashboard_data.h"

#include <gtest/gtest.h>

using namespace keldra;

namespace {

// Exercises the live-state record on its own, with no bus or device behind it. One test sends a
// single record through several models and looks at its channels after each; the other fills a
// record, clears it and compares what is left. Each test builds its own record, so neither depends
// on the other having run.
TEST(DashboardData, theChannelsTakeTheSpecOfTheModel) {
    DashboardData d;
    ASSERT_EQ(d.channels.size(), 8);
    // Each pair is the model to set and the model whose spec the channels must then carry. The
    // order matters because one record goes through all rows: the second has to replace the
    // KD-SCV-08 spec left by the first, so a fallback that merely kept the old spec would fail.
    const std::pair<QString, QString> models[] = {
        {QStringLiteral("KD-SCV-08"), QStringLiteral("KD-SCV-08")},
        {QStringLiteral("RCX 3050"), QStringLiteral("KD-SCU-08")}, // a model without a spec of its own
        {QStringLiteral("KD-SCU-08"), QStringLiteral("KD-SCU-08")},
    };
    for (const auto &[model, specOf] : models) {
        d.setModel(model);
        EXPECT_EQ(d.model, model);
        // Asserted, not expected, so that a wrong size ends the test before the loop indexes past
        // the end.
        ASSERT_EQ(d.channels.size(), 8);
        for (int i = 0; i < 8; ++i) {
            // Channel numbers count from 1 while the list counts from 0: channels[0] is number 1,
            // channels[7] number 8.
            EXPECT_EQ(d.channels[i].number, i + 1);
            EXPECT_EQ(d.channels[i].spec.model, specOf) << model.toStdString() << " channel " << i + 1;
        }
    }
}

TEST(DashboardData, clearingForgetsTheReadingsAndKeepsModelScaleAndSpecs) {
    DashboardData d;
    d.setModel(QStringLiteral("KD-SCV-08"));
    d.tempScale = 1.0;
    d.roomTemp = d.coilTemp = d.probe1Temp = d.probe4Temp = 4.0;
    d.roomStatus = d.probe2Status = QStringLiteral("Disabled");
    d.controlProbe = 3;
    d.setpointReadout = d.logHigh = d.logLow = d.setpoint = d.minSetpoint = d.maxSetpoint = d.differential = 2.0;
    d.cooling = d.defrosting = d.alarmActive = true;
    d.relayBits = 0xFF;
    d.stateWord = 4;
    d.faultWord1 = d.faultWord5 = d.faultWord9 = 1;
    d.compressorCurrent = 12.3;
    d.faultCodes = {7};
    d.alarm1Status = d.alarm2Status = 0xFF;
    for (ScannerChannel &c : d.channels) {
        c.inputType = 12;
        c.clipStatus = 1;
        c.resolution = 2;
        c.processValue = 253;
        c.alarm1 = c.alarm2 = true;
    }
    // Entries are put in here so that the isEmpty checks after clearing have something to detect.
    d.meter.values[0] = 230.5;
    d.meter.counterWords[86] = 1;
    d.meter.runHourAddress = 114;
    d.lastUpdate = QDateTime::currentDateTime();

    d.clearValues();

    EXPECT_EQ(d.model, QStringLiteral("KD-SCV-08"));
    EXPECT_EQ(d.tempScale, 1.0);
    EXPECT_FALSE(d.roomTemp || d.coilTemp || d.probe1Temp || d.probe4Temp);
    // A QString does not convert to bool, so this tests whether a status is present: even an empty
    // text left behind would fail.
    EXPECT_FALSE(d.roomStatus || d.probe2Status);
    EXPECT_EQ(d.controlProbe, 0);
    EXPECT_FALSE(d.setpointReadout || d.logHigh || d.logLow || d.setpoint || d.minSetpoint || d.maxSetpoint ||
                 d.differential);
    EXPECT_FALSE(d.cooling || d.defrosting || d.alarmActive);
    EXPECT_EQ(d.relayBits, 0);
    EXPECT_FALSE(d.stateWord);
    // The OR is 0 only when all three words are 0; a single leftover 1 makes it 1.
    EXPECT_EQ(d.faultWord1 | d.faultWord5 | d.faultWord9, 0);
    EXPECT_FALSE(d.compressorCurrent);
    EXPECT_TRUE(d.faultCodes.isEmpty());
    EXPECT_EQ(d.alarm1Status | d.alarm2Status, 0);
    ASSERT_EQ(d.channels.size(), 8);
    for (int i = 0; i < 8; ++i) {
        const ScannerChannel &c = d.channels[i];
        EXPECT_EQ(c.number, i + 1);
        EXPECT_EQ(c.spec.model, QStringLiteral("KD-SCV-08"));
        EXPECT_FALSE(c.inputType || c.clipStatus || c.resolution || c.processValue);
        EXPECT_FALSE(c.alarm1 || c.alarm2);
    }
    EXPECT_TRUE(d.meter.values.isEmpty());
    EXPECT_TRUE(d.meter.counterWords.isEmpty());
    EXPECT_FALSE(d.meter.runHourAddress);
    EXPECT_FALSE(d.lastUpdate);
}

} // namespace
