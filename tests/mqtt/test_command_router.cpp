// Set commands from a real broker to a simulated controller through the service's one write path:
// a command with writes allowed lands verified, every refusal sends nothing, and each outcome is
// published on the command's result topic.
#include "command_router.h"
#include "coro_test.h"
#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "sim_process.h"

#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace keldra;
using namespace keldra::mqtt;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

ServiceTimings quickTimings() {
    ServiceTimings t;
    t.readReply = 300ms;
    t.writeReply = 400ms;
    t.grace = 150ms;
    t.pause = 20ms;
    t.drainWait = 600ms;
    t.pollPeriod = 60s; // no polls of its own: the frames on the wire are the commands'
    return t;
}

const QString site = QStringLiteral("plant");

class CommandRouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410")})) << qPrintable(sim.errorText());
        ASSERT_TRUE(runTask(service.connect(SerialDeviceInfo::desktop(sim.linkPath()))));
        ASSERT_TRUE(spinUntil([&] { return service.dashboard().model == QLatin1String("Keldra 4410"); }));
        ASSERT_TRUE(broker.start()) << qPrintable(broker.errorText());
        MqttOptions o;
        o.host = QStringLiteral("127.0.0.1");
        o.port = broker.port();
        o.clientId = QStringLiteral("router-test");
        o.statusTopic = statusTopic(site);
        client = std::make_unique<MqttClient>(o);
        client->subscribe(setFilter(site), 1);
        client->setMessageHandler([this](const MqttMessage &m) {
            if (router)
                router->handle(m.topic, m.payload, m.retained);
        });
        client->start();
        ASSERT_TRUE(runTask(client->waitConnected(5s))) << qPrintable(client->lastError());
        watch = std::make_unique<TopicWatch>(broker, QStringLiteral("keldra/plant/#"));
        ASSERT_TRUE(watch->started());
        ASSERT_TRUE(sim.logFrames());
    }
    void TearDown() override {
        if (router)
            spinUntil([&] { return router->idle(); }, 10s);
        router.reset();
        if (client)
            runTask(client->stop(2s));
        runTask(service.disconnect());
    }

    void route(bool writes) {
        router = std::make_unique<CommandRouter>(
            site, QList<int>{1, 2}, WritePolicy{writes, writes ? QStringLiteral("writes are on: test")
                                                               : QStringLiteral("writes are off: test")},
            SlaveAccess{[this](int slave) { return reach(slave); }, [this](int slave) { return release(slave); }},
            [this](const QString &topic, const QByteArray &payload, int qos, bool retain) {
                client->publish(topic, payload, qos, retain);
            },
            [this](const GatewayEvent &event) { events.append(event); });
    }

    // Slave 1 is the connected device; slave 2 is never reached.
    QCoro::Task<Reach> reach(int slave) {
        if (slave == 1)
            co_return Reach{&service, {}};
        co_return Reach{};
    }
    QCoro::Task<void> release(int slave) {
        released.append(slave);
        co_return;
    }

    // Publishes a command and waits for its result; the result's JSON.
    nlohmann::json command(const QString &code, const QByteArray &value, bool retained = false, int slave = 1) {
        const QString result = resultTopic(site, slave, code);
        const qsizetype before = resultsOn(result).size();
        EXPECT_TRUE(publishWith(broker, setTopic(site, slave, code), value, retained));
        if (!spinUntil([&] { return resultsOn(result).size() > before; }, 10s)) {
            ADD_FAILURE() << "no result on " << result.toStdString() << ": " << watch->lines().join(u'\n').toStdString();
            return {};
        }
        return nlohmann::json::parse(resultsOn(result).last().toStdString());
    }
    QStringList resultsOn(const QString &topic) {
        QStringList out;
        for (const QString &line : watch->lines()) {
            if (line.startsWith(topic + QLatin1Char(' ')))
                out.append(line.mid(topic.size() + 1));
        }
        return out;
    }
    int holding(int addr) { return sim.command(QStringLiteral("get holding %1").arg(addr)).mid(3).toInt(); }

    SimProcess sim;
    ControllerRegistry registry;
    ModbusService service{registry, nullptr, quickTimings()};
    MosquittoBroker broker;
    std::unique_ptr<MqttClient> client;
    std::unique_ptr<TopicWatch> watch;
    std::unique_ptr<CommandRouter> router;
    QList<GatewayEvent> events;
    QList<int> released; // the slave of each command handed back
};

} // namespace

TEST_F(CommandRouterTest, aCommandWithWritesAllowedLandsOnTheDeviceVerified) {
    service.setReadOnly(false);
    route(true);
    const int before = holding(30);
    const nlohmann::json result = command(QStringLiteral("SP"), "4.5");
    EXPECT_EQ(result["outcome"], "verified") << result.dump();
    EXPECT_EQ(result["code"], "SP");
    EXPECT_EQ(result["value"], "4.5");
    EXPECT_NE(holding(30), before);
    EXPECT_EQ(holding(30), 45);
    EXPECT_EQ(sim.loggedWrites().size(), 1) << sim.loggedWrites().join(u'\n').toStdString();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].kind, EventKind::write);
    EXPECT_EQ(events[0].outcome, QStringLiteral("verified"));
    EXPECT_EQ(released, QList<int>{1});
}

