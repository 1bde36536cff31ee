// The simulator against mbpoll, a command-line master built on libmodbus that we did not write.

#include "sim_process.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace keldra::test {
namespace {

// A test calls startSim first and then run, and judges only by the text mbpoll printed: its exit
// code is not looked at, so a changed message wording in mbpoll breaks these tests.
class SimMbpoll : public ::testing::Test {
protected:
    void SetUp() override {
        // findExecutable searches PATH and returns an empty string when nothing is found.
        // GTEST_SKIP in SetUp also keeps the test body from running, so a machine without mbpoll
        // reports a skip and not a failure.
        mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
        if (mbpoll.isEmpty())
            GTEST_SKIP() << "mbpoll is not installed";
    }
    // Call as ASSERT_TRUE(startSim(...)).
    bool startSim(const QStringList &arguments) {
        if (sim.start(arguments))
            return true;
        // ADD_FAILURE records the reason without ending the test, which a function returning bool
        // could not do. The false result then makes the caller's ASSERT_TRUE stop it.
        ADD_FAILURE() << sim.errorText().toStdString();
        return false;
    }
    // mbpoll's RTU options for our link at 9600 8N1, one poll, then the arguments; stdout and
    // stderr together.
    QString run(const QStringList &arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Without -1 a read would go on polling until the time limit below.
        process.start(mbpoll, QStringList{QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-a"),
                                          QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("9600"),
                                          QStringLiteral("-P"), QStringLiteral("none"), QStringLiteral("-1")} +
                                  arguments);
        // On a timeout the process is killed and waited for, so that the QProcess is not destroyed
        // while its child still runs. Whatever was printed until then is returned, and the
        // caller's text check decides.
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
        return QString::fromLocal8Bit(process.readAll());
    }

    QString mbpoll;
    SimProcess sim;
};

TEST_F(SimMbpoll, readsTheControllerCodeOfAnRcx3050) {
    ASSERT_TRUE(startSim({QStringLiteral("--model"), QStringLiteral("RCX 3050")}));
    // -t 4 selects holding registers, and reference 3 is address 2 on the wire, where the device
    // keeps its code.
    const QString out = run({QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-r"), QStringLiteral("3"),
                             QStringLiteral("-c"), QStringLiteral("1"), sim.linkPath()});
    EXPECT_TRUE(out.contains(QStringLiteral("[3]: \t5002"))) << out.toStdString();
}

TEST_F(SimMbpoll, writesReadBackAndRefusalsCarryTheirException) {
    ASSERT_TRUE(startSim({QStringLiteral("--model"), QStringLiteral("Keldra 4410")}));
    // With no values mbpoll reads the reference. Values placed after the link path turn the same
    // command line into a write.
    const auto reg = [this](int reference, const QStringList &values = {}) {
        return run(QStringList{QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-r"), QString::number(reference),
                               sim.linkPath()} +
                   values);
    };
    // References count from 1: 31 is the set point at address 30.
    EXPECT_TRUE(reg(31, {QStringLiteral("45")}).contains(QStringLiteral("Written 1 references")));
    EXPECT_TRUE(reg(31).contains(QStringLiteral("[31]: \t45")));
    // The set point is in tenths, so 1501 would be 150.1, one step above the maximum of 150.0.
    EXPECT_TRUE(reg(31, {QStringLiteral("1501")}).contains(QStringLiteral("Illegal data value")));
    // Reference 2 is address 1, the read-only revision. Refusing it as an address, not as a value,
    // is the expected answer.
    EXPECT_TRUE(reg(2, {QStringLiteral("5")}).contains(QStringLiteral("Illegal data address")));
    // Three references from 56 cover addresses 55, 56 and 57. Only 56 is missing from the map, but
    // that refuses the whole read.
    const QString gap = run({QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-r"), QStringLiteral("56"),
                             QStringLiteral("-c"), QStringLiteral("3"), sim.linkPath()});
    EXPECT_TRUE(gap.contains(QStringLiteral("Illegal data address"))) << gap.toStdString();
}

TEST_F(SimMbpoll, readsTheMeterFrequencyAsAFloatInBothWordOrders) {
    // mbpoll reads the low word first unless told -B (high word first).
    for (const bool highFirst : {false, true}) {
        SCOPED_TRACE(highFirst);
        // Each pass has its own process in place of the fixture's, because the float order is
        // fixed by the start arguments.
        SimProcess meter;
        ASSERT_TRUE(meter.start({QStringLiteral("--model"), QStringLiteral("EMT-610"), QStringLiteral("--float-order"),
                                 highFirst ? QStringLiteral("bigEndian") : QStringLiteral("wordSwapped")}))
            << meter.errorText().toStdString();
        // Type 3:float reads two input registers as one float; reference 51 is address 50.
        QStringList arguments = {QStringLiteral("-t"), QStringLiteral("3:float"), QStringLiteral("-r"),
                                 QStringLiteral("51"), meter.linkPath()};
        // The option goes to the front so that the link path stays the last argument.
        if (highFirst)
            arguments.prepend(QStringLiteral("-B"));
        const QString out = run(arguments);
        static const QRegularExpression value(QStringLiteral("\\[51\\]: \t([-0-9.e+]+)"));
        const QRegularExpressionMatch m = value.match(out);
        ASSERT_TRUE(m.hasMatch()) << out.toStdString();
        EXPECT_NEAR(m.captured(1).toDouble(), 50.0, 0.1);
    }
}

} // namespace
} // namespace keldra::test
