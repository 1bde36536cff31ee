// `keldra report`: the temperature record of a span as a PDF, for one, some or every controller of
// a site, from the history database. It only reads the database (never migrated or changed) and
// writes the PDF whole or not at all.

#include "cli_command.h"
#include "cli_format.h"
#include "span_time.h"

#include "bus/bus_scan.h"
#include "history/history_db.h"
#include "report/report_pdf.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cmath>

namespace keldra::cli {
namespace {

// Turns the options of `report` into one ReportRequest, has saveHistoryReport write the PDF and
// prints a one-line summary of what went in. The options are checked in order, and the first bad
// one ends the run with a usage error before the report is begun. What was not given stays at the
// request's own default, so an absent limit is told apart from a limit of 0. A ReportError thrown
// while saving becomes a message on standard error and a failed exit status. reportCommand joins
// this run to its help text.
std::optional<double> parseLimit(const QString &text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// Returns the exit status: a usage error for bad options, exitFailed when the report could not be
// saved, exitOk otherwise. The request is filled step by step and passed on only after the last
// check.
int runReport(const Command &command, const QStringList &args) {
    QCommandLineParser parser;
    const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption slave(QStringLiteral("slave"), QString(), QStringLiteral("N"));
    const QCommandLineOption slaves(QStringLiteral("slaves"), QString(), QStringLiteral("LIST"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption site(QStringLiteral("site"), QString(), QStringLiteral("NAME"));
    // The defaults of --from and --to are returned by value() when the option is absent, so
    // parseSpanTimes gets text in both cases and needs no separate path for "not given".
    const QCommandLineOption from(QStringLiteral("from"), QString(), QStringLiteral("TIME"), QStringLiteral("-24h"));
    const QCommandLineOption to(QStringLiteral("to"), QString(), QStringLiteral("TIME"), QStringLiteral("now"));
    const QCommandLineOption low(QStringLiteral("low"), QString(), QStringLiteral("VALUE"));
    const QCommandLineOption high(QStringLiteral("high"), QString(), QStringLiteral("VALUE"));
    const QCommandLineOption database(QStringLiteral("database"), QString(), QStringLiteral("FILE"));
    // The parser keeps its own copy of each option. The local objects remain the keys for isSet
    // and value further down.
    for (const auto *option : {&out, &slave, &slaves, &port, &site, &from, &to, &low, &high, &database})
        parser.addOption(*option);
    // A value here is an exit status: the run is already settled and nothing below may go on.
    if (const auto done = parseArguments(parser, command, args))
        return *done;

    ReportRequest request;
    // A blank --out is refused like a missing one. Trimming serves this test only; the path used
    // later is the text as typed.
    if (!parser.isSet(out) || parser.value(out).trimmed().isEmpty())
        return usageError(command, QStringLiteral("--out FILE is required: where the PDF goes"));
    if (parser.isSet(slave) && parser.isSet(slaves))
        return usageError(command, QStringLiteral("give --slave or --slaves, not both"));
    if (parser.isSet(slave)) {
        bool ok = false;
        // toInt clears ok for blank text, trailing letters and numbers too large for an int, so
        // all of these end in the same message as an address out of range. 0 and 248 are refused,
        // 1 and 247 pass: 0 is the Modbus broadcast address and those above 247 are reserved.
        const int number = parser.value(slave).trimmed().toInt(&ok);
        if (!ok || number < 1 || number > 247)
            return usageError(command,
                              QStringLiteral("--slave takes an address from 1 to 247, not '%1'").arg(parser.value(slave)));
        // A single address becomes a list of one, so --slave and --slaves reach the report through
        // the same field. With neither option the list is left as it was constructed.
        request.slaves = {number};
    }
    if (parser.isSet(slaves)) {
        const auto list = parseSlaveList(parser.value(slaves));
        if (!list)
            return usageError(command, QStringLiteral("--slaves must be addresses from 1 to 247 such as 1-3 or 1,3,10-20, "
                                                      "not '%1'")
                                           .arg(parser.value(slaves)));
        request.slaves = *list;
    }
    // Both options end up in request.site further down, so only one of them can be honoured.
    if (parser.isSet(port) && parser.isSet(site))
        return usageError(command, QStringLiteral("give --port or --site, not both"));
    // Both limits go through the same parsing; comparing the option's address with &low at the end
    // of the loop decides which field gets the value. An option that is absent leaves its field
    // empty.
    for (const auto *option : {&low, &high}) {
        if (!parser.isSet(*option))
            continue;
        const auto value = parseLimit(parser.value(*option));
        if (!value)
            return usageError(command, QStringLiteral("--%1 takes a number such as -18.5, not '%2'")
                                           .arg(option->names().constFirst(), parser.value(*option)));
        (option == &low ? request.limits.low : request.limits.high) = value;
    }
    // Checked only when both limits are there. Equal values are refused too, as no temperature
    // range would be left between them: --low 5 --high 5 fails, --low -20 --high -18.5 passes.
    if (request.limits.low && request.limits.high && *request.limits.low >= *request.limits.high)
        return usageError(command, QStringLiteral("--low must be below --high"));
    // Records where the limits came from. Both given is tested first, then low alone, so the last
    // branch stands for high alone. Without a limit the origin is not touched.
    if (request.limits.any())
        request.limits.origin = request.limits.low && request.limits.high ? QStringLiteral("given with --low and --high")
                                : request.limits.low                      ? QStringLiteral("given with --low")
                                                                          : QStringLiteral("given with --high");
    // The clock is read once and handed over for both ends, so the default span from -24h to now
    // is measured from a single instant.
    const SpanTimes times = parseSpanTimes(parser.value(from), parser.value(to), QDateTime::currentMSecsSinceEpoch());
    if (!times.error.isEmpty())
        return usageError(command, times.error);
    request.from = times.from;
    request.to = times.to;
    // The one field takes either an adapter path or a site name. With neither option it gets empty
    // text.
    request.site = parser.isSet(port) ? parser.value(port) : parser.value(site);
    request.programVersion = QCoreApplication::applicationVersion();

    const QString path = parser.value(out);
    // Only ReportError is turned into a message here; any other exception passes on to the caller.
    try {
        // Set only when the option is given, so that the request's own default path stays in force
        // otherwise.
        if (parser.isSet(database))
            request.databasePath = parser.value(database);
        const ReportOutcome outcome = saveHistoryReport(request, path);
        // The nouns follow their counts: 1 gives "1 controller", while 0 and 2 give "0
        // controllers" and "2 controllers". The numbers come from the outcome, so the line can be
        // printed only after saving has succeeded.
        printOut(QStringLiteral("Saved %1: %2 %3 (%4 with samples), %5 alarms and lost links, %6 writes, captures "
                                "and applies, %7 %8\n")
                     .arg(shown(path))
                     .arg(outcome.controllers)
                     .arg(outcome.controllers == 1 ? QStringLiteral("controller") : QStringLiteral("controllers"))
                     .arg(outcome.recorded)
                     .arg(outcome.periods)
                     .arg(outcome.changes)
                     .arg(outcome.pages)
                     .arg(outcome.pages == 1 ? QStringLiteral("page") : QStringLiteral("pages")));
        return exitOk;
    } catch (const ReportError &error) {
        // Goes to standard error, so standard output carries the "Saved" line or nothing.
        printErr(QStringLiteral("keldra report: %1\n").arg(shown(error.message())));
        return exitFailed;
    }
}

} // namespace

// runReport needs no registry and is passed as it is, without a capturing lambda. The defaults
// named in the help, -24h and now, are written a second time in the options of runReport, so a
// change to one has to be made in the other.
Command reportCommand() {
    return withRun({QStringLiteral("report"), QStringLiteral("write the temperature record of a span (PDF)"),
                    QStringLiteral(
                        "Usage: keldra report --out FILE [--from TIME] [--to TIME] [--slave N | --slaves LIST]\n"
                        "                     [--port PATH | --site NAME] [--low VALUE] [--high VALUE]\n"
                        "                     [--database FILE]\n"
                        "\n"
                        "Writes a PDF of what the history database holds for the controllers of a site over a\n"
                        "span: per controller and local day the least, mean and greatest temperature, how long\n"
                        "it was recorded and how long outside the alarm limits; every alarm and lost link with\n"
                        "its start, end and duration (one not over at the end of the span is marked); every\n"
                        "write with old and new value, whether it was verified and where it came from; the\n"
                        "captures and applies. The database is only read; the file is replaced whole or not at\n"
                        "all.\n"
                        "\n"
                        "  --out FILE      the PDF to write (required)\n"
                        "  --from TIME     start of the span (default -24h)\n"
                        "  --to TIME       end of the span (default now)\n"
                        "  --slave N       only this slave (1-247), whatever device it is\n"
                        "  --slaves LIST   only these slaves, such as 1-3 or 1,3,10-20\n"
                        "                  (default: every controller recorded; scanners and the meter are\n"
                        "                  left out unless named)\n"
                        "  --port PATH     only what was recorded on this adapter\n"
                        "  --site NAME     only what was recorded for this site\n"
                        "  --low VALUE     the low alarm limit: time below it counts as outside\n"
                        "  --high VALUE    the high alarm limit: time above it counts as outside\n"
                        "                  (the database keeps no alarm limits: without these the time\n"
                        "                  outside is not counted, and the report says so)\n"
                        "  --database FILE another history database than the user's own\n"
                        "\n"
                        "TIME is as for keldra history: ISO 8601, local (2024-03-04T10:00, 2024-03-04) or with\n"
                        "an offset, now, or a time back from now: -90m, -24h, -7d. A span in which nothing was\n"
                        "recorded gives a report that says so.\n"),
                    {}},
                   runReport);
}

} // namespace keldra::cli
