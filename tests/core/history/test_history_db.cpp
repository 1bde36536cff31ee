// The history database itself: packing, the schema and its migrations, refusing files it must not
// touch, folding and pruning, and the queries the chart, the report and the command line read.
#include "history/history_codec.h"
#include "history/history_db.h"
#include "history/history_query.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace keldra;
using namespace keldra::history;

namespace {

// The order here is the order of the values in each sample and of the indexes used throughout the
// tests: 0 air, 1 set point, 2 relays. The number is the count of decimals kept, so -18.0 is
// stored as -180. A word channel holds bits and is folded differently from a value.
const QList<HistoryChannel> controllerChannels{{QStringLiteral("air"), 1, HistoryChannel::Kind::value},
                                               {QStringLiteral("set point"), 1, HistoryChannel::Kind::value},
                                               {QStringLiteral("relays"), 0, HistoryChannel::Kind::word}};

// The key covers site, slave, model and channel layout together. Samples written under an equal
// key belong to one source.
HistoryKey controller(int slave = 3) { return {QStringLiteral("Store A"), slave, QStringLiteral("RCX 22"), controllerChannels}; }

constexpr qint64 hour = 3600000;

// An absent end means that the period is still open, for kinds that have a duration. Origin, old
// and new value and the verified mark are left at their defaults for the caller to set.
HistoryEvent event(HistoryEvent::Kind kind, const QString &site, int slave, qint64 time, std::optional<qint64> end,
                   const QString &code = {}, const QString &text = {}) {
    HistoryEvent made;
    made.kind = kind;
    made.site = site;
    made.slave = slave;
    made.time = time;
    made.end = end;
    made.code = code;
    made.text = text;
    return made;
}
// A whole hour, so that folding has whole hours to work on.
const qint64 base = QDateTime(QDate(2024, 3, 4), QTime(10, 0)).toMSecsSinceEpoch();

// Writes samples every `step` ms over [from, to): air follows value(t), set point -18, relays bit 0
// on in odd minutes.
void writeSamples(HistoryDb &db, const HistoryKey &key, qint64 from, qint64 to, qint64 step,
                  const std::function<double(qint64)> &value) {
    const qint64 id = db.sourceId(key);
    // Samples are gathered in one run until it no longer accepts the next time. The run is then
    // stored and a new one begins at that sample, so no sample is dropped at the boundary.
    std::optional<RawChunk> run;
    db.begin();
    for (qint64 t = from; t < to; t += step) {
        if (run && !run->accepts(t)) {
            db.putRaw(id, *run);
            run.reset();
        }
        if (!run)
            run.emplace(key.channels, t);
        // One value per channel, in the key's channel order. The integer division counts whole
        // minutes since the epoch, and its remainder by 2 is what switches the relay bit.
        run->append(t, {value(t), -18.0, static_cast<double>((t / 60000) % 2)});
    }
    // The last run is usually still open when the loop ends; without this its samples would be
    // lost. Nothing is stored if the range was empty.
    if (run)
        db.putRaw(id, *run);
    db.commit();
}

QByteArray fileHash(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

TEST(HistoryCodec, RawRunsKeepValuesAtTheirResolutionAndMissingOnesMissing) {
    // A run has a fixed start, and appended times must stay within maxSpan of it and not go back.
    // The value channels are rounded to their one decimal, so -18.04 and -17.96 both become -180.
    // The relay word 1 << 40 is there to show that a large bit pattern survives; as a power of two
    // it passes through double exactly.
    RawChunk run(controllerChannels, 1000);
    run.append(1000, {-18.04, -18.0, 5});
    run.append(4000, {-17.96, missingValue(), 1LL << 40});
    run.append(7000, {1234.5, -18.0, 0});
    EXPECT_FALSE(run.accepts(1000 + RawChunk::maxSpan)); // a minute at most
    EXPECT_TRUE(run.accepts(1000 + RawChunk::maxSpan - 1));
    EXPECT_FALSE(run.accepts(6999)); // never back in time
    QList<qint64> times;
    QList<QList<qint64>> values;
    QList<bool> setPointPresent;
    // The bytes do not tell their start time or channel count, so the caller passes both and must
    // use those of the run. The callback gets plain arrays with one item per channel; a value
    // means something just where present says so, hence the 999 put in for the missing set point.
    ASSERT_TRUE(decodeRaw(run.bytes(), 1000, 3, [&](qint64 t, const qint64 *v, const bool *present) {
        times << t;
        values << QList<qint64>{v[0], present[1] ? v[1] : 999, v[2]};
        setPointPresent << present[1];
    }));
    EXPECT_EQ(times, (QList<qint64>{1000, 4000, 7000}));
    EXPECT_EQ(values[0], (QList<qint64>{-180, -180, 5}));
    EXPECT_EQ(values[1], (QList<qint64>{-180, 999, 1LL << 40}));
    EXPECT_EQ(values[2], (QList<qint64>{12345, -180, 0}));
    EXPECT_EQ(setPointPresent, (QList<bool>{true, false, true}));
    // A run cut short is damaged, not read past its end.
    EXPECT_FALSE(decodeRaw(run.bytes().chopped(1), 1000, 3, [](qint64, const qint64 *, const bool *) {}));
}

TEST(HistoryCodec, MinutesFoldToLeastMeanGreatestAndTheBitsSeen) {
    MinuteFolder folder(controllerChannels);
    // Already in stored tenths: air, set point, relay bits. The first three rows fall in one
    // minute: air averages (-180 - 170 - 175) / 3 = -175, kept as -1750, and the relay words 1, 4
    // and 0 combine to 5.
    const qint64 values[][3] = {{-180, -180, 1}, {-170, -180, 4}, {-175, -180, 0}, {-200, -180, 2}};
    const bool present[] = {true, true, true};
    const bool noSetPoint[] = {true, false, true};
    folder.add(base + 1000, values[0], present);
    folder.add(base + 30000, values[1], noSetPoint);
    // The last millisecond of the first minute. The sample after it, one millisecond later, must
    // open a new minute.
    folder.add(base + 59999, values[2], present);
    folder.add(base + 60000, values[3], present); // the next minute
    // Also hands over the second minute, although no later sample has closed it.
    const QList<FoldedMinute> minutes = folder.take();
    ASSERT_EQ(minutes.size(), 2);
    EXPECT_EQ(minutes[0].start, base);
    // Counts samples, not values: the one without a set point is included here, while the set
    // point's own mean leaves it out.
    EXPECT_EQ(minutes[0].samples, 3);
    EXPECT_EQ(minutes[0].min[0], -180);
    EXPECT_EQ(minutes[0].max[0], -170);
    EXPECT_EQ(minutes[0].mean[0], -1750); // one decimal more than the channel
    EXPECT_EQ(minutes[0].mean[1], -1800); // the two that had it
    EXPECT_EQ(minutes[0].max[2], 5);      // bits 0 and 2 were seen set
    EXPECT_EQ(minutes[1].start, base + 60000);

    // Like a raw run, the packed form needs the same start and channels to be read back. Each
    // field is compared, so a loss in any of them shows up.
    const QByteArray packed = encodeFolds(minutes, base, controllerChannels);
    QList<FoldedMinute> back;
    ASSERT_TRUE(decodeFolds(packed, base, controllerChannels, [&](const FoldedMinute &m) { back << m; }));
    ASSERT_EQ(back.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].start, minutes[i].start);
        EXPECT_EQ(back[i].samples, minutes[i].samples);
        EXPECT_EQ(back[i].min, minutes[i].min);
        EXPECT_EQ(back[i].mean, minutes[i].mean);
        EXPECT_EQ(back[i].max, minutes[i].max);
    }
}

