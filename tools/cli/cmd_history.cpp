// `keldra history`: what the history database holds for one slave over a span, as text, CSV or
// JSON. It only reads: the database is opened read-only and never migrated or changed.

#include "cli_command.h"
#include "cli_format.h"
#include "span_time.h"

#include "history/history_db.h"
#include "history/history_query.h"

#include <QDateTime>

namespace keldra::cli {
namespace {

// Prints the recorded samples and events of one slave as text, CSV or JSON. runHistory checks the
// options, opens the database read-only and fetches one HistorySpan, which spanText, spanJson or
// historyCsv turns into output. The text and JSON forms walk it in the same order, series with
// their points and then events, and one index joins a channel to its place in a point's mean, min
// and max. A raw point is read through mean alone; a folded one also has min and max, which are
// left out for word channels.
QString valueText(double value, int decimals) {
    return isMissing(value) ? QStringLiteral("—") : QString::number(value, 'f', decimals);
}

// The set of keys depends on the event: old, new and verified appear for writes only, and endSeen
// only for an alarm or a lost link that has an end. A script has to test for them before it reads
// them.
Json eventJson(const HistoryEvent &event) {
    Json object = Json::object();
    object["kind"] = utf8(historyEventKindText(event.kind));
    object["start"] = utf8(historyTimeText(event.time));
    // An event without an end gets null, which is what a default Json holds.
    object["end"] = event.end ? Json(utf8(historyTimeText(*event.end))) : Json();
    // The stored flag is turned round. False means that the end is only where the recording
    // stopped, which the text output marks with "(recording stopped)".
    if (event.end && (event.kind == HistoryEvent::Kind::alarm || event.kind == HistoryEvent::Kind::linkLost))
        object["endSeen"] = !event.endUnseen;
    object["site"] = utf8(event.site);
    object["slave"] = event.slave;
    object["code"] = utf8(event.code);
    object["text"] = utf8(event.text);
    if (event.kind == HistoryEvent::Kind::write) {
        object["old"] = utf8(event.oldValue);
        object["new"] = utf8(event.newValue);
        // Three states: true, false, or null when no result of a check was recorded.
        object["verified"] = event.verified ? Json(*event.verified) : Json();
    }
    object["origin"] = utf8(event.origin);
    return object;
}

// Gives an object with "series" and "events", both always present and [] when empty. Channel names
// are listed once per series, and each point's values follow in the same order.
Json spanJson(const HistorySpan &span) {
    Json series = Json::array();
    for (const HistorySeries &one : span.series) {
        Json channels = Json::array();
        for (const HistoryChannel &channel : one.key.channels)
            channels.push_back(utf8(channel.name));
        Json points = Json::array();
        for (const HistoryPoint &point : one.points) {
            Json item = Json::object();
            item["time"] = utf8(historyTimeText(point.time));
            item["folded"] = point.folded;
            // A count of samples makes sense for a fold only, so raw points do not have the key.
            if (point.folded)
                item["samples"] = point.samples;
            Json values = Json::array();
            for (qsizetype i = 0; i < one.key.channels.size(); ++i) {
                // The shape of a value depends on the point and the channel: a plain number for
                // raw points and for word channels, an object with min, mean and max for a folded
                // measurement. number() gives null for a value that is not finite, so each channel
                // keeps its position.
                if (!point.folded || one.key.channels[i].kind == HistoryChannel::Kind::word) {
                    values.push_back(number(point.mean[i]));
                    continue;
                }
                // nlohmann::json reads a braced list of pairs whose first parts are texts as an
                // object. A fold with least 21, mean 21.4 and greatest 22 becomes keys in just
                // this order, as Json keeps them the way they were set.
                values.push_back(Json{{"min", number(point.min[i])}, {"mean", number(point.mean[i])}, {"max", number(point.max[i])}});
            }
            item["values"] = std::move(values);
            points.push_back(std::move(item));
        }
        series.push_back(Json{{"site", utf8(one.key.site)},
                              {"slave", one.key.slave},
                              {"model", utf8(one.key.model)},
                              {"channels", std::move(channels)},
                              {"points", std::move(points)}});
    }
    Json events = Json::array();
    for (const HistoryEvent &event : span.events)
        events.push_back(eventJson(event));
    return Json{{"series", std::move(series)}, {"events", std::move(events)}};
}

// One heading per series, one indented line per point, then the events. Texts from the database go
// through shown(), so a line feed in a name or a value cannot start a line of its own.
QString spanText(const HistorySpan &span) {
    QString out;
    for (const HistorySeries &one : span.series) {
        QStringList names;
        for (const HistoryChannel &channel : one.key.channels)
            names << shown(channel.name);
        out += QStringLiteral("%1, slave %2, %3: %4\n")
                   .arg(shown(one.key.site))
                   .arg(one.key.slave)
                   .arg(shown(one.key.model), names.join(QStringLiteral(", ")));
        for (const HistoryPoint &point : one.points) {
            QStringList values;
            for (qsizetype i = 0; i < one.key.channels.size(); ++i) {
                const HistoryChannel &channel = one.key.channels[i];
                if (channel.kind == HistoryChannel::Kind::word) {
                    // Words print as at least four hex digits: 258 becomes 0x0102. The cast is
                    // needed because the base applies to integers only, and the missing test comes
                    // first because converting a double that fits no integer is undefined.
                    values << (isMissing(point.mean[i]) ? QStringLiteral("—")
                                                        : QStringLiteral("0x%1").arg(static_cast<qint64>(point.mean[i]), 4, 16, QLatin1Char('0')));
                } else if (point.folded) {
                    // The mean gets one decimal more than the channel, since it can fall between
                    // two steps of the measurement. With one decimal a fold reads like "21.43
                    // (21.0…22.5)".
                    values << QStringLiteral("%1 (%2…%3)")
                                  .arg(valueText(point.mean[i], channel.decimals + 1), valueText(point.min[i], channel.decimals),
                                       valueText(point.max[i], channel.decimals));
                } else {
                    values << valueText(point.mean[i], channel.decimals);
                }
            }
            out += QStringLiteral("  %1  %2\n").arg(historyTimeText(point.time), values.join(QStringLiteral("  ")));
        }
    }
    if (!span.events.isEmpty())
        out += QStringLiteral("Events:\n");
    for (const HistoryEvent &event : span.events) {
        QString line = QStringLiteral("  %1  %2").arg(historyTimeText(event.time), historyEventKindText(event.kind));
        // Only alarms and lost links can be "not over". The other kinds without an end are
        // moments, so they get no remark.
        if (event.end)
            line += QStringLiteral(" until ") + historyTimeText(*event.end) +
                    (event.endUnseen ? QStringLiteral(" (recording stopped)") : QString());
        else if (event.kind == HistoryEvent::Kind::alarm || event.kind == HistoryEvent::Kind::linkLost)
            line += QStringLiteral(" (not over)");
        line += QStringLiteral("  slave %1").arg(event.slave);
        if (!event.code.isEmpty())
            line += QStringLiteral("  ") + shown(event.code);
        if (!event.text.isEmpty())
            line += QStringLiteral("  ") + shown(event.text);
        // An unknown check result adds nothing, so "not verified" is printed only when a check was
        // recorded as failed. The three texts go in with one arg() call, so a "%2" inside an old
        // value stays as it is.
        if (event.kind == HistoryEvent::Kind::write)
            line += QStringLiteral("  %1 → %2%3")
                        .arg(shown(event.oldValue), shown(event.newValue),
                             event.verified ? (*event.verified ? QStringLiteral(", verified") : QStringLiteral(", not verified"))
                                            : QString());
        if (!event.origin.isEmpty())
            line += QStringLiteral("  (") + shown(event.origin) + QLatin1Char(')');
        out += line + QLatin1Char('\n');
    }
    // Printed only if both lists are empty; a span with events but no samples shows just its
    // events.
    if (span.series.isEmpty() && span.events.isEmpty())
        out += QStringLiteral("Nothing was recorded for this slave in that span.\n");
    return out;
}

// Needs no device and no registry. Every usage error is returned before the database is opened.
int runHistory(const Command &command, const QStringList &args) {
    QCommandLineParser parser;
    const QCommandLineOption slave(QStringLiteral("slave"), QString(), QStringLiteral("N"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption site(QStringLiteral("site"), QString(), QStringLiteral("NAME"));
    // The defaults go through the same parsing as typed values, so parseSpanTimes gets a text for
    // both ends in every case.
    const QCommandLineOption from(QStringLiteral("from"), QString(), QStringLiteral("TIME"), QStringLiteral("-24h"));
    const QCommandLineOption to(QStringLiteral("to"), QString(), QStringLiteral("TIME"), QStringLiteral("now"));
    const QCommandLineOption csv(QStringLiteral("csv"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption database(QStringLiteral("database"), QString(), QStringLiteral("FILE"));
    for (const auto *option : {&slave, &port, &site, &from, &to, &csv, &json, &database})
        parser.addOption(*option);
    if (const auto done = parseArguments(parser, command, args))
        return *done;

    bool ok = false;
    // A missing --slave reads as an empty text and fails in toInt. The range is that of single
    // Modbus slaves; 0 is the broadcast address, under which no device answers.
    const int slaveNumber = parser.value(slave).trimmed().toInt(&ok);
    if (!parser.isSet(slave) || !ok || slaveNumber < 1 || slaveNumber > 247)
        return usageError(command, QStringLiteral("--slave N is required, an address from 1 to 247"));
    if (parser.isSet(port) && parser.isSet(site))
        return usageError(command, QStringLiteral("give --port or --site, not both"));
    if (parser.isSet(csv) && parser.isSet(json))
        return usageError(command, QStringLiteral("give --csv or --json, not both"));
    // The clock is read once and passed in, so both ends count from the same moment: -24h to now
    // spans exactly 86,400,000 ms.
    const SpanTimes times = parseSpanTimes(parser.value(from), parser.value(to), QDateTime::currentMSecsSinceEpoch());
    if (!times.error.isEmpty())
        return usageError(command, times.error);
    // Port and site share one argument of historySpan, which works because giving both was refused
    // above. With neither option it is empty.
    const QString where = parser.isSet(port) ? parser.value(port) : parser.value(site);

    try {
        const QString path = parser.isSet(database) ? parser.value(database) : HistoryDb::defaultPath();
        // Constructed inside the try block, so that a HistoryError from opening the file is
        // reported in the same way as one from the query.
        HistoryDb db(path, HistoryDb::Mode::readOnly, 2000);
        // The whole span is in memory before anything is printed, so an error from the query
        // leaves stdout empty instead of ending a table or a JSON document halfway.
        const HistorySpan span = historySpan(db, where, slaveNumber, times.from, times.to);
        if (parser.isSet(csv))
            printOut(QString::fromUtf8(historyCsv(span)));
        else if (parser.isSet(json))
            printOut(prettyJson(spanJson(span)));
        else
            printOut(spanText(span));
        return exitOk;
    } catch (const HistoryError &error) {
        printErr(QStringLiteral("keldra history: %1\n").arg(shown(error.message())));
        return exitFailed;
    }
}

} // namespace

// runHistory is passed directly, as there is nothing to bind; the empty braces take the place of
// the run function, as nullptr does in the other commands.
Command historyCommand() {
    return withRun({QStringLiteral("history"), QStringLiteral("Show what was recorded for a slave over a span"),
                    QStringLiteral(
                        "Usage: keldra history --slave N [--port PATH | --site NAME] [--from TIME] [--to TIME]\n"
                        "                      [--csv | --json] [--database FILE]\n"
                        "\n"
                        "Prints the samples and events the history database holds for one slave: raw samples\n"
                        "for a span of a day or so while they are kept (30 days), one-minute folds (mean, least\n"
                        "and greatest value) for longer spans and older times; then the alarms, lost links,\n"
                        "writes, captures and applies of the span. The database is only read.\n"
                        "\n"
                        "  --slave N       the slave address (1-247)\n"
                        "  --port PATH     only what was recorded on this adapter\n"
                        "  --site NAME     only what was recorded for this site\n"
                        "  --from TIME     start of the span (default -24h)\n"
                        "  --to TIME       end of the span (default now)\n"
                        "  --csv           comma-separated values, one row per sample, then the events\n"
                        "  --json          JSON: the series with their points, and the events\n"
                        "  --database FILE another history database than the user's own\n"
                        "\n"
                        "TIME is ISO 8601, local (2024-03-04T10:00, 2024-03-04 10:00:00, 2024-03-04) or with an\n"
                        "offset (2024-03-04T10:00+01:00, ...Z), now, or a time back from now: -90m, -24h, -7d.\n"
                        "The database is history.sqlite in the program's data folder, shared by the window,\n"
                        "keldra watch and the gateway; one of a newer version of the program is refused.\n"),
                    {}},
                   runHistory);
}

} // namespace keldra::cli