// Whatever is refused sends nothing to the device and says why.
TEST_F(CommandRouterTest, everyRefusalSendsNothingAndSaysWhyOnTheResultTopic) {
    service.setReadOnly(false);
    route(true);
    struct Case {
        const char *code;
        QByteArray value;
        bool retained;
        int slave;
        const char *message; // the start of the result's message
    };
    const Case cases[] = {
        {"SP", "500", false, 1, "SP: Value must be between -50.0 and 150.0"}, // the service's own check
        {"SP", "4,5", false, 1, "SP: \"4,5\" is not a number"},
        {"ZZZ", "1", false, 1, "unknown parameter \"ZZZ\" on Keldra 4410"},
        {"sp", "4.5", false, 1, "unknown parameter \"sp\""},
        {"SP", "4.5", false, 2, "slave 2 is not reachable now"},
        {"SP", "4.5", false, 9, "slave 9 is not watched by this gateway"},
        {"SP", QByteArray(65, '4'), false, 1, "the value is longer than 64 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.value.toStdString());
        const nlohmann::json result = command(QLatin1String(c.code), c.value, c.retained, c.slave);
        EXPECT_EQ(result["outcome"], "refused") << result.dump();
        EXPECT_TRUE(QString::fromStdString(result["message"].get<std::string>()).startsWith(QLatin1String(c.message)))
            << result.dump();
    }
    EXPECT_TRUE(sim.loggedWrites().isEmpty()) << sim.loggedWrites().join(u'\n').toStdString();
    EXPECT_TRUE(events.isEmpty());
    // Every command that asked for its slave handed it back, the one that was not reached too;
    // those refused before (the unwatched slave, the long value) never asked.
    EXPECT_EQ(released, (QList<int>{1, 1, 1, 1, 2}));
}

// A command someone published retained stays on the broker, which hands it out again, marked
// retained, to every new subscription (each reconnect of the gateway): never carried out then.
TEST_F(CommandRouterTest, aRetainedCommandHandedOutAgainIsRefused) {
    service.setReadOnly(false);
    ASSERT_TRUE(publishWith(broker, setTopic(site, 1, QStringLiteral("SP")), "4.5", true)); // no router yet
    spinFor(300ms);
    route(true);
    client->subscribe(setFilter(site), 1); // as a reconnect renews it
    const QString result = resultTopic(site, 1, QStringLiteral("SP"));
    ASSERT_TRUE(spinUntil([&] { return !resultsOn(result).isEmpty(); }, 5s)) << watch->lines().join(u'\n').toStdString();
    const auto json = nlohmann::json::parse(resultsOn(result).first().toStdString());
    EXPECT_EQ(json["outcome"], "refused");
    EXPECT_TRUE(QString::fromStdString(json["message"].get<std::string>()).startsWith(QLatin1String("a retained command")));
    EXPECT_TRUE(sim.loggedWrites().isEmpty());
    ASSERT_TRUE(publishWith(broker, setTopic(site, 1, QStringLiteral("SP")), "", true)); // clears it
}

TEST_F(CommandRouterTest, withWritesOffTheSameCommandIsRefusedWithThePolicysReason) {
    service.setReadOnly(false);
    route(false);
    const int before = holding(30);
    const nlohmann::json result = command(QStringLiteral("SP"), "4.5");
    EXPECT_EQ(result["outcome"], "refused");
    EXPECT_EQ(result["message"], "writes are off: test");
    EXPECT_EQ(holding(30), before);
    EXPECT_TRUE(sim.loggedWrites().isEmpty());
}

// The service's own gate still holds under the router: read-only on refuses the frame.
TEST_F(CommandRouterTest, theServicesReadOnlySwitchStillRefusesTheWrite) {
    route(true);
    const nlohmann::json result = command(QStringLiteral("SP"), "4.5");
    EXPECT_EQ(result["outcome"], "failed") << result.dump();
    EXPECT_TRUE(sim.loggedWrites().isEmpty());
}

TEST_F(CommandRouterTest, commandsAreCarriedOutOneAtATimeInTheOrderTheyCame) {
    service.setReadOnly(false);
    route(true);
    for (const QByteArray &v : {QByteArray("3"), QByteArray("3.5"), QByteArray("4")})
        ASSERT_TRUE(publishWith(broker, setTopic(site, 1, QStringLiteral("SP")), v));
    const QString result = resultTopic(site, 1, QStringLiteral("SP"));
    ASSERT_TRUE(spinUntil([&] { return resultsOn(result).size() == 3; }, 15s)) << watch->lines().join(u'\n').toStdString();
    QStringList values;
    for (const QString &line : resultsOn(result)) {
        const auto json = nlohmann::json::parse(line.toStdString());
        EXPECT_EQ(json["outcome"], "verified") << line.toStdString();
        values.append(QString::fromStdString(json["value"].get<std::string>()));
    }
    EXPECT_EQ(values, (QStringList{QStringLiteral("3"), QStringLiteral("3.5"), QStringLiteral("4")}));
    EXPECT_EQ(holding(30), 40);
}