TEST(HistoryDb, ANewDatabaseHasTheLatestSchemaAndItsVersion) {
    QTemporaryDir dir;
    // The folder sub does not exist yet, so opening for writing has to create it. The temporary
    // directory is declared before the database, so it is removed after the database has closed.
    HistoryDb db(dir.filePath(QStringLiteral("sub/history.sqlite")), HistoryDb::Mode::readWrite);
    EXPECT_EQ(db.version(), HistoryDb::schemaVersion);
    EXPECT_EQ(db.integrityCheck(), QStringLiteral("ok"));
}

// A database as the first schema made it, with a series and an alarm in it.
void makeVersionOne(const QString &path) {
    // Written with plain SQLite so that the old layout does not depend on HistoryDb. An ASSERT in
    // a helper leaves just the helper; the calling test carries on.
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
    // This event table has no origin column and the source table nothing about folding, so both
    // have to come from the migration. The alarm is stored without an end, which leaves it open.
    // The application id is the same as in the newer-version case below and marks the file as a
    // history database.
    const char *sql =
        "PRAGMA application_id=1264929864;"
        "CREATE TABLE source(id INTEGER PRIMARY KEY, site TEXT NOT NULL, slave INTEGER NOT NULL,"
        " model TEXT NOT NULL, layout TEXT NOT NULL, UNIQUE(site, slave, model, layout));"
        "CREATE TABLE raw(source INTEGER NOT NULL, t0 INTEGER NOT NULL, t1 INTEGER NOT NULL, data BLOB NOT NULL,"
        " PRIMARY KEY(source, t0)) WITHOUT ROWID;"
        "CREATE TABLE fold(source INTEGER NOT NULL, hour INTEGER NOT NULL, data BLOB NOT NULL,"
        " PRIMARY KEY(source, hour)) WITHOUT ROWID;"
        "CREATE TABLE event(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, site TEXT NOT NULL, slave INTEGER NOT NULL,"
        " t INTEGER NOT NULL, t_end INTEGER, code TEXT NOT NULL DEFAULT '', text TEXT NOT NULL DEFAULT '',"
        " old TEXT NOT NULL DEFAULT '', new TEXT NOT NULL DEFAULT '', verified INTEGER);"
        "CREATE INDEX event_time ON event(t);"
        "INSERT INTO source VALUES(1, 'Store A', 3, 'RCX 22', 'air:1,set point:1,relays:w');"
        "INSERT INTO event(kind, site, slave, t, code, text) VALUES(1, 'Store A', 3, 1000, 'HI', 'High temperature');"
        "PRAGMA user_version=1;";
    ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
}

