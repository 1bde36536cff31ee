// Repaint of a full trend (600 samples, both series, two gaps) over a 1280×800 plot, as the
// window's backing store paints it: median and worst of 200 repaints. A frame at 60 Hz is 16.7 ms.
// Usage: bench_ui_trend_repaint [repaints]   (default 200)
#include "bench_report.h"
#include "shell/theme.h"
#include "widgets/trend_painter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace keldra;

namespace {

QList<TrendSample> fullTrend() {
    QList<TrendSample> samples;
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1800);
    for (int i = 0; i < 600; ++i) {
        // A cold room cycling around its set point and a coil that dips with the compressor;
        // two lost polls leave gaps.
        const bool gap = (i >= 200 && i < 203) || i == 450;
        const double room = 3.0 + 1.2 * std::sin(i / 18.0) + 0.05 * std::sin(i * 1.7);
        const double coil = -6.0 + 5.0 * std::sin(i / 18.0 - 0.8);
        samples.append(
            {gap ? std::nullopt : std::optional(coil), gap ? std::nullopt : std::optional(room), start.addSecs(3 * i)});
    }
    return samples;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyTheme(app);
    const int repaints = argc > 1 ? std::max(1, atoi(argv[1])) : 200;

    const QList<TrendSample> samples = fullTrend();
    const TrendStyle style{uiFont(9), uiFont(12)};
    // The full window first, then the sizes the plot has on the pages (the wide dashboard's hero
    // box, the narrow dashboard's 140-px chart), for context.
    const QList<QPair<QSize, const char *>> sizes{
        {QSize(1280, 800), "full window"}, {QSize(540, 100), "wide hero"}, {QSize(360, 132), "narrow"}};
    for (const auto &[size, what] : sizes) {
        QImage backing(size, QImage::Format_ARGB32_Premultiplied);
        std::vector<double> ms;
        ms.reserve(repaints);
        for (int i = 0; i < repaints + 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            backing.fill(colors::card());
            QPainter painter(&backing);
            paintTrend(painter, QRectF(QPointF(0, 0), size), samples, 0.1, style);
            painter.end();
            const double elapsed = double(timer.nsecsElapsed()) / 1e6;
            if (i >= 5) // the first few warm up fonts and caches
                ms.push_back(elapsed);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("trend repaint, 600 samples at %dx%d (%s), %d repaints: median %.2f ms, worst %.2f ms\n",
                    size.width(), size.height(), what, repaints, ms[ms.size() / 2], ms.back());
        if (size == QSize(1280, 800)) {
            keldra::bench::row("trend repaint 1280x800, median", ms[ms.size() / 2], 16.7, "ms", "far below 1 (a frame)");
            keldra::bench::row("trend repaint 1280x800, worst", ms.back(), 16.7, "ms", "< 1 (a frame)");
        }
    }
    std::printf("(a frame at 60 Hz is 16.7 ms)\n");
    return 0;
}
