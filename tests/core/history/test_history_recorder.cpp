// The recorder on its own thread: what it is handed reaches the database within a second or two,
// a program killed at any moment leaves a sound database missing at most its last two seconds and
// periods that the next recorder to start ends (those of programs still running left open), and
// a full disk, a database locked by another program or a file it cannot read pause recording with
// a status said once, while the caller goes on.
#include "coro_test.h"
#include "scratch_volume.h"

#include "history/history_db.h"
#include "history/history_query.h"
#include "history/history_recorder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <thread>

using namespace keldra;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

const QList<HistoryChannel> channels{{QStringLiteral("air"), 1, HistoryChannel::Kind::value},
                                     {QStringLiteral("alarms"), 0, HistoryChannel::Kind::word}};

HistorySample sample(int slave, qint64 time, double air) {
    return {{QStringLiteral("Store A"), slave, QStringLiteral("RCX 22"), channels}, time, {air, 0}};
}

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

qint64 sampleCount(const QString &path, int slave = -1) {
    HistoryDb db(path, HistoryDb::Mode::readOnly);
    qint64 count = 0;
    for (const auto &source : db.sources(QString(), slave))
        db.visitRaw(source, 0, now() + 86400000, [&](qint64, const qint64 *, const bool *) { ++count; });
    return count;
}

HistoryRecorder::Options options(const QString &path) {
    HistoryRecorder::Options made;
    made.path = path;
    made.commitEvery = 200ms;
    return made;
}

TEST(HistoryRecorder, SamplesAndEventsReachTheDatabaseAndSeriesGoOnAcrossRuns) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    const qint64 start = now();
    {
        HistoryRecorder recorder(options(path));
        for (int i = 0; i < 100; ++i)
            recorder.record(QList<HistorySample>{sample(1, start + i * 1000, -18 + i / 10.0), sample(2, start + i * 1000, 4)});
        HistoryEvent alarm;
        alarm.site = QStringLiteral("Store A");
        alarm.slave = 1;
        alarm.time = start + 5000;
        alarm.code = QStringLiteral("HI");
        recorder.record(alarm);
        EXPECT_TRUE(runTask(recorder.flush()));
        EXPECT_EQ(sampleCount(path, 1), 100);
        alarm.end = start + 9000;
        recorder.record(alarm);
        recorder.record(sample(1, start + 100000, -5));
        // Destroyed with these still queued: they are committed on the way out.
    }
    EXPECT_EQ(sampleCount(path, 1), 101);
    EXPECT_EQ(sampleCount(path, 2), 100);
    HistoryDb db(path, HistoryDb::Mode::readOnly);
    const auto span = historySpan(db, QStringLiteral("Store A"), 1, start, start + 200000);
    ASSERT_EQ(span.series.size(), 1);
    EXPECT_EQ(span.series[0].points.constLast().mean[0], -5);
    EXPECT_DOUBLE_EQ(span.series[0].points[37].mean[0], -14.3);
    ASSERT_EQ(span.events.size(), 1);
    EXPECT_EQ(span.events[0].end, start + 9000);
    EXPECT_EQ(db.integrityCheck(), QStringLiteral("ok"));
}

// The program killed at random moments: run as a child of the test below. It records a sample of
// two slaves every 50 ms, stamped with the time it was made, until it is killed.
TEST(HistoryRecorder, KilledWriterChild) {
    const QString path = qEnvironmentVariable("KELDRA_HISTORY_CHILD");
    if (path.isEmpty())
        GTEST_SKIP() << "started by KilledAtAnyMomentLosesAtMostTwoSeconds";
    HistoryRecorder::Options made;
    made.path = path;
    made.maintainEvery = 300ms; // folding and pruning get killed too
    HistoryRecorder recorder(made);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 t = now();
        recorder.record(QList<HistorySample>{sample(1, t, static_cast<double>(t % 1000) / 10), sample(2, t, -1)});
    });
    tick.start(50);
    recorder.record(sample(1, now(), 0));
    // Ready once something is on the disk: from here on, any moment is one to be killed at.
    if (runTask(recorder.flush())) {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    }
    spinFor(60s);
    ADD_FAILURE() << "the child was not killed";
}

TEST(HistoryRecorder, KilledAtAnyMomentLosesAtMostTwoSecondsAndLeavesASoundDatabase) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    qint64 previous = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELDRA_HISTORY_CHILD"), path);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=HistoryRecorder.KilledWriterChild")});
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray said;
        ASSERT_TRUE(spinUntil([&] {
            said += child.readAllStandardOutput();
            return said.contains("ready\n") || child.state() != QProcess::Running;
        }, 20s));
        ASSERT_EQ(child.state(), QProcess::Running);
        // Any moment of the commit cycle, folding and pruning included.
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + QRandomGenerator::global()->bounded(2500)));
        const qint64 killedAt = now();
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));

        HistoryDb db(path, HistoryDb::Mode::readOnly);
        ASSERT_EQ(db.integrityCheck(), QStringLiteral("ok"));
        qint64 newest = 0;
        for (const auto &source : db.sources(QString(), 1))
            db.visitRaw(source, 0, killedAt + 1, [&](qint64 t, const qint64 *, const bool *) { newest = std::max(newest, t); });
        EXPECT_GE(newest, killedAt - 2000) << "lost " << killedAt - newest << " ms";
        EXPECT_GT(newest, previous);
        previous = newest;
    }
}

