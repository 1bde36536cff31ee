#pragma once
// What the food-safety report of a span holds, read from the history database: per controller of a
// site, each local day's least, mean and greatest temperature with how long it was recorded and how
// long outside the alarm limits, every alarm and lost link with its duration, and every write,
// capture and apply. Plain values: gathered on the background worker, laid out by report_pdf.

#include "history/history_db.h"
#include "history/history_query.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace keldra {

// The limits the time outside is counted against. The database holds samples and events, not the
// controller's alarm parameters, so the limits come from whoever asks: the window from the alarm
// parameters of the controllers it reads, the command line from --low and --high. Where they came
// from is printed beside them.
struct ReportLimits {
    std::optional<double> low, high;
    QString origin; // "given with --low and --high", "the controller's alarm parameters", ...
    bool any() const { return low || high; }
};

struct ReportRequest {
    QString databasePath; // empty: HistoryDb::defaultPath()
    QString site;         // empty: every site (or adapter) the database holds
    QList<int> slaves;    // empty: every controller recorded for the site; named: whatever they are
    qint64 from = 0;      // the span [from, to), milliseconds since the epoch
    qint64 to = 0;
    ReportLimits limits;                 // for every controller without limits of its own
    QMap<int, ReportLimits> slaveLimits; // by slave address
    QString programVersion;
    QDateTime madeAt; // invalid: now
};

struct ReportChannel {
    QString model; // of the series the channel belongs to
    QString name;
    int decimals = 1;
    // Whether the time outside the limits is counted: for a controller its control temperature (the
    // first of its series; the others, such as the evaporator, run far colder by design), for a
    // scanner every channel.
    bool limited = false;
    QList<HistoryDay> days; // one per local day of the span
};

// One slave of one site. Its series (another model or another set of channels is another series)
// are reported one after the other.
struct ReportController {
    QString site;
    int slave = 0;
    QStringList models;
    QList<ReportChannel> channels; // the temperatures, per series in order
    ReportLimits limits;
    QList<HistoryEvent> periods; // alarms and lost links overlapping the span, by start
    QList<HistoryEvent> changes; // writes, captures and applies of the span, by time
    bool recorded = false;       // a sample of the span was found
};

struct ReportData {
    ReportRequest request;
    QDateTime madeAt;
    QList<ReportController> controllers;
};

// Which channels of a series the report counts as its temperatures: the value channels (words are
// relay and alarm bits) other than set points.
QList<qsizetype> reportedChannels(const HistoryKey &key);
bool isControllerModel(const QString &model);

// Reads the report's figures from an open database. Throws HistoryError.
ReportData collectReport(HistoryDb &db, const ReportRequest &request);

// "2 h 05 min", "45 min", "24 h 00 min", "3 d 4 h" (from two days on), "under 1 min", "0 min".
QString durationText(qint64 ms);

} // namespace keldra
