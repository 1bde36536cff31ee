// The window's way to the temperature record: built and written on the background worker while
// the loop goes on, and every failure one ReportError with nothing left behind.
#include "coro_test.h"

#include "base/background.h"
#include "history/history_codec.h"
#include "history/history_db.h"
#include "report/report_pdf.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSemaphore>

using namespace keldra;
using namespace keldra::test;

namespace {

// One value channel, so each append below gives a list of exactly one number.
const QList<HistoryChannel> channels{{QStringLiteral("air"), 1, HistoryChannel::Kind::value}};

class ReportPdf : public ::testing::Test {
protected:
    // HistoryDb is local here, so its destructor has run before any test asks for a report; the
    // report opens the finished database by its path alone.
    void SetUp() override {
        _db = _dir.filePath(QStringLiteral("history.sqlite"));
        HistoryDb db(_db, HistoryDb::Mode::readWrite);
        db.begin();
        const qint64 id = db.sourceId({QStringLiteral("Store A"), 2, QStringLiteral("RCX 3050"), channels});
        history::RawChunk run(channels, _start);
        // Twenty samples 3 s apart: the last is at _start + 57 s with -18.0 + 1.9 = -16.1, so from
        // i = 11 (-16.9) on they lie above the -17.0 set in the limits.
        for (int i = 0; i < 20; ++i)
            run.append(_start + i * 3000, {-18.0 + i * 0.1});
        db.putRaw(id, run);
        db.commit();
        _request.databasePath = _db;
        // An hour on either side holds the whole 57 s run.
        _request.from = _start - 3600000;
        _request.to = _start + 3600000;
        _request.limits = {-20.0, -17.0, QStringLiteral("from the test")};
    }
    // Each test gets its own fixture and so its own folder, which QTemporaryDir removes
    // afterwards.
    QTemporaryDir _dir;
    QString _db;
    qint64 _start = 1709550000000; // 2024-03-04 11:00 UTC
    ReportRequest _request;
};

TEST_F(ReportPdf, WrittenOnTheWorkerWhileTheLoopGoesOn) {
    const QString path = _dir.filePath(QStringLiteral("record.pdf"));
    // The one worker held busy: a report made on the loop would be there before it is let go.
    QSemaphore hold;
    // The job refers to the local semaphore, so nothing may return from the test before the
    // release: an ASSERT in between would destroy it under the waiting worker.
    backgroundPool().start([&hold] { hold.acquire(); });
    // A QCoro task starts at the call, so the report is already asked for here, queued behind the
    // held job.
    QCoro::Task<ReportOutcome> task = writeHistoryReport(_request, path);
    spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(QFileInfo::exists(path)) << "the report was made on the loop";
    hold.release();
    // Waiting for the task has to come after the release, or the report would never get its turn
    // on the worker.
    const ReportOutcome outcome = runTask(std::move(task));
    EXPECT_EQ(outcome.controllers, 1);
    EXPECT_EQ(outcome.recorded, 1);
    EXPECT_GE(outcome.pages, 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), outcome.bytes);
    EXPECT_TRUE(file.read(5) == "%PDF-");
}

TEST_F(ReportPdf, EveryFailureIsOneReportErrorAndLeavesNothing) {
    const QString missingFolder = _dir.filePath(QStringLiteral("no such folder/record.pdf"));
    const QString path = _dir.filePath(QStringLiteral("record.pdf"));
    // Only the database path differs from the good request, so nothing else can be the cause of
    // the failure.
    ReportRequest noDatabase = _request;
    noDatabase.databasePath = _dir.filePath(QStringLiteral("none.sqlite"));
    const struct {
        const char *what;
        ReportRequest request;
        QString path;
    } cases[] = {
        {"a folder that does not exist", _request, missingFolder},
        {"no database", noDatabase, path},
    };
    for (const auto &one : cases) {
        // No exception reaches ADD_FAILURE, and one of another type passes the catch and fails the
        // test by itself.
        try {
            runTask(writeHistoryReport(one.request, one.path));
            ADD_FAILURE() << one.what << ": no error";
        } catch (const ReportError &error) {
            EXPECT_FALSE(error.message().isEmpty()) << one.what;
        }
        EXPECT_FALSE(QFileInfo::exists(one.path)) << one.what;
    }
    // SQLite creates a missing file when it is opened in its default way, so a mistyped path could
    // otherwise leave an empty database behind.
    EXPECT_FALSE(QFileInfo::exists(noDatabase.databasePath)) << "a report never makes a database";
    // No temporary file of the writer either: only the database and its journal files.
    for (const QString &name : QDir(_dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot))
        EXPECT_TRUE(name.startsWith(QStringLiteral("history.sqlite"))) << name.toStdString();
}

TEST(ReportDurations, AtTheEdgesOfEachForm) {
    // Parts are cut off, not rounded: 3599999 ms is still 59 min, and 76 h 59 min is 3 d 4 h.
    // Hours run on past a day up to 48 h, where days take over and the minutes are dropped.
    const struct {
        qint64 ms;
        const char *text;
    } cases[] = {
        {0, "0 min"},
        {59999, "under 1 min"},
        {60000, "1 min"},
        {3599999, "59 min"},
        {3600000, "1 h 00 min"},
        {24 * 3600000LL, "24 h 00 min"},
        {48 * 3600000LL - 60000, "47 h 59 min"},
        {48 * 3600000LL, "2 d 0 h"},
        {(3 * 24 + 4) * 3600000LL + 59 * 60000, "3 d 4 h"},
    };
    for (const auto &one : cases)
        EXPECT_EQ(durationText(one.ms), QString::fromLatin1(one.text)) << one.ms;
}

TEST(ReportChannels, TemperaturesAreTheValuesOtherThanSetPoints) {
    const HistoryKey key{QStringLiteral("s"), 1, QStringLiteral("RCX 3050"),
                         {{QStringLiteral("air"), 1, HistoryChannel::Kind::value},
                          {QStringLiteral("Set Point"), 1, HistoryChannel::Kind::value},
                          {QStringLiteral("relays"), 0, HistoryChannel::Kind::word},
                          {QStringLiteral("SP"), 1, HistoryChannel::Kind::value},
                          {QStringLiteral("evaporator"), 1, HistoryChannel::Kind::value},
                          {QStringLiteral("spare probe"), 1, HistoryChannel::Kind::value}}};
    // The result holds positions in the key's channel list. 1 and 3 fall out by name and 2 by its
    // kind, while "spare probe" stays although it begins with the letters of "SP".
    EXPECT_EQ(reportedChannels(key), (QList<qsizetype>{0, 4, 5}));
}

} // namespace
