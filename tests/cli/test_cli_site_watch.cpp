// `keldra site` and `keldra watch --slaves`, run as the built program against simulators of mixed
// models joined on one line.
#include "bus_join.h"
#include "cli_run.h"
#include "coro_test.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>

using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

// Each test starts with an empty site, as the data folder belongs to the fixture object and
// GoogleTest makes a new one per test. The order of use is startBus, then any number of keldra()
// calls. Each call runs the tool to its end and hands back its exit code and both outputs, so
// state passes between calls only through the data folder and the simulators.
class SiteWatch : public ::testing::Test {
protected:
    // Returns void because ASSERT_TRUE leaves the function with a plain return.
    void startBus(const QList<std::pair<QString, int>> &devices) {
        QStringList paths;
        for (const auto &[model, slave] : devices) {
            auto sim = std::make_unique<SimProcess>();
            ASSERT_TRUE(sim->start({QStringLiteral("--model"), model, QStringLiteral("--slave"), QString::number(slave)}));
            paths << sim->linkPath();
            // The map owns the simulators for the whole test, so a test can still command one by
            // its slave number. emplace keeps the first entry of a key, so each slave number must
            // be given once.
            sims.emplace(slave, std::move(sim));
        }
        bus = std::make_unique<BusJoin>(paths);
        ASSERT_TRUE(bus->isReady());
    }
    // Runs the tool while this process's event loop keeps turning (the bus join lives on it); the
    // data folder is the test's, so that the site is kept from one run to the next.
    CliRun keldra(QStringList args) {
        // The subcommand stays first and the port goes right behind it: {"site", "add", "9"}
        // becomes `site --port <path> add 9`. args must therefore hold at least the subcommand. It
        // is taken by value, so the caller's list stays as it was.
        args.insert(1, QStringLiteral("--port"));
        // An explicitly set port wins over the bus. With neither, the path names no adapter, which
        // is how a test gets a second, different port after dropping the bus.
        args.insert(2, !port.isEmpty() ? port : bus ? bus->path() : QStringLiteral("/tmp/no-such-adapter"));
        QProcess process;
        // Only the data folder is replaced and the rest of the environment is passed on, so the
        // tool starts as usual but keeps its files out of the user's own data.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        process.setProcessEnvironment(env);
        process.start(keldraPath(), args);
        if (!process.waitForStarted(10000)) {
            ADD_FAILURE() << "cannot start keldra";
            return {};
        }
        // Waiting with waitForFinished here would block this thread, and the joined line would
        // stop passing bytes between the tool and the simulators. On a timeout the process is
        // killed and waited for, so that the QProcess is not destroyed while it still runs.
        if (!spinUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(90))) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "keldra did not finish: " << args.join(QLatin1Char(' ')).toStdString();
            return {};
        }
        // The exit code means nothing after a crash, so -1 stands for one. It cannot be mistaken
        // for the 0, 1 or 2 that the tests expect.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }
    // Declared before the bus so that it is destroyed after it: members go in reverse order, and
    // the join was built on the paths of these simulators.
    std::map<int, std::unique_ptr<SimProcess>> sims;
    std::unique_ptr<BusJoin> bus;
    QString port; // instead of the bus's
    QTemporaryDir data;
    QTemporaryDir out;
};

