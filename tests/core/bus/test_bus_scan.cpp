// Finding the devices of a bus: two simulated controllers on one line with silent addresses
// between them, another baud rate, the slave list syntax, and a lost adapter mid-scan.
#include "bus/bus_scan.h"
#include "bus/modbus_rtu.h"
#include "bus_join.h"
#include "catalogue/controller_registry.h"
#include "coro_test.h"
#include "sim_process.h"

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

TEST_F(BusScanTest, APortThatCannotBeOpenedIsReported) {
    BusScanOptions options;
    options.slaves = {1};
    EXPECT_THROW(runTask(scanBus(SerialDeviceInfo::desktop(QStringLiteral("/nonexistent/ttyX")), options, registry)),
                 ModbusException);
}

} // namespace
