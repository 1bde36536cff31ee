// Recording against a site of simulated devices on one link: the real service, site monitor and
// recorder on a database of the test's own, read back as the chart and `keldra history` read it.
#include "recording/history_recording.h"

#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"
#include "config/config_file.h"
#include "config/config_service.h"
#include "history/history_db.h"
#include "history/history_query.h"
#include "site/site_monitor.h"
#include "coro_test.h"
#include "cut_relay.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

using namespace keldra;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

// Short waits, so that a device which stops answering is noticed well within the limits the tests
// set.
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

// Keeps the key's channel order, so a position in this list is also the index of that channel's
// value in a point.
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

// Gives -1 for a name the key does not have. The result is used directly as an index, so ask for
// names the series is known to carry.
int channelOf(const HistoryKey &key, const QString &name) { return int(names(key).indexOf(name)); }

// Members are declared in order of need and destroyed in reverse: the path comes from the
// temporary directory, the service uses the registry, the monitor uses the service, and the
// recording uses the service and the recorder. Moving one above what it uses would hand it
// something not yet constructed.
class HistoryRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.startSite({QStringLiteral("Keldra 4410@1"), QStringLiteral("KD-SCU-08@2"),
                                   QStringLiteral("EMT-610@3"), QStringLiteral("TiQ 260@6")}))
            << sim.errorText().toStdString();
        // Watching starts before the connection is made, so the recording is in place for the
        // first answers. Slave 1 is the device the service polls itself; the others are added to
        // the monitor below.
        recording->watchSite(*monitor);
        runTask(service.applyPortSettings(9600, 0, 1));
        ASSERT_TRUE(runTask(service.connect(SerialDeviceInfo::desktop(sim.linkPath()))));
        for (int slave : {2, 3, 6})
            monitor->addSlave(slave);
    }
    void TearDown() override {
        // The recording goes first because it watches the monitor, and the monitor goes before the
        // service it uses is disconnected.
        recording.reset();
        monitor.reset();
        runTask(service.disconnect());
    }
    bool rounds(int count, std::chrono::milliseconds limit = 20s) {
        // The target is relative to the rounds already done: with 5 behind it, a count of 2 waits
        // for 7. On timeout the result is false, which the callers assert.
        const int until = monitor->rounds() + count;
        return spinUntil([&] { return monitor->rounds() >= until; }, limit);
    }
    // What the database holds of a slave since the test began, every sample raw.
    HistorySpan span(int slave) {
        // The recorder commits at intervals, and the database is read here through a connection of
        // its own, so without the flush the latest samples and events could be absent.
        EXPECT_TRUE(runTask(recorder.flush()));
        HistoryDb db(path, HistoryDb::Mode::readOnly);
        // The range starts a second before the fixture was built and ends a second from now, so
        // that nothing recorded at either edge falls outside it.
        return historySpan(db, recording->site(), slave, began, QDateTime::currentMSecsSinceEpoch() + 1000,
                           HistoryDetail::raw);
    }
    // Keeps the order of the span's events; the tests take the last one as the latest.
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
    // Slave 1 is read by the service's poll cycle and the others by the monitor's rounds, so both
    // are waited for. Two of each are needed because every series below must have at least two
    // points.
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
        // A single series means the key stayed the same from sample to sample; a change of model
        // or channels along the way would have split the points.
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
    // In a raw span a point is one sample, so its mean is the recorded value itself and can be
    // compared with the dashboard directly.
    EXPECT_DOUBLE_EQ(active.points.last().mean[channelOf(active.key, u"set point"_qs)], *d.setpoint);
    EXPECT_DOUBLE_EQ(active.points.last().mean[channelOf(active.key, u"relays"_qs)], d.relayBits);
    const HistorySeries scanner = span(2).series.first();
    const auto channel1 = monitor->slave(2)->live.channels.first().value();
    ASSERT_TRUE(channel1);
    EXPECT_EQ(scanner.key.channels.first().decimals, monitor->slave(2)->live.channels.first().decimals());
    EXPECT_DOUBLE_EQ(scanner.points.last().mean.first(), *channel1);
    const HistorySeries meter = span(3).series.first();
    const double volts = meter.points.last().mean[channelOf(meter.key, u"voltage 1"_qs)];
    // The voltage is checked for being present and of a believable size, not against a shown
    // value.
    EXPECT_FALSE(isMissing(volts));
    EXPECT_GT(volts, 100.0);
    EXPECT_TRUE(ofKind(span(1), HistoryEvent::Kind::linkLost).isEmpty());
}

