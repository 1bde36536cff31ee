// What the command line writes must be on the disk or the run must say it is not: the CSV log of
// `watch` (made only once the device answered, every row written, flushed and synced, a lost link
// and a reconnect as rows of their own), results that cannot reach standard output, and capture
// files whose sync fails. Full disks are real here: /dev/full, and a volume whose backing store is
// full so that writes succeed and only the sync fails (tests/support/scratch_volume.h, root only).
#include "coro_test.h"
#include "scratch_volume.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>

using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

QString keldraPath() { return qEnvironmentVariable("KELDRA_BUILD_DIR") + QStringLiteral("/tools/cli/keldra"); }

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// One run of the tool, with a data folder of its own so that packs of this machine change nothing.
class Tool {
public:
    explicit Tool(const QStringList &args, const QString &stdoutFile = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), _data.path());
        _process.setProcessEnvironment(env);
        if (!stdoutFile.isEmpty())
            _process.setStandardOutputFile(stdoutFile);
        _process.start(keldraPath(), args);
        if (!_process.waitForStarted(10000))
            ADD_FAILURE() << "cannot start keldra (build the keldra target first)";
        _process.closeWriteChannel();
    }
    ~Tool() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished();
        }
    }
    void signal(int number) { ::kill(static_cast<pid_t>(_process.processId()), number); }
    CliRun finish(std::chrono::milliseconds limit = 60s) {
        if (!spinUntil([this] { return _process.state() == QProcess::NotRunning; }, limit)) {
            ADD_FAILURE() << "keldra did not finish: " << _process.arguments().join(QLatin1Char(' ')).toStdString();
            return {};
        }
        return {_process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1,
                QString::fromUtf8(_process.readAllStandardOutput()), QString::fromUtf8(_process.readAllStandardError())};
    }

private:
    QTemporaryDir _data;
    QProcess _process;
};

CliRun keldra(const QStringList &args, const QString &stdoutFile = {}) { return Tool(args, stdoutFile).finish(); }

// The rows of a CSV file the tool wrote (CRLF rows; no field here holds a comma or a quote).
QList<QStringList> csvRows(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> rows;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        rows.append(line.split(QLatin1Char(',')));
    return rows;
}

qsizetype cycleCount(const QString &out) { return out.count(QStringLiteral("Cycle ")); }

const QStringList header{QStringLiteral("time"),      QStringLiteral("status"), QStringLiteral("room"),
                         QStringLiteral("coil"),      QStringLiteral("set point"), QStringLiteral("relays"),
                         QStringLiteral("alarms")};

// A row with a time, this status and no values.
void expectEventRow(const QStringList &row, const QString &status) {
    ASSERT_EQ(row.size(), header.size()) << row.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(QDateTime::fromString(row[0], QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).isValid());
    EXPECT_EQ(row[1], status);
    for (qsizetype c = 2; c < row.size(); ++c)
        EXPECT_TRUE(row[c].isEmpty()) << c;
}

class CliDurability : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410"), QStringLiteral("--link"), link}))
            << sim.errorText().toStdString();
    }
    QStringList watch(const QStringList &more) const {
        return QStringList{QStringLiteral("watch"), QStringLiteral("--port"), link} + more;
    }

    QTemporaryDir dir;
    QString link = dir.filePath(QStringLiteral("bus"));
    SimProcess sim;
};

