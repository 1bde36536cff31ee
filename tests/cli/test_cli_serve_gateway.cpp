// `keldra serve --config`: the gateway as a process between keldra-sim (several devices on one
// link) and a real mosquitto on 127.0.0.1, watched from outside with mosquitto_sub: retained
// states, events (also across a broker outage, in order), commands with writes on and off, a
// slave gone silent and back, the bus gone and back, the last will and a clean stop.
#include "cli_run.h"
#include "coro_test.h"
#include "mosquitto_broker.h"
#include "sim_process.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>

using namespace keldra::test;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// Slave 7 answers on the bus but is watched only where a test's configuration names it.
const QStringList siteDevices{QStringLiteral("Keldra 4410@1"), QStringLiteral("EMT-610@3"), QStringLiteral("TiQ 260@6"),
                              QStringLiteral("Keldra 4410@7")};

// Holds the whole setting of a test: simulator, broker, a subscriber to the gateway's topics and
// the gateway process, which each test starts itself with the configuration it needs. Tests act
// through the simulator's commands or by publishing, then wait for a payload, a log line or a
// register value. Members are destroyed in reverse order, so the watch goes before the broker it
// was made with, and the gateway before the directory with its configuration.
class Gateway : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.startSite(siteDevices)) << qPrintable(sim.errorText());
        ASSERT_TRUE(broker.start()) << qPrintable(broker.errorText());
        // Subscribed before any gateway runs, so that the first status and states are seen as
        // well. The broker has to be up by then, hence the order.
        watch = std::make_unique<TopicWatch>(broker, QStringLiteral("keldra/#"));
        ASSERT_TRUE(watch->started());
    }
    void TearDown() override {
        // A gateway left running by a test is killed, not asked to stop: the clean stop has its
        // own test. One that has already ended is left alone.
        if (gateway.state() != QProcess::NotRunning) {
            gateway.kill();
            gateway.waitForFinished(5000);
        }
    }

    QString config(bool writes, const QByteArray &extra = {}, const QByteArray &slaves = "1, 3, 6") {
        const QString path = dir.filePath(QStringLiteral("gateway.conf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("site = plant\nport = " + sim.linkPath().toUtf8() + "\nslaves = " + slaves + "\nlabel.6 = Freezer\n"
                   "broker = 127.0.0.1\nbroker-port = " + QByteArray::number(broker.port()) +
                   "\nsilent-retry = 5\nallow-writes = " + (writes ? "yes" : "no") + "\n" + extra);
        return path;
    }
    // May be called again once the earlier process has ended; the configuration is then written
    // anew at the same path. It returns when the process runs, not when the gateway is connected,
    // so tests go on to wait for a status or for states.
    void startGateway(bool writes, const QByteArray &extra = {}, const QByteArray &slaves = "1, 3, 6") {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
        gateway.setProcessEnvironment(env);
        gateway.start(keldraPath(), {QStringLiteral("serve"), QStringLiteral("--config"), config(writes, extra, slaves)});
        ASSERT_TRUE(gateway.waitForStarted(10000));
    }
    // Reading takes the output out of the process, so it is gathered in `log`; `log` alone holds
    // what the last call here had read. A test clears it to look only at lines that are added
    // later.
    QString gatewayLog() {
        log += QString::fromUtf8(gateway.readAllStandardError());
        return log;
    }

    // The payloads on one topic so far, as JSON.
    QList<Json> on(const QString &topic, TopicWatch *from = nullptr) {
        QList<Json> found;
        // The space ends the topic in a line of the subscriber, so a longer topic with the same
        // beginning does not match.
        const QString prefix = topic + QLatin1Char(' ');
        for (const QString &line : (from ? from : watch.get())->lines()) {
            if (line.startsWith(prefix))
                found.append(Json::parse(line.mid(prefix.size()).toStdString(), nullptr, false));
        }
        return found;
    }
    // Waits for a payload on the topic that the predicate accepts; the one found, or null.
    template <typename Pred>
    Json waitOn(const QString &topic, Pred pred, std::chrono::milliseconds limit = 20s, TopicWatch *from = nullptr) {
        Json hit;
        spinUntil(
            [&] {
                for (const Json &j : on(topic, from)) {
                    if (!j.is_discarded() && pred(j)) {
                        hit = j;
                        return true;
                    }
                }
                return false;
            },
            limit);
        return hit;
    }
    // Waits for slaves 1, 3 and 6 in turn, up to 20 s each, until a state is online and names a
    // model. Slave 7 is not asked for, as most configurations do not have it. Without `from` it
    // reads the fixture's own watch.
    bool everySlaveOnline(TopicWatch *from = nullptr) {
        for (const int slave : {1, 3, 6}) {
            const Json s = waitOn(QStringLiteral("keldra/plant/%1/state").arg(slave),
                                  [](const Json &j) { return j["online"] == true && !j["model"].get<std::string>().empty(); },
                                  20s, from);
            if (s.is_null())
                return false;
        }
        return true;
    }
    int holding(int slave, int addr) {
        // The first three characters of the answer stand before the number and are cut off. An
        // answer without a number there comes out as 0.
        return sim.command(QStringLiteral("@%1 get holding %2").arg(slave).arg(addr)).mid(3).toInt();
    }
    // A register that holds a signed value (a set point below zero).
    int signedHolding(int slave, int addr) { return static_cast<qint16>(holding(slave, addr)); }
    // Publishes a value as any MQTT client would and waits for the gateway's answer on the result
    // topic. It needs a running watch; the returned Json is null if no answer came within 20 s.
    Json command(int slave, const QString &code, const QByteArray &value) {
        const QString result = QStringLiteral("keldra/plant/%1/set/%2/result").arg(slave).arg(code);
        // Counted before publishing, so that the result of an earlier command on the same topic is
        // not taken for this one's.
        const qsizetype before = on(result).size();
        EXPECT_TRUE(publishWith(broker, QStringLiteral("keldra/plant/%1/set/%2").arg(slave).arg(code), value));
        spinUntil([&] { return on(result).size() > before; }, 20s);
        const QList<Json> results = on(result);
        return results.size() > before ? results.last() : Json();
    }

    SimProcess sim;
    MosquittoBroker broker;
    std::unique_ptr<TopicWatch> watch;
    QTemporaryDir dir;
    QProcess gateway;
    QString log;
};

