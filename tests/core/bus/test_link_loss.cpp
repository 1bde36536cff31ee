// Pulling the cable in every phase of the bus work, at four moments: before the phase's first
// request, while a reply is awaited, after the reply time limit (in the grace wait, or the
// read-back of a write), and just after a reply. Real pseudo-terminals and keldra-sim; the
// sanitizer run turns a late delivery to freed memory into a failure.
//
// Each case: the program lives on, the status says the adapter went, the caller of the phase
// fails with the link-loss text, nothing keeps asking a bus that is gone, and a new connection
// afterwards works.
#include "config/channel_copy.h"
#include "config/config_service.h"
#include "catalogue/controller_registry.h"
#include "coro_test.h"
#include "cut_relay.h"
#include "bus/modbus_service.h"
#include "sim_process.h"

#include <gtest/gtest.h>

using namespace keldra;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

enum class Phase {
    detection,
    controllerCycle,
    scannerCycle,
    meterInputShift,
    meterFloatOrder,
    readAll,
    verifiedWrite,
    coilWrite,
    capture,
    apply,
    channelCopy,
};

enum class Moment { beforeRequest, awaitingReply, afterTheLimit, afterAReply };

struct Case {
    Phase phase;
    Moment moment;
};

const char *phaseName(Phase p) {
    switch (p) {
    case Phase::detection: return "detection";
    case Phase::controllerCycle: return "controllerCycle";
    case Phase::scannerCycle: return "scannerCycle";
    case Phase::meterInputShift: return "meterInputShift";
    case Phase::meterFloatOrder: return "meterFloatOrder";
    case Phase::readAll: return "readAll";
    case Phase::verifiedWrite: return "verifiedWrite";
    case Phase::coilWrite: return "coilWrite";
    case Phase::capture: return "capture";
    case Phase::apply: return "apply";
    case Phase::channelCopy: return "channelCopy";
    }
    return "?";
}

const char *momentName(Moment m) {
    switch (m) {
    case Moment::beforeRequest: return "beforeRequest";
    case Moment::awaitingReply: return "awaitingReply";
    case Moment::afterTheLimit: return "afterTheLimit";
    case Moment::afterAReply: return "afterAReply";
    }
    return "?";
}

QString modelFor(Phase p) {
    switch (p) {
    case Phase::scannerCycle:
    case Phase::channelCopy: return QStringLiteral("KD-SCU-08");
    case Phase::meterInputShift:
    case Phase::meterFloatOrder: return QStringLiteral("EMT-610");
    default: return QStringLiteral("Keldra 4410");
    }
}

bool connecting(Phase p) {
    return p == Phase::detection || p == Phase::meterInputShift || p == Phase::meterFloatOrder;
}

// Short limits keep the matrix quick; the order of events is the same as with the program's own.
ServiceTimings quickTimings() {
    ServiceTimings t;
    t.readReply = 200ms;
    t.writeReply = 300ms;
    t.grace = 150ms;
    t.pause = 20ms;
    t.drainWait = 600ms;
    t.pollPeriod = 60s; // cycles run when the test asks
    return t;
}

const QString lostStatus = QStringLiteral("USB adapter disconnected — check the cable");

