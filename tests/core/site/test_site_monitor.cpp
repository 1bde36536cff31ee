// The site monitor against simulated devices of mixed models joined on one line: every slave
// detected and kept current beside the active device, alarms seen within a round, silence shown
// after two misses and then asked with back-off, and another slave made active as a new device.
#include "site/site_monitor.h"

#include "bus/live_state.h"
#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"
#include "bus_join.h"
#include "coro_test.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace keldra;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

struct SimDevice {
    QString model;
    int slave = 1;
};

ServiceTimings quickBus() {
    ServiceTimings t;
    t.readReply = 300ms;
    t.grace = 60ms;
    t.pollPeriod = 1500ms;
    return t;
}

// Writes `value` for the device connected now; says how it ended in `failure` and `done`.
QCoro::Task<void> writeNoting(ModbusService &service, ParamDef def, double value, QString &failure, bool &done) {
    try {
        (void)co_await service.writeParam(service.identity(), def, value);
    } catch (const ModbusException &e) {
        failure = e.message();
    }
    done = true;
}

class SiteMonitorTest : public ::testing::Test {
protected:
    void startBus(const QList<SimDevice> &devices) {
        QStringList paths;
        for (const SimDevice &d : devices) {
            auto sim = std::make_unique<SimProcess>();
            ASSERT_TRUE(sim->start({QStringLiteral("--model"), d.model, QStringLiteral("--slave"), QString::number(d.slave)}))
                << sim->errorText().toStdString();
            paths << sim->linkPath();
            sims.emplace(d.slave, std::move(sim));
        }
        bus = std::make_unique<BusJoin>(paths);
        ASSERT_TRUE(bus->isReady());
    }
    void connectTo(int slave) {
        runTask(service.applyPortSettings(9600, 0, slave));
        ASSERT_TRUE(runTask(service.connect(SerialDeviceInfo::desktop(bus->path()))));
    }
    void TearDown() override {
        monitor.reset();
        runTask(service.disconnect());
    }
    SimProcess &sim(int slave) { return *sims.at(slave); }
    // The start addresses of the holding register reads a simulated device has been sent since
    // its frame log began, in order.
    QList<int> readStarts(int slave) {
        QFile log(sim(slave).filePath(QStringLiteral("frames.log")));
        QList<int> starts;
        if (!log.open(QIODevice::ReadOnly))
            return starts;
        const QRegularExpression read(QStringLiteral(" req ") + QString::asprintf("%02X", slave) +
                                      QStringLiteral(" 03 ([0-9A-F]{2}) ([0-9A-F]{2}) "));
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (const auto m = read.match(QString::fromLatin1(line)); m.hasMatch())
                starts << m.captured(1).toInt(nullptr, 16) * 256 + m.captured(2).toInt(nullptr, 16);
        }
        return starts;
    }
    // Waits until `count` more rounds have ended.
    bool rounds(int count, std::chrono::milliseconds limit = 20s) {
        const int until = monitor->rounds() + count;
        return spinUntil([&] { return monitor->rounds() >= until; }, limit);
    }

    std::map<int, std::unique_ptr<SimProcess>> sims;
    std::unique_ptr<BusJoin> bus;
    QTemporaryDir data;
    SiteFile files{data.path()};
    ControllerRegistry registry;
    ModbusService service{registry, nullptr, quickBus()};
    SiteTimings timings = [] {
        SiteTimings t;
        t.backOff = 2000ms;
        return t;
    }();
    std::unique_ptr<SiteMonitor> monitor = std::make_unique<SiteMonitor>(service, &files, timings);
};