TEST_F(Gateway, everySlaveHasARetainedStateAndAnAlarmArrivesAsEventsAndInTheState) {
    startGateway(false);
    ASSERT_TRUE(watch->waitFor(QStringLiteral("keldra/plant/status online"), 15000)) << gatewayLog().toStdString();
    ASSERT_TRUE(everySlaveOnline()) << gatewayLog().toStdString() << watch->lines().join(u'\n').toStdString();

    // A subscriber that comes later is handed each slave's retained state, with its model and units.
    TopicWatch late(broker, QStringLiteral("keldra/plant/+/state"));
    ASSERT_TRUE(late.started());
    ASSERT_TRUE(everySlaveOnline(&late));
    const Json freezer = on(QStringLiteral("keldra/plant/6/state"), &late).last();
    EXPECT_EQ(freezer["model"], "TiQ 260");
    EXPECT_EQ(freezer["label"], "Freezer");
    EXPECT_EQ(freezer["values"]["room"]["unit"], "°C");
    EXPECT_TRUE(freezer["values"]["room"]["value"].is_number());
    EXPECT_EQ(on(QStringLiteral("keldra/plant/3/state"), &late).last()["values"]["power"]["unit"], "kW");
    // Home Assistant finds every slave by itself.
    TopicWatch discovery(broker, QStringLiteral("homeassistant/#"));
    ASSERT_TRUE(discovery.started());
    ASSERT_TRUE(spinUntil([&] {
        const QString all = discovery.lines().join(u'\n');
        return all.contains(QStringLiteral("plant")) && all.contains(QStringLiteral("TiQ 260")) &&
               all.contains(QStringLiteral("EMT-610")) && all.contains(QStringLiteral("Keldra 4410"));
    }, 10s)) << discovery.lines().join(u'\n').toStdString();

    // A high temperature alarm of the TiQ 260: raised, in the state, then cleared.
    ASSERT_EQ(sim.command(QStringLiteral("@6 raise 27 0")), QStringLiteral("ok"));
    const Json raised = waitOn(QStringLiteral("keldra/plant/6/event"),
                               [](const Json &j) { return j["event"] == "alarm raised"; });
    ASSERT_FALSE(raised.is_null()) << watch->lines().join(u'\n').toStdString();
    // The code is taken from the event and not written down here; state and clearing must then
    // name the same one.
    const std::string code = raised["code"];
    EXPECT_FALSE(code.empty());
    // The state must hold this alarm and no other.
    EXPECT_FALSE(waitOn(QStringLiteral("keldra/plant/6/state"), [&](const Json &j) {
                     return j["alarms"].size() == 1 && j["alarms"][0]["code"] == code;
                 }).is_null());
    ASSERT_EQ(sim.command(QStringLiteral("@6 clear 27 0")), QStringLiteral("ok"));
    const Json cleared = waitOn(QStringLiteral("keldra/plant/6/event"),
                                [](const Json &j) { return j["event"] == "alarm cleared"; });
    ASSERT_FALSE(cleared.is_null());
    EXPECT_EQ(cleared["code"], code);
    // The times are texts of one fixed form, year first, so comparing them as strings compares the
    // moments.
    EXPECT_GT(cleared["time"].get<std::string>(), raised["time"].get<std::string>());
    EXPECT_TRUE(on(QStringLiteral("keldra/plant/1/event")).isEmpty()); // only the freezer's
}

