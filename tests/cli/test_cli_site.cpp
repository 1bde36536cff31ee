// Site tools of the command line, run as the built program against simulated devices: finding
// every device on a bus (two simulators joined on one line), a whole-site backup, the CSV log of
// `watch`, and the explanation of a port the system refuses.
#include "bus_join.h"
#include "coro_test.h"
#include "scratch_volume.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

using namespace keldra::test;

namespace {

// An exit code of -1 means that the tool did not start, ran out of time or crashed. No test here
// expects it, so such a run fails the checks that follow.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// KELDRA_BUILD_DIR must be set for this test. Without it the path becomes /tools/cli/keldra,
// counted from the root of the file system.
QString keldraPath() { return qEnvironmentVariable("KELDRA_BUILD_DIR") + QStringLiteral("/tools/cli/keldra"); }

// Runs the tool while this process's event loop keeps turning (the bus join lives on it).
CliRun keldra(const QStringList &args, const QString &program = keldraPath(), const QStringList &prefix = {}) {
    // Each run gets an empty data folder of its own. It is declared before the process, so it is
    // removed only after the process object is gone.
    QTemporaryDir data;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    process.setProcessEnvironment(env);
    // With a prefix, its first word becomes the program and the rest goes in front of the tool's
    // path and arguments. For example, the prefix {setpriv, --reuid=nobody} with the argument
    // detect runs "setpriv --reuid=nobody <keldra> detect".
    process.start(prefix.isEmpty() ? program : prefix.first(), prefix.isEmpty() ? args : prefix.mid(1) + QStringList{program} + args);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "cannot start keldra";
        return {};
    }
    // waitForFinished would block the event loop, and with it the traffic between the tool and the
    // simulators on the joined bus. The state is polled instead, for up to 90 seconds.
    if (!spinUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(90))) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "keldra did not finish: " << args.join(QLatin1Char(' ')).toStdString();
        return {};
    }
    // The exit code is valid only after a normal exit, so a crash becomes -1. The output is read
    // once the process has ended and is therefore complete.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// A small RFC 4180 reader: quoted fields, doubled quotes, CRLF rows.
QList<QStringList> readCsv(const QString &text) {
    // One pass over the text, with quoted as the only state: inside quotes, commas and line ends
    // are plain text, and outside they end a field or a row. The field "a""b" in its quotes is
    // read as a"b.
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // The pair must be tested before the single quote, or the first of two quotes would
            // end the field. The bounds check keeps a quote at the very end of the text from
            // looking past it.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                // Skips the second quote of the pair, so that it is not taken for the closing one.
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            // The last field of a row has no comma after it, so the line feed has to store it
            // before the row is stored.
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else if (c != QLatin1Char('\r')) {
            // A carriage return outside quotes is dropped as part of the line end, while one
            // inside quotes is kept by the branch above.
            field += c;
        }
    }
    // Text after the last line feed is not returned, so a row counts only once its line end has
    // been written.
    return rows;
}

// The simulators and the joined bus are members so that they live as long as the test. The bus is
// declared after the two simulators and is destroyed before them, while their ports still exist.
class SiteTools : public ::testing::Test {
protected:
    // Each simulator opens a port of its own, and the join then offers one path on which both can
    // be reached. The slave numbers must differ, since a request is addressed by slave number
    // alone and two devices would answer it.
    void startTwo(const QString &modelA, int slaveA, const QString &modelB, int slaveB) {
        ASSERT_TRUE(a.start({QStringLiteral("--model"), modelA, QStringLiteral("--slave"), QString::number(slaveA)}));
        ASSERT_TRUE(b.start({QStringLiteral("--model"), modelB, QStringLiteral("--slave"), QString::number(slaveB)}));
        bus = std::make_unique<BusJoin>(QStringList{a.linkPath(), b.linkPath()});
        ASSERT_TRUE(bus->isReady());
    }
    SimProcess a, b;
    std::unique_ptr<BusJoin> bus;
    QTemporaryDir out;
};