TEST_F(SiteMonitorTest, EverySlaveOfAMixedBusIsDetectedAndReadAsItsDashboardWould) {
    startBus({{QStringLiteral("RCX 3050"), 1}, {QStringLiteral("KD-SCU-08"), 2}, {QStringLiteral("EMT-610"), 3},
              {QStringLiteral("VM 140"), 5}});
    // Values that hold still: the room probe and set point of the VM 140, a scanner channel.
    ASSERT_EQ(sim(5).command(QStringLiteral("set holding 6 -42")), QStringLiteral("ok"));
    ASSERT_EQ(sim(5).command(QStringLiteral("set holding 52 -185")), QStringLiteral("ok"));
    ASSERT_EQ(sim(2).command(QStringLiteral("set holding 69 123")), QStringLiteral("ok"));
    connectTo(1);
    for (int slave : {2, 3, 5})
        monitor->addSlave(slave);
    monitor->setLabel(5, QStringLiteral("Cold room 2"));
    ASSERT_TRUE(rounds(2));

    const auto byModel = [&](int slave) { return monitor->slave(slave).value_or(SlaveOverview{}); };
    EXPECT_EQ(byModel(1).model, QStringLiteral("RCX 3050"));
    EXPECT_TRUE(byModel(1).active);
    EXPECT_EQ(byModel(2).model, QStringLiteral("KD-SCU-08"));
    EXPECT_EQ(byModel(3).model, QStringLiteral("EMT-610"));
    EXPECT_EQ(byModel(5).model, QStringLiteral("VM 140"));
    EXPECT_EQ(byModel(5).title(), QStringLiteral("Cold room 2"));
    for (int slave : {2, 3, 5}) {
        const SlaveOverview s = byModel(slave);
        EXPECT_FALSE(s.active) << slave;
        EXPECT_TRUE(s.lastAnswer.has_value()) << slave;
        EXPECT_GT(s.asks, 0) << slave;
        EXPECT_EQ(s.answers, s.asks) << slave;
        EXPECT_NE(s.state, SlaveState::unknown) << slave;
        EXPECT_NE(s.state, SlaveState::noAnswer) << slave;
    }
    ASSERT_TRUE(byModel(5).mainTemp && byModel(5).setpoint);
    EXPECT_DOUBLE_EQ(*byModel(5).mainTemp, -4.2);
    EXPECT_DOUBLE_EQ(*byModel(5).setpoint, -18.5);
    ASSERT_FALSE(byModel(2).live.channels.isEmpty());
    EXPECT_EQ(byModel(2).live.channels.first().processValue, 123);
    const auto hz = byModel(3).live.meter.frequency();
    ASSERT_TRUE(hz);
    EXPECT_NEAR(*hz, 50.0, 2.0);

    // The tile's numbers are the dashboard's: shown in full, the VM 140 reads the same.
    const SlaveOverview tile = byModel(5);
    ASSERT_TRUE(runTask(monitor->makeActive(5)));
    ASSERT_TRUE(spinUntil([&] { return service.dashboard().lastUpdate.has_value(); }, 10s));
    const DashboardData &d = service.dashboard();
    EXPECT_EQ(d.model, QStringLiteral("VM 140"));
    EXPECT_EQ(d.roomTemp, tile.live.roomTemp);
    EXPECT_EQ(d.setpoint, tile.live.setpoint);
    // Not pinned: the simulated plant may have moved a tenth between the tile's read and this one.
    ASSERT_TRUE(d.probe1Temp.has_value() && tile.live.probe1Temp.has_value());
    EXPECT_NEAR(*d.probe1Temp, *tile.live.probe1Temp, 0.25);
    EXPECT_EQ(d.faultWord1, tile.live.faultWord1);
    EXPECT_EQ(d.faultWord2, tile.live.faultWord2);
    EXPECT_EQ(d.alarmActive, tile.live.alarmActive);
    EXPECT_EQ(d.faultCodes, tile.live.faultCodes);
    EXPECT_EQ(monitor->slave(5)->label, QStringLiteral("Cold room 2"));
    EXPECT_TRUE(monitor->slave(5)->active);
    EXPECT_FALSE(monitor->slave(1)->active);

    // The site is the adapter's: a new monitor on the next connection finds it.
    monitor.reset();
    runTask(service.disconnect());
    monitor = std::make_unique<SiteMonitor>(service, &files, timings);
    connectTo(1);
    QList<int> addresses;
    for (const SlaveOverview &s : monitor->slaves())
        addresses << s.slave;
    EXPECT_EQ(addresses, (QList<int>{1, 2, 3, 5}));
    EXPECT_EQ(monitor->slave(5)->label, QStringLiteral("Cold room 2"));
}