// Every write frame of the log is addressed to `slave` (the first byte of a request).
bool allWritesTo(const QStringList &writes, int slave) {
    const QString address = QStringLiteral("%1 ").arg(slave, 2, 16, QLatin1Char('0')).toUpper();
    // The address is two hexadecimal digits and a space, "06 " for slave 6, so it can only match a
    // whole first byte. An empty list gives true, which is why the tests check the number of
    // writes as well.
    return std::all_of(writes.cbegin(), writes.cend(), [&](const QString &w) { return w.startsWith(address); });
}

// The polled slave (the first) is written directly; any other watched slave on a device change to
// it and back, with the definition of its own model, and no frame goes to another slave.
TEST_F(Gateway, aSetCommandLandsVerifiedOnThePolledSlaveAndOnAnyOtherWatchedSlaveOnly) {
    startGateway(true);
    ASSERT_TRUE(everySlaveOnline()) << gatewayLog().toStdString();
    // Slaves are online before this is certain, and a command sent while writes are not yet on
    // could be refused.
    ASSERT_TRUE(spinUntil([&] { return gatewayLog().contains(QStringLiteral("writes are on")); }, 5s)) << log.toStdString();
    ASSERT_TRUE(sim.logFrames());
    const Json result = command(1, QStringLiteral("SP"), "4.5");
    EXPECT_EQ(result["outcome"], "verified") << result.dump();
    // The register holds tenths: 4.5 is written as 45.
    EXPECT_EQ(holding(1, 30), 45);
    // `event` is compared first because operator[] on a const Json requires the key to exist, and
    // && stops before `outcome` for events of another kind.
    EXPECT_FALSE(waitOn(QStringLiteral("keldra/plant/1/event"), [](const Json &j) {
                     return j["event"] == "write" && j["outcome"] == "verified";
                 }).is_null());
    // The log still goes back to the start here: writing the polled slave took no device change.
    EXPECT_FALSE(gatewayLog().contains(QStringLiteral("connecting to it"))) << log.toStdString();

    // The freezer's set point is St2, a code slave 1's model does not have.
    const int polledBefore = holding(1, 30);
    // Called a second time so that the count below begins after the write to slave 1; it expects
    // the freezer's one frame and no other.
    ASSERT_TRUE(sim.logFrames());
    const Json other = command(6, QStringLiteral("St2"), "-18");
    EXPECT_EQ(other["outcome"], "verified") << other.dump() << gatewayLog().toStdString();
    EXPECT_EQ(signedHolding(6, 52), -180);
    // The polled slave must keep its value while the gateway is away on slave 6.
    EXPECT_EQ(holding(1, 30), polledBefore);
    const QStringList writes = sim.loggedWrites();
    EXPECT_EQ(writes.size(), 1) << writes.join(u'\n').toStdString();
    EXPECT_TRUE(allWritesTo(writes, 6)) << writes.join(u'\n').toStdString();
    EXPECT_FALSE(waitOn(QStringLiteral("keldra/plant/6/event"), [](const Json &j) {
                     return j["event"] == "write" && j["code"] == "St2" && j["outcome"] == "verified";
                 }).is_null()) << watch->lines().join(u'\n').toStdString();
    // Beyond the register, the published state has to follow too, in degrees again and not in
    // tenths.
    EXPECT_FALSE(waitOn(QStringLiteral("keldra/plant/6/state"), [](const Json &j) {
                     return j["values"]["setpoint"]["value"] == -18.0;
                 }).is_null());
    // Waited for before the next command, which is to find the gateway already back on slave 1.
    EXPECT_TRUE(spinUntil([&] { return gatewayLog().contains(QStringLiteral("slave 1: the polled device again")); }, 10s))
        << log.toStdString();
    // Back on slave 1: its next command needs no device change.
    log.clear();
    EXPECT_EQ(command(1, QStringLiteral("SP"), "5")["outcome"], "verified");
    EXPECT_FALSE(gatewayLog().contains(QStringLiteral("slave 1: connecting to it"))) << log.toStdString();
    EXPECT_EQ(holding(1, 30), 50);
}

