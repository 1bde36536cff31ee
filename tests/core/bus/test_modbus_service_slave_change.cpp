// Another slave made the connected device while a read of a third was still on the line, its
// reply held back: the new slave's model is its own, detected from its own answers, whatever
// came late from the other one.
#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"
#include "coro_test.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace keldra;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

ServiceTimings quickBus() {
    ServiceTimings t;
    t.readReply = 300ms;
    t.grace = 60ms;
    t.pollPeriod = 1000ms;
    return t;
}

QCoro::Task<void> readOf(ModbusService &service, int slave, bool &done) {
    try {
        (void)co_await service.readWordsOf(slave, RegSpace::holding, 0, 4);
    } catch (const std::exception &) {
    }
    done = true;
}

struct ChangeCase {
    const char *name;
    int delayMs; // how late slave 3 answers the read on the line when the change begins
};
void PrintTo(const ChangeCase &c, std::ostream *os) { *os << c.name; }

class SlaveChange : public ::testing::TestWithParam<ChangeCase> {
protected:
    void TearDown() override { runTask(service.disconnect()); }
    ControllerRegistry registry;
    ModbusService service{registry, nullptr, quickBus()};
    SimProcess sim;
};

TEST_P(SlaveChange, detectsTheNewSlavesOwnModelWhateverTheOldReadLeftOnTheLine) {
    ASSERT_TRUE(sim.startSite({QStringLiteral("Keldra 4410@1"), QStringLiteral("RCX 3050@2"),
                               QStringLiteral("TiQ 260@3")}))
        << sim.errorText().toStdString();
    runTask(service.applyPortSettings(9600, 0, 1));
    ASSERT_TRUE(runTask(service.connect(SerialDeviceInfo::desktop(sim.linkPath()))));
    ASSERT_EQ(service.dashboard().model, QStringLiteral("Keldra 4410"));

    // Every model the service showed values of from here on.
    QSet<QString> shown;
    QObject::connect(&service, &ModbusService::pollCycleFinished, [&] {
        if (service.dashboard().lastUpdate)
            shown.insert(service.dashboard().model + QStringLiteral(" / slave ") + QString::number(service.slaveId()));
    });
    ASSERT_EQ(sim.command(QStringLiteral("@3 delay %1").arg(GetParam().delayMs)), QStringLiteral("ok"));
    // Nothing else on the line: the read of slave 3 is what is under way when the change begins.
    service.setContinuousRead(false);
    spinFor(1200ms);
    const auto sentBefore = service.wireCounts().requests;
    bool oldReadDone = false;
    auto oldRead = readOf(service, 3, oldReadDone);
    ASSERT_TRUE(spinUntil([&] { return service.wireCounts().requests > sentBefore; }, 2s));
    spinFor(20ms);
    runTask(service.applyPortSettings(9600, 0, 2));
    service.setContinuousRead(true);
    EXPECT_TRUE(spinUntil([&] { return oldReadDone; }, 5s));

    // The model is the new slave's own, once it is known; never a default taken for it.
    ASSERT_TRUE(spinUntil([&] { return service.dashboard().model == QStringLiteral("RCX 3050") &&
                                       service.dashboard().lastUpdate.has_value(); },
                          10s))
        << service.dashboard().model.toStdString() << " " << service.status().toStdString();
    EXPECT_EQ(service.slaveId(), 2);
    ASSERT_TRUE(service.controllerCode());
    EXPECT_EQ(registry.modelForCode(*service.controllerCode()), QStringLiteral("RCX 3050"));
    spinFor(1500ms);
    EXPECT_EQ(shown, (QSet<QString>{QStringLiteral("Keldra 4410 / slave 1"), QStringLiteral("RCX 3050 / slave 2")}))
        << QStringList(shown.begin(), shown.end()).join(u", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    LateReplies, SlaveChange,
    ::testing::Values(ChangeCase{"withinTheReadLimit", 200}, ChangeCase{"afterTheReadLimit", 450},
                      ChangeCase{"afterTheFirstDetectionRead", 800}, ChangeCase{"afterEveryDetectionRead", 2500}),
    [](const auto &each) { return std::string(each.param.name); });


// A slave whose detection went unanswered is connected, its model a placeholder until it says what
// it is: a value composed now would be checked and encoded as another model's, so nothing is sent
// to it, whatever asks; once it has answered, writes go out as its own.
TEST(UndetectedSlave, isWrittenNothingUntilItHasSaidWhatItIs) {
    ControllerRegistry registry;
    ServiceTimings timings = quickBus();
    timings.pollPeriod = 60s; // detection is asked again only when the test says so
    ModbusService service{registry, nullptr, timings};
    SimProcess sim;
    ASSERT_TRUE(sim.startSite({QStringLiteral("Keldra 4410@1"), QStringLiteral("TiQ 260@3")}))
        << sim.errorText().toStdString();
    runTask(service.applyPortSettings(9600, 0, 1));
    ASSERT_TRUE(runTask(service.connect(SerialDeviceInfo::desktop(sim.linkPath()))));
    service.setReadOnly(false);
    ASSERT_TRUE(sim.logFrames());

    // Both tries of the detection read of slave 3 are lost.
    ASSERT_EQ(sim.command(QStringLiteral("@3 drop 2")), QStringLiteral("ok"));
    runTask(service.applyPortSettings(9600, 0, 3));
    ASSERT_EQ(service.state(), LinkState::connected);
    ASSERT_EQ(service.slaveId(), 3);
    ASSERT_FALSE(service.modelDetected());

    const auto placeholder = registry.param(service.dashboard().model, 30);
    ASSERT_TRUE(placeholder);
    const auto failure = [](auto task) {
        try {
            runTask(std::move(task));
        } catch (const ModbusException &e) {
            return e.message().toStdString();
        }
        return std::string();
    };
    const std::string refused = "The connected device has not said what it is yet: nothing is written to it";
    EXPECT_EQ(failure(service.writeParam(service.identity(), *placeholder, 5.5)), refused);
    const auto coil = service.coils();
    ASSERT_FALSE(coil.isEmpty());
    EXPECT_EQ(failure(service.writeCoil(service.identity(), coil.first().addr, true)), refused);
    // Nor by the queue itself, should a frame reach it some other way.
    EXPECT_EQ(failure(service._transact(ModbusRtu::writeSingleRegister(3, 30, 55), ModbusRtu::fnWriteSingleRegister,
                                        0, std::nullopt, service.identity())),
              refused);
    EXPECT_TRUE(sim.loggedWrites().isEmpty()) << sim.loggedWrites().join(u'\n').toStdString();

    // Asked again, it answers: a write composed for what it is now goes out.
    runTask(service._pollOnce());
    ASSERT_TRUE(service.modelDetected());
    EXPECT_EQ(service.dashboard().model, QStringLiteral("TiQ 260"));
    const CoilDef own = service.coils().first();
    EXPECT_EQ(failure(service.writeCoil(service.identity(), own.addr, own.kind != CoilKind::actLow)), std::string());
    EXPECT_EQ(sim.loggedWrites().size(), 1) << sim.loggedWrites().join(u'\n').toStdString();
    runTask(service.disconnect());
}

} // namespace