TEST_F(SiteWatch, ASiteIsListedAddedLabelledAndRemovedPerAdapter) {
    startBus({{QStringLiteral("RCX 3050"), 1}, {QStringLiteral("VM 140"), 4}});
    EXPECT_EQ(keldra({QStringLiteral("site")}).out, QStringLiteral("No slave is on the site of %1.\n").arg(bus->path()));
    const CliRun found = keldra({QStringLiteral("site"), QStringLiteral("add-found"), QStringLiteral("--slaves"), QStringLiteral("1-6")});
    EXPECT_EQ(found.exitCode, 0) << found.err.toStdString();
    // The range covers six addresses but only 1 and 4 have a simulator, hence two found and, the
    // site being empty before, two added.
    EXPECT_TRUE(found.out.contains(QStringLiteral("2 found, 2 added"))) << found.out.toStdString();
    EXPECT_EQ(keldra({QStringLiteral("site"), QStringLiteral("label"), QStringLiteral("4"), QStringLiteral("Cold room 2")}).exitCode, 0);
    // No simulator answers at 9, so this also shows that a slave can be added by hand without
    // being present on the line.
    EXPECT_EQ(keldra({QStringLiteral("site"), QStringLiteral("add"), QStringLiteral("9"), QStringLiteral("--label"), QStringLiteral("Spare")}).exitCode, 0);
    const CliRun list = keldra({QStringLiteral("site"), QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    const auto json = nlohmann::json::parse(list.out.toStdString());
    // Slaves 1 and 4 from the scan and 9 added by hand, in that order, so index 1 is slave 4 and
    // index 2 is slave 9.
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[0]["slave"], 1);
    EXPECT_EQ(json[1]["label"], "Cold room 2");
    EXPECT_EQ(json[2]["label"], "Spare");
    EXPECT_EQ(keldra({QStringLiteral("site"), QStringLiteral("remove"), QStringLiteral("9")}).exitCode, 0);
    // A well-formed request that cannot be carried out ends with 1; the malformed ones further
    // down end with 2.
    EXPECT_EQ(keldra({QStringLiteral("site"), QStringLiteral("remove"), QStringLiteral("9")}).exitCode, 1);
    EXPECT_EQ(keldra({QStringLiteral("site"), QStringLiteral("add"), QStringLiteral("4")}).exitCode, 1); // there already
    // Usage errors change nothing; a label is outside input.
    for (const QStringList &wrong : {QStringList{QStringLiteral("site"), QStringLiteral("add"), QStringLiteral("0")},
                                     {QStringLiteral("site"), QStringLiteral("add"), QStringLiteral("248")},
                                     {QStringLiteral("site"), QStringLiteral("label"), QStringLiteral("4"), QStringLiteral("a\x1b[2Jb")},
                                     {QStringLiteral("site"), QStringLiteral("label"), QStringLiteral("4"), QString(41, u'x')},
                                     {QStringLiteral("site"), QStringLiteral("rename"), QStringLiteral("4")},
                                     {QStringLiteral("site"), QStringLiteral("remove")}})
        EXPECT_EQ(keldra(wrong).exitCode, 2) << wrong.join(u' ').toStdString();
    // Compared whole to show that none of the refused commands left a trace: there is no slave 0
    // or 248, slave 4 keeps its label and 9 stays removed. Slave 1 never got a label and shows a
    // dash.
    const CliRun text = keldra({QStringLiteral("site")});
    EXPECT_EQ(text.out, QStringLiteral("SLAVE  LABEL\n1      —\n4      Cold room 2\n")) << text.out.toStdString();

    // Another adapter has a site of its own; a damaged file is set aside and said so.
    const QString first = bus->path();
    // From here keldra() falls back to the path without an adapter. The bus's own path had to be
    // copied first, since it is needed again below.
    bus.reset();
    EXPECT_TRUE(keldra({QStringLiteral("site")}).out.startsWith(QStringLiteral("No slave")));
    const QString sites = data.path() + QStringLiteral("/Keldra/Keldra Console/sites");
    const QStringList files = QDir(sites).entryList(QDir::Files);
    // Listing the site of the other port wrote no file, so the single file here belongs to the
    // first adapter and can be damaged without checking its name.
    ASSERT_EQ(files.size(), 1) << files.join(u',').toStdString();
    {
        // The inner scope closes the file, and so flushes it, before the tool reads it.
        QFile file(sites + u'/' + files.first());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"kind":"keldra-site","format":1,"slaves":[{"slave":3,"label":"\u001b]0;owned\u0007"}]})");
    }
    // The path alone picks the site; the joined line that once had it is gone by now.
    port = first;
    const CliRun damaged = keldra({QStringLiteral("site")});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_TRUE(damaged.err.contains(QStringLiteral("was not used: a label in it"))) << damaged.err.toStdString();
    // The message says what is wrong with the label but must not repeat its escape character to
    // the terminal.
    EXPECT_FALSE(damaged.err.contains(QChar(0x1b)));
    EXPECT_EQ(QDir(sites).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).size(), 1);
}

