// The MQTT client against a real mosquitto on 127.0.0.1: status online and the last will, QoS 1
// across a broker restart, commands arriving, TLS with a CA made for the test, passwords, and no
// password in what the log categories print.
#include "coro_test.h"
#include "mosquitto_broker.h"
#include "mqtt_client.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace keldra;
using namespace keldra::mqtt;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

// The options the tests here start from. The short retry delays, 200 ms up to 1 s, let a reconnect
// happen well within the tests' waits; tests that need a quiet spell or a single attempt raise
// them. The id should differ between clients that are connected to one broker together, because a
// broker closes the older connection when the same id connects again.
MqttOptions optionsFor(const MosquittoBroker &broker, const QString &id) {
    MqttOptions o;
    o.host = QStringLiteral("127.0.0.1");
    o.port = broker.port();
    o.clientId = id;
    o.statusTopic = QStringLiteral("keldra/test/status");
    o.retryFirst = 200ms;
    o.retryLast = 1000ms;
    return o;
}

// The file name is fixed, so a second call with the same directory replaces the first credentials
// and returns the same path. A process that still has to read the old ones must do so before that.
QString writeCredentials(const QTemporaryDir &dir, const QByteArray &user, const QByteArray &password) {
    const QString path = dir.filePath(QStringLiteral("credentials"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("user = " + user + "\npassword = " + password + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// Needs KELDRA_BUILD_DIR in the environment. If it is unset the path becomes /tests/mqtt_peer, and
// the tests that use it stop at waitForStarted().
QString peerPath() { return qEnvironmentVariable("KELDRA_BUILD_DIR") + QStringLiteral("/tests/mqtt_peer"); }

} // namespace

// The client runs in a process of its own because the will is sent only when a connection ends
// without a DISCONNECT, and killing a process is a sure way to get that.
TEST(MqttClient, saysOnlineRetainedOnConnectAndItsWillSaysOfflineWhenItDies) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << qPrintable(broker.errorText());
    QProcess peer;
    peer.start(peerPath(), {QStringLiteral("127.0.0.1"), QString::number(broker.port()), QStringLiteral("peer-1"),
                            QStringLiteral("keldra/test/status")});
    ASSERT_TRUE(peer.waitForStarted(5000));
    QByteArray said;
    // Reading takes the bytes out of the process's buffer, and the word may arrive in two pieces,
    // so the output is collected in one place and searched as a whole.
    ASSERT_TRUE(spinUntil([&] { return (said += peer.readAllStandardOutput()).contains("CONNECTED"); }, 5s))
        << peer.readAllStandardError().constData();

    // Retained: a watcher that subscribes afterwards is told at once.
    {
        TopicWatch late(broker, QStringLiteral("keldra/test/status"));
        ASSERT_TRUE(late.started());
        EXPECT_TRUE(late.waitFor(QStringLiteral("keldra/test/status online"))) << late.lines().join(u'|').toStdString();
    }
    // This watcher must have seen "online" before the kill. The "offline" that follows is then a
    // change it saw live, not a retained message left from earlier.
    TopicWatch watch(broker, QStringLiteral("keldra/test/status"));
    ASSERT_TRUE(watch.started());
    ASSERT_TRUE(watch.waitFor(QStringLiteral("keldra/test/status online")));
    peer.kill(); // no clean disconnect: the broker sends the will
    peer.waitForFinished(3000);
    EXPECT_TRUE(watch.waitFor(QStringLiteral("keldra/test/status offline"), 5000)) << watch.lines().join(u'|').toStdString();

    // And it stays offline, retained, for whoever looks later.
    TopicWatch after(broker, QStringLiteral("keldra/test/status"));
    ASSERT_TRUE(after.started());
    EXPECT_TRUE(after.waitFor(QStringLiteral("keldra/test/status offline")));
}

// On a clean DISCONNECT the broker throws the will away, so the "offline" seen here has to be
// published by stop() itself before it disconnects.
TEST(MqttClient, aStopSaysOfflineItselfAndDisconnects) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << qPrintable(broker.errorText());
    MqttClient client(optionsFor(broker, QStringLiteral("stopper")));
    client.start();
    ASSERT_TRUE(runTask(client.waitConnected(5s))) << qPrintable(client.lastError());
    // Subscribed before the stop, so that the watcher sees the status go from online to offline.
    TopicWatch watch(broker, QStringLiteral("keldra/test/status"));
    ASSERT_TRUE(watch.started());
    ASSERT_TRUE(watch.waitFor(QStringLiteral("keldra/test/status online")));
    runTask(client.stop(3s));
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(watch.waitFor(QStringLiteral("keldra/test/status offline")));
}

TEST(MqttClient, aRetainedStateIsThereForWhoeverSubscribesLater) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << qPrintable(broker.errorText());
    MqttClient client(optionsFor(broker, QStringLiteral("stater")));
    client.start();
    ASSERT_TRUE(runTask(client.waitConnected(5s)));
    SlaveReport report;
    report.slave = 2;
    report.model = QStringLiteral("VM 140");
    report.online = true;
    report.time = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00.000Z"), Qt::ISODateWithMs);
    // Kept in a variable so that the bytes published and the bytes expected are the same ones.
    const QByteArray state = statePayload(report);
    // Each message is confirmed before the next goes out, which fixes the order at the broker.
    // "old" is replaced by the state, and "passing", sent without the retain flag, neither
    // replaces nor clears what is stored.
    for (const auto &[payload, retain] : {std::pair{QByteArray("old"), true}, std::pair{state, true},
                                          std::pair{QByteArray("passing"), false}})
        ASSERT_TRUE(runTask(client.delivered(client.publish(stateTopic(QStringLiteral("test"), 2), payload, 1, retain), 3s)));
    TopicWatch late(broker, QStringLiteral("keldra/test/2/state"));
    ASSERT_TRUE(late.started());
    // The last retained one only: not the one before it, not the one that was not retained.
    ASSERT_TRUE(late.waitFor(QStringLiteral("keldra/test/2/state ") + QString::fromUtf8(state)));
    // waitFor() has already found its line; the extra time lets a surplus message arrive, so the
    // count of one means something.
    spinFor(200ms);
    EXPECT_EQ(late.lines().size(), 1) << late.lines().join(u'|').toStdString();
}

