/*
 * Reads recorded history back from a HistoryDb and shapes it for display, daily figures and
 * export. visitSeries is the one path to the stored points: it splits [from, to) at a time where
 * one-minute folds hand over to raw samples and streams both parts to a callback. historySpan
 * gathers those points into lists and adds the events, while dailySummary keeps only running
 * figures and relies on the points coming in time order. historyCsv works on a finished
 * HistorySpan and does not touch the database.
 */
#include "history/history_query.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <vector>

namespace keldra {

using namespace history;

namespace {

// The remainder is made non-negative before it is subtracted, because % keeps the sign of t: -1
// gives -1, then 59999, and so -60000 rather than 0.
qint64 floorMinute(qint64 t) { return t - ((t % 60000) + 60000) % 60000; }
// A time already on a minute stays put: 60000 gives 60000, 60001 gives 120000.
qint64 ceilMinute(qint64 t) { return floorMinute(t + 59999); }

// A CSV field: quoted when it holds a separator, a quote or a line break; a text that a spreadsheet
// would take for a formula is quoted with a leading apostrophe.
QByteArray csvField(const QString &text) {
    QString value = text;
    // A minus followed by a digit gets no apostrophe, so -12 stays a number in the sheet. This
    // comes before the quoting below, which puts the apostrophe inside the quotes.
    if (!value.isEmpty() && QStringLiteral("=+-@").contains(value.front()) && !(value.front() == QLatin1Char('-') && value.size() > 1 && value[1].isDigit()))
        value.prepend(QLatin1Char('\''));
    if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\n')) ||
        value.contains(QLatin1Char('\r'))) {
        value.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        value = QLatin1Char('"') + value + QLatin1Char('"');
    }
    return value.toUtf8();
}

QString number(double value, int decimals) {
    return isMissing(value) ? QString() : QString::number(value, 'f', std::max(decimals, 0));
}

} // namespace

QString historyTimeText(qint64 ms) {
    // A local QDateTime prints in ISO form without its offset, so it is first given a fixed one.
    // The offset is the one valid at ms, so times on either side of a clock change carry different
    // offsets.
    return QDateTime::fromMSecsSinceEpoch(ms).toOffsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc())
        .toString(Qt::ISODateWithMs);
}

QString historyEventKindText(HistoryEvent::Kind kind) {
    switch (kind) {
    case HistoryEvent::Kind::alarm:
        return QStringLiteral("alarm");
    case HistoryEvent::Kind::linkLost:
        return QStringLiteral("link lost");
    case HistoryEvent::Kind::write:
        return QStringLiteral("write");
    case HistoryEvent::Kind::capture:
        return QStringLiteral("capture");
    case HistoryEvent::Kind::apply:
        return QStringLiteral("apply");
    }
    return QStringLiteral("event");
}

void visitSeries(HistoryDb &db, const HistoryDb::Source &source, qint64 from, qint64 to, HistoryDetail detail,
                 const PointVisitor &visit) {
    const QList<HistoryChannel> &channels = source.key.channels;
    const size_t n = static_cast<size_t>(channels.size());
    // These buffers are filled anew for each point and lent to the visitor as bare pointers, so a
    // visitor that keeps values must copy them before it returns.
    std::vector<double> lo(n), mid(n), hi(n);
    // std::vector<bool> packs its bits and has no bool* to hand out, hence the plain array.
    std::unique_ptr<bool[]> present(new bool[std::max<size_t>(n, 1)]);

    auto raw = [&](qint64 a, qint64 b) {
        if (a >= b)
            return;
        db.visitRaw(source, a, b, [&](qint64 time, const qint64 *values, const bool *has) {
            for (size_t i = 0; i < n; ++i) {
                present[i] = has[i];
                mid[i] = has[i] ? unscaled(values[i], channels[static_cast<qsizetype>(i)].decimals) : missingValue();
            }
            visit(time, false, 1, mid.data(), mid.data(), mid.data(), present.get());
        });
    };
    auto folds = [&](qint64 a, qint64 b) {
        if (a >= b)
            return;
        db.visitFolds(source, a, b, [&](const FoldedMinute &minute) {
            for (size_t i = 0; i < n; ++i) {
                const auto at = static_cast<qsizetype>(i);
                const int decimals = channels[at].decimals;
                const bool word = channels[at].kind == HistoryChannel::Kind::word;
                present[i] = minute.present[at];
                lo[i] = present[i] ? unscaled(minute.min[at], decimals) : missingValue();
                hi[i] = present[i] ? unscaled(minute.max[at], decimals) : missingValue();
                // A mean is read with one decimal more than the channel's min and max. For a word
                // channel the minute's greatest value stands in for the mean, so no average of
                // words is given out.
                mid[i] = present[i] ? (word ? hi[i] : unscaled(minute.mean[at], decimals + 1)) : missingValue();
            }
            visit(minute.start, true, minute.samples, lo.data(), mid.data(), hi.data(), present.get());
        });
    };

    if (detail == HistoryDetail::automatic)
        detail = to - from <= rawSpanLimit ? HistoryDetail::raw : HistoryDetail::folded;
    if (detail == HistoryDetail::folded) {
        // Folds as far as they are made; the newest minutes, not folded yet, raw.
        const qint64 split = std::clamp(source.foldedTo, from, to);
        folds(from, split);
        raw(split, to);
        return;
    }
    // Raw where kept; before the first run still kept, the folds of those minutes. Raw is pruned
    // only once folded: when the folds do not reach the first run, none of its minute was pruned.
    const auto first = db.firstRaw(source.id);
    qint64 split = from;
    if (!first)
        split = std::clamp(source.foldedTo, from, to);
    else if (source.foldedTo > *first)
        split = std::clamp(ceilMinute(*first), from, to);
    folds(from, split);
    raw(split, to);
}