TEST_F(SiteMonitorTest, AnAlarmOnAWatchedSlaveShowsWithinOneRoundAndGoesFirst) {
    startBus({{QStringLiteral("Keldra 4410"), 1}, {QStringLiteral("RCX 1800T"), 4}, {QStringLiteral("TiQ 260"), 6}});
    connectTo(1);
    monitor->addSlave(4);
    monitor->addSlave(6);
    ASSERT_TRUE(rounds(2));
    ASSERT_FALSE(monitor->slave(6)->inAlarm()) << monitor->slave(6)->alarmCodes.join(u',').toStdString();
    EXPECT_EQ(monitor->alarmCount(), 0);

    // A high temperature alarm in the TiQ 260's second fault word.
    // The round (counted from 1) in which the alarm is first shown.
    std::optional<int> shownIn;
    QObject::connect(monitor.get(), &SiteMonitor::slaveChanged, [&](int slave) {
        if (slave == 6 && !shownIn && monitor->slave(6)->inAlarm())
            shownIn = monitor->rounds() + 1;
    });
    ASSERT_EQ(sim(6).command(QStringLiteral("raise 27 0")), QStringLiteral("ok"));
    const int raisedIn = monitor->rounds() + 1;
    ASSERT_TRUE(spinUntil([&] { return shownIn.has_value(); }, 20s));
    // In the round under way when it was raised (if slave 6 was still to come), else the next.
    EXPECT_LE(*shownIn - raisedIn, 1);
    EXPECT_FALSE(monitor->slave(6)->alarmCodes.isEmpty());
    EXPECT_EQ(monitor->alarmCount(), 1);
    EXPECT_EQ(monitor->slavesAlarmsFirst().first().slave, 6);
    // Raised only there.
    EXPECT_FALSE(service.dashboard().alarmActive);
    EXPECT_FALSE(monitor->slave(4)->inAlarm());
}

TEST_F(SiteMonitorTest, ASilentSlaveIsNotAnsweringAfterTwoMissesAndIsThenAskedWithBackOff) {
    startBus({{QStringLiteral("Keldra 4410"), 1}, {QStringLiteral("RCX 3050"), 2}});
    connectTo(1);
    monitor->addSlave(2);
    monitor->addSlave(9); // nothing answers there
    // What the slaves looked like after each of their asks.
    QMap<int, QList<SlaveOverview>> seen;
    QMap<int, QList<QDateTime>> askTimes; // when each ask ended
    QObject::connect(monitor.get(), &SiteMonitor::slaveChanged, [&](int slave) {
        if (slave != 1) {
            seen[slave].append(*monitor->slave(slave));
            askTimes[slave].append(QDateTime::currentDateTime());
        }
    });
    ASSERT_TRUE(rounds(3));
    ASSERT_GE(seen[2].size(), 2);
    EXPECT_EQ(seen[2].first().state == SlaveState::noAnswer, false);

    // Slave 2 answered, then goes silent for four replies: the first miss keeps what is shown.
    ASSERT_TRUE(spinUntil([&] { return !seen[2].isEmpty() && seen[2].last().misses == 0; }));
    const SlaveOverview before = seen[2].last();
    seen[2].clear();
    askTimes[2].clear();
    ASSERT_EQ(sim(2).command(QStringLiteral("drop 4")), QStringLiteral("ok"));
    ASSERT_TRUE(spinUntil([&] { return seen[2].size() >= 3 && seen[2].last().misses == 0; }, 20s));
    // An ask already on its way when the silence began was answered, perhaps in part.
    qsizetype first = 0;
    while (first < seen[2].size() && seen[2][first].misses == 0)
        ++first;
    ASSERT_LE(first, 1);
    ASSERT_GE(seen[2].size(), first + 3);
    EXPECT_EQ(seen[2][first].misses, 1);
    EXPECT_EQ(seen[2][first].state, before.state);
    EXPECT_EQ(seen[2][first].mainTemp, before.mainTemp);
    EXPECT_EQ(seen[2][first + 1].misses, 2);
    EXPECT_EQ(seen[2][first + 1].state, SlaveState::noAnswer);
    EXPECT_FALSE(seen[2][first + 1].mainTemp.has_value());
    EXPECT_TRUE(seen[2][first + 1].alarmCodes.isEmpty());
    EXPECT_LT(*seen[2][first + 1].linkQuality(), 1.0);
    // Backing off: every ask after the second miss, the one that finds it answering included,
    // starts a back-off period after the one before (an ask ends at most a reply limit and the
    // grace time after it starts).
    const qint64 shortest = timings.backOff.count() - 500;
    for (qsizetype i = first + 2; i < seen[2].size(); ++i) {
        EXPECT_GE(askTimes[2][i - 1].msecsTo(askTimes[2][i]), shortest) << i;
        if (seen[2][i].misses == 0)
            break;
        EXPECT_EQ(seen[2][i].state, SlaveState::noAnswer) << i;
    }
    EXPECT_NE(seen[2].last().state, SlaveState::noAnswer);

    // Slave 9 never answered: not answering after its second ask, not its first.
    ASSERT_GE(seen[9].size(), 2);
    EXPECT_EQ(seen[9][0].misses, 1);
    EXPECT_NE(seen[9][0].state, SlaveState::noAnswer);
    EXPECT_EQ(seen[9][1].state, SlaveState::noAnswer);
    EXPECT_EQ(seen[9][1].answers, 0);
    // From then on it is asked at most once per back-off period, while the others keep turning.
    for (qsizetype i = 2; i < seen[9].size(); ++i)
        EXPECT_EQ(seen[9][i].state, SlaveState::noAnswer);
    QList<QDateTime> asked9;
    for (const QDateTime &t : askTimes[9])
        asked9 << t;
    ASSERT_GE(asked9.size(), 3);
    for (qsizetype i = 2; i < asked9.size(); ++i)
        EXPECT_GE(asked9[i - 1].msecsTo(asked9[i]), shortest) << i;
}