TEST_F(SiteWatch, WatchSlavesPrintsEverySlaveEveryRoundAndAnAlarmWithinARound) {
    startBus({{QStringLiteral("RCX 3050"), 1}, {QStringLiteral("KD-SCU-08"), 2}, {QStringLiteral("EMT-610"), 3},
              {QStringLiteral("TiQ 260"), 5}});
    ASSERT_EQ(keldra({QStringLiteral("site"), QStringLiteral("add"), QStringLiteral("5"), QStringLiteral("--label"),
                      QStringLiteral("Freezer, north")})
                  .exitCode,
              0);
    // Raised before the watch starts, so the last round, which is the one examined, is sure to
    // come after it.
    ASSERT_EQ(sims.at(5)->command(QStringLiteral("raise 27 0")), QStringLiteral("ok"));
    const QString csv = out.filePath(QStringLiteral("site.csv"));
    const CliRun text = keldra({QStringLiteral("watch"), QStringLiteral("--slaves"), QStringLiteral("1-3,5,7"),
                                QStringLiteral("--cycles"), QStringLiteral("3"), QStringLiteral("--csv"), csv});
    EXPECT_EQ(text.exitCode, 1) << text.err.toStdString(); // slave 7 never answers
    const QStringList lines = text.out.split(u'\n', Qt::SkipEmptyParts);
    // Each of the 3 rounds has a header and 5 slave lines, 18 in all. The silent slave 7 keeps its
    // line, and the blank lines between rounds are dropped by the split.
    ASSERT_EQ(lines.size(), 3 * 6) << text.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Round 1 · ")));
    const QString last = text.out.mid(text.out.indexOf(QStringLiteral("Round 3")));
    // Finds a slave's line in the last round. The two spaces after the number keep 1 from matching
    // a longer number that begins with 1, and a header begins with "Round" and so never matches.
    // Without a match the result is empty, and the checks for expected text fail.
    const auto lineOf = [&](int slave) {
        for (const QString &line : last.split(u'\n')) {
            if (line.trimmed().startsWith(QString::number(slave) + QStringLiteral("  ")))
                return line;
        }
        return QString();
    };
    EXPECT_TRUE(lineOf(1).contains(QStringLiteral("RCX 3050"))) << lineOf(1).toStdString();
    EXPECT_TRUE(lineOf(2).contains(QStringLiteral("KD-SCU-08"))) << lineOf(2).toStdString();
    EXPECT_TRUE(lineOf(3).contains(QStringLiteral("EMT-610")) && lineOf(3).contains(QStringLiteral("kW")))
        << lineOf(3).toStdString();
    // The space in "alarm " matters: without it the text "alarms: none" would match too.
    EXPECT_TRUE(lineOf(5).contains(QStringLiteral("Freezer, north")) && lineOf(5).contains(QStringLiteral("alarm ")))
        << lineOf(5).toStdString();
    EXPECT_FALSE(lineOf(5).contains(QStringLiteral("alarms: none")));
    EXPECT_TRUE(lineOf(7).contains(QStringLiteral("no answer"))) << lineOf(7).toStdString();

    // One CSV row per slave and round, the label quoted as it holds a comma.
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // One heading row and 3 rounds of 5 slaves make 16 rows.
    ASSERT_EQ(rows.size(), 1 + 3 * 5);
    EXPECT_EQ(rows[0], QStringLiteral("time,round,slave,label,model,main,setpoint,state,alarms"));
    // A slave that never answered has a dash for its model and empty value cells, but its row is
    // still written. "Slave 7" fills the label column, as no label was given.
    EXPECT_TRUE(rows.last().contains(QStringLiteral(",3,7,Slave 7,—,,,no answer,none")) ) << rows.last().toStdString();
    // Row 0 is the heading and round 1 follows in the order 1, 2, 3, 5, 7, so row 4 is slave 5.
    EXPECT_TRUE(rows[4].contains(QStringLiteral("\"Freezer, north\""))) << rows[4].toStdString();

    // JSON: one object per slave and round.
    const CliRun json = keldra({QStringLiteral("watch"), QStringLiteral("--slaves"), QStringLiteral("1,5"),
                                QStringLiteral("--cycles"), QStringLiteral("2"), QStringLiteral("--json")});
    // Both slaves answer, so the watch succeeds: an active alarm on slave 5 is a reading, not a
    // failure of the command.
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QStringList objects = json.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(objects.size(), 4);
    // Two objects per round put slave 5 of round 2 at index 3 and slave 1 of the same round at
    // index 2.
    const auto second = nlohmann::json::parse(objects[3].toStdString());
    EXPECT_EQ(second["round"], 2);
    EXPECT_EQ(second["slave"], 5);
    EXPECT_EQ(second["model"], "TiQ 260");
    EXPECT_EQ(second["state"], "alarm");
    EXPECT_FALSE(second["activeAlarms"].empty());
    EXPECT_EQ(nlohmann::json::parse(objects[2].toStdString())["active"], true);
}

