// The History tab over a year of 32 controllers (history_bench_db.h): from a range chosen to the
// chart's first picture of its samples — the query in the background worker, the result handed to
// the loop, the picture drawn by the worker and copied on screen — for 24 h and 7 days of one controller, offscreen.
// Prints the median of each and the longest event the loop spent on the page meanwhile.
// Usage: bench_ui_history [runs]
#include "bench_report.h"
#include "history_bench_db.h"

#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"
#include "link/known_bridges.h"
#include "pages/history/history_page.h"
#include "pages/history/history_plot.h"
#include "shell/home_screen.h"
#include "shell/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace keldra;

namespace {

// Times each event the loop dispatches (the outermost only: one inside another is part of it).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override {
        QElapsedTimer timer;
        timer.start();
        ++depth;
        const bool done = QApplication::notify(receiver, event);
        --depth;
        if (depth == 0)
            longest = std::max(longest, timer.nsecsElapsed() / 1e6);
        return done;
    }
    double longest = 0;
    int depth = 0;
};

struct Figures {
    double firstPaint = 0; // ms, median
    double longest = 0;    // ms, the longest event of all runs
    qsizetype points = 0;
};

// From the range asked for to the first paint of the plot after the result came.
Figures measure(TimedApplication &app, HistoryPage &page, HistoryRange range, HistoryRange other, int runs) {
    QList<double> times;
    Figures figures;
    app.longest = 0;
    for (int i = 0; i < runs; ++i) {
        // Another range first, so that every run queries and draws afresh.
        page.selectRange(other);
        QEventLoop settle;
        QObject::connect(&page, &HistoryPage::resultShown, &settle, &QEventLoop::quit);
        QTimer::singleShot(10000, &settle, &QEventLoop::quit);
        settle.exec();
        if (!page.plot()->pictureCurrent()) {
            QEventLoop drawn;
            QObject::connect(page.plot(), &HistoryPlot::pictureShown, &drawn, &QEventLoop::quit);
            QTimer::singleShot(10000, &drawn, &QEventLoop::quit);
            drawn.exec();
        }
        QApplication::processEvents();

        QElapsedTimer timer;
        timer.start();
        app.longest = 0;
        QEventLoop wait;
        QObject::connect(&page, &HistoryPage::resultShown, &wait, &QEventLoop::quit);
        QTimer::singleShot(10000, &wait, &QEventLoop::quit);
        page.selectRange(range);
        wait.exec();
        // The picture is drawn by the worker after the result; then it is copied on screen.
        if (!page.plot()->pictureCurrent()) {
            QEventLoop drawn;
            QObject::connect(page.plot(), &HistoryPlot::pictureShown, &drawn, &QEventLoop::quit);
            QTimer::singleShot(10000, &drawn, &QEventLoop::quit);
            drawn.exec();
        }
        page.plot()->repaint(); // the picture the next pass would paint, painted now
        times << timer.nsecsElapsed() / 1e6;
        figures.longest = std::max(figures.longest, app.longest);
        figures.points = page.span() && !page.span()->series.isEmpty() ? page.span()->series[0].points.size() : 0;
    }
    std::sort(times.begin(), times.end());
    figures.firstPaint = times[times.size() / 2];
    return figures;
}

} // namespace

int main(int argc, char **argv) {
    TimedApplication app(argc, argv);
    applyTheme(app);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const qint64 newest = bench::history_db::ensure();

    QTemporaryDir dir;
    ControllerRegistry registry(dir.filePath(QStringLiteral("packs")));
    registry.load();
    KnownBridges bridges(dir.path());
    ModbusService service(registry);
    HomeScreen home(service, bridges, nullptr);
    // Not connected: the page reads slave 1 of every site, the first of the 32.
    HistoryPage page(home.pageContext(), Family::controller);
    page.setClock([newest] { return newest; });
    page.setDatabasePath(bench::history_db::benchPath);
    page.resize(1280, 800);
    page.show();
    {
        QEventLoop first;
        QObject::connect(&page, &HistoryPage::resultShown, &first, &QEventLoop::quit);
        QTimer::singleShot(10000, &first, &QEventLoop::quit);
        first.exec();
    }

    const Figures day = measure(app, page, HistoryRange::day, HistoryRange::hour, runs);
    std::printf("24 h of one controller: query + first picture %.1f ms (%lld points), longest event %.1f ms\n",
                day.firstPaint, static_cast<long long>(day.points), day.longest);
    const Figures week = measure(app, page, HistoryRange::week, HistoryRange::hour, runs);
    std::printf("7 days of one controller: query + first picture %.1f ms (%lld points), longest event %.1f ms\n",
                week.firstPaint, static_cast<long long>(week.points), week.longest);
    bench::row("history tab 24 h, query + paint (ms)", day.firstPaint, 30, "ms", "<= 30 ms");
    bench::row("history tab 7 days, query + paint (ms)", week.firstPaint, 100, "ms", "<= 100 ms");
    bench::row("history tab longest event (ms)", std::max(day.longest, week.longest), 5, "ms", "<= 5 ms");
    return 0;
}