// Commands for two slaves in a row are carried out one after the other, each on its own slave.
TEST_F(Gateway, twoCommandsForTwoOtherSlavesInARowBothLandInOrder) {
    // Slave 7 is added to the watched ones here. It is the same model as slave 1, so its set point
    // is SP, not St2.
    startGateway(true, {}, "1, 3, 6, 7");
    ASSERT_TRUE(everySlaveOnline()) << gatewayLog().toStdString();
    ASSERT_TRUE(spinUntil([&] { return gatewayLog().contains(QStringLiteral("writes are on")); }, 5s)) << log.toStdString();
    ASSERT_TRUE(sim.logFrames());
    const QString first = QStringLiteral("keldra/plant/6/set/St2/result");
    const QString second = QStringLiteral("keldra/plant/7/set/SP/result");
    // Published directly and not with command(), which would wait for the first result; the second
    // command has to arrive while the first may still be under way.
    ASSERT_TRUE(publishWith(broker, QStringLiteral("keldra/plant/6/set/St2"), "-20"));
    ASSERT_TRUE(publishWith(broker, QStringLiteral("keldra/plant/7/set/SP"), "3.5"));
    ASSERT_TRUE(spinUntil([&] { return !on(first).isEmpty() && !on(second).isEmpty(); }, 30s))
        << watch->lines().join(u'\n').toStdString();
    EXPECT_EQ(on(first).last()["outcome"], "verified") << on(first).last().dump();
    EXPECT_EQ(on(second).last()["outcome"], "verified") << on(second).last().dump();
    EXPECT_EQ(signedHolding(6, 52), -200);
    EXPECT_EQ(holding(7, 30), 35);
    const QStringList writes = sim.loggedWrites();
    // An ASSERT, as the next lines take the first and second frame apart. Exactly two frames in
    // the order of the commands: the first to 6, the second to 7.
    ASSERT_EQ(writes.size(), 2) << writes.join(u'\n').toStdString();
    EXPECT_TRUE(allWritesTo(writes.mid(0, 1), 6)) << writes.join(u'\n').toStdString();
    EXPECT_TRUE(allWritesTo(writes.mid(1, 1), 7)) << writes.join(u'\n').toStdString();
    // Two returns for two commands: the gateway goes home after each instead of straight from
    // slave 6 to slave 7.
    ASSERT_TRUE(spinUntil([&] { return gatewayLog().count(QStringLiteral("slave 1: the polled device again")) == 2; }, 10s))
        << log.toStdString();
}

