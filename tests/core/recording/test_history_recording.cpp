// Recording against a site of simulated devices on one link: the real service, site monitor and
// recorder on a database of the test's own, read back as the chart and `keldra history` read it.
#include "recording/history_recording.h"

#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"
#include "history/history_db.h"
#include "history/history_query.h"
#include "site/site_monitor.h"
#include "coro_test.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

using namespace keldra;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

ServiceTimings quickBus() {
    ServiceTimings t;
    t.readReply = 300ms;
    t.grace = 60ms;
    t.pollPeriod = 1500ms;
    return t;
}

SiteTimings quickSite() {
    SiteTimings t;
    t.backOff = 1500ms;
    return t;
}

QStringList names(const HistoryKey &key) {
    QStringList list;
    for (const HistoryChannel &channel : key.channels)
        list << channel.name;
    return list;
}

HistoryRecorder::Options recorderOptions(const QString &path) {
    HistoryRecorder::Options options;
    options.path = path;
    options.commitEvery = 200ms;
    return options;
}

int channelOf(const HistoryKey &key, const QString &name) { return int(names(key).indexOf(name)); }

class HistoryRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.startSite({QStringLiteral("Keldra 4410@1"), QStringLiteral("KD-SCU-08@2"),
                                   QStringLiteral("EMT-610@3"), QStringLiteral("TiQ 260@6")}))
            << sim.errorText().toStdString();
        recording->watchSite(*monitor);
        runTask(service.applyPortSettings(9600, 0, 1));
        ASSERT_TRUE(runTask(service.connect(SerialDeviceInfo::desktop(sim.linkPath()))));
        for (int slave : {2, 3, 6})
            monitor->addSlave(slave);
    }
    void TearDown() override {
        recording.reset();
        monitor.reset();
        runTask(service.disconnect());
    }
    bool rounds(int count, std::chrono::milliseconds limit = 20s) {
        const int until = monitor->rounds() + count;
        return spinUntil([&] { return monitor->rounds() >= until; }, limit);
    }
    // What the database holds of a slave since the test began, every sample raw.
    HistorySpan span(int slave) {
        EXPECT_TRUE(runTask(recorder.flush()));
        HistoryDb db(path, HistoryDb::Mode::readOnly);
        return historySpan(db, recording->site(), slave, began, QDateTime::currentMSecsSinceEpoch() + 1000,
                           HistoryDetail::raw);
    }
    static QList<HistoryEvent> ofKind(const HistorySpan &span, HistoryEvent::Kind kind) {
        QList<HistoryEvent> list;
        for (const HistoryEvent &e : span.events) {
            if (e.kind == kind)
                list << e;
        }
        return list;
    }

    qint64 began = QDateTime::currentMSecsSinceEpoch() - 1000;
    SimProcess sim;
    QTemporaryDir data;
    QString path = data.filePath(QStringLiteral("history.sqlite"));
    HistoryRecorder recorder{recorderOptions(path)};
    ControllerRegistry registry;
    ModbusService service{registry, nullptr, quickBus()};
    std::unique_ptr<SiteMonitor> monitor =
        std::make_unique<SiteMonitor>(service, nullptr, quickSite());
    std::unique_ptr<HistoryRecording> recording =
        std::make_unique<HistoryRecording>(service, recorder, QStringLiteral("window"));
};

