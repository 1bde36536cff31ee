// Finding the devices of a bus: two simulated controllers on one line with silent addresses
// between them, another baud rate, a slow line, the reply limit, the slave list syntax, a lost
// adapter mid-scan, and the port held against the connection (and the connection's against it).
#include "bus/bus_scan.h"
#include "bus/modbus_rtu.h"
#include "bus/modbus_service.h"
#include "bus_join.h"
#include "catalogue/controller_registry.h"
#include "coro_test.h"
#include "scripted_link.h"
#include "sim_process.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace keldra;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

TEST(SlaveList, ReadsRangesAndLists) {
    struct Case {
        QString text;
        std::optional<QList<int>> slaves;
    };
    QList<int> all;
    for (int s = 1; s <= 247; ++s)
        all.append(s);
    const Case cases[] = {
        {QStringLiteral("1-247"), all},
        {QStringLiteral("3"), QList<int>{3}},
        {QStringLiteral("1,3,5-7"), QList<int>{1, 3, 5, 6, 7}},
        {QStringLiteral(" 2 , 2, 1 "), QList<int>{2, 1}},
        {QStringLiteral("0-3"), std::nullopt},
        {QStringLiteral("5-2"), std::nullopt},
        {QStringLiteral("1-248"), std::nullopt},
        {QStringLiteral("a"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("1--3"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseSlaveList(c.text), c.slaves) << c.text.toStdString();
}

class BusScanTest : public ::testing::Test {
protected:
    ControllerRegistry registry;
};

TEST_F(BusScanTest, FindsExactlyTheTwoDevicesOfTheBusWithTheirModels) {
    SimProcess rcx, scanner;
    ASSERT_TRUE(rcx.start({QStringLiteral("--model"), QStringLiteral("RCX 3050"), QStringLiteral("--slave"),
                           QStringLiteral("3")}));
    ASSERT_TRUE(scanner.start({QStringLiteral("--model"), QStringLiteral("KD-SCU-08"), QStringLiteral("--slave"),
                               QStringLiteral("7")}));
    BusJoin bus({rcx.linkPath(), scanner.linkPath()});
    ASSERT_TRUE(bus.isReady());

    BusScanOptions options;
    options.slaves = *parseSlaveList(QStringLiteral("1-9"));
    QList<int> progressDone;
    QList<int> announced;
    const auto hits = runTask(scanBus(SerialDeviceInfo::desktop(bus.path()), options, registry,
                                      [&](int done, int total, const BusScanHit *hit) {
                                          EXPECT_EQ(total, 9);
                                          progressDone.append(done);
                                          if (hit)
                                              announced.append(hit->slave);
                                      }));
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].slave, 3);
    EXPECT_EQ(hits[0].baud, 9600);
    EXPECT_EQ(hits[0].model, QStringLiteral("RCX 3050"));
    EXPECT_TRUE(hits[0].code.has_value());
    EXPECT_TRUE(hits[0].revision.has_value());
    EXPECT_EQ(hits[1].slave, 7);
    EXPECT_EQ(hits[1].model, QStringLiteral("KD-SCU-08"));
    EXPECT_EQ(progressDone, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(announced, (QList<int>{3, 7}));
}

TEST_F(BusScanTest, TriesEachBaudRateAndFindsTheDeviceAtItsOwn) {
    SimProcess sim;
    // --strict-baud: the simulated device ignores a master whose line is set to another rate.
    ASSERT_TRUE(sim.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410"), QStringLiteral("--slave"),
                           QStringLiteral("2"), QStringLiteral("--baud"), QStringLiteral("19200"),
                           QStringLiteral("--strict-baud")}));
    BusScanOptions options;
    options.slaves = {1, 2};
    options.bauds = {9600, 19200};
    const auto hits = runTask(scanBus(SerialDeviceInfo::desktop(sim.linkPath()), options, registry));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].baud, 19200);
    EXPECT_EQ(hits[0].slave, 2);
    EXPECT_EQ(hits[0].model, QStringLiteral("Keldra 4410"));
}

TEST_F(BusScanTest, StopEndsTheScanWithWhatWasFound) {
    SimProcess sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410")}));
    BusScanOptions options;
    options.slaves = *parseSlaveList(QStringLiteral("1-247"));
    int asked = 0;
    const auto hits = runTask(scanBus(SerialDeviceInfo::desktop(sim.linkPath()), options, registry,
                                      [&](int done, int, const BusScanHit *) { asked = done; },
                                      [&] { return asked >= 3; }));
    EXPECT_EQ(asked, 3);
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].slave, 1);
}

