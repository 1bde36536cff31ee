// Several simulated devices on one link: each answers its own address only and as itself, control
// commands reach only the device they name, the line's faults and pacing are shared, and each
// device keeps its own register history.

#include "sim_client.h"
#include "sim_process.h"

#include "catalogue/register_metadata.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace keldra::test {
namespace {

const QStringList mixedLink = {QStringLiteral("RCX 3050@1"), QStringLiteral("KD-SCU-08@2"), QStringLiteral("EMT-610@3"),
                               QStringLiteral("VM 140@7")};

// The model a read of holding register 2 (the detection code) names; "" when the read failed.
QString modelAt(SimClient &master, int slave) {
    master.setSlave(slave);
    const WordsResult code = master.readHolding(2);
    if (code.error != 0)
        return {};
    return builtinModelForCode(code.words[0]).value_or(QStringLiteral("code %1").arg(code.words[0]));
}

// The holding register of a model's own slave address setting ("Id"), if it has one.
std::optional<int> addressSettingOf(const QString &model) {
    for (const ParamDef &def : builtinParamsFor(model)) {
        if (def.code.compare(QStringLiteral("id"), Qt::CaseInsensitive) == 0 && def.space == RegSpace::holding)
            return def.addr;
    }
    return std::nullopt;
}

// A control command's reply, as text gtest prints readably.
std::string ask(SimProcess &sim, const QString &line) { return sim.command(line).toStdString(); }
std::string ask(SimProcess &sim, const char *line) { return ask(sim, QString::fromUtf8(line)); }

TEST(SimSite, eachDeviceOfAMixedLinkAnswersAsItselfAndNoOtherAddressAnswers) {
    SimProcess sim;
    ASSERT_TRUE(sim.startSite(mixedLink)) << sim.errorText().toStdString();
    SimClient master(sim.linkPath(), 1, 300);
    ASSERT_TRUE(master.isOpen());
    const std::pair<int, const char *> expected[] = {{1, "RCX 3050"}, {2, "KD-SCU-08"}, {3, "EMT-610"}, {7, "VM 140"}};
    // Twice round, in another order the second time: a reply never comes from the device asked before.
    for (const auto &[slave, model] : expected)
        EXPECT_EQ(modelAt(master, slave), QString::fromUtf8(model)) << slave;
    for (auto it = std::rbegin(expected); it != std::rend(expected); ++it)
        EXPECT_EQ(modelAt(master, it->first), QString::fromUtf8(it->second)) << it->first;
    // The meter's live values are its own too: its input registers answer, a controller's do not.
    master.setSlave(3);
    EXPECT_EQ(master.readInput(0, 2).error, 0);
    master.setSlave(1);
    EXPECT_NE(master.readInput(0, 2).error, 0);

    for (const int absent : {4, 6, 8, 247}) {
        master.setSlave(absent);
        EXPECT_EQ(master.readHolding(2).error, ETIMEDOUT) << absent;
    }
    // A request nobody answered leaves nothing behind for the next one.
    EXPECT_EQ(modelAt(master, 2), QStringLiteral("KD-SCU-08"));
    EXPECT_EQ(ask(sim, "devices"),
              "ok @1 RCX 3050; @2 KD-SCU-08; @3 EMT-610; @7 VM 140");
    // Eleven reads reached a device (the four absent ones did not), each answered.
    EXPECT_EQ(ask(sim, "stats"), "ok requests=11 replies=11 dropped=0");
    EXPECT_EQ(ask(sim, "@7 stats"), "ok requests=2 replies=2 dropped=0");
    EXPECT_EQ(sim.stop(), 0);
}

TEST(SimSite, twoDevicesOfOneModelEachHoldTheirOwnAddressAndValues) {
    const QString model = QStringLiteral("RCX 1800T");
    const auto idRegister = addressSettingOf(model);
    ASSERT_TRUE(idRegister);
    SimProcess sim;
    ASSERT_TRUE(sim.startSite({model + QStringLiteral("@4"), QStringLiteral("rcx-1800t@9")}))
        << sim.errorText().toStdString();
    SimClient master(sim.linkPath(), 4, 300);
    for (const int slave : {4, 9}) {
        master.setSlave(slave);
        const WordsResult id = master.readHolding(*idRegister);
        ASSERT_EQ(id.error, 0);
        EXPECT_EQ(id.words[0], slave);
    }
    // A write over the wire lands on the device addressed only.
    master.setSlave(9);
    ASSERT_EQ(master.writeRegister(*idRegister, 20), 0);
    EXPECT_EQ(ask(sim, QStringLiteral("@9 get holding %1").arg(*idRegister)), "ok 20");
    EXPECT_EQ(ask(sim, QStringLiteral("@4 get holding %1").arg(*idRegister)), "ok 4");
}

TEST(SimSite, controlCommandsReachOnlyTheSlaveTheyName) {
    SimProcess sim;
    ASSERT_TRUE(sim.startSite({QStringLiteral("RCX 3050@1"), QStringLiteral("RCX 3050@4"), QStringLiteral("KD-SCU-08@2")}))
        << sim.errorText().toStdString();
    SimClient master(sim.linkPath(), 1, 300);
    const auto readCode = [&master](int slave) {
        master.setSlave(slave);
        const WordsResult r = master.readHolding(2);
        modbus_flush(master.context());
        return r.error != 0 ? -r.error : r.words[0];
    };

    // A device's command without its slave is refused, never guessed.
    EXPECT_EQ(ask(sim, "set holding 2 1234"),
              "error: set is for one device: name it first, as @1 set holding 2 1234 (slaves 1, 4, 2)");
    EXPECT_EQ(ask(sim, "@9 get holding 2"),
              "error: no device at slave 9 on this link (slaves 1, 4, 2)");
    EXPECT_EQ(ask(sim, "@0 get holding 2").substr(0, 40),
              "error: the slave must be a whole number ");
    EXPECT_EQ(ask(sim, "@4"), "error: usage: @SLAVE COMMAND");
    EXPECT_EQ(ask(sim, "@4 rate drop 0.5"),
              "error: rate is of the whole line: give it without @SLAVE");
    EXPECT_EQ(readCode(4), 5002);

    EXPECT_EQ(ask(sim, "@4 set holding 2 1234"), "ok");
    EXPECT_EQ(ask(sim, "@1 get holding 2"), "ok 5002");
    EXPECT_EQ(readCode(4), 1234);
    EXPECT_EQ(readCode(1), 5002);
    EXPECT_EQ(ask(sim, "@2 temp room 3"),
              "error: this model has no simulated temperatures");

    // A device's counted fault hits its own next reply; the line's, whichever device answers next.
    ASSERT_EQ(ask(sim, "@1 drop"), "ok");
    EXPECT_EQ(readCode(4), 1234);
    EXPECT_EQ(readCode(2), 30008);
    EXPECT_EQ(readCode(1), -ETIMEDOUT);
    EXPECT_EQ(readCode(1), 5002);
    ASSERT_EQ(ask(sim, "drop"), "ok");
    EXPECT_EQ(readCode(2), -ETIMEDOUT);
    EXPECT_EQ(readCode(1), 5002);
    ASSERT_EQ(ask(sim, "@4 corrupt"), "ok");
    EXPECT_EQ(readCode(1), 5002);
    EXPECT_EQ(readCode(4), -EMBBADCRC);
    EXPECT_EQ(ask(sim, "@1 stats"), "ok requests=5 replies=4 dropped=1");

    // A device off the line hears nothing: it neither answers nor acts on a write.
    ASSERT_EQ(ask(sim, "@4 offline"), "ok");
    EXPECT_EQ(ask(sim, "devices"),
              "ok @1 RCX 3050; @4 RCX 3050 offline; @2 KD-SCU-08");
    EXPECT_EQ(readCode(4), -ETIMEDOUT);
    master.setSlave(4);
    EXPECT_EQ(master.writeCoil(0, true), ETIMEDOUT);
    EXPECT_EQ(readCode(1), 5002);
    ASSERT_EQ(ask(sim, "@4 online"), "ok");
    EXPECT_EQ(readCode(4), 1234);
}

TEST(SimSite, aLinkOfOneDeviceTakesItsOwnSlaveAsPrefixAndNoOther) {
    SimProcess sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--model"), QStringLiteral("RCX 3050"), QStringLiteral("--slave"),
                           QStringLiteral("3")}))
        << sim.errorText().toStdString();
    EXPECT_EQ(ask(sim, "get holding 2"), "ok 5002");
    EXPECT_EQ(ask(sim, "@3 get holding 2"), "ok 5002");
    EXPECT_EQ(ask(sim, "@1 get holding 2"),
              "error: no device at slave 1 on this link (slaves 3)");
    EXPECT_EQ(ask(sim, "@3 drop"), "ok");
    SimClient master(sim.linkPath(), 3, 300);
    EXPECT_EQ(master.readHolding(2).error, ETIMEDOUT);
    EXPECT_EQ(master.readHolding(2).error, 0);
}