TEST_F(SiteMonitorTest, AnOverviewSilentAfterItsFirstBlockIsAMissAndShowsNothingOfItAsCurrent) {
    startBus({{QStringLiteral("Keldra 4410"), 1}, {QStringLiteral("VM 140"), 5}});
    ASSERT_EQ(sim(5).command(QStringLiteral("set holding 6 -42")), QStringLiteral("ok"));
    connectTo(1);
    monitor->addSlave(5);
    ASSERT_TRUE(rounds(2));
    ASSERT_TRUE(sim(5).logFrames());
    ASSERT_TRUE(rounds(2));
    // The overview's blocks, as the device was asked for them (in address order); the room probe
    // is in the first.
    QList<int> starts = readStarts(5);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    ASSERT_GE(starts.size(), 2) << "the overview of a VM 140 is one block: this test needs two ";
    ASSERT_LE(starts.first(), 6);
    const SlaveOverview before = *monitor->slave(5);
    ASSERT_EQ(before.mainTemp, -4.2);
    ASSERT_EQ(before.misses, 0);

    // The first block answers with a new room temperature; the last one no longer answers.
    QList<SlaveOverview> seen;
    QObject::connect(monitor.get(), &SiteMonitor::slaveChanged, [&](int slave) {
        if (slave == 5)
            seen.append(*monitor->slave(5));
    });
    ASSERT_EQ(sim(5).command(QStringLiteral("set holding 6 -31")), QStringLiteral("ok"));
    ASSERT_EQ(sim(5).command(QStringLiteral("mute-reads %1").arg(vm140FaultLogStart)), QStringLiteral("ok"));
    ASSERT_TRUE(spinUntil([&] { return seen.size() >= 3 && seen.last().state == SlaveState::noAnswer; }, 20s));
    // An ask already on its way was answered in full.
    qsizetype first = 0;
    while (first < seen.size() && seen[first].misses == 0)
        ++first;
    ASSERT_LE(first, 1);
    ASSERT_GE(seen.size(), first + 2);
    const SlaveOverview full = first ? seen[0] : before;
    const SlaveOverview &partly = seen[first];
    EXPECT_EQ(partly.misses, 1);
    EXPECT_EQ(partly.state, full.state);
    EXPECT_EQ(partly.mainTemp, full.mainTemp); // the last full answer, not half of this one
    EXPECT_EQ(partly.live.lastUpdate, full.live.lastUpdate);
    EXPECT_EQ(partly.lastAnswer, full.lastAnswer);
    EXPECT_GT(partly.answers, full.answers); // the first block did answer
    EXPECT_LT(*partly.linkQuality(), 1.0);
    EXPECT_EQ(seen[first + 1].state, SlaveState::noAnswer);
    EXPECT_FALSE(seen[first + 1].mainTemp.has_value());
    EXPECT_EQ(seen[first + 1].lastAnswer, full.lastAnswer);

    // Answering in full again, it shows the new values.
    ASSERT_EQ(sim(5).command(QStringLiteral("mute-reads none")), QStringLiteral("ok"));
    ASSERT_TRUE(spinUntil([&] { return seen.last().misses == 0; }, 20s));
    EXPECT_EQ(seen.last().mainTemp, -3.1);
    EXPECT_NE(seen.last().state, SlaveState::noAnswer);
    EXPECT_GT(*seen.last().lastAnswer, *before.lastAnswer);
}