// A slave that does not answer its detection is written nothing; the gateway goes back to its
// polled slave. And a polled slave that does not answer on the way back is asked again until it does.
TEST_F(Gateway, aCommandForASilentSlaveIsRefusedAndAPolledSlaveSilentAfterACommandIsAskedAgain) {
    startGateway(true);
    ASSERT_TRUE(everySlaveOnline()) << gatewayLog().toStdString();
    ASSERT_TRUE(spinUntil([&] { return gatewayLog().contains(QStringLiteral("writes are on")); }, 5s)) << log.toStdString();
    ASSERT_EQ(sim.command(QStringLiteral("@6 offline")), QStringLiteral("ok"));
    ASSERT_TRUE(sim.logFrames());
    const Json silent = command(6, QStringLiteral("St2"), "-18");
    EXPECT_EQ(silent["outcome"], "refused") << silent.dump();
    EXPECT_NE(silent["message"].get<std::string>().find("did not answer"), std::string::npos) << silent.dump();
    // The refusal must come before anything is written: not one write frame may have left, not
    // even an unanswered one.
    EXPECT_TRUE(sim.loggedWrites().isEmpty()) << sim.loggedWrites().join(u'\n').toStdString();
    ASSERT_TRUE(spinUntil([&] { return gatewayLog().contains(QStringLiteral("slave 1: the polled device again")); }, 10s))
        << log.toStdString();
    // One silent slave is not a lost bus; the two are told apart in the log.
    EXPECT_FALSE(gatewayLog().contains(QStringLiteral("bus lost"))) << log.toStdString();
    // Cleared so that the return to slave 1 just seen is not found again when the second half
    // waits for the next one.
    log.clear();
    EXPECT_EQ(command(1, QStringLiteral("SP"), "5")["outcome"], "verified");
    EXPECT_FALSE(gatewayLog().contains(QStringLiteral("slave 1: connecting to it"))) << log.toStdString();
    ASSERT_EQ(sim.command(QStringLiteral("@6 online")), QStringLiteral("ok"));

    // Slave 1 goes silent before a command for slave 6: the command still lands, the gateway
    // stays on slave 6 and asks slave 1 again every silent-retry (5 s) until it answers.
    ASSERT_EQ(sim.command(QStringLiteral("@1 offline")), QStringLiteral("ok"));
    const Json freezer = command(6, QStringLiteral("St2"), "-19");
    EXPECT_EQ(freezer["outcome"], "verified") << freezer.dump() << gatewayLog().toStdString();
    EXPECT_EQ(signedHolding(6, 52), -190);
    // Twice or more: the first time right after the command, the second by the retry, which shows
    // that it goes on asking.
    ASSERT_TRUE(spinUntil([&] { return gatewayLog().count(QStringLiteral("slave 1 did not answer on the way back")) >= 2; },
                          20s))
        << log.toStdString();
    // `log` is what the wait above has just read, so it is looked at without reading again.
    EXPECT_TRUE(log.contains(QStringLiteral("stays on slave 6"))) << log.toStdString();
    ASSERT_EQ(sim.command(QStringLiteral("@1 online")), QStringLiteral("ok"));
    ASSERT_TRUE(spinUntil([&] { return gatewayLog().contains(QStringLiteral("slave 1: the polled device again")); }, 20s))
        << log.toStdString();
    EXPECT_FALSE(gatewayLog().contains(QStringLiteral("bus lost"))) << log.toStdString();
}

