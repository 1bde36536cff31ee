/*
 * Builds the temperature report as PDF bytes and, when asked, writes it to a path.
 * writeHistoryReport runs saveHistoryReport in the background; that calls buildHistoryReport,
 * which opens the database, has collectReport gather plain data and passes it to
 * layoutHistoryReport. The layout goes top down on one ReportLayout: page head, notes, then a
 * section per controller with its day, period and change tables. Texts from the database pass
 * through outside() before they are placed. History, configuration and file write errors leave as
 * ReportError.
 */
#include "report/report_pdf.h"

#include "base/atomic_file.h"
#include "base/background.h"
#include "config/config_file.h"
#include "config/config_pdf.h"
#include "config/pdf_layout.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace keldra {

using pdf::Align;
using pdf::Colour;
using pdf::Font;
using pdf::TextStyle;

namespace {

using namespace pdf::look;

// A text from the database (names, codes, values an operator typed) in one table cell: what the
// standard fonts show, with line breaks as spaces.
QString outside(const QString &text) {
    // Once line breaks are spaces, simplified() trims the ends and folds runs, so a CR LF pair
    // leaves one space. A text of blanks alone ends up empty, which is why orDash is applied to
    // the result of this function and not to its argument.
    QString safe = pdfSafeText(text);
    safe.replace(QLatin1Char('\r'), QLatin1Char(' '));
    safe.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return safe.simplified();
}

QString orDash(const QString &text) { return text.isEmpty() ? QStringLiteral("-") : text; }

// Local time with the seconds cut off, not rounded: 14:05:59 shows as 14:05. A period from
// 14:05:59 to 14:06:01 therefore reads as a minute apart while its duration says "under 1 min".
QString timeText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The local offset at that very instant, so summer time is taken into account. The sign comes from
// the seconds, since the minutes are already absolute: -12600 s give 210 min and "UTC-03:30".
QString offsetText(qint64 ms) {
    const int seconds = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Day names are fixed English ones, whatever the system's locale. Qt numbers Monday 1 to Sunday 7,
// hence the - 1. The date must be valid: an invalid one has day number 0, which is no index into
// the names.
QString dayText(const QDate &day) {
    static constexpr const char *names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    return day.toString(QStringLiteral("yyyy-MM-dd ")) + QLatin1String(names[day.dayOfWeek() - 1]);
}

// An absent value becomes a dash so that it cannot be taken for a reading of 0.
QString valueText(const std::optional<double> &value, int decimals) {
    return value ? QString::number(*value, 'f', std::max(decimals, 0)) : QStringLiteral("-");
}

// A limit as given: tenths at least, more only when it has them.
QString limitText(double value) {
    // Takes the first number of decimals at which the scaled value is whole. 2.25 fails at one
    // (22.5) and passes at two (225), giving "2.25"; 8 passes at one, giving "8.0". The tolerance
    // absorbs the binary rounding of values such as 0.1, and what needs more than three decimals
    // is cut to four.
    for (int decimals = 1; decimals < 4; ++decimals)
        if (std::abs(value * std::pow(10.0, decimals) - std::round(value * std::pow(10.0, decimals))) < 1e-6)
            return QString::number(value, 'f', decimals);
    return QString::number(value, 'f', 4);
}

QString limitsText(const ReportLimits &limits) {
    if (!limits.any())
        return QStringLiteral("No alarm limits were given: the time outside them is not counted.");
    // Two limits are worded as the range between them, a single one as the side that counts as
    // outside: 2 and 8 give "2.0 ... 8.0", a low limit of 2 alone gives "below 2.0".
    QString range;
    if (limits.low && limits.high)
        range = QStringLiteral("%1 ... %2").arg(limitText(*limits.low), limitText(*limits.high));
    else if (limits.low)
        range = QStringLiteral("below %1").arg(limitText(*limits.low));
    else
        range = QStringLiteral("above %1").arg(limitText(*limits.high));
    QString text = QStringLiteral("Alarm limits: %1").arg(range);
    if (!limits.origin.isEmpty())
        text += QStringLiteral(" (%1)").arg(outside(limits.origin));
    return text + QStringLiteral("; the time outside them is counted for the control temperature (a controller's "
                                 "first channel) and for every channel of a scanner.");
}

// Shared look of the day, period and change tables. Cells are matched to columns by position, so a
// column added or moved in a caller needs the same change in each row it builds.
pdf::Table table(QList<pdf::Column> columns) {
    pdf::Table table = reportTable(8);
    table.padding = 4;
    table.columns = std::move(columns);
    return table;
}

pdf::Table dayTable(const ReportController &controller) {
    pdf::Table days = table({{QStringLiteral("Day"), 10, Align::left},
                             {QStringLiteral("Temperature"), 11, Align::left},
                             {QStringLiteral("Minimum"), 7, Align::right},
                             {QStringLiteral("Mean"), 7, Align::right},
                             {QStringLiteral("Maximum"), 7, Align::right},
                             {QStringLiteral("Recorded"), 9, Align::right},
                             {QStringLiteral("Outside limits"), 9, Align::right}});
    // The model is added to the channel name only when the slave was recorded under several, where
    // two series may both have a channel called "air".
    const bool models = controller.models.size() > 1;
    // Day by day, each day's temperatures together: the span's channels share its days.
    qsizetype dayCount = 0;
    // The longest list sets the number of rounds; a channel with fewer days is skipped once its
    // own have run out.
    for (const ReportChannel &channel : controller.channels)
        dayCount = std::max(dayCount, channel.days.size());
    for (qsizetype at = 0; at < dayCount; ++at) {
        for (const ReportChannel &channel : controller.channels) {
            if (at >= channel.days.size())
                continue;
            const HistoryDay &day = channel.days[at];
            const QString name = outside(models ? channel.name + QStringLiteral(" (") + channel.model + QLatin1Char(')')
                                                : channel.name);
            pdf::TableRow row;
            // A day without a minimum had no reading. It keeps its row, with dashes and a grey
            // "nothing", so that a gap in the record stays visible.
            const bool known = day.min.has_value();
            // Both conditions count: a channel that is not limited shows a dash in the last column
            // and must not be highlighted either.
            const bool out = channel.limited && day.outsideMs > 0;
            // The mean gets one decimal more than the channel, as an average falls between its
            // steps: tenths such as 3.9 and 4.6 stand beside a mean of 4.25.
            row.cells = {{dayText(day.day), regular(8)},
                         {name, regular(8)},
                         {valueText(day.min, channel.decimals), regular(8)},
                         {valueText(day.mean, channel.decimals + 1), bold(8)},
                         {valueText(day.max, channel.decimals), regular(8)},
                         {known ? durationText(day.knownMs) : QStringLiteral("nothing"), regular(8, known ? ink : slate)},
                         {!channel.limited || !known ? QStringLiteral("-") : durationText(day.outsideMs),
                          out ? bold(8, red) : regular(8)}};
            if (out)
                row.background = highlight;
            days.rows << row;
        }
    }
    return days;
}

// One row per alarm or lost link, with its full duration even where it began before the span.
// spanEnd is used for open periods only: one open since 08:30 in a report that ends at 10:00 reads
// "over 1 h 30 min".
pdf::Table periodTable(const ReportController &controller, qint64 spanEnd) {
    pdf::Table periods = table({{QStringLiteral("Code"), 6, Align::left},
                                {QStringLiteral("Alarm"), 15, Align::left},
                                {QStringLiteral("Start"), 10, Align::left},
                                {QStringLiteral("End"), 10, Align::left},
                                {QStringLiteral("Duration"), 9, Align::right}});
    for (const HistoryEvent &event : controller.periods) {
        const bool alarm = event.kind == HistoryEvent::Kind::alarm;
        pdf::TableRow row;
        // The event's own text and code are used for alarms only; a lost link gets a fixed wording
        // and a dash for its code.
        QString name = alarm ? outside(event.text) : QStringLiteral("Link lost: no readings");
        if (alarm && name.isEmpty())
            name = QStringLiteral("Alarm");
        const QString code = alarm ? orDash(outside(event.code)) : QStringLiteral("-");
        if (event.end) {
            row.cells = {{code, bold(8)},
                         {name, regular(8)},
                         {timeText(event.time), regular(8)},
                         {timeText(*event.end), regular(8)},
                         {durationText(*event.end - event.time), regular(8)}};
        } else {
            // Still active when the span ended, or the program that saw it begin never saw it end.
            row.cells = {{code, bold(8)},
                         {name, regular(8)},
                         {timeText(event.time), regular(8)},
                         {QStringLiteral("still open"), bold(8, red)},
                         {QStringLiteral("over ") + durationText(spanEnd - event.time), bold(8, red)}};
            row.background = highlight;
        }
        periods.rows << row;
    }
    return periods;
}

// Writes fill all the columns; captures and applies leave the values and the verification as
// dashes.
pdf::Table changeTable(const ReportController &controller) {
    pdf::Table changes = table({{QStringLiteral("Time"), 10, Align::left},
                                {QStringLiteral("What"), 14, Align::left},
                                {QStringLiteral("Old -> new"), 12, Align::left},
                                {QStringLiteral("Verified"), 7, Align::centre},
                                {QStringLiteral("From"), 6, Align::left}});
    for (const HistoryEvent &event : controller.changes) {
        pdf::TableRow row;
        QString what;
        QString values = QStringLiteral("-");
        pdf::Cell verified{QStringLiteral("-"), regular(8, slate)};
        if (event.kind == HistoryEvent::Kind::write) {
            what = outside(event.code);
            // Code and text are joined by " - " only when both are there, so a write without a
            // code starts with its text. If both are empty, orDash fills the cell below.
            if (!event.text.isEmpty())
                what += (what.isEmpty() ? QString() : QStringLiteral(" - ")) + outside(event.text);
            values = orDash(outside(event.oldValue)) + QStringLiteral(" -> ") + orDash(outside(event.newValue));
            // Three states: verified, verified with a mismatch, and no result at all. The last
            // keeps the grey dash set above, and only a definite "NO" highlights the row.
            if (event.verified) {
                verified = *event.verified ? pdf::Cell{QStringLiteral("yes"), regular(8)}
                                           : pdf::Cell{QStringLiteral("NO"), bold(8, red)};
                if (!*event.verified)
                    row.background = highlight;
            }
        } else {
            // Whatever is neither a write nor a capture is shown as an apply. That holds because
            // collectReport keeps alarms and lost links out of this list; a new event kind would
            // need its own branch here.
            const QString kind = event.kind == HistoryEvent::Kind::capture ? QStringLiteral("Capture")
                                                                            : QStringLiteral("Apply");
            what = kind + (event.text.isEmpty() ? QString() : QStringLiteral(": ") + outside(event.text));
        }
        row.cells = {{timeText(event.time), regular(8)},
                     {orDash(what), regular(8)},
                     {values, bold(8)},
                     verified,
                     {orDash(outside(event.origin)), regular(8)}};
        changes.rows << row;
    }
    return changes;
}

void heading(pdf::ReportLayout &layout, const QString &text) {
    layout.addGap(10);
    layout.keepSpace(60); // the heading with the table header and a row or two
    layout.addParagraph(text, bold(10, teal));
    layout.addGap(4);
}

void note(pdf::ReportLayout &layout, const QString &text) { layout.addParagraph(text, regular(8, slate)); }

void controllerSection(pdf::ReportLayout &layout, const ReportController &controller, qint64 spanEnd) {
    layout.addGap(16);
    // Asked for before the title is placed, so that it does not end up alone at the foot of a
    // page.
    layout.keepSpace(90);
    QString title = QStringLiteral("Slave %1").arg(controller.slave);
    if (!controller.models.isEmpty())
        title += QStringLiteral(" - ") + outside(controller.models.join(QStringLiteral(", ")));
    layout.addParagraph(title, bold(13, black));
    if (!controller.site.isEmpty())
        note(layout, QStringLiteral("Site: ") + outside(controller.site));
    layout.addGap(4);

    // All three have to be missing. A slave with alarms or writes but no samples goes on, so that
    // those are still listed.
    if (!controller.recorded && controller.periods.isEmpty() && controller.changes.isEmpty()) {
        layout.addParagraph(QStringLiteral("Nothing was recorded for this controller in the span."), regular(9));
        return;
    }

    note(layout, limitsText(controller.limits));
    // Per temperature, the whole span in one line: how long it was recorded and outside the limits.
    for (const ReportChannel &channel : controller.channels) {
        // Sums over the days of the span: seven days recorded without a gap are 10080 min and read
        // "7 d 0 h".
        qint64 known = 0;
        qint64 out = 0;
        for (const HistoryDay &day : channel.days) {
            known += day.knownMs;
            out += day.outsideMs;
        }
        QString line = outside(channel.name) + QStringLiteral(": recorded ") + durationText(known);
        // Without this condition a channel that has no limits applied would claim "outside the
        // limits 0 min", as if it had been checked.
        if (channel.limited)
            line += QStringLiteral(", outside the limits ") + durationText(out);
        layout.addParagraph(line, out > 0 && channel.limited ? bold(9, red) : regular(9));
    }

    heading(layout, QStringLiteral("Daily temperatures"));
    // Replaces a table whose rows would all say "nothing", for a controller that has only events
    // in the span.
    if (!controller.recorded)
        layout.addParagraph(QStringLiteral("No temperature was recorded in the span."), regular(9));
    else
        layout.addTable(dayTable(controller));

    heading(layout, QStringLiteral("Alarms and lost links (%1)").arg(controller.periods.size()));
    if (controller.periods.isEmpty())
        layout.addParagraph(QStringLiteral("No alarm and no lost link in the span."), regular(9));
    else
        layout.addTable(periodTable(controller, spanEnd));
    // The explanation is printed once below the table, and only when a row above it says "still
    // open".
    if (std::any_of(controller.periods.begin(), controller.periods.end(), [](const HistoryEvent &e) { return !e.end; }))
        note(layout, QStringLiteral("Still open: not over when the span ended, or its end was never recorded (the "
                                    "program recording it stopped first)."));

    heading(layout, QStringLiteral("Writes, captures and applies (%1)").arg(controller.changes.size()));
    if (controller.changes.isEmpty())
        layout.addParagraph(QStringLiteral("No write in the span."), regular(9));
    else
        layout.addTable(changeTable(controller));
}

} // namespace

// Lays out data that is already gathered, without touching the database. data.madeAt must be
// valid, as collectReport makes it, because it bounds the open periods. outcome may be null;
// otherwise it is filled only after the document is finished.
QByteArray layoutHistoryReport(const ReportData &data, ReportOutcome *outcome) {
    const ReportRequest &request = data.request;
    // An open alarm lasted at least until the end of the span, or until now when that is earlier.
    const qint64 spanEnd = std::min(request.to, data.madeAt.toMSecsSinceEpoch());
    ReportOutcome counted;
    // Counts every controller with a section, also those for which nothing was recorded;
    // counted.recorded holds just the ones with samples.
    counted.controllers = int(data.controllers.size());
    for (const ReportController &controller : data.controllers) {
        counted.recorded += controller.recorded ? 1 : 0;
        counted.periods += int(controller.periods.size());
        counted.changes += int(controller.changes.size());
    }

    pdf::ReportLayout layout(reportPageFrame(QStringLiteral("Temperature Record")));
    const TextStyle detail = regular(10, slate);
    // Already passed through outside(), so the same text can serve the page head and the document
    // title below.
    const QString site = request.site.isEmpty() ? QStringLiteral("every site") : outside(request.site);
    QList<pdf::TextLine> left{
        {QStringLiteral("Site: ") + site, bold(11, black), 0},
        {QStringLiteral("From ") + timeText(request.from) + QStringLiteral(" to ") + timeText(request.to) +
             QStringLiteral(" (") + offsetText(request.from) + QLatin1Char(')'),
         detail, 3},
        {request.slaves.isEmpty()
             ? QStringLiteral("Controllers: %1, every one recorded").arg(counted.controllers)
             : QStringLiteral("Controllers: %1").arg(counted.controllers),
         detail, 0},
    };
    QList<pdf::TextLine> right{
        {QStringLiteral("Made: ") + formatPdfTimestamp(data.madeAt), detail, 0},
        {QStringLiteral("Keldra Console ") + outside(request.programVersion), detail, 0},
    };
    layout.addSplitBlock(left, right);
    layout.addGap(10);
    note(layout, QStringLiteral(
                     "Times are local. Per day: the least, mean and greatest value recorded; where only one-minute "
                     "summaries are kept (older than the raw samples' days), of those. A sample counts until the "
                     "next, a minute at most: a longer gap counts as not recorded. Time outside the limits counts a "
                     "sample outside them for as long as it stood, a one-minute summary whole when its mean was."));

    // Controllers may still be listed here, such as a slave that was asked for by address but has
    // no data; each then gets its own section saying so.
    if (counted.recorded == 0 && counted.periods == 0 && counted.changes == 0) {
        layout.addGap(16);
        layout.addParagraph(QStringLiteral("Nothing was recorded in this span."), bold(12, black));
        // Happens only when no slaves were named, since collectReport gives each named slave at
        // least one entry.
        if (data.controllers.isEmpty())
            note(layout, request.site.isEmpty() ? QStringLiteral("The history holds no controller.")
                                                : QStringLiteral("The history holds no controller of this site."));
    }
    for (const ReportController &controller : data.controllers)
        controllerSection(layout, controller, spanEnd);

    pdf::DocumentInfo info;
    info.title = QStringLiteral("Temperature Record - ") + site;
    info.subject = QStringLiteral("Temperatures, alarms and writes from ") + timeText(request.from) +
                   QStringLiteral(" to ") + timeText(request.to);
    info.author = QStringLiteral("Keldra Console");
    const QByteArray bytes = layout.finish(info);
    // Pages and bytes are taken from the finished document, so the outcome describes exactly what
    // is returned.
    counted.pages = layout.pageCount();
    counted.bytes = bytes.size();
    if (outcome)
        *outcome = counted;
    return bytes;
}

// The database is opened read-only and stays open until the layout is done, then closes when the
// try block is left, on failure too. Both error types are turned into ReportError with their
// message kept; other exceptions pass through unchanged.
QByteArray buildHistoryReport(const ReportRequest &request, ReportOutcome *outcome) {
    try {
        const QString path = request.databasePath.isEmpty() ? HistoryDb::defaultPath() : request.databasePath;
        HistoryDb db(path, HistoryDb::Mode::readOnly, 2000);
        return layoutHistoryReport(collectReport(db, request), outcome);
    } catch (const HistoryError &error) {
        throw ReportError(error.message());
    } catch (const ConfigFileError &error) {
        throw ReportError(error.message());
    }
}

ReportOutcome saveHistoryReport(const ReportRequest &request, const QString &path) {
    ReportOutcome outcome;
    // Built completely in memory before the file is touched: if reading or layout throws, nothing
    // has been written to path.
    const QByteArray bytes = buildHistoryReport(request, &outcome);
    try {
        writeFileAtomically(path, bytes);
    } catch (const FileWriteError &error) {
        throw ReportError(error.message());
    }
    return outcome;
}

// Request and path are taken by value because a coroutine can outlive its caller's arguments. They
// are then moved into the work itself, which owns all it needs while it runs in the background.
QCoro::Task<ReportOutcome> writeHistoryReport(ReportRequest request, QString path) {
    std::function<ReportOutcome()> work = [request = std::move(request), path = std::move(path)] {
        return saveHistoryReport(request, path);
    };
    ReportOutcome outcome = co_await runInBackground(std::move(work));
    co_return outcome;
}

} // namespace keldra
