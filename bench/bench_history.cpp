// The history database at its full size (history_bench_db.h: 32 controllers over a year with the
// default tiers), generated once into /tmp and reused; then the queries of the chart and the
// report and the report's PDF are timed, and the size per controller-year printed.
// Usage: bench_history [runs]
#include "bench_report.h"
#include "history_bench_db.h"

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
using namespace keldra::bench::history_db;

namespace {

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