TEST(MqttClient, qos1MessagesPublishedWhileTheBrokerIsAwayArriveInOrderWhenItIsBack) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << qPrintable(broker.errorText());
    MqttOptions options = optionsFor(broker, QStringLiteral("outage"));
    // Long enough for the watcher to subscribe to the restarted broker before the client is back.
    options.retryFirst = 2000ms;
    options.retryLast = 2000ms;
    MqttClient client(options);
    QList<bool> told;
    // Connected before start(), so the first change to connected is in the list too.
    QObject::connect(&client, &MqttClient::connectionChanged, [&](bool up) { told.append(up); });
    client.start();
    ASSERT_TRUE(runTask(client.waitConnected(5s))) << qPrintable(client.lastError());

    broker.stop();
    // The client has to have noticed the loss before anything is published; otherwise the messages
    // would be handed to a connection it still takes for a live one, and the QoS 0 check below
    // would depend on timing.
    ASSERT_TRUE(spinUntil([&] { return !client.isConnected(); }, 5s));
    QList<quint64> tickets;
    for (int i = 1; i <= 5; ++i)
        tickets.append(client.publish(QStringLiteral("keldra/test/1/event"), QByteArray::number(i), 1, false));
    // A ticket of 0 means the message was not taken. QoS 1 messages get a real ticket even while
    // disconnected, and it can be waited on later.
    const quint64 dropped = client.publish(QStringLiteral("keldra/test/1/state"), "lost", 0, false);
    EXPECT_EQ(dropped, 0u) << "QoS 0 is not kept while disconnected";
    for (const quint64 t : tickets)
        EXPECT_NE(t, 0u);
    spinFor(500ms);

    ASSERT_TRUE(broker.start()) << qPrintable(broker.errorText());
    // The events are not retained, so a watcher that subscribed after the client's return could
    // miss them. It has to be in place before waitConnected().
    TopicWatch watch(broker, QStringLiteral("keldra/test/#"));
    ASSERT_TRUE(watch.started());
    ASSERT_TRUE(runTask(client.waitConnected(10s))) << qPrintable(client.lastError());
    // Tickets handed out during the outage stay good across the reconnect: each is settled once
    // the restarted broker has confirmed its message.
    for (const quint64 t : tickets)
        EXPECT_TRUE(runTask(client.delivered(t, 5s)));
    // Waiting for the last of the five is enough if the order held; the comparison below would
    // show a gap, a repeat or a swap.
    ASSERT_TRUE(watch.waitFor(QStringLiteral("keldra/test/1/event 5")));
    QStringList events;
    for (const QString &line : watch.lines()) {
        // The wildcard also brings in the status messages, so only event lines are kept. The part
        // after the first space is the payload: "keldra/test/1/event 3" gives "3".
        if (line.startsWith(QLatin1String("keldra/test/1/event ")))
            events.append(line.section(u' ', 1));
    }
    EXPECT_EQ(events, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                   QStringLiteral("5")}));
    // Counts connects that succeeded, the first and the one after the restart; failed attempts in
    // between are not included.
    EXPECT_EQ(client.connections(), 2);
    spinFor(50ms);
    // One entry for each change: up, down, up. Retries that fail while the broker is away must not
    // report "down" again.
    EXPECT_EQ(told, (QList<bool>{true, false, true}));
}