TEST_F(HistoryRecordingTest, AnAlarmRaisedAndClearedIsOnePeriodAndOneOpenWhenTheLinkGoesIsEnded) {
    // One round first, so that slave 6 has been read without an alarm and the raise is seen as a
    // change.
    ASSERT_TRUE(rounds(1));
    // A high temperature alarm in the TiQ 260's second fault word.
    ASSERT_EQ(sim.command(QStringLiteral("@6 raise 27 0")), QStringLiteral("ok"));
    ASSERT_TRUE(spinUntil([&] { return monitor->slave(6)->inAlarm(); }, 20s));
    // Copied while the alarm stands, for comparison with the event after it has been cleared.
    const QStringList codes = monitor->slave(6)->alarmCodes;
    ASSERT_EQ(codes.size(), 1);
    ASSERT_EQ(sim.command(QStringLiteral("@6 clear 27 0")), QStringLiteral("ok"));
    ASSERT_TRUE(spinUntil([&] { return !monitor->slave(6)->inAlarm(); }, 20s));

    QList<HistoryEvent> alarms = ofKind(span(6), HistoryEvent::Kind::alarm);
    // The alarm may have been read in several rounds before it was cleared, and must still make
    // one event, not one for each reading.
    ASSERT_EQ(alarms.size(), 1);
    EXPECT_EQ(alarms.first().code, codes.first());
    EXPECT_FALSE(alarms.first().text.isEmpty());
    ASSERT_TRUE(alarms.first().end);
    EXPECT_GT(*alarms.first().end, alarms.first().time);
    EXPECT_TRUE(ofKind(span(1), HistoryEvent::Kind::alarm).isEmpty()); // raised only there

    // Raised again and the connection closed meanwhile: the period ends with it.
    ASSERT_EQ(sim.command(QStringLiteral("@6 raise 27 0")), QStringLiteral("ok"));
    ASSERT_TRUE(spinUntil([&] { return monitor->slave(6)->inAlarm(); }, 20s));
    // Taken just before the disconnect, so an end no earlier than this was set by the closing and
    // not by some earlier reading.
    const qint64 beforeClose = QDateTime::currentMSecsSinceEpoch();
    runTask(service.disconnect());
    alarms = ofKind(span(6), HistoryEvent::Kind::alarm);
    // The second raise opens a period of its own; the first, already ended, is not reopened.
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
    // Counts the points in which all channels are missing. A point with its three voltages missing
    // but a power reading would not count, and neither would one filled with zeros.
    const auto missing = std::count_if(points.cbegin(), points.cend(), [](const HistoryPoint &p) {
        return std::all_of(p.mean.cbegin(), p.mean.cend(), [](double v) { return isMissing(v); });
    });
    EXPECT_GE(missing, 2); // both misses, in the meter's series
    EXPECT_LE(lost.first().time, silent);

    ASSERT_EQ(sim.command(QStringLiteral("@3 online")), QStringLiteral("ok"));
    ASSERT_TRUE(spinUntil([&] { return monitor->slave(3)->state != SlaveState::noAnswer; }, 20s));
    lost = ofKind(span(3), HistoryEvent::Kind::linkLost);
    // Still one event: the answer closes the period that was open instead of adding another.
    ASSERT_EQ(lost.size(), 1);
    ASSERT_TRUE(lost.first().end);
    EXPECT_GT(*lost.first().end, lost.first().time);
    EXPECT_TRUE(ofKind(span(2), HistoryEvent::Kind::linkLost).isEmpty());
}

