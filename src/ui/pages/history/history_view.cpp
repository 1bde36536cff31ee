/*
 * Turns recorded series and events into values a view can draw or read out: windows, a plot model,
 * texts and table rows. A window comes from a range button, a zoom or a pan; chosenSeries picks
 * the series; plotModel and historySummary then walk the same points under the same window and
 * missing-value tests, so the chart and its spoken text agree on the extremes. Nothing is kept
 * between calls: a result depends on the arguments, except that times are written in the local
 * time zone. Windows are half-open, and points are expected in ascending time.
 */
#include "pages/history/history_view.h"

#include "bus/modbus_service.h"
#include "link/link_types.h"
#include "link/port_access.h"
#include "shell/theme.h"
#include "site/site_file.h"
#include "widgets/trend_painter.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <vector>

namespace keldra {

namespace {

constexpr qint64 hourMs = 3600LL * 1000;
constexpr qint64 dayMs = 24 * hourMs;

// Negative decimals count as 0. With one decimal, -0.04 prints as "-0.0"; nothing is left once the
// sign, zeros and point are stripped, so the sign goes. -0.5 leaves "5" and keeps it.
QString number(double value, int decimals) {
    QString text = QString::number(value, 'f', std::max(decimals, 0));
    // A mean a hair below zero must not read as "-0.0".
    if (text.startsWith(QLatin1Char('-')) && text.mid(1).remove(QLatin1Char('0')).remove(QLatin1Char('.')).isEmpty())
        text.remove(0, 1);
    return text;
}

// Matches anywhere in the name and in any case, so "Set point 2" counts too. The answer decides
// both the colour and whether the line uses up a probe colour.
bool isSetPoint(const QString &name) {
    const QString n = name.toLower();
    return n.contains(QStringLiteral("set point")) || n.contains(QStringLiteral("setpoint"));
}

QString localText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

QString historySiteOf(const SerialDeviceInfo &device) {
    // The key the recording files its samples under: the adapter's site key.
    return siteAdapterKey(device);
}

QString historySiteOf(const ModbusService &service) {
    if (service.device())
        return historySiteOf(*service.device());
    if (service.lastAttempt())
        return historySiteOf(*service.lastAttempt());
    return {};
}

qint64 historyRangeLength(HistoryRange range) {
    switch (range) {
    case HistoryRange::hour: return hourMs;
    case HistoryRange::day: return dayMs;
    case HistoryRange::week: return 7 * dayMs;
    case HistoryRange::month: return 30 * dayMs;
    case HistoryRange::chosen: return 0;
    }
    return 0;
}

QString historyRangeLabel(HistoryRange range) {
    switch (range) {
    case HistoryRange::hour: return QStringLiteral("1 h");
    case HistoryRange::day: return QStringLiteral("24 h");
    case HistoryRange::week: return QStringLiteral("7 days");
    case HistoryRange::month: return QStringLiteral("30 days");
    case HistoryRange::chosen: return QStringLiteral("Span");
    }
    return {};
}

// The chosen range has no length of its own and falls back to the last 24 hours.
HistoryWindow historyRangeWindow(HistoryRange range, qint64 now) {
    const qint64 length = historyRangeLength(range);
    return {now - (length > 0 ? length : dayMs), now};
}

// Needs window.from <= window.to. Example: one hour from 0 to 3600000, factor 0.5, at 900000. The
// wanted length is 1800000 and the share 0.25, so the result is 450000 to 2250000 and the pointer
// still sits a quarter of the way in.
HistoryWindow zoomWindow(const HistoryWindow &window, double factor, qint64 at) {
    // An empty window counts as 1 ms long, which keeps the share below from dividing by zero.
    const qint64 length = std::max<qint64>(window.length(), 1);
    const qint64 wanted =
        std::clamp<qint64>(std::llround(static_cast<double>(length) * factor), historyMinSpan, historyMaxSpan);
    at = std::clamp(at, window.from, window.to);
    // The time under the pointer stays where it is on the axis.
    const double share = static_cast<double>(at - window.from) / static_cast<double>(length);
    // The end is taken from the start plus the wanted length, so rounding can move the window
    // slightly but never change its length.
    const qint64 from = at - std::llround(share * static_cast<double>(wanted));
    return {from, from + wanted};
}

// Both ends move by the same rounded amount, so the length stays exact: -0.5 on one hour goes back
// 30 minutes. Neither end is limited, so a pan may run past the present.
HistoryWindow panWindow(const HistoryWindow &window, double fraction) {
    const qint64 shift = std::llround(static_cast<double>(window.length()) * fraction);
    return {window.from + shift, window.to + shift};
}

QList<int> plottedChannels(const HistoryKey &key) {
    QList<int> out;
    for (int i = 0; i < key.channels.size(); ++i)
        if (key.channels[i].kind == HistoryChannel::Kind::value)
            out << i;
    return out;
}

// A set point is amber whatever its order. An index outside the channels gives a
// default-constructed channel instead of a bad access.
QColor historyChannelColour(const HistoryKey &key, int channel, int order) {
    if (isSetPoint(key.channels.value(channel).name))
        return colors::warmAmber();
    return probeColor(order);
}

// Takes the median of up to 4096 raw steps, so one long break does not stretch the limit. Steps of
// 5, 5, 5 and 600 s have the median 5 s and give 15 s; steps of 2 s would give 6 s and are raised
// to 10 s. Steps that touch a fold are left out, as they say nothing about the raw interval.
qint64 historyGapLimit(const HistorySeries &series) {
    std::vector<qint64> steps;
    steps.reserve(static_cast<size_t>(std::min<qsizetype>(series.points.size(), 4096)));
    for (qsizetype i = 1; i < series.points.size() && steps.size() < 4096; ++i)
        if (!series.points[i].folded && !series.points[i - 1].folded)
            steps.push_back(series.points[i].time - series.points[i - 1].time);
    qint64 raw = 10000;
    if (!steps.empty()) {
        // Only the middle element has to land in its sorted place, so a full sort is not needed.
        std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
        raw = std::max<qint64>(raw, 3 * steps[steps.size() / 2]);
    }
    return raw;
}

// Events are clipped first, then each shown channel is walked on its own: points gather into a
// column, columns into a run, and runs into the segments of the line. The value range is collected
// over all shown channels, since they share one axis.
PlotModel plotModel(const HistorySeries *series, const QList<HistoryEvent> &events, const HistoryWindow &window,
                    const QList<int> &shown, int columns) {
    PlotModel model;
    model.window = window;
    const qint64 length = std::max<qint64>(window.length(), 1);
    columns = std::max(columns, 1);
    for (const HistoryEvent &event : events) {
        // Clipping leaves to <= from for a period that lies wholly outside the window, and the
        // tests below drop it.
        const qint64 from = std::max(event.time, window.from);
        // An alarm still open lasts, as far as the plot knows, to the end of the span.
        const qint64 to = std::min(event.end.value_or(window.to), window.to);
        if (event.kind == HistoryEvent::Kind::alarm && to > from)
            model.alarms.append({from, to, (event.code + QStringLiteral(" ") + event.text).trimmed()});
        else if (event.kind == HistoryEvent::Kind::linkLost && to > from)
            model.linkLost.append({from, to, QStringLiteral("Link lost")});
    }
    model.writes = plotWrites(events, window);
    // Without a series the alarms, lost links and writes are still returned; only the channels and
    // the value range stay empty.
    if (!series)
        return model;

    const qint64 gapLimit = historyGapLimit(*series);
    std::optional<double> lo, hi;
    int order = 0;
    for (const int c : shown) {
        if (c < 0 || c >= series->key.channels.size())
            continue;
        PlotChannel line;
        line.index = c;
        line.name = series->key.channels[c].name;
        line.setPoint = isSetPoint(line.name);
        // The order counts shown lines other than set points. Probe, set point, probe gets colour
        // 0, amber and colour 1.
        line.colour = historyChannelColour(series->key, c, line.setPoint ? 0 : order);
        if (!line.setPoint)
            ++order;
        QList<PlotColumn> run;
        std::optional<PlotColumn> column;
        int columnIndex = -1;
        int count = 0;
        qint64 lastTime = 0;
        bool lastFolded = false;
        auto flushColumn = [&] {
            if (!column)
                return;
            // Until here mean holds a sum. An open column has taken in at least one point, so
            // count is not zero.
            column->mean /= count;
            if (column->band)
                ++model.bandColumns;
            run.append(*column);
            column.reset();
            count = 0;
        };
        // Resetting columnIndex makes the next point open a new column even within the same pixel,
        // so a gap narrower than a column still splits the line.
        auto endRun = [&] {
            flushColumn();
            if (!run.isEmpty())
                line.segments.append(std::move(run));
            run = {};
            columnIndex = -1;
        };
        for (const HistoryPoint &point : series->points) {
            if (point.time < window.from || point.time >= window.to)
                continue;
            const double mean = point.mean.value(c, missingValue());
            // A missing value breaks this channel's line only; the other channels are walked
            // separately.
            if (isMissing(mean)) {
                endRun();
                continue;
            }
            // Folded points stand for a minute, so the raw limit, which can be as low as 10 s,
            // would cut the line between every two of them. One fold on either side is enough for
            // the wider limit.
            const qint64 limit = (point.folded || lastFolded) ? 150000 : gapLimit;
            // The first column of a run is still open and not yet in run, so both have to be
            // looked at. The comparison must come before lastTime takes the new time.
            if (!run.isEmpty() || column) {
                if (point.time - lastTime > limit)
                    endRun();
            }
            lastTime = point.time;
            lastFolded = point.folded;
            // A raw point is its own least and greatest value; a fold without a stored extreme
            // falls back to its mean.
            const double min = point.folded ? point.min.value(c, mean) : mean;
            const double max = point.folded ? point.max.value(c, mean) : mean;
            lo = lo ? std::min(*lo, min) : min;
            hi = hi ? std::max(*hi, max) : max;
            // With one hour over 600 columns each is 6 s wide, so a point 20 s in falls in column
            // 3. Points at window.to were skipped above, which keeps the index below columns.
            const int at = static_cast<int>(static_cast<double>(point.time - window.from) * columns / length);
            if (at != columnIndex) {
                flushColumn();
                columnIndex = at;
                column = PlotColumn{point.time, 0, min, max, false};
            }
            // Each point counts once here, folded or not, whereas historySummary weights by
            // samples.
            column->mean += mean;
            column->min = std::min(column->min, min);
            column->max = std::max(column->max, max);
            // Raw points that differ within one column widen min and max but do not make a band.
            column->band = column->band || (point.folded && max > min);
            ++count;
        }
        // Closes the last run, which no gap has ended. A channel without known values is still
        // added, with no segments.
        endRun();
        model.channels.append(std::move(line));
    }
    // Values from 3 to 8 get a tenth of the spread at each end: 2.5 to 8.5. Values from 4.0 to 4.6
    // get one unit each side of their middle: 3.3 to 5.3. A flat line therefore never yields an
    // axis of zero height, and noise is not blown up to fill the plot.
    if (lo) {
        const double spread = *hi - *lo;
        if (spread >= 2)
            model.range = std::pair{*lo - spread * 0.1, *hi + spread * 0.1};
        else
            model.range = std::pair{(*lo + *hi) / 2 - 1, (*lo + *hi) / 2 + 1};
    }
    return model;
}

// A write whose check is unknown has verified false, like a failed one; only the text tells them
// apart, as it then says nothing about verification.
QList<PlotMark> plotWrites(const QList<HistoryEvent> &events, const HistoryWindow &window) {
    QList<PlotMark> marks;
    for (const HistoryEvent &event : events)
        if (event.kind == HistoryEvent::Kind::write && event.time >= window.from && event.time < window.to)
            marks.append({event.time, writeMarkText(event), event.verified.value_or(false)});
    return marks;
}

QString writeMarkText(const HistoryEvent &event) {
    QString text = event.code.isEmpty() ? QStringLiteral("Write") : event.code;
    text += QLatin1Char(' ') + (event.oldValue.isEmpty() ? QStringLiteral("?") : event.oldValue) +
            QStringLiteral(" → ") + event.newValue;
    if (event.verified)
        text += *event.verified ? QStringLiteral(", verified") : QStringLiteral(", not verified");
    return text;
}

QString historyWindowText(const HistoryWindow &window) {
    return localText(window.from) + QStringLiteral(" – ") + localText(window.to);
}

QString historySummary(const HistorySeries *series, const QList<HistoryEvent> &events, const HistoryWindow &window,
                       const QList<int> &shown) {
    QStringList parts;
    parts << historyWindowText(window);
    bool any = false;
    if (series) {
        for (const int c : shown) {
            if (c < 0 || c >= series->key.channels.size())
                continue;
            const HistoryChannel &channel = series->key.channels[c];
            std::optional<double> lo, hi;
            double sum = 0;
            qint64 weight = 0;
            for (const HistoryPoint &point : series->points) {
                if (point.time < window.from || point.time >= window.to)
                    continue;
                const double mean = point.mean.value(c, missingValue());
                if (isMissing(mean))
                    continue;
                const double min = point.folded ? point.min.value(c, mean) : mean;
                const double max = point.folded ? point.max.value(c, mean) : mean;
                lo = lo ? std::min(*lo, min) : min;
                hi = hi ? std::max(*hi, max) : max;
                // A fold weighs as many samples as it stands for. A fold of 60 samples at 4.0 and
                // one raw sample at 10.0 give 250 / 61, about 4.1, not 7.
                sum += mean * point.samples;
                weight += point.samples;
            }
            if (!lo) {
                parts << channel.name + QStringLiteral(": no values");
                continue;
            }
            any = true;
            parts << channel.name + QStringLiteral(": min ") + number(*lo, channel.decimals) + QStringLiteral(", mean ") +
                         number(sum / static_cast<double>(weight), channel.decimals) + QStringLiteral(", max ") +
                         number(*hi, channel.decimals);
        }
    }
    // Also added when every shown channel has already been reported as having no values.
    if (!any)
        parts << QStringLiteral("nothing recorded in this span");
    int alarms = 0, writes = 0;
    // Counts every event passed in; the window is not applied here.
    for (const HistoryEvent &event : events) {
        alarms += event.kind == HistoryEvent::Kind::alarm;
        writes += event.kind == HistoryEvent::Kind::write;
    }
    parts << QStringLiteral("%1 alarm%2, %3 write%4")
                 .arg(alarms)
                 .arg(alarms == 1 ? QString() : QStringLiteral("s"))
                 .arg(writes)
                 .arg(writes == 1 ? QString() : QStringLiteral("s"));
    return parts.join(QStringLiteral(". ")) + QLatin1Char('.');
}

// The order must match the cells historyEventRow returns, as the two are paired by position alone.
QStringList historyEventHeaders() {
    return {QStringLiteral("Time"), QStringLiteral("Event"), QStringLiteral("Code / name"), QStringLiteral("Old → new"),
            QStringLiteral("Verified"), QStringLiteral("Until")};
}

QStringList historyEventRow(const HistoryEvent &event) {
    QString kind = historyEventKindText(event.kind);
    if (!kind.isEmpty())
        kind[0] = kind[0].toUpper();
    QString name = event.code;
    if (!event.text.isEmpty())
        name += (name.isEmpty() ? QString() : QStringLiteral(" · ")) + event.text;
    QString change;
    if (event.kind == HistoryEvent::Kind::write)
        change = (event.oldValue.isEmpty() ? QStringLiteral("?") : event.oldValue) + QStringLiteral(" → ") + event.newValue;
    QString verified;
    if (event.verified)
        verified = *event.verified ? QStringLiteral("yes") : QStringLiteral("no");
    QString until;
    // Only alarms and lost links last for a time; for other kinds the cell stays empty instead of
    // reading "ongoing".
    if (event.kind == HistoryEvent::Kind::alarm || event.kind == HistoryEvent::Kind::linkLost)
        until = event.end ? QDateTime::fromMSecsSinceEpoch(*event.end).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          : QStringLiteral("ongoing");
    if (!event.origin.isEmpty())
        kind += QStringLiteral(" (") + event.origin + QLatin1Char(')');
    return {QDateTime::fromMSecsSinceEpoch(event.time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), kind, name,
            change, verified, until};
}

// The first pass accepts only the given model, the second any. A series of the right model wins
// even with fewer points, or none, and a tie keeps the earlier one. The pointer leads into
// span.series, so it holds only while that list lives unchanged.
const HistorySeries *chosenSeries(const HistorySpan &span, const QString &model) {
    const HistorySeries *best = nullptr;
    for (const bool sameModel : {true, false}) {
        for (const HistorySeries &series : span.series)
            if ((!sameModel || series.key.model == model) && (!best || series.points.size() > best->points.size()))
                best = &series;
        if (best)
            return best;
    }
    return nullptr;
}

} // namespace keldra
