// The service against a Modbus slave we did not write (libmodbus) on a real pseudo-terminal.
#include "catalogue/controller_registry.h"
#include "coro_test.h"
#include "bus/modbus_service.h"
#include "modbus_test_slave.h"

#include <gtest/gtest.h>

using namespace keldra;
using namespace keldra::test;

namespace {

class PeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(slave.isReady()) << "could not start the libmodbus slave";
        service.setContinuousRead(false); // the frames on the wire are the test's own
        ASSERT_TRUE(runTask(service.connect(SerialDeviceInfo::desktop(slave.path()))));
    }
    // Also runs after a test that has disconnected by itself, so a repeated disconnect has to be
    // harmless.
    void TearDown() override { runTask(service.disconnect()); }

    // Members are destroyed in reverse order: the service goes first, before the registry it was
    // built with and the slave it talks to.
    ModbusTestSlave slave;
    ControllerRegistry registry;
    ModbusService service{registry};
};

TEST_F(PeerTest, ConnectsThroughACustomPathAndTalksThroughTheQueue) {
    EXPECT_EQ(service.state(), LinkState::connected);
    EXPECT_EQ(service.connectionLabel(), QStringLiteral("CONNECTED"));
    EXPECT_EQ(service.device()->id(), QStringLiteral("port:") + slave.path());

    slave.setHolding(2, 5002);
    slave.setHolding(3, 0xFFF6);
    const auto block = runTask(service._transact(ModbusRtu::readHoldingRegisters(1, 2, 2), 3));
    // Words stay unsigned: 0xFFF6 is 65526 here, though it would be -10 as a signed value.
    EXPECT_EQ(block.words, (QList<quint16>{5002, 0xFFF6}));

    // A write frame names the device it is for, and goes out only while writes are enabled.
    service.setReadOnly(false);
    const auto echo = runTask(
        service._transact(ModbusRtu::writeSingleRegister(1, 30, 0xFFE7), 6, 0, std::nullopt, service.identity()));
    EXPECT_EQ(echo.words, QList<quint16>{0xFFE7});
    // The echo only repeats the request, so the slave's own store is checked as well.
    EXPECT_EQ(slave.holding(30), 0xFFE7);

    slave.setCoil(2, true);
    const auto coils = runTask(service._transact(ModbusRtu::readCoils(1, 0, 4), 1));
    // Four coils still arrive as a whole byte, so more than four bits may come back.
    ASSERT_GE(coils.bits.size(), 4);
    EXPECT_EQ(coils.bits.mid(0, 4), (QList<bool>{false, true, false, false}));
}

TEST_F(PeerTest, AnExceptionReplyIsReportedOnceWithItsCode) {
    // Taken as a starting point because connecting may already have sent requests.
    const int before = slave.requestsServed();
    try {
        runTask(service._transact(ModbusRtu::readHoldingRegisters(1, 500, 1), 3));
        FAIL() << "a read outside the map succeeded";
    } catch (const ModbusException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Slave exception: Illegal data address"));
        EXPECT_EQ(e.fault(), ModbusFault::refused);
        EXPECT_EQ(e.code(), 2);
    }
    // One request only: a refusal is an answer, so asking again would not help.
    EXPECT_EQ(slave.requestsServed() - before, 1);
}

TEST_F(PeerTest, APeerThatGoesAwayIsALinkLossAndALaterConnectClearsIt) {
    slave.vanish();
    // The loss is noticed through the event loop, so the state is waited for and not read at once.
    ASSERT_TRUE(spinUntil([&] { return service.state() == LinkState::disconnected; }));
    EXPECT_EQ(service.status(), QStringLiteral("USB adapter disconnected — check the cable"));
    EXPECT_EQ(service.connectionLabel(), QStringLiteral("ADAPTER DISCONNECTED"));

    ModbusTestSlave again;
    ASSERT_TRUE(again.isReady());
    ASSERT_TRUE(runTask(service.connect(SerialDeviceInfo::desktop(again.path()))));
    EXPECT_EQ(service.connectionLabel(), QStringLiteral("CONNECTED"));
    again.setHolding(5, 42);
    EXPECT_EQ(runTask(service._transact(ModbusRtu::readHoldingRegisters(1, 5, 1), 3)).words, QList<quint16>{42});
    runTask(service.disconnect());
    // A requested disconnect leaves the plain text, not the cable warning seen after the loss.
    EXPECT_EQ(service.status(), QStringLiteral("Disconnected"));
}

} // namespace