TEST_F(HistoryRecordingTest, EverySlaveIsRecordedWithItsFamilysChannelsAndTheValuesItShows) {
    ASSERT_EQ(sim.command(QStringLiteral("@2 set holding 69 123")), QStringLiteral("ok"));
    int cycles = 0;
    QObject::connect(&service, &ModbusService::pollCycleFinished, [&] { ++cycles; });
    ASSERT_TRUE(spinUntil([&] { return cycles >= 2; }, 10s));
    ASSERT_TRUE(rounds(2));
    EXPECT_EQ(recording->site(), siteAdapterKey(SerialDeviceInfo::desktop(sim.linkPath())));

    struct Case {
        int slave;
        QString model;
        QStringList channels;
    };
    const QList<Case> cases{
        {1, QStringLiteral("Keldra 4410"), {u"air"_qs, u"evaporator"_qs, u"set point"_qs, u"relays"_qs, u"alarms"_qs}},
        {2, QStringLiteral("KD-SCU-08"),
         {u"channel 1"_qs, u"channel 2"_qs, u"channel 3"_qs, u"channel 4"_qs, u"channel 5"_qs, u"channel 6"_qs,
          u"channel 7"_qs, u"channel 8"_qs}},
        {3, QStringLiteral("EMT-610"), {u"power"_qs, u"energy"_qs, u"voltage 1"_qs, u"voltage 2"_qs, u"voltage 3"_qs}},
        {6, QStringLiteral("TiQ 260"),
         {u"air"_qs, u"probe 1"_qs, u"probe 2"_qs, u"probe 3"_qs, u"probe 4"_qs, u"set point"_qs, u"relays"_qs,
          u"alarms"_qs}},
    };
    for (const Case &c : cases) {
        const HistorySpan s = span(c.slave);
        ASSERT_EQ(s.series.size(), 1) << c.slave;
        const HistorySeries &series = s.series.first();
        EXPECT_EQ(series.key.model, c.model);
        EXPECT_EQ(names(series.key), c.channels) << c.slave;
        EXPECT_GE(series.points.size(), 2) << c.slave;
    }

    // The values are those shown: the active device's set point and relays as its dashboard has
    // them, a watched scanner's channel as the site read it, the meter's voltage a reading.
    const HistorySeries active = span(1).series.first();
    const DashboardData &d = service.dashboard();
    ASSERT_TRUE(d.setpoint);
    EXPECT_DOUBLE_EQ(active.points.last().mean[channelOf(active.key, u"set point"_qs)], *d.setpoint);
    EXPECT_DOUBLE_EQ(active.points.last().mean[channelOf(active.key, u"relays"_qs)], d.relayBits);
    const HistorySeries scanner = span(2).series.first();
    const auto channel1 = monitor->slave(2)->live.channels.first().value();
    ASSERT_TRUE(channel1);
    EXPECT_EQ(scanner.key.channels.first().decimals, monitor->slave(2)->live.channels.first().decimals());
    EXPECT_DOUBLE_EQ(scanner.points.last().mean.first(), *channel1);
    const HistorySeries meter = span(3).series.first();
    const double volts = meter.points.last().mean[channelOf(meter.key, u"voltage 1"_qs)];
    EXPECT_FALSE(isMissing(volts));
    EXPECT_GT(volts, 100.0);
    EXPECT_TRUE(ofKind(span(1), HistoryEvent::Kind::linkLost).isEmpty());
}

TEST_F(HistoryRecordingTest, AnAlarmRaisedAndClearedIsOnePeriodAndOneOpenWhenTheLinkGoesIsEnded) {
    ASSERT_TRUE(rounds(1));
    // A high temperature alarm in the TiQ 260's second fault word.
    ASSERT_EQ(sim.command(QStringLiteral("@6 raise 27 0")), QStringLiteral("ok"));
    ASSERT_TRUE(spinUntil([&] { return monitor->slave(6)->inAlarm(); }, 20s));
    const QStringList codes = monitor->slave(6)->alarmCodes;
    ASSERT_EQ(codes.size(), 1);
    ASSERT_EQ(sim.command(QStringLiteral("@6 clear 27 0")), QStringLiteral("ok"));
    ASSERT_TRUE(spinUntil([&] { return !monitor->slave(6)->inAlarm(); }, 20s));

    QList<HistoryEvent> alarms = ofKind(span(6), HistoryEvent::Kind::alarm);
    ASSERT_EQ(alarms.size(), 1);
    EXPECT_EQ(alarms.first().code, codes.first());
    EXPECT_FALSE(alarms.first().text.isEmpty());
    ASSERT_TRUE(alarms.first().end);
    EXPECT_GT(*alarms.first().end, alarms.first().time);
    EXPECT_TRUE(ofKind(span(1), HistoryEvent::Kind::alarm).isEmpty()); // raised only there

    // Raised again and the connection closed meanwhile: the period ends with it.
    ASSERT_EQ(sim.command(QStringLiteral("@6 raise 27 0")), QStringLiteral("ok"));
    ASSERT_TRUE(spinUntil([&] { return monitor->slave(6)->inAlarm(); }, 20s));
    const qint64 beforeClose = QDateTime::currentMSecsSinceEpoch();
    runTask(service.disconnect());
    alarms = ofKind(span(6), HistoryEvent::Kind::alarm);
    ASSERT_EQ(alarms.size(), 2);
    ASSERT_TRUE(alarms.last().end);
    EXPECT_GE(*alarms.last().end, beforeClose);
    // A disconnect asked for is no lost link.
    EXPECT_TRUE(ofKind(span(6), HistoryEvent::Kind::linkLost).isEmpty());
}