HistorySpan historySpan(HistoryDb &db, const QString &site, int slave, qint64 from, qint64 to, HistoryDetail detail) {
    HistorySpan span;
    for (const HistoryDb::Source &source : db.sources(site, slave)) {
        HistorySeries series;
        series.key = source.key;
        const qsizetype n = source.key.channels.size();
        visitSeries(db, source, from, to, detail,
                    [&](qint64 time, bool folded, int samples, const double *min, const double *mean, const double *max,
                        const bool *) {
                        HistoryPoint point;
                        point.time = time;
                        point.folded = folded;
                        point.samples = samples;
                        point.mean = QList<double>(mean, mean + n);
                        if (folded) {
                            point.min = QList<double>(min, min + n);
                            point.max = QList<double>(max, max + n);
                        } else {
                            point.min = point.max = point.mean;
                        }
                        series.points.append(std::move(point));
                    });
        if (!series.points.isEmpty())
            span.series.append(std::move(series));
    }
    span.events = db.events(site, slave, from, to);
    return span;
}

// Walks the span once, adding each point to the day it falls in. How long a raw sample stood is
// known only when the next point arrives, so it is held as pending and charged then; a fold is
// charged at once.
QList<HistoryDay> dailySummary(HistoryDb &db, const HistoryDb::Source &source, int channel, qint64 from, qint64 to,
                               std::optional<double> low, std::optional<double> high) {
    QList<HistoryDay> days;
    // An empty or reversed span ends here, so visitSeries gets from < to.
    if (channel < 0 || channel >= source.key.channels.size() || from >= to)
        return days;
    // The local days of the span and where each begins.
    QList<qint64> starts;
    for (QDate day = QDateTime::fromMSecsSinceEpoch(from).date();; day = day.addDays(1)) {
        // Day starts come from the calendar, not from adding 24 hours, so a day of 23 or 25 hours
        // at a clock change keeps its true length. The first start may lie before from.
        const qint64 start = day.startOfDay().toMSecsSinceEpoch();
        if (start >= to)
            break;
        starts << start;
        days.append({day, {}, {}, {}, 0, 0});
    }
    // The end of the span closes the list, so starts[at + 1] exists for the last day as well.
    starts << to;
    std::vector<double> sums(static_cast<size_t>(days.size()), 0.0);
    std::vector<qint64> counts(static_cast<size_t>(days.size()), 0);
    qsizetype at = 0;
    qint64 pendingTime = -1; // a raw sample waits for the next to know how long it stood
    bool pendingOutside = false;
    qsizetype pendingDay = 0;
    // A limit that is not set excludes nothing, and a value equal to a limit is inside: with high
    // = 8, 8.0 is inside and 8.1 outside.
    auto outside = [&](double value) { return (low && value < *low) || (high && value > *high); };
    auto closeRaw = [&](qint64 next) {
        if (pendingTime < 0)
            return;
        // A gap in the recording counts for a minute at most: samples ten minutes apart give 60000
        // ms, not 600000. The whole time goes to the day the sample was taken, even when the next
        // one comes after midnight.
        const qint64 lasted = std::min<qint64>(next - pendingTime, 60000);
        days[pendingDay].knownMs += lasted;
        if (pendingOutside)
            days[pendingDay].outsideMs += lasted;
        pendingTime = -1;
    };
    qint64 lastGap = 3000;
    qint64 lastRaw = -1;
    visitSeries(db, source, from, to, HistoryDetail::raw,
                [&](qint64 time, bool folded, int samples, const double *min, const double *mean, const double *max,
                    const bool *present) {
                    while (time >= starts[at + 1])
                        ++at;
                    if (lastRaw >= 0 && time > lastRaw)
                        lastGap = std::min<qint64>(time - lastRaw, 60000);
                    // Done before the check for a value, so a point where the channel is missing
                    // still ends the time the previous value stood.
                    closeRaw(time);
                    if (!present[channel])
                        return;
                    HistoryDay &day = days[at];
                    day.min = day.min ? std::min(*day.min, min[channel]) : min[channel];
                    day.max = day.max ? std::max(*day.max, max[channel]) : max[channel];
                    // Weighted by samples: a fold of 60 samples with mean 20 and one raw 26 give
                    // 1226 / 61, about 20.1.
                    sums[static_cast<size_t>(at)] += mean[channel] * samples;
                    counts[static_cast<size_t>(at)] += samples;
                    if (folded) {
                        day.knownMs += 60000;
                        if (outside(mean[channel]))
                            day.outsideMs += 60000;
                    } else {
                        pendingTime = time;
                        pendingOutside = outside(mean[channel]);
                        pendingDay = at;
                        lastRaw = time;
                    }
                });
    // The last sample has no successor, so it is taken to stand as long as the latest gap (3000 ms
    // if there was none), but not beyond the span. Samples at 0 and 5000 with a far end count 5000
    // each.
    if (pendingTime >= 0)
        closeRaw(std::min(pendingTime + lastGap, to));
    for (qsizetype i = 0; i < days.size(); ++i)
        if (counts[static_cast<size_t>(i)] > 0)
            days[i].mean = sums[static_cast<size_t>(i)] / static_cast<double>(counts[static_cast<size_t>(i)]);
    return days;
}