// A pulled cable during a site watch: the simulated site's terminal goes away (its simulator
// ends) and comes back on the same path.
class SiteReconnect : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // site.
    void SetUp() override { ASSERT_TRUE(startSim(sim)) << sim.errorText().toStdString(); }
    // Takes the simulator as a parameter so that a test can start a second one on the same link
    // path after stopping the first. All three slaves live in one process, so stopping it takes
    // the whole line away at once.
    bool startSim(SimProcess &process) {
        return process.startSite({QStringLiteral("RCX 3050@1"), QStringLiteral("KD-SCU-08@2"), QStringLiteral("EMT-610@3")},
                                 {QStringLiteral("--link"), link});
    }
    // Returns while the tool is still running, so that a test can stop and restart the simulator
    // in the middle of a watch. Follow its progress with out() and collect the result with
    // finish().
    void start(const QStringList &args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        tool.setProcessEnvironment(env);
        tool.start(keldraPath(), QStringList{QStringLiteral("watch"), QStringLiteral("--port"), link} + args);
        ASSERT_TRUE(tool.waitForStarted(10000));
        // The tool then sees the end of its standard input instead of a pipe that stays open and
        // silent.
        tool.closeWriteChannel();
    }
    // What it printed so far.
    QString out() {
        // Each read hands over only what arrived since the last one, so the text is gathered here.
        // That makes it fine to call this over and over from a waiting condition.
        printed += QString::fromUtf8(tool.readAllStandardOutput());
        return printed;
    }
    // The rounds printed after the last one of a lost link (all of them when none was lost).
    qsizetype roundsSinceLoss(const QString &lost) {
        const QString text = out();
        // The search ends up behind the message, which stands at the end of its header line, so
        // the lost round itself is not counted. If rounds 3 and 4 were lost and 5 and 6 have
        // values, the result is 2.
        const qsizetype at = text.lastIndexOf(lost);
        return text.mid(at < 0 ? 0 : at + lost.size()).count(QStringLiteral("Round "));
    }
    CliRun finish(std::chrono::milliseconds limit) {
        if (!spinUntil([this] { return tool.state() == QProcess::NotRunning; }, limit)) {
            ADD_FAILURE() << "keldra did not finish";
            tool.kill();
            tool.waitForFinished();
            return {};
        }
        // Picks up what the tool wrote between the last poll and its exit.
        out();
        return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, printed,
                QString::fromUtf8(tool.readAllStandardError())};
    }
    // A failed ASSERT leaves a test early with the watch still running; this keeps the process
    // from outliving the test.
    void TearDown() override {
        if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished();
        }
    }

    QTemporaryDir dir;
    // Built from dir, which must stay declared above it because members are initialised in that
    // order. A fixed path in a temporary folder lets each simulator of a test appear at the same
    // place.
    QString link = dir.filePath(QStringLiteral("bus"));
    QTemporaryDir data;
    SimProcess sim;
    QProcess tool;
    QString printed;
};

const QString lostMessage = QStringLiteral("USB adapter disconnected — check the cable");

