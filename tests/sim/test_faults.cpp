// Faults injected between libmodbus and the master, as the master sees them; the frame log; other
// slaves' traffic; and --pace against the computed wire time.

#include "sim_client.h"
#include "sim_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

namespace keldra::test {
namespace {

// Read holding register 2 (the controller code) of slave 1, without the CRC libmodbus adds.
const QByteArray readCode = QByteArray::fromHex("010300020001");

class SimFaults : public ::testing::Test {
protected:
    // Call as ASSERT_TRUE(startSim(...)): nothing below works without the device.
    bool startSim(const QStringList &extra = {}) {
        if (!sim.start(QStringList{QStringLiteral("--model"), QStringLiteral("RCX 3050")} + extra)) {
            ADD_FAILURE() << sim.errorText().toStdString();
            return false;
        }
        client = std::make_unique<SimClient>(sim.linkPath(), 1, 500);
        return client->isOpen();
    }
    int readCodeError() { return client->readHolding(2).error; }
    std::string command(const QString &line) { return sim.command(line).toStdString(); }

    SimProcess sim;
    std::unique_ptr<SimClient> client;
};

TEST_F(SimFaults, droppedRepliesTimeOutAndTheNextOneArrives) {
    ASSERT_TRUE(startSim());
    ASSERT_EQ(command(QStringLiteral("drop 2")), "ok");
    EXPECT_EQ(readCodeError(), ETIMEDOUT);
    EXPECT_EQ(readCodeError(), ETIMEDOUT);
    EXPECT_EQ(readCodeError(), 0);
    EXPECT_EQ(command(QStringLiteral("stats")), "ok requests=3 replies=1 dropped=2");
}

TEST_F(SimFaults, aCorruptedCrcIsSeenByTheMasterOnceOnly) {
    ASSERT_TRUE(startSim());
    ASSERT_EQ(command(QStringLiteral("corrupt")), "ok");
    EXPECT_EQ(readCodeError(), EMBBADCRC);
    modbus_flush(client->context());
    EXPECT_EQ(readCodeError(), 0);
}

TEST_F(SimFaults, noiseBytesComeAheadOfAnIntactReply) {
    ASSERT_TRUE(startSim());
    const QByteArray clean = client->exchangeRaw(readCode, 1000);
    ASSERT_EQ(clean.toHex(), QByteArray("010302138a"
                                        "34d3")); // 5002 and its CRC
    ASSERT_EQ(command(QStringLiteral("noise 3")), "ok");
    const QByteArray noisy = client->exchangeRaw(readCode, 1000);
    ASSERT_EQ(noisy.size(), clean.size() + 3);
    EXPECT_EQ(noisy.mid(3), clean);
    // None of the noise looks like the start of our reply.
    EXPECT_FALSE(noisy.left(3).contains('\x01'));
}

TEST_F(SimFaults, aDelayedReplyArrivesLateOrAfterTheMasterGaveUp) {
    ASSERT_TRUE(startSim());
    ASSERT_EQ(command(QStringLiteral("delay 400")), "ok");
    client->setTimeout(2000);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(readCodeError(), 0);
    EXPECT_GE(timer.elapsed(), 400);

    ASSERT_EQ(command(QStringLiteral("delay 600")), "ok");
    client->setTimeout(200);
    EXPECT_EQ(readCodeError(), ETIMEDOUT);
}

TEST_F(SimFaults, requestsForAnotherSlaveGetNoReplyAndDoNotDisturbTheNext) {
    ASSERT_TRUE(startSim());
    client->setSlave(2);
    EXPECT_EQ(readCodeError(), ETIMEDOUT);
    client->setSlave(1);
    EXPECT_EQ(readCodeError(), 0);
    EXPECT_EQ(readCodeError(), 0);
}

TEST_F(SimFaults, theFrameLogHasEveryRequestAndReplyWithMonotonicMicroseconds) {
    ASSERT_TRUE(startSim({QStringLiteral("--frame-log"), sim.filePath(QStringLiteral("frames.log"))}));
    ASSERT_EQ(readCodeError(), 0);
    ASSERT_EQ(command(QStringLiteral("drop")), "ok");
    EXPECT_EQ(readCodeError(), ETIMEDOUT);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const qint64 nowMicros = qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;

    QFile file(sim.filePath(QStringLiteral("frames.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList expected = {
        QStringLiteral("req 01 03 00 02 00 01 25 CA"), QStringLiteral("rep 01 03 02 13 8A 34 D3"),
        QStringLiteral("req 01 03 00 02 00 01 25 CA"), QStringLiteral("drop 01 03 02 13 8A 34 D3")};
    ASSERT_EQ(lines.size(), expected.size()) << file.fileName().toStdString();
    qint64 previous = 0;
    static const QRegularExpression linePattern(QStringLiteral("^(\\d+) (.*)$"));
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = linePattern.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(m.captured(2), expected[i]);
        const qint64 micros = m.captured(1).toLongLong();
        EXPECT_GE(micros, previous);
        EXPECT_LE(micros, nowMicros);
        EXPECT_GT(micros, nowMicros - 60 * 1000000LL);
        previous = micros;
    }
}

TEST_F(SimFaults, pacingHoldsEveryFrameForItsWireTime) {
    for (const int baud : {9600, 19200}) {
        SCOPED_TRACE(baud);
        SimProcess paced;
        ASSERT_TRUE(paced.start({QStringLiteral("--model"), QStringLiteral("KD-SCU-08"), QStringLiteral("--pace"),
                                 QStringLiteral("--baud"), QString::number(baud)}))
            << paced.errorText().toStdString();
        SimClient pacedClient(paced.linkPath(), 1, 3000);
        ASSERT_TRUE(pacedClient.isOpen());
        // 100 registers: an 8-byte request and a 205-byte reply, ten bits a byte on the line.
        constexpr int transactions = 6;
        constexpr int bytes = 8 + 5 + 2 * 100;
        const double expected = transactions * bytes * 10.0 / baud;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < transactions; ++i)
            ASSERT_EQ(pacedClient.readHolding(5, 100).error, 0);
        const double measured = timer.nsecsElapsed() / 1e9;
        std::printf("pacing at %d baud: %.3f s for %d transactions, wire time %.3f s (%.1f %%)\n", baud, measured,
                    transactions, expected, 100 * measured / expected);
        // Never faster than the line; the margin above absorbs a loaded machine's scheduling.
        EXPECT_GE(measured, expected * 0.98);
        EXPECT_LE(measured, expected * 1.35);
    }
}

} // namespace
} // namespace keldra::test