TEST_F(SiteMonitorTest, AfterALostLinkNoSlaveShowsItsOldValuesAsCurrentUntilItAnswersAgain) {
    startBus({{QStringLiteral("Keldra 4410"), 1}, {QStringLiteral("VM 140"), 5}});
    ASSERT_EQ(sim(5).command(QStringLiteral("set holding 6 -42")), QStringLiteral("ok"));
    connectTo(1);
    monitor->addSlave(5);
    ASSERT_TRUE(rounds(2));
    const SlaveOverview before = *monitor->slave(5);
    ASSERT_EQ(before.mainTemp, -4.2);
    ASSERT_TRUE(before.lastAnswer.has_value());

    // The cable is pulled: nothing of what was read stays current, only its time.
    runTask(service.disconnect(true));
    for (int slave : {1, 5}) {
        const SlaveOverview s = *monitor->slave(slave);
        EXPECT_EQ(s.state, SlaveState::unknown) << slave;
        EXPECT_FALSE(s.mainTemp.has_value()) << slave;
        EXPECT_FALSE(s.setpoint.has_value()) << slave;
        EXPECT_FALSE(s.live.lastUpdate.has_value()) << slave;
    }
    EXPECT_EQ(monitor->slave(5)->lastAnswer, before.lastAnswer);

    // Back on the bus, slave 5 misses its first read: its first silence has nothing old to keep.
    ASSERT_EQ(sim(5).command(QStringLiteral("mute-reads 6")), QStringLiteral("ok"));
    QList<SlaveOverview> seen;
    QObject::connect(monitor.get(), &SiteMonitor::slaveChanged, [&](int slave) {
        if (slave == 5)
            seen.append(*monitor->slave(5));
    });
    ASSERT_TRUE(runTask(service.connect(SerialDeviceInfo::desktop(bus->path()))));
    ASSERT_TRUE(spinUntil([&] { return !seen.isEmpty() && seen.last().misses >= 1; }, 20s));
    EXPECT_EQ(seen.last().misses, 1);
    EXPECT_EQ(seen.last().state, SlaveState::unknown);
    EXPECT_FALSE(seen.last().mainTemp.has_value());
    EXPECT_EQ(seen.last().lastAnswer, before.lastAnswer);

    // Answering again, it is current again.
    ASSERT_EQ(sim(5).command(QStringLiteral("mute-reads none")), QStringLiteral("ok"));
    ASSERT_TRUE(spinUntil([&] { return seen.last().misses == 0; }, 20s));
    EXPECT_EQ(seen.last().mainTemp, -4.2);
    EXPECT_GT(*seen.last().lastAnswer, *before.lastAnswer);
}