// Text and CSV: each round while the link is lost is one line and a row per slave with no values;
// the history has the lost link of every slave, ended when each answered again; then the rounds
// go on with values, and Ctrl-C ends the watch as failed since the link was lost.
TEST_F(SiteReconnect, RoundsWhileTheLinkIsLostSaySoAndTheSiteIsReadAgainOnceItIsBack) {
    const QString csv = dir.filePath(QStringLiteral("site.csv"));
    start({QStringLiteral("--slaves"), QStringLiteral("1-3"), QStringLiteral("--reconnect"), QStringLiteral("--csv"), csv});
    // Two rounds are let through before the cable is pulled, which the check on firstLost relies
    // on later.
    ASSERT_TRUE(spinUntil([&] { return out().contains(QStringLiteral("Round 2 ·")); }, 30s)) << out().toStdString();
    sim.stop();
    const QString lost = QStringLiteral("link lost, slaves 1, 2, 3 not read");
    // The loss, and at least one attempt that found no port.
    ASSERT_TRUE(spinUntil([&] { return out().count(lost) >= 2; }, 20s)) << out().toStdString();
    // A new process on the same link path plays the cable being plugged in again.
    SimProcess again;
    ASSERT_TRUE(startSim(again)) << again.errorText().toStdString();
    ASSERT_TRUE(spinUntil([&] { return roundsSinceLoss(lost) >= 2; }, 30s)) << out().toStdString();
    ::kill(static_cast<pid_t>(tool.processId()), SIGINT);
    const CliRun run = finish(10s);
    EXPECT_EQ(run.exitCode, 1);
    // Compared whole: the loss and the return are each reported once, however many rounds were
    // lost in between.
    EXPECT_EQ(run.err, lostMessage + QStringLiteral("\nReconnected — RCX 3050 (slave 1)\n"));

    // Every round numbered in turn; a lost one is its header line alone, then the site again.
    const QStringList rounds = run.out.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    const QRegularExpression header(QStringLiteral("^Round (\\d+) · \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"));
    qsizetype lostRounds = 0;
    qsizetype firstLost = -1;
    for (qsizetype i = 0; i < rounds.size(); ++i) {
        const QStringList lines = rounds[i].split(u'\n', Qt::SkipEmptyParts);
        const auto match = header.match(lines.value(0));
        ASSERT_TRUE(match.hasMatch()) << rounds[i].toStdString();
        // Lost rounds take a number too, so the count runs on without a gap.
        EXPECT_EQ(match.captured(1).toInt(), i + 1);
        if (lines[0].endsWith(QStringLiteral(" · ") + lost)) {
            EXPECT_EQ(lines.size(), 1) << rounds[i].toStdString();
            // Keeps the index of the first lost round only. Together with lostRounds it describes
            // the loss as one unbroken block, which the checks below build on.
            firstLost = firstLost < 0 ? i : firstLost;
            ++lostRounds;
            continue;
        }
        // The header and one line for each of the three slaves.
        ASSERT_EQ(lines.size(), 4) << rounds[i].toStdString();
        EXPECT_TRUE(lines[1].contains(QStringLiteral("RCX 3050")) && lines[1].contains(QStringLiteral("°C")))
            << lines[1].toStdString();
        EXPECT_TRUE(lines[3].contains(QStringLiteral("kW"))) << lines[3].toStdString();
    }
    ASSERT_GE(firstLost, 2);
    EXPECT_GE(lostRounds, 2);
    // With firstLost at 2 and 3 lost rounds, the block covers indexes 2 to 4, so index 5 must have
    // values again and there must be at least 7 rounds.
    EXPECT_GE(rounds.size(), firstLost + lostRounds + 2) << "rounds with values after the reconnect";
    EXPECT_FALSE(rounds[firstLost + lostRounds].contains(lost));

    // CSV: a row per slave of every round; a lost one has its slave, label and model, no values.
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList rows = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 1 + 3 * rounds.size());
    rows.removeFirst();
    const QStringList models{QStringLiteral("RCX 3050"), QStringLiteral("KD-SCU-08"), QStringLiteral("EMT-610")};
    // With the heading gone, the row index gives both round and slave: row 7 is round 7 / 3 + 1 =
    // 3 and slave 7 % 3 + 1 = 2.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QStringList cells = rows[i].split(u',');
        // Splitting at each comma is enough here, as no label with a comma was set; the count of
        // nine cells confirms it.
        ASSERT_EQ(cells.size(), 9) << rows[i].toStdString();
        EXPECT_EQ(cells[1].toInt(), i / 3 + 1);
        EXPECT_EQ(cells[2].toInt(), i % 3 + 1);
        EXPECT_EQ(cells[4], models[i % 3]);
        const bool inLoss = i / 3 >= firstLost && i / 3 < firstLost + lostRounds;
        // The last four cells are main, setpoint, state and alarms. The alarms cell is empty
        // rather than "none", because nothing is known about alarms while the link is away.
        if (inLoss)
            EXPECT_EQ(cells.mid(5).join(u',').toStdString(), ",,link lost,") << rows[i].toStdString();
        else
            EXPECT_TRUE(!cells[5].isEmpty() && cells[7] != QStringLiteral("link lost")) << rows[i].toStdString();
    }

    // The history: the lost link of every slave, from the loss to its next answer.
    for (int slave = 1; slave <= 3; ++slave) {
        SCOPED_TRACE(slave);
        // Uses the port and data folder of the watch that just ended, since its events are looked
        // up there.
        const CliRun history = runKeldra({QStringLiteral("history"), QStringLiteral("--port"), link, QStringLiteral("--slave"),
                                          QString::number(slave), QStringLiteral("--from"), QStringLiteral("-1h"),
                                          QStringLiteral("--json")},
                                         {{QStringLiteral("XDG_DATA_HOME"), data.path()}});
        ASSERT_EQ(history.exitCode, 0) << history.err.toStdString();
        const auto doc = nlohmann::json::parse(history.out.toStdString());
        int lostLinks = 0;
        for (const auto &event : doc["events"]) {
            if (event["kind"] != "link lost")
                continue;
            ++lostLinks;
            EXPECT_EQ(event["text"], lostMessage.toStdString());
            EXPECT_FALSE(event["end"].is_null());
            EXPECT_EQ(event["endSeen"], true) << "ended by an answer after the reconnect";
        }
        // One event spans the whole loss, although at least two rounds were lost.
        EXPECT_EQ(lostLinks, 1) << history.out.toStdString();
    }
}

