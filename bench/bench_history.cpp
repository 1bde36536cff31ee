// The history database at its full size: 32 controllers over a year with the default tiers (raw
// samples every 3 s for the last 30 days, one-minute folds for the year). Generated once into
// /tmp and reused; then the queries of the chart and the report and the report's PDF are timed,
// and the size per controller-year printed. Usage: bench_history [runs]
#include "bench_report.h"

#include "history/history_codec.h"
#include "history/history_db.h"
#include "history/history_query.h"
#include "report/report_pdf.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace keldra;
using namespace keldra::history;

namespace {

constexpr int controllers = 32;
constexpr qint64 hour = 3600000;
constexpr qint64 day = 24 * hour;
const QString benchPath = QStringLiteral("/tmp/keldra-history-bench-v%1.sqlite").arg(HistoryDb::schemaVersion);

const QList<HistoryChannel> channels{{QStringLiteral("air"), 1, HistoryChannel::Kind::value},
                                     {QStringLiteral("evaporator"), 1, HistoryChannel::Kind::value},
                                     {QStringLiteral("set point"), 1, HistoryChannel::Kind::value},
                                     {QStringLiteral("relays"), 0, HistoryChannel::Kind::word},
                                     {QStringLiteral("alarms"), 0, HistoryChannel::Kind::word}};

HistoryKey key(int slave) { return {QStringLiteral("Bench site"), slave, QStringLiteral("RCX 22"), channels}; }

// A cold room: the air swings round its set point with the compressor, defrosts four times a day.
void values(int slave, qint64 t, QList<double> &out) {
    const double phase = static_cast<double>(t % 1200000) / 1200000.0 * 2 * M_PI + slave;
    const bool defrost = (t % (6 * hour)) < 20 * 60000;
    const double air = -18.0 + 1.5 * std::sin(phase) + (defrost ? 6.0 : 0.0) + static_cast<double>((t / 3000 + slave) % 3) * 0.1;
    out[0] = std::round(air * 10) / 10;
    out[1] = std::round((air - 6.0) * 10) / 10;
    out[2] = -18.0;
    out[3] = defrost ? 4 : (std::sin(phase) > 0 ? 1 : 0);
    out[4] = 0;
}

void generate(qint64 end) {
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

template <typename F>
double medianMs(int runs, F &&work) {
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times << timer.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // The end of the generated year: a whole hour, so that every run of the benchmark reads the same.
    const qint64 end = QFileInfo::exists(benchPath) ? 0 : QDateTime::currentMSecsSinceEpoch() / hour * hour;
    if (end != 0)
        generate(end);
    HistoryDb db(benchPath, HistoryDb::Mode::readOnly);
    qint64 newest = 0;
    const auto sources = db.allSources();
    for (const auto &source : sources)
        newest = std::max(newest, source.foldedTo);
    std::printf("database %s: %d series, folded to %s\n", qPrintable(benchPath), static_cast<int>(sources.size()),
                qPrintable(historyTimeText(newest)));

    qsizetype points = 0;
    const double week = medianMs(runs, [&] {
        points = historySpan(db, QStringLiteral("Bench site"), 7, newest - 7 * day, newest).series.value(0).points.size();
    });
    std::printf("7 days of one controller: %.1f ms, %lld points\n", week, static_cast<long long>(points));
    const double oneDay = medianMs(runs, [&] {
        points = historySpan(db, QStringLiteral("Bench site"), 7, newest - day, newest).series.value(0).points.size();
    });
    std::printf("24 h of one controller: %.1f ms, %lld points\n", oneDay, static_cast<long long>(points));
    qint64 outside = 0;
    const double month = medianMs(std::min(runs, 3), [&] {
        outside = 0;
        for (const auto &source : sources) {
            for (const HistoryDay &d : dailySummary(db, source, 0, newest - 30 * day, newest, -22.0, -14.0))
                outside += d.outsideMs;
            db.events(source.key.site, source.key.slave, newest - 30 * day, newest);
        }
    });
    std::printf("month figures of %d controllers: %.0f ms (%.1f h outside in all)\n", static_cast<int>(sources.size()), month,
                outside / 3600000.0);
    // The whole report as the window and keldra report make it: figures, layout and the PDF.
    ReportRequest request;
    request.databasePath = benchPath;
    request.site = QStringLiteral("Bench site");
    request.from = newest - 30 * day;
    request.to = newest;
    request.limits = {-22.0, -14.0, QStringLiteral("of the benchmark")};
    ReportOutcome report;
    const double pdfMonth = medianMs(std::min(runs, 3), [&] { buildHistoryReport(request, &report); });
    std::printf("month report PDF of %d controllers: %.0f ms, %d pages, %.1f MB\n", report.controllers, pdfMonth, report.pages,
                static_cast<double>(report.bytes) / 1e6);
    const double megabytes = QFileInfo(benchPath).size() / 1e6;
    const double perController = megabytes / controllers;
    std::printf("size: %.1f MB, %.2f MB per controller-year\n", megabytes, perController);

    bench::row("history 7-day query (ms)", week, 100, "ms", "<= 100 ms with the first paint");
    bench::row("history 24 h query (ms)", oneDay, 30, "ms", "<= 30 ms");
    bench::row("history month figures, 32 (ms)", month, 10000, "ms", "<= 10 s with the PDF");
    bench::row("history month report PDF, 32 (ms)", pdfMonth, 10000, "ms", "<= 10 s");
    bench::row("history per controller-year (MB)", perController, 30, "MB", "<= 30 MB");
    return 0;
}