// The bus lost while the gateway is on another slave comes back to that slave; the polled one is
// then asked again at once and, while silent, every silent-retry, not more often.
TEST_F(Gateway, aBusLostAwayFromThePolledSlaveComesBackAndGoesHome) {
    startGateway(true);
    ASSERT_TRUE(everySlaveOnline()) << gatewayLog().toStdString();
    ASSERT_TRUE(spinUntil([&] { return gatewayLog().contains(QStringLiteral("writes are on")); }, 5s)) << log.toStdString();
    // With slave 1 silent the command below leaves the gateway on slave 6, which is the position
    // this test needs before it takes the bus away.
    ASSERT_EQ(sim.command(QStringLiteral("@1 offline")), QStringLiteral("ok"));
    EXPECT_EQ(command(6, QStringLiteral("St2"), "-18")["outcome"], "verified");
    ASSERT_TRUE(spinUntil([&] { return gatewayLog().contains(QStringLiteral("stays on slave 6")); }, 20s)) << log.toStdString();

    // Taken before the simulator stops; the second one must appear at this same path, where the
    // gateway looks for its port.
    const QString link = sim.linkPath();
    sim.stop();
    ASSERT_TRUE(spinUntil([&] { return gatewayLog().contains(QStringLiteral("bus lost")); }, 20s)) << log.toStdString();
    // A simulator started by hand with the same devices, as here the path of the link has to be
    // given.
    SimProcess again;
    QStringList args;
    for (const QString &device : siteDevices)
        args << QStringLiteral("--device") << device;
    ASSERT_TRUE(again.start(args + QStringList{QStringLiteral("--link"), link})) << qPrintable(again.errorText());
    // A new simulator knows nothing of the earlier command and starts with its devices answering,
    // so slave 1 is silenced once more.
    ASSERT_EQ(again.command(QStringLiteral("@1 offline")), QStringLiteral("ok"));
    ASSERT_TRUE(spinUntil([&] { return gatewayLog().contains(QStringLiteral("bus back")); }, 20s)) << log.toStdString();
    // The log already holds failed tries from before the loss; only those that come on top are
    // counted.
    const qsizetype before = gatewayLog().count(QStringLiteral("did not answer on the way back"));
    // 12 s have room for a try at once and two more after 5 and 10 s, three in all. Up to four
    // pass as a margin, while a gateway asking without a pause would soon be over it.
    spinFor(12s);
    const qsizetype tries = gatewayLog().count(QStringLiteral("did not answer on the way back")) - before;
    EXPECT_GE(tries, 1) << log.toStdString();
    EXPECT_LE(tries, 4) << log.toStdString(); // at once, then every 5 s
    ASSERT_EQ(again.command(QStringLiteral("@1 online")), QStringLiteral("ok"));
    EXPECT_TRUE(spinUntil([&] { return gatewayLog().contains(QStringLiteral("slave 1: the polled device again")); }, 20s))
        << log.toStdString();
}

TEST_F(Gateway, withWritesOffACommandIsRefusedWithTheReasonAndNoFrameIsSent) {
    startGateway(false);
    ASSERT_TRUE(everySlaveOnline()) << gatewayLog().toStdString();
    // Read before the command, to show afterwards that the register did not move.
    const int before = holding(1, 30);
    ASSERT_TRUE(sim.logFrames());
    const Json result = command(1, QStringLiteral("SP"), "4.5");
    EXPECT_EQ(result["outcome"], "refused") << result.dump();
    // The one who sent the command learns the reason from the result itself, without access to the
    // gateway's log.
    EXPECT_NE(result["message"].get<std::string>().find("writes are off"), std::string::npos) << result.dump();
    EXPECT_TRUE(sim.loggedWrites().isEmpty());
    EXPECT_EQ(holding(1, 30), before);
    EXPECT_TRUE(gatewayLog().contains(QStringLiteral("writes are off"))) << log.toStdString();
}