// JSON: an object per slave and round, a lost round's without values or alarms; Ctrl-C while the
// port is away ends the watch at once, failed. Without --reconnect the loss ends the watch.
TEST_F(SiteReconnect, JsonRoundsWhileLostCtrlCWhileAwayAndWithoutReconnectTheLossEnds) {
    start({QStringLiteral("--slaves"), QStringLiteral("1,3"), QStringLiteral("--reconnect"), QStringLiteral("--json")});
    // Four lines are two full rounds of two slaves.
    ASSERT_TRUE(spinUntil([&] { return out().count(u'\n') >= 4; }, 30s)) << out().toStdString();
    sim.stop();
    // Four lost objects are two lost rounds: the loss itself and at least one more while the port
    // is away.
    ASSERT_TRUE(spinUntil([&] { return out().count(QStringLiteral("\"link lost\"")) >= 4; }, 20s)) << out().toStdString();
    ::kill(static_cast<pid_t>(tool.processId()), SIGINT);
    const CliRun run = finish(2500ms); // not after the rest of 3 s before the next attempt
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, lostMessage + QStringLiteral("\n"));
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 8);
    bool seenLost = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto o = nlohmann::json::parse(lines[i].toStdString());
        EXPECT_EQ(o["round"], i / 2 + 1);
        EXPECT_EQ(o["slave"], i % 2 ? 3 : 1);
        EXPECT_EQ(o["model"], i % 2 ? "EMT-610" : "RCX 3050");
        if (o["state"] == "link lost") {
            seenLost = true;
            // Null means not known, which differs from the empty array of a slave that was read
            // and has no alarm.
            EXPECT_TRUE(o["mainValue"].is_null() && o["setpoint"].is_null() && o["activeAlarms"].is_null()) << o.dump();
            EXPECT_FALSE(o["lastAnswer"].is_null()) << "when it last answered, which is history";
        } else {
            // The simulator is not restarted during this watch, so no round with values may follow
            // a lost one.
            EXPECT_FALSE(seenLost) << "the port never came back: " << o.dump();
            EXPECT_TRUE(o["mainValue"].is_number() && o["activeAlarms"].is_array()) << o.dump();
        }
    }

    // Without --reconnect: the loss is said and the watch ends, no round printed for it.
    SimProcess again;
    ASSERT_TRUE(startSim(again)) << again.errorText().toStdString();
    tool.close();
    // The same process object and buffer serve a second watch. Left in place, old output would mix
    // with the new text that the checks below search.
    printed.clear();
    start({QStringLiteral("--slaves"), QStringLiteral("1,3")});
    ASSERT_TRUE(spinUntil([&] { return out().contains(QStringLiteral("Round 1 ·")); }, 30s)) << out().toStdString();
    again.stop();
    // No signal is sent this time: the watch has to end by itself once the port is gone.
    const CliRun ended = finish(15s);
    EXPECT_EQ(ended.exitCode, 1);
    EXPECT_EQ(ended.err, lostMessage + QStringLiteral("\n"));
    EXPECT_FALSE(ended.out.contains(QStringLiteral("link lost"))) << ended.out.toStdString();
}

} // namespace