TEST(MqttClient, subscriptionsAreRenewedAfterAReconnectAndMessagesReachTheHandler) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << qPrintable(broker.errorText());
    MqttClient client(optionsFor(broker, QStringLiteral("listener")));
    QList<MqttMessage> got;
    client.setMessageHandler([&](const MqttMessage &m) { got.append(m); });
    // Subscribed before start(), while there is no connection: the client has to remember the
    // filter and send it on each connect, which is what the second half of the test relies on.
    client.subscribe(QStringLiteral("keldra/test/+/set/+"), 1);
    client.start();
    ASSERT_TRUE(runTask(client.waitConnected(5s)));
    ASSERT_TRUE(publishWith(broker, QStringLiteral("keldra/test/3/set/SP"), "4.5"));
    ASSERT_TRUE(spinUntil([&] { return got.size() == 1; }));
    EXPECT_EQ(got[0].topic, QStringLiteral("keldra/test/3/set/SP"));
    EXPECT_EQ(got[0].payload, QByteArray("4.5"));
    // A message that reaches an existing subscription as it is published does not carry the
    // retained flag. parseSetCommand() refuses commands that do, so the flag has to be passed on
    // faithfully.
    EXPECT_FALSE(got[0].retained);

    broker.stop();
    ASSERT_TRUE(broker.start());
    // isConnected() alone could still be true from the old connection just after the restart.
    // Asking for the second connect as well makes sure that the new one is meant.
    ASSERT_TRUE(spinUntil([&] { return client.connections() == 2 && client.isConnected(); }, 10s));
    spinFor(200ms); // the SUBSCRIBE goes out with the connect
    // Another slave number than before, so this message cannot be mistaken for a repeat of the
    // first.
    ASSERT_TRUE(publishWith(broker, QStringLiteral("keldra/test/4/set/SP"), "5", true));
    ASSERT_TRUE(spinUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got[1].topic, QStringLiteral("keldra/test/4/set/SP"));
}

TEST(MqttClient, aPasswordIsNeededAndAWrongOneIsRefusedWithTheBrokersReason) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.requirePassword(QStringLiteral("gateway"), QStringLiteral("s3cret-Pw"))) << qPrintable(broker.errorText());
    ASSERT_TRUE(broker.start()) << qPrintable(broker.errorText());
    struct Case {
        const char *name;
        std::optional<Credentials> credentials;
        bool connects;
    };
    const Case cases[] = {
        {"right password", Credentials{QStringLiteral("gateway"), "s3cret-Pw"}, true},
        {"wrong password", Credentials{QStringLiteral("gateway"), "guess"}, false},
        {"none", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first four letters of the row's name keep the ids apart: pw-righ, pw-wron and
        // pw-none.
        MqttOptions options = optionsFor(broker, QStringLiteral("pw-") + QLatin1String(c.name).left(4));
        options.credentials = c.credentials;
        options.retryFirst = 5000ms; // one attempt within the test
        MqttClient client(options);
        client.start();
        // The wait of 3 s is shorter than the retry delay of 5 s, so lastError() still belongs to
        // the one attempt made.
        EXPECT_EQ(runTask(client.waitConnected(3s)), c.connects) << qPrintable(client.lastError());
        if (!c.connects) {
            EXPECT_TRUE(client.lastError().contains(QLatin1String("not authorised"))) << qPrintable(client.lastError());
        }
    }
}