class LinkLoss : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start({QStringLiteral("--model"), modelFor(GetParam().phase)})) << qPrintable(sim.errorText());
        relay = std::make_unique<CutRelay>(sim.linkPath());
        ASSERT_TRUE(relay->isReady());
    }
    void TearDown() override {
        runTask(service.disconnect());
        relay.reset();
    }

    // Connects and lets the first poll cycle finish, so that the phase's requests are its own.
    bool connectThroughRelay() {
        if (!runTask(service.connect(SerialDeviceInfo::desktop(relay->path()))))
            return false;
        return spinUntil([this] { return !service.pollBusy(); });
    }

    // Arms the relay to cut at the phase's n-th request from now, at the case's moment.
    void armAt(int n) {
        relay->restartCount();
        Moment moment = GetParam().moment;
        if (moment == Moment::beforeRequest) {
            if (!connecting(GetParam().phase)) {
                relay->cut();
                return;
            }
            // A connection sends its first request as soon as the link is open: "before the
            // request" is just after the reply to the one before it.
            if (n > 1) {
                --n;
                moment = Moment::afterAReply;
            } else {
                moment = Moment::awaitingReply;
            }
        }
        const auto limit = quickTimings().writeReply > quickTimings().readReply ? quickTimings().writeReply
                                                                                 : quickTimings().readReply;
        relay->setDelay(int((limit + 60ms).count()));
        relay->setRule([moment, n](int index, const QByteArray &) {
            if (index < n)
                return CutRelay::Action::forward;
            if (index > n)
                return CutRelay::Action::cutNow;
            switch (moment) {
            case Moment::awaitingReply: return CutRelay::Action::cutNow;
            case Moment::afterTheLimit: return CutRelay::Action::cutAfterDelay;
            case Moment::afterAReply: return CutRelay::Action::forwardThenCut;
            case Moment::beforeRequest: break;
            }
            return CutRelay::Action::cutNow;
        });
    }

    // The checks every case shares, after the loop has run on for a while.
    void expectLostAndRecoverable() {
        spinFor(1200ms);
        EXPECT_EQ(service.state(), LinkState::disconnected);
        EXPECT_EQ(service.status(), lostStatus);
        EXPECT_EQ(service.connectionLabel(), QStringLiteral("ADAPTER DISCONNECTED"));
        EXPECT_EQ(service.queuedJobs(), 0);
        EXPECT_FALSE(service.draining());
        EXPECT_FALSE(service.pollBusy());
        // Nothing went on asking a bus that was gone.
        EXPECT_EQ(service.jobsWithoutLink(), 0);

        // The technician plugs the cable back in.
        relay = std::make_unique<CutRelay>(sim.linkPath());
        ASSERT_TRUE(relay->isReady());
        ASSERT_TRUE(connectThroughRelay());
        EXPECT_EQ(service.connectionLabel(), QStringLiteral("CONNECTED"));
        EXPECT_TRUE(service.controllerCode().has_value());
        EXPECT_TRUE(service.dashboard().lastUpdate.has_value());
    }

    template <typename Error>
    static QString failureOf(std::function<void()> run) {
        try {
            run();
        } catch (const Error &e) {
            return e.message();
        }
        return noFailure;
    }
    static inline const QString noFailure = QStringLiteral("(no failure)");

    SimProcess sim;
    std::unique_ptr<CutRelay> relay;
    ControllerRegistry registry;
    ModbusService service{registry, nullptr, quickTimings()};
};