QByteArray historyCsv(const HistorySpan &span) {
    QByteArray out;
    for (const HistorySeries &series : span.series) {
        QByteArray header = "time,site,slave,model";
        for (const HistoryChannel &channel : series.key.channels) {
            header += ',' + csvField(channel.name);
            // A value channel takes three columns and a word channel one; the rows below must
            // follow the same pattern, or cells shift under the wrong names.
            if (channel.kind == HistoryChannel::Kind::value)
                header += ',' + csvField(channel.name + QStringLiteral(" min")) + ',' +
                          csvField(channel.name + QStringLiteral(" max"));
        }
        out += header + "\r\n";
        const QByteArray prefix = ',' + csvField(series.key.site) + ',' + QByteArray::number(series.key.slave) + ',' +
                                  csvField(series.key.model);
        for (const HistoryPoint &point : series.points) {
            QByteArray row = historyTimeText(point.time).toUtf8() + prefix;
            for (qsizetype i = 0; i < series.key.channels.size(); ++i) {
                const HistoryChannel &channel = series.key.channels[i];
                // The mean of a fold carries one decimal more than a sample. For a channel with
                // one decimal, a fold may read 21.53,20.9,22.1 and a raw sample 21.5 with two
                // empty cells after it.
                const int decimals = channel.decimals + (point.folded ? 1 : 0);
                if (channel.kind == HistoryChannel::Kind::word) {
                    row += ',' + (isMissing(point.mean.value(i, missingValue()))
                                      ? QByteArray()
                                      : QByteArray::number(static_cast<qint64>(point.mean[i])));
                    continue;
                }
                row += ',' + number(point.mean.value(i, missingValue()), decimals).toUtf8();
                if (point.folded)
                    row += ',' + number(point.min[i], channel.decimals).toUtf8() + ',' +
                           number(point.max[i], channel.decimals).toUtf8();
                else
                    row += ",,";
            }
            out += row + "\r\n";
        }
        // Series can differ in their channels, so each has its own header and an empty line ends
        // its block.
        out += "\r\n";
    }
    out += "event,start,end,site,slave,code,text,old,new,verified,origin\r\n";
    for (const HistoryEvent &event : span.events) {
        // An unset end or verified leaves its cell empty, which keeps "no" apart from not stated.
        out += csvField(historyEventKindText(event.kind)) + ',' + historyTimeText(event.time).toUtf8() + ',' +
               (event.end ? historyTimeText(*event.end).toUtf8() : QByteArray()) + ',' + csvField(event.site) + ',' +
               QByteArray::number(event.slave) + ',' + csvField(event.code) + ',' + csvField(event.text) + ',' +
               csvField(event.oldValue) + ',' + csvField(event.newValue) + ',' +
               (event.verified ? QByteArray(*event.verified ? "yes" : "no") : QByteArray()) + ',' +
               csvField(event.origin) + "\r\n";
    }
    return out;
}

} // namespace keldra
