#pragma once
// The history database at its full size, shared by the benchmarks that read it: 32 controllers
// over a year with the default tiers (raw samples every 3 s for the last 30 days, one-minute folds
// for the year), an alarm a day on each. Generated once into /tmp and reused.
#include "history/history_codec.h"
#include "history/history_db.h"
#include "history/history_query.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace keldra::bench::history_db {

using namespace keldra::history;

inline constexpr int controllers = 32;
inline constexpr qint64 hour = 3600000;
inline constexpr qint64 day = 24 * hour;
inline const QString benchPath = QStringLiteral("/tmp/keldra-history-bench-v%1.sqlite").arg(HistoryDb::schemaVersion);

inline const QList<HistoryChannel> channels{{QStringLiteral("air"), 1, HistoryChannel::Kind::value},
                                     {QStringLiteral("evaporator"), 1, HistoryChannel::Kind::value},
                                     {QStringLiteral("set point"), 1, HistoryChannel::Kind::value},
                                     {QStringLiteral("relays"), 0, HistoryChannel::Kind::word},
                                     {QStringLiteral("alarms"), 0, HistoryChannel::Kind::word}};

inline HistoryKey key(int slave) { return {QStringLiteral("Bench site"), slave, QStringLiteral("RCX 22"), channels}; }

// A cold room: the air swings round its set point with the compressor, defrosts four times a day.
inline void values(int slave, qint64 t, QList<double> &out) {
    const double phase = static_cast<double>(t % 1200000) / 1200000.0 * 2 * M_PI + slave;
    const bool defrost = (t % (6 * hour)) < 20 * 60000;
    const double air = -18.0 + 1.5 * std::sin(phase) + (defrost ? 6.0 : 0.0) + static_cast<double>((t / 3000 + slave) % 3) * 0.1;
    out[0] = std::round(air * 10) / 10;
    out[1] = std::round((air - 6.0) * 10) / 10;
    out[2] = -18.0;
    out[3] = defrost ? 4 : (std::sin(phase) > 0 ? 1 : 0);
    out[4] = 0;
}

inline void generate(qint64 end) {
    QElapsedTimer timer;
    timer.start();
    HistoryDb db(benchPath, HistoryDb::Mode::readWrite);
    db.exec("PRAGMA synchronous=OFF");
    QList<qint64> ids;
    for (int slave = 1; slave <= controllers; ++slave)
        ids << db.sourceId(key(slave));
    const qint64 rawFrom = end - 30 * day;
    const qint64 start = end - 365 * day;
    QList<double> v(channels.size());
    // Older than the raw tier: folds only, made minute by minute as the folder would.
    for (qint64 dayStart = start; dayStart < rawFrom; dayStart += day) {
        db.begin();
        for (int s = 0; s < controllers; ++s) {
            for (qint64 h = dayStart; h < dayStart + day; h += hour) {
                QList<FoldedMinute> minutes;
                MinuteFolder folder(channels);
                qint64 scaledValues[5];
                const bool present[5] = {true, true, true, true, true};
                for (qint64 t = h; t < h + hour; t += 3000) {
                    values(s + 1, t, v);
                    for (int i = 0; i < 5; ++i)
                        scaledValues[i] = scaled(v[i], channels[i].decimals);
                    folder.add(t, scaledValues, present);
                }
                db.putFolds(ids[s], h, encodeFolds(folder.take(), h, channels));
            }
            db.setFoldedTo(ids[s], rawFrom);
        }
        db.commit();
    }
    std::printf("folds of 335 days made in %.1f s\n", timer.elapsed() / 1000.0);
    // The raw tier: samples every 3 s in runs, as the recorder writes them, then folded by it.
    for (qint64 dayStart = rawFrom; dayStart < end; dayStart += day) {
        db.begin();
        for (int s = 0; s < controllers; ++s) {
            std::optional<RawChunk> run;
            for (qint64 t = dayStart; t < dayStart + day; t += 3000) {
                if (run && !run->accepts(t)) {
                    db.putRaw(ids[s], *run);
                    run.reset();
                }
                if (!run)
                    run.emplace(channels, t);
                values(s + 1, t, v);
                run->append(t, v);
            }
            db.putRaw(ids[s], *run);
        }
        db.commit();
    }
    std::printf("raw samples of 30 days written in %.1f s\n", timer.elapsed() / 1000.0);
    db.begin();
    while (db.foldStep(end, 1000)) {
        db.commit();
        db.begin();
    }
    db.commit();
    // An alarm a day on each controller, a write a week.
    db.begin();
    for (int s = 1; s <= controllers; ++s) {
        for (qint64 t = start; t < end; t += day) {
            HistoryEvent alarm;
            alarm.site = QStringLiteral("Bench site");
            alarm.slave = s;
            alarm.time = t + 7 * hour;
            alarm.end = t + 7 * hour + 25 * 60000;
            alarm.code = QStringLiteral("HI");
            alarm.text = QStringLiteral("High temperature");
            db.addEvent(alarm);
        }
    }
    db.commit();
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    db.exec("VACUUM");
    std::printf("folded and finished in %.1f s\n", timer.elapsed() / 1000.0);
}

// The database, generated first when it is not there; returns the time its folds reach.
inline qint64 ensure() {
    if (!QFileInfo::exists(benchPath))
        generate(QDateTime::currentMSecsSinceEpoch() / hour * hour);
    HistoryDb db(benchPath, HistoryDb::Mode::readOnly);
    qint64 newest = 0;
    for (const auto &source : db.allSources())
        newest = std::max(newest, source.foldedTo);
    return newest;
}

} // namespace keldra::bench::history_db