TEST(HistoryDb, AVersionOneDatabaseIsMigratedKeepingWhatItHeld) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    makeVersionOne(path);
    {
        // The reader of the command line does not migrate: it says so.
        EXPECT_THROW(HistoryDb(path, HistoryDb::Mode::readOnly), HistoryError);
    }
    // Opening for writing is what migrates, inside the constructor. Afterwards the layout text of
    // version 1 must read back as the same channels, or the key would not match and new samples
    // would start a second source.
    HistoryDb db(path, HistoryDb::Mode::readWrite);
    EXPECT_EQ(db.version(), HistoryDb::schemaVersion);
    const auto sources = db.sources(QStringLiteral("Store A"), 3);
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0].key, controller());
    EXPECT_EQ(sources[0].foldedTo, 0);
    // The open alarm of version 1 is closed by a version 2 event, which carries who made it.
    HistoryEvent cleared = event(HistoryEvent::Kind::alarm, QStringLiteral("Store A"), 3, 5000, 9000, QStringLiteral("HI"));
    cleared.origin = QStringLiteral("window");
    db.addEvent(cleared);
    // An empty site stands for any site.
    const auto events = db.events(QString(), 3, 0, 10000);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].time, 1000);
    EXPECT_EQ(events[0].end, 9000);
    EXPECT_EQ(events[0].text, QStringLiteral("High temperature"));
    EXPECT_EQ(db.integrityCheck(), QStringLiteral("ok"));
}

