#pragma once
// What the chart, the report and the command line read: a span of one slave's series (raw samples
// where the span is short and they are still kept, one-minute folds where it is long or they are
// gone), the events of the span, per-day figures, and a span as CSV.

#include "history/history_db.h"
#include "history/history_types.h"

#include <QByteArray>
#include <QDate>
#include <QList>

#include <optional>

namespace keldra {

struct HistoryPoint {
    qint64 time = 0;
    bool folded = false; // a one-minute fold: min, mean and max differ
    int samples = 1;
    QList<double> min, mean, max; // per channel; missingValue() where none
};

struct HistorySeries {
    HistoryKey key;
    QList<HistoryPoint> points;
};

struct HistorySpan {
    QList<HistorySeries> series;
    QList<HistoryEvent> events;
};

enum class HistoryDetail {
    automatic, // raw up to rawSpanLimit, folds beyond
    raw,       // raw samples where kept, folds where they are gone
    folded,    // folds where made, raw for the latest minutes not folded yet
};
constexpr qint64 rawSpanLimit = 26LL * 3600 * 1000;

// Every point of a series with from <= time < to, in order: values per channel in doubles (present
// false: none). No list is made per point: the report walks a month of 32 controllers with it.
using PointVisitor = std::function<void(qint64 time, bool folded, int samples, const double *min, const double *mean,
                                        const double *max, const bool *present)>;
void visitSeries(HistoryDb &db, const HistoryDb::Source &source, qint64 from, qint64 to, HistoryDetail detail,
                 const PointVisitor &visit);

// The series of a slave (site empty: of every site) and its events over [from, to).
HistorySpan historySpan(HistoryDb &db, const QString &site, int slave, qint64 from, qint64 to,
                        HistoryDetail detail = HistoryDetail::automatic);

// One local day of one channel: least, mean and greatest value, how long the values were known and
// how long outside [low, high]. Raw samples count until the next one (a minute at most); a folded
// minute counts whole, outside when its mean is.
struct HistoryDay {
    QDate day;
    std::optional<double> min, mean, max;
    qint64 knownMs = 0;
    qint64 outsideMs = 0;
};
QList<HistoryDay> dailySummary(HistoryDb &db, const HistoryDb::Source &source, int channel, qint64 from, qint64 to,
                               std::optional<double> low, std::optional<double> high);

// A span as CSV: one row per point of each series (time as local ISO 8601 with its offset, site,
// slave, model, then per channel its value, or its mean, min and max for a fold), then the events.
QByteArray historyCsv(const HistorySpan &span);

QString historyTimeText(qint64 ms);
QString historyEventKindText(HistoryEvent::Kind kind);

} // namespace keldra
