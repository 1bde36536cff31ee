// Whether a writer of the history is gone: this process never is; on this machine and boot a
// process id that no longer runs, or runs as another process (started at another time), is; a
// writer of an earlier boot is; one of another machine only once it has not committed for a while.
#include "history/history_writer.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>

using namespace keldra;

namespace {

TEST(HistoryWriter, GoneIsJudgedByProcessAndStartTimeHereAndByTheLastCommitElsewhere) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const HistoryWriter me = HistoryWriter::self();
    if (me.boot.isEmpty() || me.started.isEmpty())
        GTEST_SKIP() << "no boot id or process start time to read here";
    // A process that ran and ended: its id is free (or another process's).
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForFinished(10000));
    struct Case {
        const char *name;
        HistoryWriter writer;
        bool gone;
    };
    const auto with = [&](auto change) {
        HistoryWriter w = me;
        w.beat = now;
        change(w);
        return w;
    };
    const Case cases[] = {
        {"this process", with([](HistoryWriter &) {}), false},
        {"this process long silent", with([&](HistoryWriter &w) { w.beat = now - 86400000; }), false},
        {"an id that ended", with([&](HistoryWriter &w) { w.pid = ended.processId(); }), true},
        {"this id, started at another time", with([](HistoryWriter &w) { w.started += QLatin1Char('0'); }), true},
        {"an earlier boot", with([](HistoryWriter &w) { w.boot = QStringLiteral("another boot"); }), true},
        {"another machine, committed just now", with([](HistoryWriter &w) { w.host += QStringLiteral("-other"); }), false},
        {"another machine, committed 10 minutes ago",
         with([&](HistoryWriter &w) {
             w.host += QStringLiteral("-other");
             w.beat = now - 10 * 60000;
         }),
         false},
        {"another machine, silent past 10 minutes",
         with([&](HistoryWriter &w) {
             w.host += QStringLiteral("-other");
             w.beat = now - 10 * 60000 - 1;
         }),
         true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(historyWriterGone(c.writer, now), c.gone) << c.name;
}

} // namespace