TEST_P(LinkLoss, ThePhaseEndsCleanlyAndANewConnectionWorks) {
    const Case c = GetParam();
    const QString disconnected = QStringLiteral("Disconnected");

    switch (c.phase) {
    case Phase::detection:
    case Phase::meterInputShift:
    case Phase::meterFloatOrder: {
        // Detection asks for the code and the revision; the meter then finds its input shift
        // (request 3) and its float order (request 4).
        const int at = c.phase == Phase::detection ? 1 : c.phase == Phase::meterInputShift ? 3 : 4;
        armAt(at);
        const bool connected = connectThroughRelay();
        // A cut just after the last request of the search may come when the search is done.
        if (!(c.moment == Moment::afterAReply && c.phase == Phase::meterFloatOrder)) {
            EXPECT_FALSE(connected);
        }
        break;
    }
    case Phase::controllerCycle:
    case Phase::scannerCycle: {
        ASSERT_TRUE(connectThroughRelay());
        armAt(3);
        runTask(service._pollOnce());
        EXPECT_FALSE(service.dashboard().lastUpdate.has_value()) << "a cut cycle counted as a good one";
        break;
    }
    case Phase::readAll: {
        ASSERT_TRUE(connectThroughRelay());
        armAt(3);
        EXPECT_EQ(failureOf<ModbusException>([&] { runTask(service.readAllParams()); }), disconnected);
        break;
    }
    case Phase::verifiedWrite: {
        ASSERT_TRUE(connectThroughRelay());
        service.setReadOnly(false);
        const auto sp = registry.param(service.dashboard().model, 30);
        ASSERT_TRUE(sp);
        armAt(1);
        const QString failure = failureOf<ModbusException>([&] { runTask(service.writeParam(service.identity(), *sp, 4.5)); });
        // Cut just after the echo, the write itself has landed.
        if (c.moment == Moment::afterAReply && failure == noFailure)
            EXPECT_EQ(sim.command(QStringLiteral("get holding 30")), QStringLiteral("ok 45"));
        else
            EXPECT_EQ(failure, disconnected);
        break;
    }
    case Phase::coilWrite: {
        ASSERT_TRUE(connectThroughRelay());
        service.setReadOnly(false);
        armAt(1);
        const QString failure = failureOf<ModbusException>([&] { runTask(service.writeCoil(service.identity(), 6, true)); });
        // Cut after the limit, the switch timed out and could not be read back: the lost link is
        // what the caller hears, as for a register, not a time-out that would say it failed.
        if (c.moment == Moment::afterAReply && failure == noFailure)
            EXPECT_EQ(sim.command(QStringLiteral("get coil 6")), QStringLiteral("ok 1"));
        else
            EXPECT_EQ(failure, disconnected);
        break;
    }
    case Phase::capture: {
        ASSERT_TRUE(connectThroughRelay());
        ConfigService config(service);
        armAt(3);
        EXPECT_EQ(failureOf<ConfigFileError>([&] { runTask(config.capture()); }),
                  QStringLiteral("The connection dropped while reading, so nothing was captured"));
        break;
    }
    case Phase::apply: {
        ASSERT_TRUE(connectThroughRelay());
        service.setReadOnly(false);
        ConfigService config(service);
        // A file that holds five set points a tenth of a degree above the device's.
        ConfigSnapshot file = runTask(config.capture());
        for (ConfigEntry &e : file.entries) {
            const auto def = registry.param(service.dashboard().model, e.addr);
            if (e.isCoil || !def || e.addr < 30 || e.addr >= 35)
                continue;
            e.raw = (e.raw + 1) & 0xFFFF;
            e.value = service.fmtParam(*def, service.valueOfRaw(*def, e.raw));
        }
        QList<ConfigDiff> lines;
        for (const ConfigDiff &d : runTask(config.compare(file))) {
            if (d.applicable())
                lines.append(d);
        }
        ASSERT_EQ(lines.size(), 5);
        // Each line is a write and its read-back: the cut comes at the first line's read-back.
        armAt(2);
        const ApplyReport report = runTask(config.apply(lines));
        EXPECT_EQ(report.written.size() + report.notHeld.size() + report.unconfirmed.size() + report.failed.size(), 5);
        if (c.moment == Moment::beforeRequest) {
            EXPECT_EQ(report.failed.size(), 5);
        } else {
            // The first write was answered: it is written, or written but not confirmed; none
            // after it is reported as written.
            EXPECT_EQ(report.written.size() + report.unconfirmed.size(), 1);
            EXPECT_EQ(report.failed.size(), 4);
        }
        break;
    }
    case Phase::channelCopy: {
        ASSERT_TRUE(connectThroughRelay());
        service.setReadOnly(false);
        armAt(4);
        const ChannelCopyReport report = runTask(service.copyChannelParameters(1, {2, 3}));
        EXPECT_FALSE(report.ok());
        ASSERT_FALSE(report.failures.isEmpty());
        EXPECT_EQ(report.failures.last().message, disconnected);
        break;
    }
    }
    expectLostAndRecoverable();
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (Phase p : {Phase::detection, Phase::controllerCycle, Phase::scannerCycle, Phase::meterInputShift,
                    Phase::meterFloatOrder, Phase::readAll, Phase::verifiedWrite, Phase::coilWrite, Phase::capture,
                    Phase::apply, Phase::channelCopy}) {
        for (Moment m : {Moment::beforeRequest, Moment::awaitingReply, Moment::afterTheLimit, Moment::afterAReply})
            cases.push_back({p, m});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Matrix, LinkLoss, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case> &param) {
                             return std::string(phaseName(param.param.phase)) + "_" + momentName(param.param.moment);
                         });

} // namespace