TEST_F(BusScanTest, AnAdapterThatGoesAwayEndsTheScanWithAnError) {
    SimProcess sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410"), QStringLiteral("--slave"),
                           QStringLiteral("200")}));
    BusScanOptions options;
    options.slaves = *parseSlaveList(QStringLiteral("1-247"));
    bool stopped = false;
    const auto scan = [&]() -> QCoro::Task<QString> {
        try {
            co_await scanBus(SerialDeviceInfo::desktop(sim.linkPath()), options, registry,
                             [&](int done, int, const BusScanHit *) {
                                 if (done == 2 && !stopped) {
                                     stopped = true;
                                     sim.stop();
                                 }
                             });
        } catch (const ModbusException &e) {
            co_return e.message();
        } catch (const std::exception &e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QStringLiteral("(no failure)");
    };
    EXPECT_EQ(runTask(scan()), QStringLiteral("Disconnected"));
}

TEST(ScanReplyLimit, FollowsTheBaudRateAndTheCharacterSize) {
    struct Case {
        int baud;
        int parity;
        int ms;
    };
    // An 8-character request, 3.5 characters of silence (1.75 ms above 19200 baud), a 7-character
    // reply and 130 ms for the device, rounded up to the millisecond.
    const Case cases[] = {
        {1200, 0, 285},   // 154.2 ms on the line alone: more than a fixed 150 ms
        {1200, 2, 300},   // 11-bit characters with parity
        {9600, 0, 150},   // as before
        {9600, 1, 152},
        {19200, 0, 140},  // the last rate whose silence is counted in characters
        {38400, 0, 136},  // 1.75 ms of silence
        {115200, 0, 134},
        {115200, 2, 134},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scanReplyLimit(c.baud, c.parity).count(), c.ms) << c.baud << " baud, parity " << c.parity;
}

TEST(BusScanText, TheLineAfterTheSearchSaysHowManyAddressesWereAsked) {
    struct Case {
        int asked, total, found;
        BusScanEnd end;
        QString text;
    };
    const Case cases[] = {
        {8, 8, 2, BusScanEnd::complete, QStringLiteral("2 devices answered (8 addresses asked)")},
        {247, 247, 0, BusScanEnd::complete, QStringLiteral("No device answered (247 addresses asked)")},
        {12, 247, 1, BusScanEnd::stopped, QStringLiteral("Stopped after 12 of 247 addresses · 1 found")},
        {0, 247, 0, BusScanEnd::stopped, QStringLiteral("Stopped before any address was asked")},
        // The stop came with the last answer: nothing was left out.
        {247, 247, 1, BusScanEnd::stopped, QStringLiteral("1 device answered (247 addresses asked)")},
        {0, 247, 0, BusScanEnd::failed, QStringLiteral("No address was asked")},
        {30, 494, 2, BusScanEnd::failed, QStringLiteral("Ended after 30 of 494 addresses · 2 found")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(busScanEndText(c.asked, c.total, c.found, c.end), c.text);
}

TEST_F(BusScanTest, FindsTheDeviceAt1200BaudOnALinePacedAtThatRate) {
    SimProcess sim;
    const QString log = sim.filePath(QStringLiteral("frames.log"));
    // Every frame held for its time on a 1200 baud line, a request also for the silence after it:
    // the answer starts about 154 ms after the request was handed over.
    ASSERT_TRUE(sim.start({QStringLiteral("--model"), QStringLiteral("RCX 3050"), QStringLiteral("--slave"),
                           QStringLiteral("2"), QStringLiteral("--baud"), QStringLiteral("1200"), QStringLiteral("--pace"),
                           QStringLiteral("--strict-baud"), QStringLiteral("--frame-log"), log}));
    BusScanOptions options;
    options.slaves = {1, 2, 3};
    options.bauds = {1200};
    const auto hits = runTask(scanBus(SerialDeviceInfo::desktop(sim.linkPath()), options, registry));
    EXPECT_EQ(hits.size(), 1);
    if (!hits.isEmpty()) {
        EXPECT_EQ(hits[0].slave, 2);
        EXPECT_EQ(hits[0].model, QStringLiteral("RCX 3050"));
        EXPECT_TRUE(hits[0].revision.has_value());
    }

    // Nothing was put on the line while the device's answer was due: each request to it is
    // followed by its reply, not by the next request.
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    int requestsToTheDevice = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        if (fields.size() < 3 || fields[1] != "req" || fields[2] != "02")
            continue;
        ++requestsToTheDevice;
        ASSERT_LT(i + 1, lines.size());
        EXPECT_EQ(lines[i + 1].split(' ').value(1), QByteArray("rep")) << lines[i + 1].toStdString();
    }
    EXPECT_EQ(requestsToTheDevice, 2); // the controller code and the revision
}

TEST_F(BusScanTest, TheReplyLimitRunsFromWhenTheRequestHasLeft) {
    // No adapter here can hold a request back: a scripted link keeps each one in its output queue
    // for 120 ms, and the device at slave 4 answers 100 ms after that, inside the 150 ms of 9600
    // baud only when they are counted from the moment the request has left.
    const auto open = [](SerialDeviceInfo, int, int) -> QCoro::Task<std::unique_ptr<SerialLink>> {
        auto link = std::make_unique<ScriptedLink>();
        link->sendTime = 120ms;
        ScriptedLink *raw = link.get();
        link->responder = [raw](const QByteArray &frame) {
            if (quint8(frame[0]) != 4)
                return;
            const bool code = quint8(frame[3]) == 2;
            raw->injectLater(registerReply(4, ModbusRtu::fnReadHoldingRegisters, {quint16(code ? 3050 : 17)}), 220ms);
        };
        co_return std::unique_ptr<SerialLink>(std::move(link));
    };
    BusScanOptions options;
    options.slaves = {3, 4, 5};
    const auto hits = runTask(scanBus(SerialDeviceInfo::desktop(QStringLiteral("/dev/ttyTEST")), options, registry, {},
                                      {}, nullptr, nullptr, open));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].slave, 4);
    EXPECT_EQ(hits[0].code, 3050);
    EXPECT_EQ(hits[0].revision, 17);
}

