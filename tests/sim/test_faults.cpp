// Faults injected between libmodbus and the master, as the master sees them; the frame log; other
// slaves' traffic; and --pace against the computed wire time.

#include "sim_client.h"
#include "sim_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <bit>
#include <ctime>
#include <memory>

namespace keldra::test {
namespace {

// Read holding register 2 (the controller code) of slave 1, without the CRC libmodbus adds.
const QByteArray readCode = QByteArray::fromHex("010300020001");

// GoogleTest builds a new fixture for each test, so every test that calls startSim gets its own
// process, with counters at 0 and no faults left over from another test.
class SimFaults : public ::testing::Test {
protected:
    // Call as ASSERT_TRUE(startSim(...)): nothing below works without the device.
    bool startSim(const QStringList &extra = {}) {
        if (!sim.start(QStringList{QStringLiteral("--model"), QStringLiteral("RCX 3050")} + extra)) {
            ADD_FAILURE() << sim.errorText().toStdString();
            return false;
        }
        // Half a second is the default wait for a reply; tests that provoke timeouts or delays
        // change it with setTimeout.
        client = std::make_unique<SimClient>(sim.linkPath(), 1, 500);
        return client->isOpen();
    }
    int readCodeError() { return client->readHolding(2).error; }
    std::string command(const QString &line) { return sim.command(line).toStdString(); }

    // Declared before client, so it is destroyed after it: the master closes its port while the
    // device's process object still exists.
    SimProcess sim;
    std::unique_ptr<SimClient> client;
};

TEST_F(SimFaults, droppedRepliesTimeOutAndTheNextOneArrives) {
    ASSERT_TRUE(startSim());
    ASSERT_EQ(command(QStringLiteral("drop 2")), "ok");
    EXPECT_EQ(readCodeError(), ETIMEDOUT);
    EXPECT_EQ(readCodeError(), ETIMEDOUT);
    EXPECT_EQ(readCodeError(), 0);
    // A dropped reply still counts as a request but not as a reply: 3 requests = 1 reply + 2
    // dropped.
    EXPECT_EQ(command(QStringLiteral("stats")), "ok requests=3 replies=1 dropped=2");
}

TEST_F(SimFaults, aCorruptedCrcIsSeenByTheMasterOnceOnly) {
    ASSERT_TRUE(startSim());
    ASSERT_EQ(command(QStringLiteral("corrupt")), "ok");
    EXPECT_EQ(readCodeError(), EMBBADCRC);
    // Discards whatever is still waiting on the port, so the next read cannot begin with bytes of
    // the damaged exchange.
    modbus_flush(client->context());
    EXPECT_EQ(readCodeError(), 0);
}

TEST_F(SimFaults, noiseBytesComeAheadOfAnIntactReply) {
    ASSERT_TRUE(startSim());
    // Read raw, because libmodbus's own parser would take the noise for the start of a frame and
    // report an error instead of showing the bytes.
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
    // The limit is well above the 400 ms delay, so the late reply is still accepted. Further down,
    // 200 ms against a 600 ms delay makes the master give up first.
    client->setTimeout(2000);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(readCodeError(), 0);
    EXPECT_GE(timer.elapsed(), 400);

    ASSERT_EQ(command(QStringLiteral("delay 600")), "ok");
    client->setTimeout(200);
    // No read follows, since the late reply could still come in and be taken for the answer to it.
    EXPECT_EQ(readCodeError(), ETIMEDOUT);
}

TEST_F(SimFaults, anUnheardRequestGetsNoReplyAndAWriteDoesNotLand) {
    const QString logPath = sim.filePath(QStringLiteral("frames.log"));
    ASSERT_TRUE(startSim({QStringLiteral("--frame-log"), logPath}));
    const WordsResult before = client->readHolding(75);
    ASSERT_EQ(before.error, 0);
    // A rate of 1 leaves nothing to chance: each request goes unheard until the rate is set back
    // to 0, which has to happen before the register can be read again.
    ASSERT_EQ(command(QStringLiteral("rate deaf 1")), "ok");
    client->setTimeout(200);
    // Writes a value that differs from the current one, so a write that landed after all would
    // show in the second read.
    EXPECT_EQ(client->writeRegister(75, before.words[0] + 5), ETIMEDOUT);
    ASSERT_EQ(command(QStringLiteral("rate deaf 0")), "ok");
    const WordsResult after = client->readHolding(75);
    ASSERT_EQ(after.error, 0);
    EXPECT_EQ(after.words[0], before.words[0]);
    EXPECT_EQ(command(QStringLiteral("faults")),
              "ok drop=0 corrupt=0 noise=0 delay=0 delay-max=700 deaf=0 unheard=1 dropped=0 corrupted=0 noisy=0 delayed=0");
    // The unheard write is counted among the requests, giving 3 with the two reads, but not under
    // dropped, which is for replies held back.
    EXPECT_EQ(command(QStringLiteral("stats")), "ok requests=3 replies=2 dropped=0");

    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList tags;
    // The tag is the second field of a line, as in "1234 req 01 03 ...". The write shows up as
    // "req" followed by "unheard" where a reply would stand.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            tags.append(QString::fromLatin1(line.split(' ').value(1)));
    }
    EXPECT_EQ(tags, (QStringList{QStringLiteral("req"), QStringLiteral("rep"), QStringLiteral("req"),
                                 QStringLiteral("unheard"), QStringLiteral("req"), QStringLiteral("rep")}));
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
    // The monotonic clock is shared by all processes of the machine, so this time compares
    // directly with the simulator's stamps. It is taken after both exchanges and is therefore an
    // upper bound for every line.
    clock_gettime(CLOCK_MONOTONIC, &now);
    const qint64 nowMicros = qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;