TEST_F(HistoryRecordingTest, EveryWriteIsRecordedWithBeforeAndAfterAndWhetherTheDeviceHoldsIt) {
    // The service has to be out of read-only mode before the test can write through it.
    service.setReadOnly(false);
    ASSERT_TRUE(rounds(1));
    const auto setpoint = findParam(QStringLiteral("Keldra 4410"), 30, RegSpace::holding);
    ASSERT_TRUE(setpoint);
    const auto before = runTask(service.readParam(*setpoint));
    ASSERT_TRUE(before);
    // Formatted before the first write and with the service's own function, so it can be compared
    // with the recorded old value as text.
    const QString beforeText = service.valueWithUnit(service.effective(*setpoint), before);
    // Picks a value the device does not hold, so the write is a real change: 2.0 becomes 3.0,
    // anything else becomes 2.0. The second write then asks for one more, 4.0 or 3.0.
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
    // The first write landed, so its new value is the old value of the second. Starting from 2.0,
    // the events read 2.0 to 3.0, verified, then 3.0 to 4.0, not verified.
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
    // Compared with the result the caller got, whichever it was, since the point is that record
    // and result agree.
    EXPECT_EQ(after.last().verified, switched.verified());
}

// The window's configuration pages capture and apply through a ConfigService of their own: each
// capture and each apply is one event, the apply with its counts and whether all of it landed.
TEST_F(HistoryRecordingTest, CapturesAndAppliesOfTheConfigurationPagesAreRecordedWithTheirCounts) {
    service.setReadOnly(false);
    ASSERT_TRUE(rounds(1));
    ConfigService configs(service);
    const ConfigSnapshot captured = runTask(configs.capture(), 60s);
    ConfigSnapshot file = captured;
    const auto sp = std::find_if(file.entries.begin(), file.entries.end(),
                                 [](const ConfigEntry &e) { return e.label == QStringLiteral("sp31"); });
    ASSERT_NE(sp, file.entries.end());
    // The file must differ from the device in this one value. The raw number counts tenths: a
    // device at 30 gives 35 in the file, with the text "3.5"; any other raw value gives 30 and
    // "3.0". Raw number and text are changed together so that the entry agrees with itself.
    const qint64 raw = sp->raw == 30 ? 35 : 30;
    sp->raw = raw;
    sp->value = QString::number(raw / 10.0, 'f', 1);
    file = ConfigSnapshot::fromJsonBytes(file.toPrettyJson()); // as saved, with its own checksum
    // Compares afresh at each call, so the lines applied reflect what the device holds at that
    // moment. Lines that cannot be applied are left out, which keeps the counts in the report to
    // the changed value.
    const auto applyChanged = [&] {
        QList<ConfigDiff> lines;
        for (const ConfigDiff &d : runTask(configs.compare(file), 60s)) {
            if (d.applicable())
                lines << d;
        }
        return runTask(configs.apply(lines), 60s);
    };
    const ApplyReport landed = applyChanged();
    ASSERT_TRUE(landed.allWritten()) << landed.summary().toStdString();
    // The device keeps its value the second time.
    ASSERT_EQ(sim.command(QStringLiteral("@1 set holding 30 %1").arg(raw == 30 ? 35 : 30)), QStringLiteral("ok"));
    ASSERT_EQ(sim.command(QStringLiteral("@1 keep holding 30")), QStringLiteral("ok"));
    const ApplyReport kept = applyChanged();
    ASSERT_FALSE(kept.allWritten());

    const HistorySpan s = span(1);
    const QList<HistoryEvent> captures = ofKind(s, HistoryEvent::Kind::capture);
    ASSERT_EQ(captures.size(), 1); // a comparison reads the device too, but is no capture
    EXPECT_TRUE(captures[0].text.contains(QStringLiteral("(%1 values)").arg(captured.entries.size())))
        << captures[0].text.toStdString();
    EXPECT_EQ(captures[0].origin, QStringLiteral("window"));
    const QList<HistoryEvent> applies = ofKind(s, HistoryEvent::Kind::apply);
    ASSERT_EQ(applies.size(), 2);
    // The event carries the same summary the caller received, so the history and the apply report
    // cannot tell different stories.
    EXPECT_TRUE(applies[0].text.endsWith(landed.summary())) << applies[0].text.toStdString();
    EXPECT_TRUE(applies[0].text.contains(QStringLiteral("Wrote 1 of 1"))) << applies[0].text.toStdString();
    EXPECT_EQ(applies[0].verified, true);
    EXPECT_TRUE(applies[1].text.contains(QStringLiteral("Wrote 0 of 1 · not held: sp31"))) << applies[1].text.toStdString();
    EXPECT_EQ(applies[1].verified, false);
}