TEST_F(BusScanTest, TheConnectedPortIsRefusedToAScanAndAScannedPortToTheConnection) {
    SimProcess connected, searched;
    ASSERT_TRUE(connected.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410")}));
    ASSERT_TRUE(searched.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410")}));
    ModbusService service(registry);
    service.setContinuousRead(false);
    ASSERT_TRUE(runTask(service.connect(SerialDeviceInfo::desktop(connected.linkPath()))));

    // The connected port, named by the terminal behind the link: the same port all the same.
    const QString samePort = QFileInfo(connected.linkPath()).canonicalFilePath();
    ASSERT_NE(samePort, connected.linkPath());
    BusScanOptions options;
    options.slaves = *parseSlaveList(QStringLiteral("1-247"));
    int askedThere = 0;
    try {
        runTask(scanBus(SerialDeviceInfo::desktop(samePort), options, registry,
                        [&](int done, int, const BusScanHit *) { askedThere = done; },
                        [&] { return askedThere >= 2; }, nullptr, &service.portOwners()));
        ADD_FAILURE() << "the connected port was searched";
    } catch (const PortInUse &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Disconnect first: the search opens ") + samePort + QStringLiteral(" itself."));
    }
    EXPECT_EQ(askedThere, 0);

    // Another port may be searched beside the connection; the search holds it meanwhile.
    int asked = 0;
    bool stop = false;
    std::optional<QList<BusScanHit>> hits;
    const auto scan = [&]() -> QCoro::Task<void> {
        hits = co_await scanBus(SerialDeviceInfo::desktop(searched.linkPath()), options, registry,
                                [&](int done, int, const BusScanHit *) { asked = done; }, [&] { return stop; },
                                nullptr, &service.portOwners());
    };
    auto running = scan();
    ASSERT_TRUE(spinUntil([&] { return asked >= 2; }));
    try {
        runTask(service.connect(SerialDeviceInfo::desktop(searched.linkPath())));
        ADD_FAILURE() << "connected to the port under search";
    } catch (const PortInUse &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Stop the search first: it is using ") + searched.linkPath() + QStringLiteral("."));
    }
    // Refused before anything changed: the other connection stands.
    EXPECT_EQ(service.state(), LinkState::connected);
    ASSERT_TRUE(service.device().has_value());
    EXPECT_EQ(service.device()->path().value_or(QString()).toStdString(), connected.linkPath().toStdString());

    stop = true;
    ASSERT_TRUE(spinUntil([&] { return hits.has_value(); }));
    EXPECT_EQ(hits->size(), 1);
    // The search has closed the port: now the connection may have it.
    EXPECT_TRUE(runTask(service.connect(SerialDeviceInfo::desktop(searched.linkPath()))));
    runTask(service.disconnect());
}

TEST_F(BusScanTest, APortThatCannotBeOpenedIsReported) {
    BusScanOptions options;
    options.slaves = {1};
    EXPECT_THROW(runTask(scanBus(SerialDeviceInfo::desktop(QStringLiteral("/nonexistent/ttyX")), options, registry)),
                 ModbusException);
}

} // namespace