struct SimRun {
    int exitCode = -1;
    QString out;
    QString err;
};

SimRun runSim(const QStringList &arguments) {
    QProcess process;
    process.start(SimProcess::binaryPath(), arguments);
    SimRun run;
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(SimSite, badDeviceArgumentsAreUsageErrors) {
    const auto d = QStringLiteral("--device");
    const auto rcx = QStringLiteral("RCX 3050@1");
    const struct {
        QStringList arguments;
        const char *message;
    } cases[] = {
        {{d, QStringLiteral("@3")}, "--device \"@3\" names no model"},
        {{d, QStringLiteral("RCX 9999@3")}, "Unknown model \"RCX 9999\" in --device \"RCX 9999@3\""},
        {{d, QStringLiteral("RCX 3050@0")}, "must be a whole number from 1 to 247, not \"0\""},
        {{d, QStringLiteral("RCX 3050@248")}, "must be a whole number from 1 to 247, not \"248\""},
        {{d, QStringLiteral("RCX 3050@x")}, "must be a whole number from 1 to 247, not \"x\""},
        {{d, QStringLiteral("RCX 3050@")}, "must be a whole number from 1 to 247, not \"\""},
        {{d, QStringLiteral("RCX 3050")}, "--device takes MODEL@SLAVE"},
        {{d, rcx, d, QStringLiteral("kd-scu-08@1")}, "Slave 1 is given to two devices (RCX 3050 and KD-SCU-08)"},
        {{d, rcx, QStringLiteral("--model"), QStringLiteral("VM 140")}, "--device cannot be combined with --model"},
        {{d, rcx, QStringLiteral("--slave"), QStringLiteral("2")}, "--device cannot be combined with --model or --slave"},
        {{d, rcx, QStringLiteral("--float-order"), QStringLiteral("bigEndian")}, "applies to the meter"},
        {{d}, "Missing value after '--device'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const SimRun run = runSim(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(QStringLiteral("READY")));
    }
}

TEST(SimSite, aSiteRunNamesItsDevicesAndMeterOptionsReachEveryMeter) {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("site"));
    // The slave address edges, the link-name and letter-case forms, two meters.
    const SimRun run = runSim({QStringLiteral("--device"), QStringLiteral("rcx-3050@247"), QStringLiteral("--device"),
                               QStringLiteral("emt-610@1"), QStringLiteral("--device"), QStringLiteral("Emt-610@2"),
                               QStringLiteral("--float-order"), QStringLiteral("bigEndian"), QStringLiteral("--link"),
                               link, QStringLiteral("--seconds"), QStringLiteral("0.3")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("DEVICE 247 RCX 3050\nDEVICE 1 EMT-610\nDEVICE 2 EMT-610\nCONTROL ") + link +
                           QStringLiteral(".ctl\nREADY ") + link + QLatin1Char('\n'));

    SimProcess sim;
    ASSERT_TRUE(sim.startSite({QStringLiteral("EMT-610@1"), QStringLiteral("EMT-610@2"), QStringLiteral("RCX 3050@3")},
                              {QStringLiteral("--input-shift"), QStringLiteral("1")}))
        << sim.errorText().toStdString();
    SimClient master(sim.linkPath(), 1, 300);
    // Shifted one address up on both meters: the map's first input register answers at 1, not 0.
    for (const int meter : {1, 2}) {
        master.setSlave(meter);
        EXPECT_EQ(master.readInput(1, 2).error, 0) << meter;
        EXPECT_EQ(master.readInput(0, 1).error, EMBXILADD) << meter;
    }
}

// Two requests to different slaves written at once: the line carries the first request, then
// the first reply, then the second reply, never two frames at the same time. 100 registers of a
// scanner make replies of 205 bytes; a relay that let the two devices talk over each other would
// deliver both in about one reply's time.
TEST(SimSite, pacedRepliesOfDifferentDevicesFollowEachOtherOnTheLine) {
    constexpr int baud = 9600;
    SimProcess sim;
    ASSERT_TRUE(sim.startSite({QStringLiteral("KD-SCU-08@1"), QStringLiteral("KD-SCV-08@2")},
                              {QStringLiteral("--pace"), QStringLiteral("--baud"), QString::number(baud)}))
        << sim.errorText().toStdString();
    SimClient master(sim.linkPath(), 1, 3000);
    ASSERT_TRUE(master.isOpen());
    constexpr int requestBytes = 8;
    constexpr int replyBytes = 5 + 2 * 100;
    const auto wireSeconds = [](double bytes) { return bytes * 10.0 / baud; };
    // The lower bound the pacing guarantees: first request, its silence, both replies (less a
    // microsecond a frame, which the simulator's times are rounded down to).
    const double atLeast = wireSeconds(requestBytes + 3.5 + 2 * replyBytes) - 4e-6;

    modbus_flush(master.context());
    QElapsedTimer timer;
    timer.start();
    for (const char slave : {'\x01', '\x02'}) {
        const QByteArray pdu = QByteArray(1, slave) + QByteArray::fromHex("0300050064");
        ASSERT_GT(modbus_send_raw_request(master.context(), reinterpret_cast<const uint8_t *>(pdu.constData()),
                                          static_cast<int>(pdu.size())),
                  0);
    }
    QByteArray replies;
    const int fd = modbus_get_socket(master.context());
    while (replies.size() < 2 * replyBytes && timer.elapsed() < 5000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char chunk[512];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0)
            replies.append(chunk, static_cast<qsizetype>(n));
    }
    const double measured = timer.nsecsElapsed() / 1e9;
    std::printf("two paced replies at %d baud: %.3f s, at least %.3f s on the line\n", baud, measured, atLeast);
    ASSERT_EQ(replies.size(), 2 * replyBytes);
    // Each reply whole and in the order asked: address, function, byte count.
    EXPECT_EQ(replies.left(3), QByteArray::fromHex("0103C8"));
    EXPECT_EQ(replies.mid(replyBytes, 3), QByteArray::fromHex("0203C8"));
    EXPECT_GE(measured, atLeast);
}

TEST(SimSite, eachDeviceKeepsItsOwnHistoryInTheSingleDeviceFormat) {
    SimProcess sim;
    const QString path = sim.filePath(QStringLiteral("history.log"));
    ASSERT_TRUE(sim.startSite({QStringLiteral("RCX 3050@1"), QStringLiteral("KD-SCU-08@12")},
                              {QStringLiteral("--history"), path}))
        << sim.errorText().toStdString();
    ASSERT_EQ(ask(sim, "@12 set holding 2 77"), "ok");
    ASSERT_EQ(sim.stop(), 0);
    EXPECT_FALSE(QFileInfo::exists(path));
    const auto linesOf = [](const QString &name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'))
                                              : QStringList();
    };
    const auto has = [](const QStringList &lines, const QString &tail) {
        return std::any_of(lines.begin(), lines.end(), [&tail](const QString &line) {
            return line.section(QLatin1Char(' '), 1) == tail;
        });
    };
    const QStringList controller = linesOf(path + QStringLiteral("@1"));
    const QStringList scanner = linesOf(path + QStringLiteral("@12"));
    EXPECT_TRUE(has(controller, QStringLiteral("holding 2 5002")));
    EXPECT_FALSE(has(controller, QStringLiteral("holding 2 77")));
    EXPECT_TRUE(has(scanner, QStringLiteral("holding 2 30008")));
    EXPECT_TRUE(has(scanner, QStringLiteral("holding 2 77")));
    // The scanner's history holds none of the controller's coils.
    EXPECT_TRUE(std::any_of(controller.begin(), controller.end(),
                            [](const QString &line) { return line.section(QLatin1Char(' '), 1, 1) == QStringLiteral("coil"); }));
    EXPECT_FALSE(std::any_of(scanner.begin(), scanner.end(),
                             [](const QString &line) { return line.section(QLatin1Char(' '), 1, 1) == QStringLiteral("coil"); }));
}

// The size of a large site: every built-in model in turn at addresses 1..32, each answering as
// itself. Prints how long the start took.
TEST(SimSite, thirtyTwoDevicesOnOneLinkEachAnswerAsItself) {
    const QStringList models = builtinModelKeys();
    QStringList devices;
    for (int slave = 1; slave <= 32; ++slave)
        devices.append(models[(slave - 1) % models.size()] + QLatin1Char('@') + QString::number(slave));
    SimProcess sim;
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(sim.startSite(devices)) << sim.errorText().toStdString();
    std::printf("32 devices ready in %lld ms\n", static_cast<long long>(timer.elapsed()));
    SimClient master(sim.linkPath(), 1, 500);
    for (int slave = 1; slave <= 32; ++slave)
        EXPECT_EQ(modelAt(master, slave), models[(slave - 1) % models.size()]) << slave;
    EXPECT_EQ(sim.stop(), 0);
}

} // namespace
} // namespace keldra::test
