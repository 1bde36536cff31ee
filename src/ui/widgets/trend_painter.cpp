/*
 * Paints a trend of two series and works out the texts that go with it. paintTrend() derives a
 * value range from the samples, puts it with the size into a Plot that maps samples to
 * coordinates, then draws the grid, the filled room series and the coil series over it. The
 * functions keep no state between calls, so the same samples, scale, style and area give the same
 * picture.
 */
#include "widgets/trend_painter.h"

#include "shell/theme.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace keldra {

// Out-of-range indexes take the nearest end: -1 gives the first colour, 7 the last.
QColor probeColor(int index) {
    static const QColor colours[] = {QColor(0x5E, 0xE7, 0xF5), QColor(0xB9, 0x8C, 0xFF), QColor(0xFF, 0x8F, 0xB1),
                                     QColor(0x86, 0xB9, 0xFF), QColor(0xDC, 0xE4, 0xF0)};
    return colours[std::clamp(index, 0, 4)];
}

// The result always has hi above lo, which Plot::y() relies on when it divides by their
// difference. Absent and non-finite values are skipped; if no others exist there is no range.
std::optional<TrendRange> trendRange(const QList<TrendSample> &samples) {
    std::optional<double> lo, hi;
    auto take = [&](const std::optional<double> &v) {
        if (!v || !std::isfinite(*v))
            return;
        lo = lo ? std::min(*lo, *v) : *v;
        hi = hi ? std::max(*hi, *v) : *v;
    };
    for (const TrendSample &s : samples) {
        take(s.room);
        take(s.coil);
    }
    // lo and hi are set together, so testing one is enough.
    if (!lo)
        return std::nullopt;
    const double spread = *hi - *lo;
    // Values from 20 to 30 get a tenth of the spread on either side: 19 to 31.
    if (spread >= 2)
        return TrendRange{*lo - spread * 0.1, *hi + spread * 0.1};
    // A nearly flat trend gets a window of 2 around its middle, so that small changes are not
    // blown up: 21.0 to 21.6 gives 20.3 to 22.3, and equal values still give a usable range.
    const double mid = (*lo + *hi) / 2;
    return TrendRange{mid - 1, mid + 1};
}

// At a scale of exactly 1 the labels are whole numbers, otherwise they have one decimal. For
// example -0.04 formats as "-0.0" and loses its sign.
QString trendGridLabel(double value, double tempScale) {
    QString text = tempScale == 1.0 ? QString::number(std::llround(value)) : QString::number(value, 'f', 1);
    // A value a hair below zero must not read as "-0.0".
    if (text == u"-0" || text == u"-0.0")
        text.remove(0, 1);
    return text;
}

// Top to bottom, in the order drawGrid() draws them.
QStringList trendGridLabels(const QList<TrendSample> &samples, double tempScale) {
    const auto range = trendRange(samples);
    if (!range)
        return {};
    return {trendGridLabel(range->hi, tempScale), trendGridLabel((range->lo + range->hi) / 2, tempScale),
            trendGridLabel(range->lo, tempScale)};
}

// 119 stays "119 s", 120 becomes "2 min"; minutes are rounded, so 150 reads "3 min".
QString trendSpanText(qint64 seconds) {
    if (seconds > 119)
        return QString::number(std::llround(static_cast<double>(seconds) / 60.0)) + QStringLiteral(" min");
    return QString::number(seconds) + QStringLiteral(" s");
}

QString trendFooterText(const QList<TrendSample> &samples) {
    if (samples.size() < 2)
        return {};
    // Whole seconds, cut; a clock set back never gives a negative span.
    const qint64 span = std::max<qint64>(0, samples.first().t.msecsTo(samples.last().t) / 1000);
    return QStringLiteral("Last ") + trendSpanText(span) + QStringLiteral(" · ") + QString::number(samples.size()) +
           QStringLiteral(" samples");
}

namespace {

// Maps samples to coordinates measured from the top left of the plot area, to which paintTrend()
// has moved the origin.
struct Plot {
    double width;
    double height;
    TrendRange range;
    qsizetype count;