TEST(HistoryDb, ANewerOrForeignFileIsRefusedAndLeftByteForByte) {
    struct Case {
        const char *name;
        const char *sql; // nullptr: not SQLite at all
        HistoryError::Kind kind;
        const char *says;
    };
    // The first file carries the right application id but a version beyond the known one, the
    // second is a valid SQLite file without that id, and the third is no database. The error's
    // kind keeps a newer version apart from an unreadable file.
    const Case cases[] = {
        {"newer", "PRAGMA application_id=1264929864; CREATE TABLE future(x); PRAGMA user_version=99;",
         HistoryError::Kind::newerVersion, "newer version"},
        {"foreign", "CREATE TABLE notes(x); INSERT INTO notes VALUES(1);", HistoryError::Kind::unreadable,
         "not a history database"},
        {"garbage", nullptr, HistoryError::Kind::unreadable, "cannot"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.sqlite"));
        if (c.sql) {
            sqlite3 *raw = nullptr;
            ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(raw, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(raw);
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(8192, 'x'));
        }
        const QByteArray before = fileHash(path);
        // Both modes meet the same file in turn, and the hash is compared after each, so the first
        // attempt cannot hide a change from the second. A leftover -wal file would show that the
        // journal mode was touched before the file was recognised.
        for (const auto mode : {HistoryDb::Mode::readWrite, HistoryDb::Mode::readOnly}) {
            try {
                HistoryDb db(path, mode);
                ADD_FAILURE() << "opened";
            } catch (const HistoryError &error) {
                EXPECT_EQ(error.kind(), c.kind);
                EXPECT_TRUE(error.message().contains(QLatin1String(c.says))) << error.what();
            }
        }
        EXPECT_EQ(fileHash(path), before);
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
    }
}

TEST(HistoryDb, FoldingMakesMinutesOfCompleteHoursOnlyAndPruningKeepsEachTierItsDays) {
    QTemporaryDir dir;
    HistoryDb db(dir.filePath(QStringLiteral("h.sqlite")), HistoryDb::Mode::readWrite);
    // Two and a half hours every 3 s: air climbs one tenth per minute.
    writeSamples(db, controller(), base, base + 5 * hour / 2, 3000,
                 [](qint64 t) { return -20.0 + static_cast<double>((t - base) / 60000) / 10.0; });
    db.begin();
    // The arguments are the current time and how many hours one step may fold; the result says
    // whether complete hours are still waiting. Here 100 is more than enough, so nothing is left.
    EXPECT_FALSE(db.foldStep(base + 5 * hour / 2, 100));
    db.commit();
    auto source = db.sources(QString(), 3).value(0);
    EXPECT_EQ(source.foldedTo, base + 2 * hour); // the half hour still going is not folded
    QList<FoldedMinute> minutes;
    db.visitFolds(source, base, base + 3 * hour, [&](const FoldedMinute &m) { minutes << m; });
    // The span asked for is three hours, but just the two folded ones have minutes: 2 × 60 = 120,
    // with 60 / 3 = 20 samples each.
    ASSERT_EQ(minutes.size(), 120);
    EXPECT_EQ(minutes[0].samples, 20);
    EXPECT_EQ(minutes[0].min[0], -200);
    EXPECT_EQ(minutes[0].mean[0], -2000);
    // Minute 119 is at -20.0 + 11.9 = -8.1, stored as -81.
    EXPECT_EQ(minutes[119].max[0], -200 + 119);
    EXPECT_EQ(minutes[1].max[2], 1); // odd minutes had relay 0 on

    // A step that may fold one hour folds one and says more are left.
    HistoryDb other(dir.filePath(QStringLiteral("g.sqlite")), HistoryDb::Mode::readWrite);
    writeSamples(other, controller(), base, base + 5 * hour / 2, 3000, [](qint64) { return 1.0; });
    other.begin();
    EXPECT_TRUE(other.foldStep(base + 5 * hour / 2, 1));
    other.commit();
    EXPECT_EQ(other.sources(QString(), 3).value(0).foldedTo, base + hour);

    // Raw goes after its days (and only once folded), folds after theirs.
    const HistoryRetention retention{1, 2};
    const qint64 day = 86400000;
    db.begin();
    EXPECT_EQ(db.prune(base + day, retention, 10000), 0); // nothing past a day yet
    db.commit();
    db.begin();
    // A run can reach up to maxSpan beyond its start, so it is old enough only when its start lies
    // that much further back. With the extra maxSpan here, the runs that began before base + hour
    // are due, and the one beginning exactly there stays.
    const int gone = db.prune(base + day + hour + RawChunk::maxSpan, retention, 10000);
    db.commit();
    EXPECT_EQ(gone, 60); // the first hour's runs, one a minute
    EXPECT_EQ(*db.firstRaw(source.id), base + hour);
    db.begin();
    // By now everything is past both limits. The folds go and so do the raw runs they were made
    // from, but the last half hour was never folded, and its raw runs are the sole record of it.
    db.prune(base + 5 * day, retention, 10000);
    db.commit();
    int left = 0;
    db.visitFolds(source, base, base + 3 * hour, [&](const FoldedMinute &) { ++left; });
    EXPECT_EQ(left, 0);
    EXPECT_TRUE(db.firstRaw(source.id)) << "raw that is not folded yet is kept";
}

TEST(HistoryQuery, AShortSpanIsRawALongOneFoldedAndRawWhereFoldsEnd) {
    QTemporaryDir dir;
    HistoryDb db(dir.filePath(QStringLiteral("h.sqlite")), HistoryDb::Mode::readWrite);
    writeSamples(db, controller(), base, base + 3 * hour, 3000, [](qint64 t) { return static_cast<double>(t % 7); });
    db.begin();
    // One millisecond past the second hour: the first two hours are complete and get folded, and
    // the third stays raw.
    db.foldStep(base + 2 * hour + 1, 100);
    db.commit();
    const HistorySpan shortSpan = historySpan(db, QStringLiteral("Store A"), 3, base, base + hour);
    ASSERT_EQ(shortSpan.series.size(), 1);
    // Folds exist for this hour too, but a short span prefers the raw samples: 3600 / 3 = 1200
    // points.
    EXPECT_EQ(shortSpan.series[0].points.size(), 1200);
    EXPECT_FALSE(shortSpan.series[0].points[0].folded);

    // Twice the limit for raw display, so the folded form is chosen. The span starts before the
    // first sample, and the time without data adds no points.
    const qint64 longFrom = base + 3 * hour - 2 * rawSpanLimit;
    const HistorySpan longSpan = historySpan(db, QStringLiteral("Store A"), 3, longFrom, base + 3 * hour);
    ASSERT_EQ(longSpan.series.size(), 1);
    const auto &points = longSpan.series[0].points;
    ASSERT_EQ(points.size(), 120 + 1200); // two folded hours, then the hour not folded yet
    EXPECT_TRUE(points[119].folded);
    EXPECT_FALSE(points[120].folded);
    EXPECT_EQ(points[120].time, base + 2 * hour);
    EXPECT_EQ(points[0].samples, 20);
    // Stored folds keep the mean with one decimal more than the least and greatest values. This
    // order holds just because the points carry all three in the same unit.
    EXPECT_LE(points[0].min[0], points[0].mean[0]);
    EXPECT_LE(points[0].mean[0], points[0].max[0]);

    // Another slave, another site: none of theirs.
    EXPECT_TRUE(historySpan(db, QStringLiteral("Store B"), 3, base, base + hour).series.isEmpty());
    EXPECT_TRUE(historySpan(db, QStringLiteral("Store A"), 4, base, base + hour).series.isEmpty());

    // When the raw samples are gone, a short span shows the folds of those minutes.
    db.begin();
    // Deletes the raw runs directly instead of pruning, so the folds are sure to remain. The query
    // must then fall back to 60 folded minutes and not return an empty hour.
    db.exec("DELETE FROM raw");
    db.commit();
    const HistorySpan afterPrune = historySpan(db, QString(), 3, base, base + hour);
    ASSERT_EQ(afterPrune.series.size(), 1);
    EXPECT_EQ(afterPrune.series[0].points.size(), 60);
    EXPECT_TRUE(afterPrune.series[0].points[0].folded);
}

TEST(HistoryQuery, EventsOfASpanIncludeAPeriodThatBeganBeforeIt) {
    QTemporaryDir dir;
    HistoryDb db(dir.filePath(QStringLiteral("h.sqlite")), HistoryDb::Mode::readWrite);
    const QString site = QStringLiteral("Store A");
    db.addEvent(event(HistoryEvent::Kind::alarm, site, 3, base, std::nullopt, QStringLiteral("HI"), QStringLiteral("High")));
    db.addEvent(event(HistoryEvent::Kind::alarm, site, 3, base + hour, base + hour, QStringLiteral("HI"))); // cleared
    db.addEvent(event(HistoryEvent::Kind::linkLost, site, 3, base + 2 * hour, std::nullopt));
    HistoryEvent write = event(HistoryEvent::Kind::write, site, 3, base + 3 * hour, std::nullopt, QStringLiteral("SP"));
    write.oldValue = QStringLiteral("-18.0");
    write.newValue = QStringLiteral("-20.0");
    write.verified = true;
    write.origin = QStringLiteral("cli");
    db.addEvent(write);
    db.addEvent(event(HistoryEvent::Kind::alarm, site, 4, base, base + 5, QStringLiteral("HI"))); // other slave

    // A window of one millisecond in the middle of the alarm. The alarm began before it and ended
    // after it, and the two events that opened and cleared it must come back as one period.
    const auto during = db.events(site, 3, base + hour / 2, base + hour / 2 + 1);
    ASSERT_EQ(during.size(), 1);
    EXPECT_EQ(during[0].end, base + hour);
    EXPECT_EQ(during[0].text, QStringLiteral("High"));
    // Starts one millisecond after the alarm ended and stops exactly where the link was lost. The
    // end of a span is exclusive, so neither event is in it.
    EXPECT_TRUE(db.events(site, 3, base + hour + 1, base + 2 * hour).isEmpty()); // cleared before
    // Events come in order of time. The lost link began an hour before this span, and is listed
    // first because it is still open.
    const auto later = db.events(site, 3, base + 3 * hour, base + 4 * hour);
    ASSERT_EQ(later.size(), 2); // the link still lost, and the write
    EXPECT_EQ(later[0].kind, HistoryEvent::Kind::linkLost);
    EXPECT_EQ(later[1].newValue, QStringLiteral("-20.0"));
    EXPECT_EQ(later[1].verified, true);
    EXPECT_EQ(later[1].origin, QStringLiteral("cli"));
    // A write has no end: it belongs to the span it was made in, not to every span after it.
    const auto afterWrite = db.events(site, 3, base + 4 * hour, base + 5 * hour);
    ASSERT_EQ(afterWrite.size(), 1);
    EXPECT_EQ(afterWrite[0].kind, HistoryEvent::Kind::linkLost);
}

TEST(HistoryQuery, DaysCountTimeOutsideTheLimitsFromRawAndFromFolds) {
    QTemporaryDir dir;
    HistoryDb db(dir.filePath(QStringLiteral("h.sqlite")), HistoryDb::Mode::readWrite);
    const qint64 midnight = QDateTime(QDate(2024, 3, 4), QTime(0, 0)).toMSecsSinceEpoch();
    // Day one: -18 all day but two hours at -10 (from 10:00). Every 6 s.
    writeSamples(db, controller(), midnight, midnight + 24 * hour, 6000, [&](qint64 t) {
        return t >= midnight + 10 * hour && t < midnight + 12 * hour ? -10.0 : -18.0;
    });
    auto source = db.sources(QString(), 3).value(0);
    // The 0 picks the air channel, and the last two numbers are the lower and upper limits. Two of
    // 24 hours at -10 lie above -15, and they lift the mean by 8 × 2 / 24 = 8 / 12 of a degree.
    // The known time is the full 24 hours, so the last sample counts up to midnight.
    const auto days = dailySummary(db, source, 0, midnight, midnight + 24 * hour, -25.0, -15.0);
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days[0].day, QDate(2024, 3, 4));
    EXPECT_EQ(*days[0].min, -18.0);
    EXPECT_EQ(*days[0].max, -10.0);
    EXPECT_NEAR(*days[0].mean, -18.0 + 8.0 / 12.0, 1e-9);
    EXPECT_EQ(days[0].knownMs, 24 * hour);
    EXPECT_EQ(days[0].outsideMs, 2 * hour);

    // The same day from its folds once the raw samples are gone.
    db.begin();
    // Folding has to come before the delete, as the folds are made from the raw runs. At 25 hours
    // past midnight all 24 hours are complete.
    db.foldStep(midnight + 25 * hour, 100);
    db.exec("DELETE FROM raw");
    db.commit();
    // Read again because folding has moved the source's foldedTo; the earlier copy still says that
    // nothing is folded.
    source = db.sources(QString(), 3).value(0);
    const auto folded = dailySummary(db, source, 0, midnight, midnight + 24 * hour, -25.0, -15.0);
    ASSERT_EQ(folded.size(), 1);
    EXPECT_EQ(folded[0].knownMs, 24 * hour);
    EXPECT_EQ(folded[0].outsideMs, 2 * hour);
    EXPECT_NEAR(*folded[0].mean, -18.0 + 8.0 / 12.0, 1e-6);
    // No limits: never outside.
    EXPECT_EQ(dailySummary(db, source, 0, midnight, midnight + 24 * hour, {}, {}).value(0).outsideMs, 0);
}