TEST_F(HistoryRecordingTest, ASlaveOffTheLineIsALostLinkPeriodWithItsSilencesMissingNotZero) {
    ASSERT_TRUE(rounds(1));
    ASSERT_EQ(sim.command(QStringLiteral("@3 offline")), QStringLiteral("ok"));
    ASSERT_TRUE(spinUntil([&] { return monitor->slave(3)->state == SlaveState::noAnswer; }, 20s));
    const qint64 silent = QDateTime::currentMSecsSinceEpoch();
    HistorySpan s = span(3);
    QList<HistoryEvent> lost = ofKind(s, HistoryEvent::Kind::linkLost);
    ASSERT_EQ(lost.size(), 1);
    EXPECT_FALSE(lost.first().end); // open while it is silent
    ASSERT_EQ(s.series.size(), 1);
    const QList<HistoryPoint> &points = s.series.first().points;
    const auto missing = std::count_if(points.cbegin(), points.cend(), [](const HistoryPoint &p) {
        return std::all_of(p.mean.cbegin(), p.mean.cend(), [](double v) { return isMissing(v); });
    });
    EXPECT_GE(missing, 2); // both misses, in the meter's series
    EXPECT_LE(lost.first().time, silent);

    ASSERT_EQ(sim.command(QStringLiteral("@3 online")), QStringLiteral("ok"));
    ASSERT_TRUE(spinUntil([&] { return monitor->slave(3)->state != SlaveState::noAnswer; }, 20s));
    lost = ofKind(span(3), HistoryEvent::Kind::linkLost);
    ASSERT_EQ(lost.size(), 1);
    ASSERT_TRUE(lost.first().end);
    EXPECT_GT(*lost.first().end, lost.first().time);
    EXPECT_TRUE(ofKind(span(2), HistoryEvent::Kind::linkLost).isEmpty());
}

TEST_F(HistoryRecordingTest, EveryWriteIsRecordedWithBeforeAndAfterAndWhetherTheDeviceHoldsIt) {
    service.setReadOnly(false);
    ASSERT_TRUE(rounds(1));
    const auto setpoint = findParam(QStringLiteral("Keldra 4410"), 30, RegSpace::holding);
    ASSERT_TRUE(setpoint);
    const auto before = runTask(service.readParam(*setpoint));
    ASSERT_TRUE(before);
    const QString beforeText = service.valueWithUnit(service.effective(*setpoint), before);
    const double first = *before == 2.0 ? 3.0 : 2.0;
    const WriteResult landed = runTask(service.writeParam(service.identity(), *setpoint, first));
    ASSERT_TRUE(landed.verified());
    // The device keeps its value: acknowledged, but it reports another.
    ASSERT_EQ(sim.command(QStringLiteral("@1 keep holding 30")), QStringLiteral("ok"));
    const WriteResult kept = runTask(service.writeParam(service.identity(), *setpoint, first + 1.0));
    ASSERT_EQ(kept.check, WriteCheck::differs);

    const QList<HistoryEvent> writes = ofKind(span(1), HistoryEvent::Kind::write);
    ASSERT_EQ(writes.size(), 2);
    const ParamDef e = service.effective(*setpoint);
    EXPECT_EQ(writes[0].code, e.code);
    EXPECT_EQ(writes[0].oldValue, beforeText);
    EXPECT_EQ(writes[0].newValue, service.valueWithUnit(e, first));
    EXPECT_EQ(writes[0].verified, true);
    EXPECT_EQ(writes[0].origin, QStringLiteral("window"));
    EXPECT_EQ(writes[1].oldValue, service.valueWithUnit(e, first));
    EXPECT_EQ(writes[1].newValue, service.valueWithUnit(e, first + 1.0));
    EXPECT_EQ(writes[1].verified, false);
    EXPECT_TRUE(writes[1].text.contains(service.unverifiedMessage(e, kept))) << writes[1].text.toStdString();

    // A switch goes the same one way, and is recorded the same.
    const QList<CoilDef> coils = service.coils();
    const auto state = std::find_if(coils.cbegin(), coils.cend(), [](const CoilDef &c) { return c.kind == CoilKind::state; });
    ASSERT_NE(state, coils.cend());
    const CoilResult switched = runTask(service.writeCoil(service.identity(), state->addr, true));
    const QList<HistoryEvent> after = ofKind(span(1), HistoryEvent::Kind::write);
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after.last().code, state->code);
    EXPECT_EQ(after.last().newValue, coilStateText(state->kind, true));
    EXPECT_EQ(after.last().verified, switched.verified());
}

} // namespace