TEST_F(Gateway, eventsWhileTheBrokerIsAwayArriveWhenItIsBackInOrderWithTheirOwnTimes) {
    startGateway(false);
    ASSERT_TRUE(everySlaveOnline()) << gatewayLog().toStdString();
    // The watch goes before its broker; a new one is made when the broker is back.
    watch.reset();
    broker.stop();
    // Together with `back` this marks the outage. Both are UTC in ISO form with milliseconds, to
    // be compared as text with the times of the events.
    const QString away = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    // Four events on two slaves while the broker is away for 30 s.
    ASSERT_EQ(sim.command(QStringLiteral("@6 raise 27 0")), QStringLiteral("ok"));
    // The pauses keep the events apart, so that the gateway meets them one by one and their order
    // is beyond doubt.
    spinFor(8s);
    ASSERT_EQ(sim.command(QStringLiteral("@1 raise 21 1")), QStringLiteral("ok"));
    spinFor(8s);
    ASSERT_EQ(sim.command(QStringLiteral("@6 clear 27 0")), QStringLiteral("ok"));
    spinFor(8s);
    ASSERT_EQ(sim.command(QStringLiteral("@1 clear 21 1")), QStringLiteral("ok"));
    spinFor(6s);
    // The last event must have been noticed while the broker is still away; otherwise it would
    // show nothing about events kept for later.
    ASSERT_TRUE(gatewayLog().contains(QStringLiteral("slave 1: alarm cleared"))) << log.toStdString();
    const QString back = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);

    ASSERT_TRUE(broker.start()) << qPrintable(broker.errorText());
    watch = std::make_unique<TopicWatch>(broker, QStringLiteral("keldra/plant/+/event"));
    ASSERT_TRUE(watch->started());
    QList<std::pair<int, Json>> events;
    ASSERT_TRUE(spinUntil([&] {
        // Each round reads all lines of the watch again, so the list is emptied first or events
        // would pile up.
        events.clear();
        for (const QString &line : watch->lines()) {
            const qsizetype space = line.indexOf(u' ');
            // The slave is the third part of the topic: "keldra/plant/6/event" gives 6. The
            // payload begins after the first space, as the topic has none.
            events.append(std::pair<int, Json>(line.section(u'/', 2, 2).toInt(), Json::parse(line.mid(space + 1).toStdString())));
        }
        return events.size() >= 4;
    }, 90s)) << gatewayLog().toStdString();
    // The wait ends at four or more, so an event that came twice by then is caught here.
    ASSERT_EQ(events.size(), 4) << watch->lines().join(u'\n').toStdString();
    // The order in which the alarms were raised and cleared above, the two slaves interleaved:
    // sorting by slave would not pass.
    const std::pair<int, const char *> expected[] = {
        {6, "alarm raised"}, {1, "alarm raised"}, {6, "alarm cleared"}, {1, "alarm cleared"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i].first, expected[i].first) << i;
        EXPECT_EQ(events[i].second["event"], expected[i].second) << i;
        const std::string time = events[i].second["time"];
        EXPECT_GT(time, away.toStdString()) << i;
        EXPECT_LT(time, back.toStdString()) << i; // when it happened, not when it was published
        if (i > 0) {
            // Equal times are allowed, as the order itself is already checked against the table.
            EXPECT_GE(time, events[i - 1].second["time"].get<std::string>()) << i;
        }
    }
}

TEST_F(Gateway, aSilentSlaveIsPublishedOfflineAndOnlineAgainAndSoIsTheWholeBus) {
    startGateway(false);
    ASSERT_TRUE(everySlaveOnline()) << gatewayLog().toStdString();
    ASSERT_EQ(sim.command(QStringLiteral("@3 offline")), QStringLiteral("ok"));
    EXPECT_FALSE(waitOn(QStringLiteral("keldra/plant/3/state"), [](const Json &j) { return j["online"] == false; }).is_null());
    EXPECT_FALSE(waitOn(QStringLiteral("keldra/plant/3/event"), [](const Json &j) { return j["event"] == "link lost"; }).is_null());
    ASSERT_EQ(sim.command(QStringLiteral("@3 online")), QStringLiteral("ok"));
    EXPECT_FALSE(waitOn(QStringLiteral("keldra/plant/3/event"), [](const Json &j) { return j["event"] == "link back"; }).is_null())
        << gatewayLog().toStdString();
    const QList<Json> states = on(QStringLiteral("keldra/plant/3/state"));
    ASSERT_FALSE(states.isEmpty());
    EXPECT_FALSE(waitOn(QStringLiteral("keldra/plant/3/state"), [](const Json &j) { return j["online"] == true; }).is_null());
    for (const Json &e : on(QStringLiteral("keldra/plant/6/event")))
        EXPECT_NE(e["event"], "link lost") << e.dump(); // the others went on answering

    // The simulator gone: the link with it. Every slave offline, and back once a simulator is
    // on the same link again.
    const QString link = sim.linkPath();
    // waitOn() also looks at old payloads, and slave 3 has already been offline once. The new
    // watch starts without that state, so an offline found below comes from the loss of the bus.
    watch = std::make_unique<TopicWatch>(broker, QStringLiteral("keldra/#"));
    ASSERT_TRUE(watch->started());
    sim.stop();
    for (const int slave : {1, 3, 6})
        EXPECT_FALSE(waitOn(QStringLiteral("keldra/plant/%1/state").arg(slave), [](const Json &j) {
                         return j["online"] == false;
                     }).is_null()) << slave << gatewayLog().toStdString();
    EXPECT_TRUE(gatewayLog().contains(QStringLiteral("bus lost"))) << log.toStdString();
    // From here, the retained states say offline: a state online is a new one.
    watch = std::make_unique<TopicWatch>(broker, QStringLiteral("keldra/#"));
    ASSERT_TRUE(watch->started());
    // The devices and the link are the same as before, and the gateway runs on throughout: it has
    // to find the bus again without a restart.
    SimProcess again;
    QStringList args;
    for (const QString &device : siteDevices)
        args << QStringLiteral("--device") << device;
    ASSERT_TRUE(again.start(args + QStringList{QStringLiteral("--link"), link})) << qPrintable(again.errorText());
    EXPECT_TRUE(everySlaveOnline()) << gatewayLog().toStdString();
    EXPECT_TRUE(gatewayLog().contains(QStringLiteral("bus back"))) << log.toStdString();
}