// A program with an alarm and a lost link open on its slave, recording that slave every 50 ms until
// it is killed (or, with KELDRA_HISTORY_STAY, until the test is done with it): run as a child of
// the test below.
TEST(HistoryRecorder, OpenPeriodsWriterChild) {
    const QString path = qEnvironmentVariable("KELDRA_HISTORY_OPEN_CHILD");
    if (path.isEmpty())
        GTEST_SKIP() << "started by PeriodsLeftOpenByAKilledProgramAreEndedAtItsLastSample";
    const int slave = qEnvironmentVariableIntValue("KELDRA_HISTORY_SLAVE");
    HistoryRecorder recorder(options(path));
    for (const auto kind : {HistoryEvent::Kind::alarm, HistoryEvent::Kind::linkLost}) {
        HistoryEvent open;
        open.kind = kind;
        open.site = QStringLiteral("Store A");
        open.slave = slave;
        open.time = now();
        open.code = kind == HistoryEvent::Kind::alarm ? QStringLiteral("HI") : QString();
        recorder.record(open);
    }
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { recorder.record(sample(slave, now(), -18)); });
    tick.start(50);
    recorder.record(sample(slave, now(), -18));
    if (runTask(recorder.flush())) {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    }
    spinFor(60s);
    ADD_FAILURE() << "the child was not killed";
}

// Two programs share the database, each with an alarm and a lost link open: one is killed. The next
// recorder to start ends the killed one's periods at the last sample it recorded of that slave,
// marked as ends not seen, and leaves the running one's open; once that one is killed too, the
// next recorder ends its periods as well.
TEST(HistoryRecorder, PeriodsLeftOpenByAKilledProgramAreEndedAtItsLastSample) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    HistoryDb{path, HistoryDb::Mode::readWrite}; // made before the two race to make it
    struct Child {
        QProcess process;
        int slave = 0;
    };
    Child children[2];
    for (int i = 0; i < 2; ++i) {
        Child &child = children[i];
        child.slave = i + 1;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELDRA_HISTORY_OPEN_CHILD"), path);
        env.insert(QStringLiteral("KELDRA_HISTORY_SLAVE"), QString::number(child.slave));
        child.process.setProcessEnvironment(env);
        child.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.process.start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--gtest_filter=HistoryRecorder.OpenPeriodsWriterChild")});
        ASSERT_TRUE(child.process.waitForStarted(10000));
    }
    for (Child &child : children) {
        QByteArray said;
        ASSERT_TRUE(spinUntil([&] {
            said += child.process.readAllStandardOutput();
            return said.contains("ready\n") || child.process.state() != QProcess::Running;
        }, 20s));
        ASSERT_EQ(child.process.state(), QProcess::Running);
    }
    std::this_thread::sleep_for(1500ms); // samples after the periods opened
    const auto kill = [](Child &child) {
        ::kill(static_cast<pid_t>(child.process.processId()), SIGKILL);
        return child.process.waitForFinished(10000);
    };
    const auto lastSample = [&](int slave) {
        HistoryDb db(path, HistoryDb::Mode::readOnly);
        qint64 newest = 0;
        for (const auto &source : db.sources(QString(), slave))
            db.visitRaw(source, 0, now() + 1, [&](qint64 t, const qint64 *, const bool *) { newest = std::max(newest, t); });
        return newest;
    };
    const auto periods = [&](int slave) {
        HistoryDb db(path, HistoryDb::Mode::readOnly);
        return db.events(QString(), slave, 0, now() + 1);
    };
    // A recorder that starts (it opens the database at its first commit).
    const auto startRecorder = [&] {
        HistoryRecorder recorder(options(path));
        recorder.record(sample(3, now(), 1));
        EXPECT_TRUE(runTask(recorder.flush()));
    };

    ASSERT_TRUE(kill(children[0]));
    const qint64 last = lastSample(1);
    for (const HistoryEvent &event : periods(1))
        EXPECT_FALSE(event.end) << "the killed program's periods stay open until a recorder starts";
    startRecorder();
    const auto ended = periods(1);
    ASSERT_EQ(ended.size(), 2);
    for (const HistoryEvent &event : ended) {
        SCOPED_TRACE(static_cast<int>(event.kind));
        ASSERT_TRUE(event.end);
        EXPECT_EQ(*event.end, last);
        EXPECT_GT(*event.end, event.time);
        EXPECT_TRUE(event.endUnseen);
    }
    const auto running = periods(2);
    ASSERT_EQ(running.size(), 2);
    for (const HistoryEvent &event : running)
        EXPECT_FALSE(event.end) << "a period of a program still running was ended by another";

    ASSERT_TRUE(kill(children[1]));
    const qint64 lastOfTwo = lastSample(2);
    startRecorder();
    for (const HistoryEvent &event : periods(2)) {
        ASSERT_TRUE(event.end);
        EXPECT_EQ(*event.end, lastOfTwo);
        EXPECT_TRUE(event.endUnseen);
    }
    // Ended once: the earlier ends stay as they were.
    EXPECT_EQ(*periods(1).at(0).end, last);
    HistoryDb db(path, HistoryDb::Mode::readOnly);
    EXPECT_EQ(db.integrityCheck(), QStringLiteral("ok"));
}