TEST_F(SiteMonitorTest, AnotherSlaveMadeActiveIsANewDeviceAndAnOldWriteReachesNoSlave) {
    startBus({{QStringLiteral("Keldra 4410"), 1}, {QStringLiteral("Keldra 4410"), 2}});
    connectTo(1);
    monitor->addSlave(2);
    service.setReadOnly(false);
    ASSERT_TRUE(rounds(1));
    const DeviceIdentity forSlave1 = service.identity();
    const auto setpoint = findParam(QStringLiteral("Keldra 4410"), 30, RegSpace::holding);
    ASSERT_TRUE(setpoint);
    const int slave1Before = sim(1).command(QStringLiteral("get holding 30")).mid(3).toInt();
    const int slave2Before = sim(2).command(QStringLiteral("get holding 30")).mid(3).toInt();
    ASSERT_TRUE(sim(1).logFrames());
    ASSERT_TRUE(sim(2).logFrames());

    ASSERT_TRUE(runTask(monitor->makeActive(2)));
    EXPECT_EQ(service.slaveId(), 2);
    EXPECT_EQ(monitor->activeSlave(), 2);
    EXPECT_TRUE(monitor->slave(2)->active);
    EXPECT_NE(service.identity(), forSlave1);
    try {
        runTask(service.writeParam(forSlave1, *setpoint, 2.0));
        ADD_FAILURE() << "a write composed for slave 1 went out after slave 2 became active";
    } catch (const ModbusException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("The connected device has changed since this value was entered"));
    }
    // A frame composed for one slave but sent under another's identity is refused at the wire too.
    try {
        runTask(service._transact(ModbusRtu::writeSingleRegister(1, 30, 20), 6, 0, std::nullopt, service.identity()));
        ADD_FAILURE() << "a write frame for slave 1 went out under slave 2's identity";
    } catch (const ModbusException &e) {
        EXPECT_EQ(e.fault(), ModbusFault::transport);
    }
    QTest::qWait(300);
    EXPECT_TRUE(sim(1).loggedWrites().isEmpty()) << sim(1).loggedWrites().join(u'\n').toStdString();
    EXPECT_TRUE(sim(2).loggedWrites().isEmpty()) << sim(2).loggedWrites().join(u'\n').toStdString();
    EXPECT_EQ(sim(1).command(QStringLiteral("get holding 30")).mid(3).toInt(), slave1Before);
    EXPECT_EQ(sim(2).command(QStringLiteral("get holding 30")).mid(3).toInt(), slave2Before);
    // Slave 1 is watched now, as any other.
    ASSERT_TRUE(rounds(2));
    EXPECT_FALSE(monitor->slave(1)->active);
    EXPECT_EQ(monitor->slave(1)->model, QStringLiteral("Keldra 4410"));
    EXPECT_TRUE(monitor->slave(1)->lastAnswer.has_value());
    // The shown device cannot be removed; the others can, and bad input changes nothing.
    EXPECT_THROW(monitor->removeSlave(2), std::invalid_argument);
    EXPECT_THROW(monitor->addSlave(248), std::invalid_argument);
    EXPECT_THROW(monitor->setLabel(1, QStringLiteral("a\x1b[2Jb")), std::invalid_argument);
    EXPECT_EQ(monitor->slave(1)->label, QString());
    monitor->removeSlave(1);
    EXPECT_FALSE(monitor->slave(1));
}

// A write whose frame is on the line when another slave is chosen: the device takes it, so the
// switch lets its answer come (within the write's limit) instead of cutting it and telling a write
// that landed as failed.
TEST_F(SiteMonitorTest, AWriteOnTheLineWhenAnotherSlaveIsChosenIsToldAsTheDeviceTookIt) {
    startBus({{QStringLiteral("Keldra 4410"), 1}, {QStringLiteral("Keldra 4410"), 2}});
    connectTo(1);
    monitor->addSlave(2);
    service.setReadOnly(false);
    ASSERT_TRUE(rounds(1));
    const auto setpoint = findParam(QStringLiteral("Keldra 4410"), 30, RegSpace::holding);
    ASSERT_TRUE(setpoint);
    const double wanted = sim(1).command(QStringLiteral("get holding 30")).mid(3).toInt() == 25 ? 3.0 : 2.5;
    QList<WriteNote> notes;
    QObject::connect(&service, &ModbusService::written, [&](const WriteNote &n) { notes.append(n); });
    ASSERT_TRUE(sim(1).logFrames());
    ASSERT_EQ(sim(1).command(QStringLiteral("delay 400")), QStringLiteral("ok"));

    bool done = false;
    QString failure;
    auto write = writeNoting(service, *setpoint, wanted, failure, done);
    ASSERT_TRUE(spinUntil([&] { return !sim(1).loggedWrites().isEmpty(); }, 3s));
    ASSERT_TRUE(runTask(monitor->makeActive(2)));
    ASSERT_TRUE(spinUntil([&] { return done; }, 5s));

    EXPECT_EQ(sim(1).command(QStringLiteral("get holding 30")), QStringLiteral("ok ") + QString::number(int(wanted * 10)));
    EXPECT_EQ(failure, QString()) << "the device took the write";
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first().check.has_value()) << notes.first().message.toStdString();
    EXPECT_EQ(service.slaveId(), 2);
}