// The adapter pulled as a write goes out: the write fails, nothing reached the device, and it is
// recorded as a write that failed; every slave on the adapter has lost its link from then, each
// until it answers again once the adapter is back (the same adapter, so the same site).
TEST(HistoryRecordingCut, AnAdapterPulledMidWriteIsAFailedWriteAndALostLinkOfEverySlaveUntilEachAnswersAgain) {
    SimProcess sim;
    ASSERT_TRUE(sim.startSite({QStringLiteral("Keldra 4410@1"), QStringLiteral("KD-SCU-08@2")}))
        << sim.errorText().toStdString();
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("history.sqlite"));
    // The program opens a name of its own that stands for the adapter, plugged in again later.
    const QString adapter = data.filePath(QStringLiteral("ttyUSB0"));
    // The relay stands between the service and the simulated devices so that the line can be cut
    // at a chosen frame. The service opens the symbolic link, not the relay's own path, and the
    // link can later be pointed at another relay.
    auto relay = std::make_unique<CutRelay>(sim.linkPath());
    ASSERT_TRUE(relay->isReady());
    ASSERT_TRUE(QFile::link(relay->path(), adapter));
    HistoryRecorder recorder{recorderOptions(path)};
    ControllerRegistry registry;
    ModbusService service{registry, nullptr, quickBus()};
    SiteMonitor monitor(service, nullptr, quickSite());
    auto recording = std::make_unique<HistoryRecording>(service, recorder, QStringLiteral("window"));
    recording->watchSite(monitor);
    runTask(service.applyPortSettings(9600, 0, 1));
    ASSERT_TRUE(runTask(service.connect(SerialDeviceInfo::desktop(adapter))));
    monitor.addSlave(2);
    const auto answered = [&](int slave) {
        const auto s = monitor.slave(slave);
        return s && s->lastAnswer.has_value();
    };
    // Both slaves must have been heard once before the cut, so that their silence afterwards is a
    // loss. Slave 2 is judged by the monitor's last answer, slave 1 by the service's dashboard.
    ASSERT_TRUE(spinUntil([&] { return answered(2) && service.dashboard().lastUpdate.has_value(); }, 20s));
    const QString site = recording->site();
    // Reads from time zero, so a period that has ended stays in the list. One event both before
    // and after the reconnection therefore means the same period was closed.
    const auto lost = [&](int slave) {
        EXPECT_TRUE(runTask(recorder.flush()));
        HistoryDb db(path, HistoryDb::Mode::readOnly);
        QList<HistoryEvent> list;
        for (const HistoryEvent &e : db.events(site, slave, 0, QDateTime::currentMSecsSinceEpoch() + 1000)) {
            if (e.kind == HistoryEvent::Kind::linkLost)
                list << e;
        }
        return list;
    };

    service.setReadOnly(false);
    const auto setpoint = findParam(QStringLiteral("Keldra 4410"), 30, RegSpace::holding);
    ASSERT_TRUE(setpoint);
    const auto before = runTask(service.readParam(*setpoint));
    ASSERT_TRUE(before);
    // Asked of the simulator by command and not over the relay, so the same question can still be
    // put after the line is cut.
    const QString held = sim.command(QStringLiteral("@1 get holding 30"));
    // The second byte of a Modbus RTU frame is the function code, and 0x06 writes a single
    // register. Reads are therefore forwarded and the line is cut at the write; the size check
    // keeps a one-byte frame from being indexed past its end.
    relay->setRule([](int, const QByteArray &frame) {
        return frame.size() > 1 && frame.at(1) == 0x06 ? CutRelay::Action::cutNow : CutRelay::Action::forward;
    });
    const qint64 pulled = QDateTime::currentMSecsSinceEpoch();
    QString why;
    try {
        // The value differs from the one held, so a write that reached the device after all would
        // show in the comparison below.
        runTask(service.writeParam(service.identity(), *setpoint, *before == 2.0 ? 3.0 : 2.0));
        ADD_FAILURE() << "the write did not fail";
    } catch (const ModbusException &error) {
        why = error.message();
    }
    ASSERT_TRUE(spinUntil([&] { return service.state() != LinkState::connected; }, 20s));
    ASSERT_TRUE(service.faultTransport());
    EXPECT_EQ(sim.command(QStringLiteral("@1 get holding 30")), held);
    {
        EXPECT_TRUE(runTask(recorder.flush()));
        HistoryDb db(path, HistoryDb::Mode::readOnly);
        QList<HistoryEvent> writes;
        for (const HistoryEvent &e : db.events(site, 1, 0, QDateTime::currentMSecsSinceEpoch() + 1000)) {
            if (e.kind == HistoryEvent::Kind::write)
                writes << e;
        }
        ASSERT_EQ(writes.size(), 1);
        EXPECT_EQ(writes[0].verified, false);
        // An empty message is contained in any text, so without this check the next one could pass
        // and prove nothing.
        EXPECT_FALSE(why.isEmpty());
        EXPECT_TRUE(writes[0].text.contains(why)) << writes[0].text.toStdString() << " / " << why.toStdString();
    }
    // The write was addressed to slave 1 alone, but the adapter is shared, so slave 2 must have an
    // open period too, starting no earlier than the cut.
    for (int slave : {1, 2}) {
        SCOPED_TRACE(slave);
        const auto open = lost(slave);
        ASSERT_EQ(open.size(), 1);
        EXPECT_FALSE(open[0].end);
        EXPECT_GE(open[0].time, pulled);
    }

    // Plugged in again: the same name, a fresh line to the devices.
    runTask(service.disconnect());
    // The new relay is given no rule, so the one that cut the line at a write is gone with the old
    // relay.
    relay = std::make_unique<CutRelay>(sim.linkPath());
    ASSERT_TRUE(relay->isReady());
    // QFile::link does not replace an existing name, so the old link has to be removed first.
    ASSERT_TRUE(QFile::remove(adapter));
    ASSERT_TRUE(QFile::link(relay->path(), adapter));
    const qint64 back = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(runTask(service.connect(SerialDeviceInfo::desktop(adapter))));
    // The adapter was opened under the same name, so the site is the same and the open periods can
    // be found and ended in it.
    ASSERT_EQ(recording->site(), site);
    // An answer from before the cut is still remembered, so having one is not enough: it must date
    // from after the adapter came back.
    const auto since = [&](int slave) {
        const auto s = monitor.slave(slave);
        return s && s->lastAnswer && s->lastAnswer->toMSecsSinceEpoch() >= back;
    };
    ASSERT_TRUE(spinUntil([&] { return since(2) && service.dashboard().lastUpdate &&
                                       service.dashboard().lastUpdate->toMSecsSinceEpoch() >= back; }, 20s));
    for (int slave : {1, 2}) {
        SCOPED_TRACE(slave);
        const auto ended = lost(slave);
        ASSERT_EQ(ended.size(), 1);
        ASSERT_TRUE(ended[0].end);
        EXPECT_GE(*ended[0].end, back); // at its first answer, not at the disconnect
        EXPECT_FALSE(ended[0].endUnseen);
    }
    // The recording is dropped before the closing disconnect, in the same order as the fixture's
    // TearDown.
    recording.reset();
    runTask(service.disconnect());
}

} // namespace