TEST(HistoryQuery, CsvHoldsEverySampleAndEventWithTextsKeptAsData) {
    QTemporaryDir dir;
    HistoryDb db(dir.filePath(QStringLiteral("h.sqlite")), HistoryDb::Mode::readWrite);
    writeSamples(db, controller(), base, base + 9000, 3000, [](qint64) { return -18.5; });
    HistoryEvent write =
        event(HistoryEvent::Kind::write, QStringLiteral("Store A"), 3, base + 1000, std::nullopt, QStringLiteral("SP"));
    // A spreadsheet would take a text that starts with an equals sign as a formula. The export
    // puts an apostrophe in front of it, while the new value -20.0 stays bare because it is a
    // number despite its leading minus.
    write.oldValue = QStringLiteral("=cmd|' /C calc'!A0");
    write.newValue = QStringLiteral("-20.0");
    write.text = QStringLiteral("set point, \"night\"");
    db.addEvent(write);
    const QByteArray csv = historyCsv(historySpan(db, QString(), 3, base, base + hour));
    const QList<QByteArray> lines = csv.split('\n');
    // A value channel has three columns, the word channel just one. Raw samples have no least or
    // greatest value, so those two columns stay empty in their rows. The lines end in CR LF, and
    // splitting at the line feed leaves the carriage return in place.
    EXPECT_EQ(lines[0], "time,site,slave,model,air,air min,air max,set point,set point min,set point max,relays\r");
    EXPECT_TRUE(lines[1].endsWith(",Store A,3,RCX 22,-18.5,,,-18.0,,,0\r")) << lines[1].constData();
    EXPECT_TRUE(lines[1].startsWith(historyTimeText(base).toUtf8()));
    // One for each of the three samples. The event's row does not repeat the model after the
    // slave, so it is not counted.
    EXPECT_EQ(csv.count("Store A,3,RCX 22"), 3);
    EXPECT_TRUE(csv.contains(",\"set point, \"\"night\"\"\",'=cmd|' /C calc'!A0,-20.0,,\r\n")) << csv.constData();
}

} // namespace