    // Samples are spaced evenly by index, not by time: the first sits at the label margin, the
    // last at the right edge. count must be at least 2 or this divides by zero; paintTrend()
    // returns earlier for fewer.
    double x(qsizetype i) const {
        return trendLabelMargin + double(i) * (width - trendLabelMargin) / double(count - 1);
    }
    // Screen coordinates grow downwards, hence the 1 minus: hi lands at 0 and lo at the full
    // height. With a range of 19 to 31 and a height of 120, 25 lands at 60.
    double y(double v) const { return height * (1 - (v - range.lo) / (range.hi - range.lo)); }
};

void drawGrid(QPainter &painter, const Plot &plot, double tempScale, const QFont &font) {
    const QFontMetricsF metrics(font);
    const double labelHeight = metrics.height();
    const double mid = (plot.range.lo + plot.range.hi) / 2;
    painter.setFont(font);
    for (const double v : {plot.range.hi, mid, plot.range.lo}) {
        // At a height of 120 the three lines fall at 0.5, 60.5 and 119.5, the last one pulled in
        // from 120.5. The inner max() keeps the upper limit of the clamp from dropping below the
        // lower one in a very low plot.
        const double y = plot.y(v);
        // Crisp one-pixel lines, the edge ones kept on the plot's own pixels.
        const double lineY = std::clamp(std::floor(y) + 0.5, 0.5, std::max(0.5, plot.height - 0.5));
        painter.setPen(QPen(QColor(0x2A, 0x31, 0x3B), 1));
        painter.drawLine(QPointF(trendLabelMargin, lineY), QPointF(plot.width, lineY));
        // Centred on its line but kept inside the plot: with labels 12 high, the top one starts at
        // 0 instead of -6 and the bottom one at 108 instead of 114.
        const double top = std::clamp(y - labelHeight / 2, 0.0, std::max(0.0, plot.height - labelHeight));
        painter.setPen(colors::grey());
        painter.drawText(QRectF(0, top, trendLabelMargin - 2, labelHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         trendGridLabel(v, tempScale));
    }
}

// One series: its runs of present values as lines (a gap ends a run), the room series with the
// area under each run filled, and a marker at its last present value.
template <typename Value>
void drawSeries(QPainter &painter, const Plot &plot, const QList<TrendSample> &samples, Value value,
                const QColor &colour, bool filled) {
    QPen pen(colour, 2.2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    QLinearGradient gradient(0, 0, 0, plot.height);
    gradient.setColorAt(0, withOpacity(colour, 0.22));
    gradient.setColorAt(1, withOpacity(colour, 0));

    QPolygonF run;
    run.reserve(samples.size() + 2);
    QList<QLineF> segments;
    segments.reserve(samples.size());
    std::optional<QPointF> last;
    auto finish = [&] {
        // A single value between two gaps draws no line; it shows only if it is the last one,
        // through the marker.
        if (run.size() >= 2) {
            if (filled) {
                QPolygonF area = run;
                // Two corners on the bottom edge close the run into an area.
                area << QPointF(run.last().x(), plot.height) << QPointF(run.first().x(), plot.height);
                // The line drawn over it hides the fill's upper edge; its other edges are straight,
                // so it needs no antialiasing (which would cost most of a full-size repaint).
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.setPen(Qt::NoPen);
                painter.setBrush(gradient);
                painter.drawPolygon(area);
                painter.setRenderHint(QPainter::Antialiasing, true);
            }
            // Round-capped segments join as smoothly as a round-joined polyline and stroke in a
            // third of its time.
            segments.clear();
            for (qsizetype k = 1; k < run.size(); ++k)
                segments.append(QLineF(run[k - 1], run[k]));
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawLines(segments);
        }
        run.clear();
    };
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const std::optional<double> v = value(samples[i]);
        if (!v || !std::isfinite(*v)) {
            // Ends the run without joining across the gap. Since x follows the index, the missing
            // samples still take up their width.
            finish();
            continue;
        }
        const QPointF point(plot.x(i), plot.y(*v));
        run << point;
        // Kept when a run ends, so the marker stays at the last present value even if later
        // samples are gaps.
        last = point;
    }
    // The last run has no gap after it to end it, so it is drawn here.
    finish();
    if (!last)
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(*last, 3.5, 3.5);
    painter.setBrush(withOpacity(colour, 0.25));
    painter.drawEllipse(*last, 7, 7);
}

} // namespace

void paintTrend(QPainter &painter, const QRectF &area, const QList<TrendSample> &samples, double tempScale,
                const TrendStyle &style) {
    // Paired with a restore() on each way out, so the caller's painter gets back its origin, pens
    // and hints.
    painter.save();
    painter.translate(area.topLeft());
    const double width = area.width();
    const double height = area.height();
    if (samples.size() < 2) {
        painter.setPen(colors::grey());
        painter.setFont(style.emptyFont);
        painter.drawText(QRectF(0, 0, width, height), Qt::AlignCenter, QStringLiteral("Collecting data…"));
        painter.restore();
        return;
    }
    const auto range = trendRange(samples);
    // Samples without one usable value, or an area with no room beside the labels, leave the plot
    // blank.
    if (!range || width <= trendLabelMargin || height <= 0) {
        painter.restore();
        return;
    }
    const Plot plot{width, height, *range, samples.size()};
    // The grid lines lie on pixel centres and stay crisp without antialiasing; the curves need it.
    painter.setRenderHint(QPainter::Antialiasing, false);
    drawGrid(painter, plot, tempScale, style.labelFont);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    drawSeries(
        painter, plot, samples, [](const TrendSample &s) { return s.room; }, probeColor(0), true);
    // Drawn second, so the coil line lies over the room series and its fill.
    drawSeries(
        painter, plot, samples, [](const TrendSample &s) { return s.coil; }, probeColor(1), false);
    painter.restore();
}

} // namespace keldra