// A failed connection, or a device that never answers, leaves no file that would refuse the retry.
TEST_F(CliDurability, aRunThatNeverReachedTheDeviceLeavesNoFileAndTheRetryLogs) {
    const QString csv = dir.filePath(QStringLiteral("cold-room.csv"));
    const struct {
        const char *what;
        QStringList args;
        const char *says;
    } failures[] = {
        {"no such port",
         {QStringLiteral("watch"), QStringLiteral("--port"), dir.filePath(QStringLiteral("no-port")),
          QStringLiteral("--cycles"), QStringLiteral("1"), QStringLiteral("--csv"), csv},
         "Could not open"},
        {"a slave that does not answer",
         watch({QStringLiteral("--slave"), QStringLiteral("9"), QStringLiteral("--cycles"), QStringLiteral("1"),
                QStringLiteral("--csv"), csv}),
         "No response from slave 9"},
    };
    for (const auto &failure : failures) {
        SCOPED_TRACE(failure.what);
        const CliRun run = keldra(failure.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE((run.err + run.out).contains(QString::fromUtf8(failure.says))) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(csv));
    }
    const CliRun retry = keldra(watch({QStringLiteral("--cycles"), QStringLiteral("1"), QStringLiteral("--csv"), csv}));
    EXPECT_EQ(retry.exitCode, 0) << retry.err.toStdString();
    const QList<QStringList> rows = csvRows(csv);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], header);
    EXPECT_EQ(rows[1][1], QStringLiteral("Connected — Keldra 4410 (slave 1)"));

    // The name is still checked before connecting, and a folder that is not there is said at once.
    const CliRun taken = keldra(watch({QStringLiteral("--cycles"), QStringLiteral("1"), QStringLiteral("--csv"), csv}));
    EXPECT_EQ(taken.exitCode, 1);
    EXPECT_TRUE(taken.err.contains(QStringLiteral("exists already"))) << taken.err.toStdString();
    const QString nowhere = dir.filePath(QStringLiteral("missing/log.csv"));
    const CliRun noFolder = keldra(watch({QStringLiteral("--cycles"), QStringLiteral("1"), QStringLiteral("--csv"), nowhere}));
    EXPECT_EQ(noFolder.exitCode, 1);
    EXPECT_EQ(noFolder.out, QString());
    EXPECT_EQ(noFolder.err, QStringLiteral("Cannot write %1: the folder %2 does not exist\n")
                                .arg(nowhere, dir.filePath(QStringLiteral("missing"))));
}

// A write that fails — to the log or to standard output — stops the watch at that cycle, exit 1.
TEST_F(CliDurability, aWriteThatFailsStopsTheWatch) {
    const CliRun log = keldra(watch({QStringLiteral("--cycles"), QStringLiteral("3"), QStringLiteral("--csv"),
                                     QStringLiteral("/dev/full"), QStringLiteral("--append")}));
    EXPECT_EQ(log.exitCode, 1);
    EXPECT_EQ(log.err, QStringLiteral("Cannot write /dev/full: No space left on device; the watch stops\n"));
    EXPECT_EQ(cycleCount(log.out), 1) << log.out.toStdString();

    const CliRun out = keldra(watch({QStringLiteral("--cycles"), QStringLiteral("3")}), QStringLiteral("/dev/full"));
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_EQ(out.err, QStringLiteral("keldra: Cannot write the output: No space left on device\n"));

    // A device with nothing to sync is no failure: the log goes on.
    const CliRun null = keldra(watch({QStringLiteral("--cycles"), QStringLiteral("2"), QStringLiteral("--csv"),
                                      QStringLiteral("/dev/null"), QStringLiteral("--append")}));
    EXPECT_EQ(null.exitCode, 0) << null.err.toStdString();
    EXPECT_EQ(cycleCount(null.out), 2);
}