// The gateway's queue: read in the order added, per site, from after the mark; the mark never
// goes back, and what it passed is gone.
TEST(HistoryDb, TheGatewaysQueueIsReadInOrderFromItsMarkPerSite) {
    // addOutbox() returns the id the message got, and the ids serve as marks. Setting a mark
    // deletes that site's messages up to and including it, so a mark must be set only once they
    // have been delivered.
    QTemporaryDir dir;
    HistoryDb db(dir.filePath(QStringLiteral("history.sqlite")), HistoryDb::Mode::readWrite);
    QList<qint64> ids;
    for (int i = 0; i < 3; ++i)
        ids.append(db.addOutbox({0, QStringLiteral("north"), 1000 + i, QStringLiteral("keldra/north/1/event"),
                                 QByteArray("e") + QByteArray::number(i)}));
    db.addOutbox({0, QStringLiteral("south"), 5, QStringLiteral("keldra/south/1/event"), "other"});
    EXPECT_EQ(db.outboxMark(QStringLiteral("north")), 0);
    QList<HistoryDb::OutboxMessage> all = db.outboxAfter(QStringLiteral("north"), 0, 10);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].payload, "e0");
    EXPECT_EQ(all[2].time, 1002);
    db.setOutboxMark(QStringLiteral("north"), ids[1]);
    // A lower mark, such as one from a late acknowledgement, is ignored without an error.
    db.setOutboxMark(QStringLiteral("north"), ids[0]); // never back
    EXPECT_EQ(db.outboxMark(QStringLiteral("north")), ids[1]);
    // Asked from 0 again, so the two missing messages were really deleted and not just skipped by
    // the starting point.
    all = db.outboxAfter(QStringLiteral("north"), 0, 10);
    ASSERT_EQ(all.size(), 1); // the acknowledged ones went
    EXPECT_EQ(all[0].payload, "e2");
    EXPECT_EQ(db.outboxAfter(QStringLiteral("north"), ids[1], 1).size(), 1);
    // The other site's message is still there: its mark has not moved, whatever was acknowledged
    // for north.
    EXPECT_EQ(db.outboxAfter(QStringLiteral("south"), 0, 10).size(), 1);
}