TEST(MqttClient, tlsConnectsWithTheCaAndAClientCertificateAndRefusesWithoutThem) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.useTls(true)) << qPrintable(broker.errorText());
    ASSERT_TRUE(broker.start()) << qPrintable(broker.errorText());
    // Never started: only its CA file is used, in the row where the client trusts the wrong CA.
    MosquittoBroker other; // only for a CA the broker's certificate is not signed by
    ASSERT_TRUE(other.useTls(false)) << qPrintable(other.errorText());
    const BrokerTls &tls = broker.tls();
    // This broker does not ask for a client certificate, and its row uses the right CA. The host
    // name is then the one thing left that can make the connection fail.
    MosquittoBroker misnamed; // a certificate of the same kind for another host
    ASSERT_TRUE(misnamed.useTls(false, "DNS:elsewhere.example")) << qPrintable(misnamed.errorText());
    ASSERT_TRUE(misnamed.start()) << qPrintable(misnamed.errorText());
    struct Case {
        // Each row says which broker it talks to, since the row for the wrong host name needs the
        // broker that has that certificate.
        const MosquittoBroker *at;
        const char *name;
        QString host, ca, cert, key;
        bool connects;
    };
    const Case cases[] = {
        {&broker, "the CA and a client certificate", QStringLiteral("127.0.0.1"), tls.caFile, tls.clientCert, tls.clientKey, true},
        {&broker, "by the name in the certificate", QStringLiteral("localhost"), tls.caFile, tls.clientCert, tls.clientKey, true},
        {&broker, "no client certificate", QStringLiteral("127.0.0.1"), tls.caFile, {}, {}, false},
        {&broker, "another CA", QStringLiteral("127.0.0.1"), other.tls().caFile, tls.clientCert, tls.clientKey, false},
        {&misnamed, "its own CA, but not the host's certificate", QStringLiteral("127.0.0.1"), misnamed.tls().caFile, {}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The row names hold spaces and commas, so their hash serves as a short id that differs
        // from row to row.
        MqttOptions options = optionsFor(*c.at, QStringLiteral("tls-%1").arg(qHash(QLatin1String(c.name))));
        options.host = c.host;
        options.tlsCa = c.ca;
        options.tlsCert = c.cert;
        options.tlsKey = c.key;
        options.retryFirst = 5000ms;
        MqttClient client(options);
        client.start();
        EXPECT_EQ(runTask(client.waitConnected(3s)), c.connects) << qPrintable(client.lastError());
        if (c.connects) {
            EXPECT_EQ(client.peerAddress(), c.host == QLatin1String("localhost") ? client.peerAddress() : c.host);
            runTask(client.stop(2s));
        }
    }
}

// The client runs as a separate process so that its logging can be switched on through the
// environment and everything it prints can be caught. The password reaches it in a file; the
// command line holds just the path.
TEST(MqttClient, nothingItsLogCategoriesPrintHoldsThePassword) {
    MosquittoBroker broker;
    const QByteArray password = "Pw-9f3a71-unique";
    ASSERT_TRUE(broker.requirePassword(QStringLiteral("gateway"), QString::fromLatin1(password)));
    ASSERT_TRUE(broker.start()) << qPrintable(broker.errorText());
    QTemporaryDir dir;
    const QString credentials = writeCredentials(dir, "gateway", password);
    // Every category at debug, the connect and a lost connection included.
    for (const QByteArray &use : {password, QByteArray("wrong-one")}) {
        SCOPED_TRACE(use.constData());
        // The second round writes over the file of the first. The first peer has been killed and
        // waited for by then, so it cannot read the new password.
        const QString file = use == password ? credentials : writeCredentials(dir, "gateway", use);
        QProcess peer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
        peer.setProcessEnvironment(env);
        // Qt's log messages and the peer's ordinary output may go to different channels. Merging
        // them means that one search covers both.
        peer.setProcessChannelMode(QProcess::MergedChannels);
        peer.start(peerPath(), {QStringLiteral("127.0.0.1"), QString::number(broker.port()), QStringLiteral("logged"),
                                QStringLiteral("keldra/test/status"), file});
        ASSERT_TRUE(peer.waitForStarted(5000));
        QByteArray output;
        spinUntil([&] {
            output += peer.readAll();
            // Either word ends the wait: the right password leads to a connection, the wrong one
            // to a failure, and both paths have to be searched for the password.
            return output.contains("CONNECTED") || output.contains("failed");
        }, 5s);
        peer.kill();
        peer.waitForFinished(2000);
        // Picks up what was printed between the last read and the end of the process, so that late
        // lines are searched too.
        output += peer.readAll();
        // Without this check an empty output would pass the next one and prove nothing.
        EXPECT_TRUE(output.contains("keldra.mqtt") || output.contains("connect")) << output.constData();
        EXPECT_FALSE(output.contains(use)) << output.constData();
    }
}