    QFile file(sim.filePath(QStringLiteral("frames.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList expected = {
        QStringLiteral("req 01 03 00 02 00 01 25 CA"), QStringLiteral("rep 01 03 02 13 8A 34 D3"),
        QStringLiteral("req 01 03 00 02 00 01 25 CA"), QStringLiteral("drop 01 03 02 13 8A 34 D3")};
    // Must stop the test on a mismatch, because the loop below indexes expected by the line
    // number.
    ASSERT_EQ(lines.size(), expected.size()) << file.fileName().toStdString();
    qint64 previous = 0;
    static const QRegularExpression linePattern(QStringLiteral("^(\\d+) (.*)$"));
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = linePattern.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(m.captured(2), expected[i]);
        const qint64 micros = m.captured(1).toLongLong();
        // Equal stamps are allowed, as two lines can fall within the same microsecond.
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
        // Uses a device of its own for each speed; the fixture's is never started here. SimClient
        // opens the port at 9600 in both rounds, which does no harm because a pseudo-terminal does
        // not slow bytes down: the timing comes from --pace alone.
        ASSERT_TRUE(paced.start({QStringLiteral("--model"), QStringLiteral("KD-SCU-08"), QStringLiteral("--pace"),
                                 QStringLiteral("--baud"), QString::number(baud)}))
            << paced.errorText().toStdString();
        SimClient pacedClient(paced.linkPath(), 1, 3000);
        ASSERT_TRUE(pacedClient.isOpen());
        // 100 registers: an 8-byte request and a 205-byte reply, ten bits a byte on the line,
        // and the 3.5 characters of silence after the request before the device takes it up.
        constexpr int transactions = 6;
        // The reply's 5 extra bytes are address, function, byte count and a two-byte CRC, so one
        // transaction is 8 + 5 + 200 = 213 bytes.
        constexpr int bytes = 8 + 5 + 2 * 100;
        // At 9600 baud: 6 * (213 + 3.5) * 10 / 9600 = 1.353 s; at 19200 half of that, 0.677 s.
        const double expected = transactions * (bytes + 3.5) * 10.0 / baud;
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

// The frame log as (tag, bytes) pairs, and the monotonic time of each line.
struct LogLine {
    qint64 micros = 0;
    QString tag;
    QByteArray bytes;
};

// A file that cannot be opened gives an empty list, which the callers notice through their counts.
QList<LogLine> readFrameLog(const QString &path) {
    QList<LogLine> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QList<QByteArray> fields = raw.trimmed().split(' ');
        // Skips the empty piece that split leaves after the last newline.
        if (fields.size() < 2)
            continue;
        LogLine line{fields[0].toLongLong(), QString::fromLatin1(fields[1]), {}};
        for (qsizetype i = 2; i < fields.size(); ++i)
            line.bytes.append(char(fields[i].toUInt(nullptr, 16)));
        lines.append(line);
    }
    return lines;
}

// Walks over a's length, so b must be at least as long. 0x8a against 0x8b differs in one bit. The
// cast is needed because the XOR of two chars is a signed int, which std::popcount does not take.
int bitsDifferent(const QByteArray &a, const QByteArray &b) {
    int bits = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        bits += std::popcount(quint8(a[i] ^ b[i]));
    return bits;
}

// Reads 60 times with every fault at 30 %: each reply the master got is the clean reply, that
// reply with one bit flipped, and/or with 1-16 noise bytes on one side; the counters say how often.
TEST_F(SimFaults, faultsByChanceHitRepliesAtTheirRatesAndEachAsDescribed) {
    const QString logPath = sim.filePath(QStringLiteral("frames.log"));
    ASSERT_TRUE(startSim({QStringLiteral("--frame-log"), logPath, QStringLiteral("--seed"), QStringLiteral("11"),
                          QStringLiteral("--drop-rate"), QStringLiteral("0.3"), QStringLiteral("--corrupt-rate"),
                          QStringLiteral("0.3"), QStringLiteral("--noise-rate"), QStringLiteral("0.3"),
                          QStringLiteral("--delay-rate"), QStringLiteral("0.3"), QStringLiteral("--delay-max"),
                          QStringLiteral("60")}));
    // Above the 60 ms longest delay, so a delay alone does not make the master give up.
    client->setTimeout(200);
    constexpr int reads = 60;
    for (int i = 0; i < reads; ++i) {
        const WordsResult result = client->readHolding(2);
        // A fault may lose a reply, never change the value a master accepts.
        if (result.error == 0) {
            EXPECT_EQ(result.words[0], 5002);
        }
        // Noise or the rest of a damaged frame may still be waiting; left there, it would spoil
        // the next read as well.
        modbus_flush(client->context());
    }
    const QString faults = sim.command(QStringLiteral("faults"));
    static const QRegularExpression counters(
        QStringLiteral("dropped=(\\d+) corrupted=(\\d+) noisy=(\\d+) delayed=(\\d+)$"));
    const QRegularExpressionMatch m = counters.match(faults);
    ASSERT_TRUE(m.hasMatch()) << faults.toStdString();
    const int dropped = m.captured(1).toInt(), corrupted = m.captured(2).toInt(), noisy = m.captured(3).toInt();
    // 60 replies at 30 %: 18 on average; far outside this band the rate is not applied.
    for (const int count : {dropped, m.captured(4).toInt()}) {
        EXPECT_GE(count, 5) << faults.toStdString();
        EXPECT_LE(count, 35) << faults.toStdString();
    }

    // The two literals join before they are decoded, giving the seven bytes 01 03 02 13 8a 34 d3.
    const QByteArray clean = QByteArray::fromHex("0103021" "38a34d3");
    int seenDropped = 0, seenFlipped = 0, seenNoisy = 0;
    qint64 requestAt = 0;
    for (const LogLine &line : readFrameLog(logPath)) {
        if (line.tag == QStringLiteral("req"))
            requestAt = line.micros;
        if (line.tag == QStringLiteral("drop"))
            ++seenDropped;
        if (line.tag != QStringLiteral("rep"))
            continue;
        const qsizetype extra = line.bytes.size() - clean.size();
        ASSERT_TRUE(extra >= 0 && extra <= 16) << line.bytes.toHex(' ').toStdString();
        // The log does not say on which side the noise lies, so the clean reply is compared with
        // both ends and the closer match counts. With 10 bytes, extra is 3: noise ahead puts the
        // reply at offset 3, noise behind puts it at 0. Without noise both comparisons are the
        // same.
        const int ahead = bitsDifferent(line.bytes.mid(extra), clean);
        const int behind = bitsDifferent(line.bytes.left(clean.size()), clean);
        const int flipped = std::min(ahead, behind);
        EXPECT_LE(flipped, 1) << line.bytes.toHex(' ').toStdString();
        seenFlipped += flipped;
        seenNoisy += extra > 0;
        // Held back at most the longest delay (and the loop's own latency).
        EXPECT_LE(line.micros - requestAt, 60000 + 40000);
    }
    // The log and the counters must agree exactly. Since "drop" lines are skipped above, this also
    // requires that a dropped reply is not counted as corrupted or noisy.
    EXPECT_EQ(seenDropped, dropped);
    EXPECT_EQ(seenFlipped, corrupted);
    EXPECT_EQ(seenNoisy, noisy);
}

TEST_F(SimFaults, theSameSeedGivesTheSameFaultsAndRatesChangeWhileRunning) {
    // Runs one fresh device with the given seed and returns its log without the time stamps, which
    // differ from run to run. If the device does not start, the list holds only the error text and
    // fails the size check below.
    const auto faultsOf = [](const QString &seed) {
        SimProcess device;
        const QString logPath = device.filePath(QStringLiteral("frames.log"));
        if (!device.start({QStringLiteral("--model"), QStringLiteral("RCX 3050"), QStringLiteral("--seed"), seed,
                           QStringLiteral("--frame-log"), logPath}))
            return QStringList{device.errorText()};
        // Both rates are set before the first request, so runs with the same seed meet the same
        // requests under the same rates.
        device.command(QStringLiteral("rate drop 0.5"));
        device.command(QStringLiteral("rate corrupt 0.5"));
        SimClient master(device.linkPath(), 1, 100);
        for (int i = 0; i < 24; ++i) {
            master.readHolding(2);
            modbus_flush(master.context());
        }
        QStringList seen;
        for (const LogLine &line : readFrameLog(logPath))
            seen.append(line.tag + QLatin1Char(' ') + QString::fromLatin1(line.bytes.toHex()));
        return seen;
    };
    const QStringList first = faultsOf(QStringLiteral("42"));
    // 24 reads, each logged as a request and then as either a reply or a drop, make 48 lines.
    EXPECT_EQ(first.size(), 48);
    EXPECT_EQ(faultsOf(QStringLiteral("42")), first);
    EXPECT_NE(faultsOf(QStringLiteral("43")), first);
}

// The register history: "TIME SPACE ADDRESS VALUE" lines, every value from the start, each change
// as it happens and before the master sees a reply that carries it.
struct HistoryLine {
    qint64 micros = 0;
    QString space;
    int address = 0;
    int value = 0;
};

QList<HistoryLine> readHistory(const QString &path) {
    QList<HistoryLine> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QList<QByteArray> f = raw.split(' ');
        // Only lines with exactly four fields count, which leaves out the empty piece after the
        // last newline.
        if (f.size() == 4)
            lines.append({f[0].toLongLong(), QString::fromLatin1(f[1]), f[2].toInt(), f[3].toInt()});
    }
    return lines;
}

qint64 monotonicMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

TEST_F(SimFaults, theRegisterHistoryHoldsEveryValueFromTheStartAndEachChangeBeforeItsReply) {
    const QString path = sim.filePath(QStringLiteral("history.log"));
    ASSERT_TRUE(startSim({QStringLiteral("--history"), path, QStringLiteral("--speed"), QStringLiteral("50")}));
    const qint64 beforeWrite = monotonicMicros();
    ASSERT_EQ(client->writeRegister(75, 25), 0); // the set point, 2.5 °C
    ASSERT_EQ(client->writeCoil(6, true), 0);    // coil 7, Light
    // Taken once both replies are in, so a change stamped no later than this was not recorded
    // after the master had moved on.
    const qint64 afterReplies = monotonicMicros();
    ASSERT_EQ(command(QStringLiteral("set holding 77 300")), "ok");
    client->readHolding(2); // the loop has run since the command
    ::usleep(500000);

    const QList<HistoryLine> lines = readHistory(path);
    ASSERT_FALSE(lines.isEmpty());
    // The values written at the start share one time stamp, which is how the loop tells them from
    // later changes.
    const qint64 start = lines.first().micros;
    QSet<QString> atStart;
    int startLines = 0;
    qint64 previous = start;
    QList<int> roomValues;
    for (const HistoryLine &line : lines) {
        EXPECT_GE(line.micros, previous);
        previous = line.micros;
        if (line.micros == start) {
            atStart.insert(line.space + QLatin1Char(' ') + QString::number(line.address));
            ++startLines;
        }
        if (line.space == QStringLiteral("holding") && line.address == 5)
            roomValues.append(line.value);
    }
    // Every cell once at the start: the map's registers and all seven coils.
    EXPECT_EQ(startLines, atStart.size());
    for (const char *cell : {"holding 2", "holding 5", "holding 75", "coil 1", "coil 7"})
        EXPECT_TRUE(atStart.contains(QString::fromLatin1(cell))) << cell;
    // Returns the first line with exactly this value, or nullptr. The pointer refers into lines,
    // which must stay unchanged while it is used. Coils are numbered from 1 here, so the coil
    // written at address 6 is looked up as 7.
    const auto find = [&lines](const char *space, int address, int value) -> const HistoryLine * {
        for (const HistoryLine &line : lines) {
            if (line.space == QLatin1String(space) && line.address == address && line.value == value)
                return &line;
        }
        return nullptr;
    };
    const HistoryLine *setpoint = find("holding", 75, 25);
    const HistoryLine *light = find("coil", 7, 1);
    ASSERT_TRUE(setpoint && light);
    // Also fails if 25 was already the starting value, because find would then return the line
    // from the start, which is older than the write.
    EXPECT_GE(setpoint->micros, beforeWrite);
    EXPECT_LE(light->micros, afterReplies);
    EXPECT_TRUE(find("holding", 77, 300));
    // The room warms and cools at 50 times the real pace: its register moves.
    EXPECT_GE(roomValues.size(), 2);
}

} // namespace
} // namespace keldra::test