TEST_F(Gateway, killedTheBrokerSaysOfflineForItAndStoppedItSaysSoItselfAndEndsWell) {
    startGateway(false);
    ASSERT_TRUE(watch->waitFor(QStringLiteral("keldra/plant/status online"), 15000)) << gatewayLog().toStdString();
    ASSERT_TRUE(everySlaveOnline());
    gateway.kill(); // SIGKILL: only the will can say it
    // The process must be gone before "offline" is awaited, so that the message can no longer be
    // the gateway's own.
    ASSERT_TRUE(gateway.waitForFinished(5000));
    EXPECT_TRUE(watch->waitFor(QStringLiteral("keldra/plant/status offline"), 10000));

    // The new watch is first handed the retained "offline" of the killed gateway; the "online"
    // awaited below can then only come from the second start.
    watch = std::make_unique<TopicWatch>(broker, QStringLiteral("keldra/plant/status"));
    ASSERT_TRUE(watch->started());
    log.clear();
    startGateway(false);
    ASSERT_TRUE(watch->waitFor(QStringLiteral("keldra/plant/status online"), 15000)) << gatewayLog().toStdString();
    ::kill(static_cast<pid_t>(gateway.processId()), SIGTERM);
    // SIGTERM asks for an end and the gateway needs time to say goodbye to the broker, hence the
    // wait of up to 15 s.
    ASSERT_TRUE(spinUntil([&] { return gateway.state() == QProcess::NotRunning; }, 15s));
    // A process that a signal ends by default is reported as CrashExit; NormalExit shows that the
    // gateway handled SIGTERM and left by itself.
    EXPECT_EQ(gateway.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(gateway.exitCode(), 0) << gatewayLog().toStdString();
    // The last status seen must be "offline". On a clean disconnect an MQTT broker does not send
    // the will, so the gateway has to publish this itself.
    EXPECT_EQ(watch->lines().last(), QStringLiteral("keldra/plant/status offline"));
    EXPECT_TRUE(gatewayLog().contains(QStringLiteral("stopped"))) << log.toStdString();
}

TEST_F(Gateway, aBadConfigurationIsRefusedAtStartWithItsLineAndReason) {
    const QString path = config(false, "keepalive = soon\n");
    // Run to its end with runKeldra() and not with startGateway(), since a refused configuration
    // ends the process on its own and the exit code is wanted.
    const CliRun run = runKeldra({QStringLiteral("serve"), QStringLiteral("--config"), path},
                                 {{QStringLiteral("XDG_DATA_HOME"), dir.path()}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.toStdString(),
              (path + QStringLiteral(":9: keepalive \"soon\" is not a number of seconds from 5 to 3600\n")).toStdString());
    EXPECT_TRUE(watch->lines().isEmpty()); // it never reached the broker
}

} // namespace