TEST(HistoryRecorder, ALockedDatabaseIsWaitedForOnceSaidAndNothingIsLost) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    HistoryDb{path, HistoryDb::Mode::readWrite}; // made, so that another program can lock it
    // Another program holds the write lock for a long time.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    HistoryRecorder recorder(options(path));
    int changes = 0;
    QObject::connect(&recorder, &HistoryRecorder::statusChanged, [&] { ++changes; });
    const qint64 start = now();
    for (int i = 0; i < 10; ++i) {
        recorder.record(sample(1, start + i * 1000, 1));
        spinFor(100ms);
    }
    EXPECT_TRUE(spinUntil([&] { return recorder.status().state == HistoryStatus::State::locked; }, 5s));
    EXPECT_TRUE(recorder.status().message.contains(QLatin1String("locked by another program"))) << recorder.status().message.toStdString();
    spinFor(1s);
    EXPECT_EQ(changes, 1) << "said once, however many commits waited";

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_TRUE(spinUntil([&] { return recorder.status().state == HistoryStatus::State::recording; }, 5s));
    EXPECT_TRUE(runTask(recorder.flush()));
    EXPECT_EQ(sampleCount(path), 10);
}

TEST(HistoryRecorder, AFileItCannotReadIsReportedOnceAndLeftAlone) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'z'));
    }
    HistoryRecorder recorder(options(path));
    int changes = 0;
    QObject::connect(&recorder, &HistoryRecorder::statusChanged, [&] { ++changes; });
    for (int i = 0; i < 5; ++i) {
        recorder.record(sample(1, now(), 1));
        spinFor(250ms);
    }
    EXPECT_EQ(recorder.status().state, HistoryStatus::State::unreadable);
    EXPECT_TRUE(recorder.status().message.startsWith(QLatin1String("Recording off:")));
    EXPECT_EQ(changes, 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(4096, 'z'));
}

TEST(HistoryRecorder, AFullDiskPausesRecordingUntilThereIsSpaceAgain) {
    ScratchVolume volume(ScratchVolume::Kind::small, 2 * 1024 * 1024);
    if (!volume.isReady())
        GTEST_SKIP() << volume.whyNot().toStdString();
    const QString path = volume.filePath(QStringLiteral("history.sqlite"));
    HistoryRecorder recorder(options(path));
    const qint64 start = now();
    recorder.record(sample(1, start, 1));
    ASSERT_TRUE(runTask(recorder.flush()));
    // Everything else fills the disk.
    const QString filler = volume.filePath(QStringLiteral("filler"));
    {
        QFile file(filler);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'f');
        while (file.write(block) == block.size() && file.flush()) {
        }
    }
    // Samples of many slaves, so that the new runs need pages the disk does not have.
    qint64 t = start + 1000;
    for (int round = 0; round < 40 && recorder.status().state == HistoryStatus::State::recording; ++round) {
        QList<HistorySample> batch;
        for (int slave = 1; slave <= 200; ++slave)
            batch << sample(slave, t, slave);
        t += 1000;
        recorder.record(batch);
        spinFor(250ms);
    }
    EXPECT_EQ(recorder.status().state, HistoryStatus::State::diskFull);
    EXPECT_TRUE(recorder.status().message.contains(QLatin1String("disk is full"))) << recorder.status().message.toStdString();
    const qint64 handed = t;

    ASSERT_TRUE(QFile::remove(filler));
    EXPECT_TRUE(spinUntil([&] { return recorder.status().state == HistoryStatus::State::recording; }, 5s));
    ASSERT_TRUE(runTask(recorder.flush()));
    HistoryDb db(path, HistoryDb::Mode::readOnly);
    EXPECT_EQ(db.integrityCheck(), QStringLiteral("ok"));
    // What was handed over while the disk was full was kept and is there now.
    qint64 newest = 0;
    for (const auto &source : db.sources(QString(), 200))
        db.visitRaw(source, 0, handed + 1, [&](qint64 time, const qint64 *, const bool *) { newest = std::max(newest, time); });
    EXPECT_EQ(newest, handed - 1000);
}

} // namespace