TEST_F(SiteMonitorTest, ASlaveThatDoesNotAnswerIsNotShownAndTheSlaveShownBeforeStays) {
    startBus({{QStringLiteral("RCX 3050"), 1}, {QStringLiteral("VM 140"), 5}});
    connectTo(1);
    monitor->addSlave(5);
    monitor->addSlave(9); // nothing answers there
    ASSERT_TRUE(rounds(2));
    service.setReadOnly(false);
    const DeviceIdentity before = service.identity();

    EXPECT_FALSE(runTask(monitor->makeActive(9)));
    EXPECT_EQ(service.state(), LinkState::connected);
    EXPECT_EQ(service.slaveId(), 1);
    EXPECT_TRUE(service.modelDetected());
    EXPECT_EQ(service.dashboard().model, QStringLiteral("RCX 3050"));
    EXPECT_EQ(monitor->activeSlave(), 1);
    EXPECT_TRUE(monitor->slave(1)->active);
    EXPECT_FALSE(monitor->slave(9)->active);
    EXPECT_TRUE(monitor->slave(9)->model.isEmpty()); // never a placeholder taken for its model
    // Back on slave 1 is a device change too: nothing composed before the attempt is sent.
    EXPECT_NE(service.identity(), before);
    // And the others are watched on.
    ASSERT_TRUE(rounds(1));
    const int answered = monitor->slave(5)->answers;
    ASSERT_TRUE(rounds(1));
    EXPECT_GT(monitor->slave(5)->answers, answered);

    // A slave that answers is shown as before.
    EXPECT_TRUE(runTask(monitor->makeActive(5)));
    EXPECT_EQ(service.slaveId(), 5);
    EXPECT_EQ(service.dashboard().model, QStringLiteral("VM 140"));
}

TEST_F(SiteMonitorTest, AScanAddsWhatItFoundOnceAndADamagedSiteIsReported) {
    startBus({{QStringLiteral("Keldra 4410"), 1}});
    const QString key = bus->path();
    {
        QFile file(files.pathFor(key));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a site");
    }
    connectTo(1);
    EXPECT_TRUE(monitor->loadError().contains(QStringLiteral("not readable JSON"))) << monitor->loadError().toStdString();
    ASSERT_EQ(monitor->slaves().size(), 1); // the device connected to
    const QList<BusScanHit> hits{{1, 9600, 5001, QStringLiteral("Keldra 4410"), 3},
                                 {7, 9600, 5002, QStringLiteral("RCX 3050"), 2},
                                 {8, 19200, 5002, QStringLiteral("RCX 3050"), 2}, // another baud: another bus
                                 {9, 9600, std::nullopt, QString(), std::nullopt}};
    EXPECT_EQ(monitor->addFound(hits), 2);
    EXPECT_EQ(monitor->addFound(hits), 0);
    EXPECT_EQ(monitor->slave(7)->model, QStringLiteral("RCX 3050"));
    EXPECT_TRUE(monitor->slave(9)->model.isEmpty()); // detected when first asked
    EXPECT_FALSE(monitor->slave(8));
    EXPECT_TRUE(monitor->loadError().isEmpty()); // the site was saved again
    const SiteLoad saved = files.load(key);
    EXPECT_EQ(saved.slaves, (QList<SiteSlave>{{1, {}}, {7, {}}, {9, {}}}));
}

} // namespace