// Covers the table, the JSON form, a range without devices and wrong calls. The wrong calls are a
// missing port, slave 0 in the range, --baud together with --bauds, and a timeout of 0, and each
// must exit with 2.
TEST_F(SiteTools, ScanFindsExactlyTheDevicesOfTheBus) {
    startTwo(QStringLiteral("RCX 3050"), 3, QStringLiteral("VM 140"), 9);
    const CliRun text = keldra({QStringLiteral("scan"), QStringLiteral("--port"), bus->path(), QStringLiteral("--slaves"),
                                QStringLiteral("1-12")});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    const QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One heading and one line for each of the two devices. The other ten addresses of the range
    // must leave no line.
    ASSERT_EQ(lines.size(), 3) << text.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("SLAVE  BAUD  CODE")));
    // The space after the number matters: without it, a line for slave 30 would match as well.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("3 ")) && lines[1].contains(QStringLiteral("RCX 3050")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("9 ")) && lines[2].contains(QStringLiteral("VM 140")));

    // Two ranges joined by a comma, each with one device in it. The order of the result follows
    // the slave numbers.
    const CliRun json = keldra({QStringLiteral("scan"), QStringLiteral("--port"), bus->path(), QStringLiteral("--slaves"),
                                QStringLiteral("2-4,8-10"), QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const auto list = nlohmann::json::parse(json.out.toStdString());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["slave"], 3);
    // No rate was given on the command line, so this is also a check of the default.
    EXPECT_EQ(list[0]["baud"], 9600);
    EXPECT_EQ(list[0]["model"], "RCX 3050");
    EXPECT_EQ(list[1]["slave"], 9);
    EXPECT_EQ(list[1]["model"], "VM 140");
    EXPECT_TRUE(list[1]["revision"].is_number());

    // Nothing there: exit 1 and a sentence, not an empty table.
    const CliRun none = keldra({QStringLiteral("scan"), QStringLiteral("--port"), bus->path(), QStringLiteral("--slaves"),
                                QStringLiteral("20-22")});
    // Finding nothing counts as a failed run, yet the sentence goes to standard output, where the
    // table would have been.
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, QStringLiteral("No device answered.\n"));
    // Usage errors.
    for (const QStringList &wrong : {QStringList{QStringLiteral("scan")},
                                     {QStringLiteral("scan"), QStringLiteral("--port"), bus->path(), QStringLiteral("--slaves"), QStringLiteral("0-5")},
                                     {QStringLiteral("scan"), QStringLiteral("--port"), bus->path(), QStringLiteral("--baud"), QStringLiteral("9600"),
                                      QStringLiteral("--bauds"), QStringLiteral("19200")},
                                     {QStringLiteral("scan"), QStringLiteral("--port"), bus->path(), QStringLiteral("--timeout"), QStringLiteral("0")}})
        EXPECT_EQ(keldra(wrong).exitCode, 2) << wrong.join(QLatin1Char(' ')).toStdString();
}