// Writes succeed but the sync fails (a full thin volume): the row is not on the disk, so the watch
// stops and says so — for a file made by this run and for one it adds to.
TEST_F(CliDurability, aRowThatCannotBeSyncedStopsTheWatch) {
    ScratchVolume volume(ScratchVolume::Kind::syncFails, 32 * 1024 * 1024);
    if (!volume.isReady())
        GTEST_SKIP() << volume.whyNot().toStdString();
    const QString existing = volume.filePath(QStringLiteral("existing.csv"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(volume.fillBacking());

    const struct {
        QString path;
        QStringList extra;
    } cases[] = {{volume.filePath(QStringLiteral("new.csv")), {}}, {existing, {QStringLiteral("--append")}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const CliRun run =
            keldra(watch(QStringList{QStringLiteral("--cycles"), QStringLiteral("3"), QStringLiteral("--csv"), c.path} +
                         c.extra));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, QStringLiteral("Cannot save %1 on the disk: No space left on device; the watch stops\n")
                               .arg(c.path));
        EXPECT_EQ(cycleCount(run.out), 1) << run.out.toStdString();
    }
}

// Without --reconnect a lost link ends the watch, and the log says so in a row of its own.
TEST_F(CliDurability, aLostLinkIsARowOfItsOwn) {
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    Tool tool(watch({QStringLiteral("--csv"), csv}));
    ASSERT_TRUE(spinUntil([&] { return csvRows(csv).size() >= 2; }, 15s));
    sim.stop();
    const CliRun run = tool.finish();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("USB adapter disconnected — check the cable\n"));
    const QList<QStringList> rows = csvRows(csv);
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows[rows.size() - 2][1], QStringLiteral("Connected — Keldra 4410 (slave 1)"));
    expectEventRow(rows.last(), QStringLiteral("Link lost: USB adapter disconnected — check the cable"));
}

// With --reconnect the watch waits for the port to come back and logs on, the loss and the
// reconnect each a row; the run still fails, since the link was lost.
TEST_F(CliDurability, aReconnectIsARowOfItsOwnAndTheLogGoesOn) {
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    Tool tool(watch({QStringLiteral("--csv"), csv, QStringLiteral("--reconnect")}));
    ASSERT_TRUE(spinUntil([&] { return csvRows(csv).size() >= 2; }, 15s));
    sim.stop();
    ASSERT_TRUE(spinUntil([&] { return csvRows(csv).last().value(1).startsWith(QStringLiteral("Link lost")); }, 15s));
    // Away for a few attempts, then the device is back on the same port.
    spinFor(4s);
    SimProcess again;
    ASSERT_TRUE(again.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410"), QStringLiteral("--link"), link}))
        << again.errorText().toStdString();
    ASSERT_TRUE(spinUntil(
        [&] {
            const QList<QStringList> rows = csvRows(csv);
            return rows.size() >= 2 && rows[rows.size() - 2][1].startsWith(QStringLiteral("Reconnected"));
        },
        20s));
    tool.signal(SIGINT);
    const CliRun run = tool.finish(10s);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("USB adapter disconnected — check the cable\n"
                                      "Reconnected — Keldra 4410 (slave 1)\n"));

    const QList<QStringList> rows = csvRows(csv);
    qsizetype lost = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].value(1).startsWith(QStringLiteral("Link lost")))
            lost = i;
    }
    ASSERT_GE(lost, 2) << "a data row before the loss";
    ASSERT_GE(rows.size(), lost + 3);
    expectEventRow(rows[lost], QStringLiteral("Link lost: USB adapter disconnected — check the cable"));
    expectEventRow(rows[lost + 1], QStringLiteral("Reconnected — Keldra 4410 (slave 1)"));
    EXPECT_EQ(rows[lost + 2][1], QStringLiteral("Connected — Keldra 4410 (slave 1)"));
    bool number = false;
    rows[lost + 2][2].toDouble(&number);
    EXPECT_TRUE(number) << "values again after the reconnect";
    EXPECT_EQ(rows.count(header), 1) << "one header";
}

// Capture files are synced before they take their names: a sync that fails is a failed capture,
// not a file that only seems saved.
TEST_F(CliDurability, aCaptureWhoseFilesCannotBeSyncedFails) {
    ScratchVolume volume(ScratchVolume::Kind::syncFails, 32 * 1024 * 1024);
    if (!volume.isReady())
        GTEST_SKIP() << volume.whyNot().toStdString();
    ASSERT_TRUE(volume.fillBacking());
    const CliRun run = keldra({QStringLiteral("capture"), QStringLiteral("--port"), link, QStringLiteral("--out"),
                               volume.path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("keldra capture: Could not write "))) << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith(QStringLiteral(".pdf: No space left on device\n"))) << run.err.toStdString();
    EXPECT_EQ(run.out, QString());
    QStringList left = QDir(volume.path()).entryList(QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

} // namespace
