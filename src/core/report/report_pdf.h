#pragma once
// The food-safety report of a span as a PDF: a header with the site, the span, when it was made and
// by which version, then per controller its daily temperatures with the time outside the alarm
// limits, its alarms and lost links with their durations, and its writes, captures and applies.
// Laid out with the configuration reports' layout and drawn by the same PDF writer module.

#include "report/report_data.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace keldra {

// Why a report was not made, with the message the user sees.
class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// What a report holds, for the line that says it was written.
struct ReportOutcome {
    int controllers = 0;
    int recorded = 0; // controllers with samples in the span
    int periods = 0;  // alarms and lost links
    int changes = 0;  // writes, captures and applies
    int pages = 0;
    qsizetype bytes = 0;
};

// Lays the figures out. Throws ConfigFileError when the PDF cannot be made.
QByteArray layoutHistoryReport(const ReportData &data, ReportOutcome *outcome = nullptr);

// Reads the database (read-only: never migrated or changed) and lays the report out. Throws
// ReportError.
QByteArray buildHistoryReport(const ReportRequest &request, ReportOutcome *outcome = nullptr);

// Builds the report and writes it to path (whole or not at all). Throws ReportError.
ReportOutcome saveHistoryReport(const ReportRequest &request, const QString &path);

// saveHistoryReport on the background worker, for the window: the loop goes on meanwhile. Flush
// the recorder first so that the last seconds are in the database. Throws ReportError.
QCoro::Task<ReportOutcome> writeHistoryReport(ReportRequest request, QString path);

} // namespace keldra