TEST_F(SiteTools, ScanTriesEachBaudRateAndReportsTheOneTheDeviceAnswersAt) {
    // A device at 19200 that hears a 9600 master as noise.
    ASSERT_TRUE(a.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410"), QStringLiteral("--slave"), QStringLiteral("4"),
                         QStringLiteral("--baud"), QStringLiteral("19200"), QStringLiteral("--strict-baud")}));
    // Three slaves at two rates make six combinations, and only slave 4 at 19200 can answer.
    const CliRun run = keldra({QStringLiteral("scan"), QStringLiteral("--port"), a.linkPath(), QStringLiteral("--slaves"),
                               QStringLiteral("3-5"), QStringLiteral("--bauds"), QStringLiteral("9600,19200"), QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const auto list = nlohmann::json::parse(run.out.toStdString());
    // A single entry shows that the pass at 9600 added nothing and that the device is not listed
    // once for each rate.
    ASSERT_EQ(list.size(), 1u) << run.out.toStdString();
    EXPECT_EQ(list[0]["slave"], 4);
    EXPECT_EQ(list[0]["baud"], 19200);
    // At its wrong rate alone, nothing answers.
    const CliRun wrong = keldra({QStringLiteral("scan"), QStringLiteral("--port"), a.linkPath(), QStringLiteral("--slaves"),
                                 QStringLiteral("4"), QStringLiteral("--baud"), QStringLiteral("9600")});
    EXPECT_EQ(wrong.exitCode, 1);
}

TEST_F(SiteTools, ScanAt1200BaudWaitsAsLongAsThatLineNeeds) {
    // Paced at 1200 baud, an answer starts about 154 ms after the request was handed over: the
    // tool's limit follows the rate, and a limit given by hand is taken as given.
    ASSERT_TRUE(a.start({QStringLiteral("--model"), QStringLiteral("RCX 3050"), QStringLiteral("--slave"), QStringLiteral("2"),
                         QStringLiteral("--baud"), QStringLiteral("1200"), QStringLiteral("--pace"),
                         QStringLiteral("--strict-baud")}));
    // No --timeout is given, so the tool has to choose a wait longer than the 154 ms by itself.
    // With a fixed limit below that, it would report an empty bus here.
    const CliRun run = keldra({QStringLiteral("scan"), QStringLiteral("--port"), a.linkPath(), QStringLiteral("--slaves"),
                               QStringLiteral("1-3"), QStringLiteral("--baud"), QStringLiteral("1200"), QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const auto list = nlohmann::json::parse(run.out.toStdString());
    ASSERT_EQ(list.size(), 1u) << run.out.toStdString();
    EXPECT_EQ(list[0]["slave"], 2);
    EXPECT_EQ(list[0]["baud"], 1200);
    EXPECT_EQ(list[0]["model"], "RCX 3050");
    // The same device and rate, but 100 ms is less than the 154 ms after which the answer starts,
    // so the tool gives up first and finds nothing. This shows that the given limit is not raised
    // to suit the rate.
    const CliRun tooShort = keldra({QStringLiteral("scan"), QStringLiteral("--port"), a.linkPath(), QStringLiteral("--slaves"),
                                    QStringLiteral("2"), QStringLiteral("--baud"), QStringLiteral("1200"),
                                    QStringLiteral("--timeout"), QStringLiteral("100")});
    EXPECT_EQ(tooShort.exitCode, 1) << tooShort.out.toStdString();
}

// A scan that ends before every address was asked (Ctrl-C, the adapter gone, a port that does not
// open) shows what it found and says on standard error how far it got: "nothing found" must not
// read as "nothing there".
TEST_F(SiteTools, AScanStoppedOrFailedSaysHowManyAddressesWereAsked) {
    const QString none = out.filePath(QStringLiteral("no-port"));
    const CliRun unopened = keldra({QStringLiteral("scan"), QStringLiteral("--port"), none});
    EXPECT_EQ(unopened.exitCode, 1);
    EXPECT_EQ(unopened.out, QString());
    EXPECT_EQ(unopened.err, QStringLiteral("Could not open %1\nNo address was asked\n").arg(none));

    // The device at slave 1 answers at once; then each silent address costs its time limit, so a
    // second in, a dozen or so of the 247 have been asked.
    enum class End { interrupted, adapterGone };
    for (const End how : {End::interrupted, End::adapterGone}) {
        SCOPED_TRACE(how == End::interrupted ? "Ctrl-C" : "the adapter gone");
        SimProcess sim;
        ASSERT_TRUE(sim.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410")})) << sim.errorText().toStdString();
        QProcess scan;
        scan.start(keldraPath(), {QStringLiteral("scan"), QStringLiteral("--port"), sim.linkPath()});
        ASSERT_TRUE(scan.waitForStarted(10000));
        spinFor(std::chrono::milliseconds(1500));
        if (how == End::interrupted)
            ::kill(static_cast<pid_t>(scan.processId()), SIGINT);
        else
            sim.stop();
        ASSERT_TRUE(spinUntil([&] { return scan.state() == QProcess::NotRunning; }, std::chrono::seconds(10)));
        const QString err = QString::fromUtf8(scan.readAllStandardError());
        const QStringList lines = QString::fromUtf8(scan.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString() << err.toStdString();
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1 ")) && lines[1].contains(QStringLiteral("Keldra 4410")))
            << lines[1].toStdString();
        const QRegularExpressionMatch match =
            QRegularExpression(how == End::interrupted
                                   ? QStringLiteral("^Stopped after (\\d+) of 247 addresses · 1 found\n$")
                                   : QStringLiteral("^The adapter went away during the scan — check the cable\n"
                                                    "Ended after (\\d+) of 247 addresses · 1 found\n$"))
                .match(err);
        ASSERT_TRUE(match.hasMatch()) << err.toStdString();
        const int asked = match.captured(1).toInt();
        EXPECT_GE(asked, 2);
        EXPECT_LT(asked, 247);
        EXPECT_EQ(scan.exitCode(), how == End::interrupted ? 0 : 1) << err.toStdString();
    }
}

// Slave 5 is asked for but is not on the bus. The others must still be captured, while the exit
// code tells a script that the backup is not complete.
TEST_F(SiteTools, ASiteBackupWritesEveryAnsweringSlaveAndFailsForTheSilentOne) {
    startTwo(QStringLiteral("Keldra 4410"), 1, QStringLiteral("Keldra 4410"), 2);
    const CliRun run = keldra({QStringLiteral("capture"), QStringLiteral("--port"), bus->path(), QStringLiteral("--slaves"),
                               QStringLiteral("1,2,5"), QStringLiteral("--out"), out.path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("slave 1: Keldra 4410, "))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("slave 2: Keldra 4410, "))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("2 of 3 slaves captured")));
    EXPECT_TRUE(run.err.contains(QStringLiteral("slave 5: failed — No response from slave 5"))) << run.err.toStdString();
    const QStringList files = QDir(out.path()).entryList(QDir::Files);
    // Two captured slaves with a PDF and a JSON file each make four, so the silent slave left
    // nothing behind. Both devices are the same model, and the count also shows that their file
    // names do not collide.
    EXPECT_EQ(files.size(), 4) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(files.filter(QStringLiteral(".pdf")).size(), 2);
    EXPECT_EQ(files.filter(QStringLiteral(".json")).size(), 2);
    // Each file holds its own device's data and reads back.
    for (const QString &name : files.filter(QStringLiteral(".json"))) {
        // Only the exit code is checked here: the tool must be able to read the file it wrote.
        const CliRun inspect = keldra({QStringLiteral("inspect"), out.filePath(name)});
        EXPECT_EQ(inspect.exitCode, 0) << inspect.err.toStdString();
    }
    // --slaves and --slave contradict each other, so giving both is a wrong call with exit code 2,
    // not a failed capture.
    EXPECT_EQ(keldra({QStringLiteral("capture"), QStringLiteral("--port"), bus->path(), QStringLiteral("--slaves"),
                      QStringLiteral("1"), QStringLiteral("--slave"), QStringLiteral("2")})
                  .exitCode,
              2);
}

// A file that cannot be written fails its slave only: every slave gets its line, the summary
// follows, and the run exits 1. Here no slave's folder can be made (a file stands in its way).
TEST_F(SiteTools, ASiteBackupGoesOnPastAFolderThatCannotBeMade) {
    startTwo(QStringLiteral("Keldra 4410"), 1, QStringLiteral("Keldra 4410"), 2);
    // A regular file named site makes it impossible to create site/backup below it. This holds for
    // root as well, whom a folder without write permission would not stop.
    QFile blocker(out.filePath(QStringLiteral("site")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = out.filePath(QStringLiteral("site/backup"));
    const CliRun run = keldra({QStringLiteral("capture"), QStringLiteral("--port"), bus->path(), QStringLiteral("--slaves"),
                               QStringLiteral("1,2"), QStringLiteral("--out"), folder});
    EXPECT_EQ(run.exitCode, 1);
    // Standard output holds only the summary. The failures go to standard error, one line for each
    // slave.
    EXPECT_EQ(run.out, QStringLiteral("0 of 2 slaves captured\n"));
    // The single arg() call fills both places, because it replaces every occurrence of the
    // lowest-numbered marker.
    EXPECT_EQ(run.err, QStringLiteral("slave 1: failed — Cannot create the folder %1\n"
                                      "slave 2: failed — Cannot create the folder %1\n")
                           .arg(folder));
}

// The disk fills up at the second slave (a large model) of three: its files are not written and
// nothing of them is left, and the third, smaller one still fits and is written.
TEST_F(SiteTools, ASiteBackupGoesOnPastADiskThatFillsUp) {
    // 20 pages: two captures of a Keldra 4410 (9 pages each) fit, a VM 140's report (13) does not
    // fit beside one of them.
    ScratchVolume volume(ScratchVolume::Kind::small, 80 * 1024);
    // Without a volume of limited size the disk cannot be made to fill up at the right moment, so
    // the test is skipped with the reason instead of failing.
    if (!volume.isReady())
        GTEST_SKIP() << volume.whyNot().toStdString();
    // The fixture has only two simulators and startTwo joins just those, so this test starts a
    // third and builds the bus itself.
    SimProcess c;
    ASSERT_TRUE(a.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410"), QStringLiteral("--slave"), QStringLiteral("1")}));
    ASSERT_TRUE(b.start({QStringLiteral("--model"), QStringLiteral("VM 140"), QStringLiteral("--slave"), QStringLiteral("2")}));
    ASSERT_TRUE(c.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410"), QStringLiteral("--slave"), QStringLiteral("3")}));
    bus = std::make_unique<BusJoin>(QStringList{a.linkPath(), b.linkPath(), c.linkPath()});
    ASSERT_TRUE(bus->isReady());

    // The order of the slaves matters. Slave 1 takes 9 of the 20 pages and leaves 11, which is too
    // little for the 13 of slave 2. Once that attempt is cleared away, slave 3 needs 9 and fits,
    // for 18 in all. Pages left behind by slave 2 could make slave 3 fail too.
    const CliRun run = keldra({QStringLiteral("capture"), QStringLiteral("--port"), bus->path(), QStringLiteral("--slaves"),
                               QStringLiteral("1-3"), QStringLiteral("--out"), volume.path()});
    EXPECT_EQ(run.exitCode, 1);
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Two captures and the summary. Slave 2 is missing here because its failure is reported on
    // standard error.
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("slave 1: Keldra 4410, "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("slave 3: Keldra 4410, "))) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("2 of 3 slaves captured"));
    // Only the start and the end of the message are compared, since the rest of the file name is
    // not known to the test.
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("slave 2: failed — Could not write ZOVIZIRU_VM140_")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith(QStringLiteral(": No space left on device\n"))) << run.err.toStdString();
    const QStringList files = QDir(volume.path()).entryList(QDir::Files);
    // Two files each for slaves 1 and 3. The next check makes sure that none of the four is a
    // remnant of slave 2.
    EXPECT_EQ(files.size(), 4) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files.filter(QStringLiteral("VM140")).isEmpty()) << files.join(QLatin1Char(' ')).toStdString();
}

// Three runs share one log file: two good cycles, a run that is refused because the file exists,
// and one unanswered cycle that is added with --append. The file is read only at the end, so it
// shows what all of them left behind.
TEST_F(SiteTools, WatchLogsOneCsvRowPerCycleAndASilentCycleKeepsItsStatus) {
    ASSERT_TRUE(a.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410")}));
    // The fault is raised before the first run so that the alarms column has something to show.
    // The reply is checked because a command that was not accepted would only show up later, as an
    // empty column.
    EXPECT_EQ(a.command(QStringLiteral("raise 21 1")), QStringLiteral("ok")); // fault word 1, bit 1: an alarm code
    const QString csv = out.filePath(QStringLiteral("log.csv"));
    const CliRun first = keldra({QStringLiteral("watch"), QStringLiteral("--port"), a.linkPath(), QStringLiteral("--cycles"),
                                 QStringLiteral("2"), QStringLiteral("--csv"), csv});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();

    // A second run must not mix into that file unless asked.
    const CliRun refused = keldra({QStringLiteral("watch"), QStringLiteral("--port"), a.linkPath(), QStringLiteral("--cycles"),
                                   QStringLiteral("1"), QStringLiteral("--csv"), csv});
    // The refused run must also leave the file as it was, which the row count below confirms.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("exists already")));

    // Silence on the line for the next run's cycle: the row keeps the time and status, no values.
    EXPECT_EQ(a.command(QStringLiteral("drop 100")), QStringLiteral("ok"));
    const CliRun silent = keldra({QStringLiteral("watch"), QStringLiteral("--port"), a.linkPath(), QStringLiteral("--cycles"),
                                  QStringLiteral("1"), QStringLiteral("--csv"), csv, QStringLiteral("--append")});
    // The only cycle got no answer, so the run fails, although its row is still written to the
    // log.
    EXPECT_EQ(silent.exitCode, 1);

    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QStringList> rows = readCsv(QString::fromUtf8(file.readAll()));
    // One header, two rows from the first run, none from the refused run and one from the silent
    // cycle make four. A second header written by --append would make it five.
    ASSERT_EQ(rows.size(), 4);
    // The parentheses around the list are needed: the preprocessor does not treat braces as
    // grouping, so the commas would split it into several macro arguments.
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("time"), QStringLiteral("status"), QStringLiteral("room"),
                                    QStringLiteral("coil"), QStringLiteral("set point"), QStringLiteral("relays"),
                                    QStringLiteral("alarms")}));
    for (int i = 1; i <= 3; ++i) {
        // A fatal check, because the lines below index the columns up to 6 and a shorter row would
        // be read out of bounds.
        ASSERT_EQ(rows[i].size(), 7) << i;
        EXPECT_TRUE(QDateTime::fromString(rows[i][0], QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).isValid()) << i;
    }
    EXPECT_EQ(rows[1][1], QStringLiteral("Connected — Keldra 4410 (slave 1)"));
    bool ok = false;
    rows[1][2].toDouble(&ok);
    EXPECT_TRUE(ok) << rows[1][2].toStdString();
    EXPECT_TRUE(rows[1][5].startsWith(QStringLiteral("0x")));
    EXPECT_FALSE(rows[1][6].isEmpty()) << "the raised fault bit gives an alarm code";
    EXPECT_TRUE(rows[3][1].startsWith(QStringLiteral("No response from slave 1")));
    // Columns 2 to 6 are the values from room to alarms. They must be empty, so that old readings
    // are not mistaken for new ones.
    for (int c = 2; c < 7; ++c)
        EXPECT_TRUE(rows[3][c].isEmpty()) << c;
}

// A port only its owner and group may open, used by a user in neither: the tool says why and
// how to fix it. Root gets in everywhere, so the tool runs as "nobody" here.
TEST_F(SiteTools, APortTheSystemRefusesIsExplained) {
    // Only root can start the tool under another user, so the test is skipped for everyone else.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the tool as another user";
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        GTEST_SKIP() << "setpriv is not installed";
    ASSERT_TRUE(a.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410")}));
    // The simulator's path is resolved to the real device node. The mode is changed on that node,
    // and the messages are expected to name it.
    const QString node = QFileInfo(a.linkPath()).canonicalFilePath();
    // Mode 0660 lets the owner and the group read and write and gives everyone else nothing.
    ASSERT_EQ(::chmod(node.toLocal8Bit().constData(), 0660), 0);
    // setpriv switches user and group and then runs the tool. Clearing the supplementary groups
    // matters: groups kept from root could include the one that may open the port, and it would
    // not be refused.
    const CliRun run = keldra({QStringLiteral("detect"), QStringLiteral("--port"), node}, keldraPath(),
                              {setpriv, QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                               QStringLiteral("--clear-groups")});
    EXPECT_EQ(run.exitCode, 1);
    // The error has three parts that are checked one by one: the port that failed to open, the
    // heading about permission, and the name of the user the tool ran as. That name also proves
    // that the switch to nobody took effect.
    EXPECT_TRUE(run.err.contains(QStringLiteral("Could not open ") + node)) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("PERMISSION NEEDED: ") + node)) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("your user (nobody)"))) << run.err.toStdString();
}

} // namespace
