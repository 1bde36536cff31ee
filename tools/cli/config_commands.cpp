// Configuration files on the command line: capture and export, inspect a file, compare it with
// the device, write differences back, the comparison report, and the scanner channel copy.

#include "config/channel_copy.h"
#include "cli_command.h"
#include "config/config_file.h"
#include "config/config_service.h"
#include "catalogue/controller_registry.h"
#include "device_session.h"
#include "bus/modbus_service.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace keldra::cli {

namespace {

using Json = nlohmann::ordered_json;

// toStdString encodes as UTF-8, which nlohmann::json expects of its strings; by default its dump
// throws on invalid UTF-8.
std::string utf8(const QString &text) { return text.toStdString(); }

// Shared by the help of capture and compare-report, the two commands here that save files.
QString exportHelp() {
    return QStringLiteral("  --out DIR         write the files into DIR instead of the export folder\n"
                          "                    (Downloads/KeldraConsole, or Documents/KeldraConsole)\n");
}

// Progress of a capture on a terminal only, so that piped output stays clean.
ConfigService::Progress terminalProgress() {
    // The test is on stderr because the progress goes there. With stdout sent to a file, as in
    // compare --json, a terminal still shows the count and the file holds the result alone.
    if (!::isatty(STDERR_FILENO))
        return {};
    return [](int done, int total) {
        // The carriage return makes each call overwrite the line of the call before. The newline
        // waits until done reaches total, so that later messages start on a fresh line.
        printErr(QStringLiteral("\rReading parameters… %1 of %2").arg(done).arg(total));
        if (done >= total)
            printErr(QStringLiteral("\n"));
    };
}

// Lays out the entries as text columns. The header is the first row of the same list, so it takes
// part in the width calculation and is padded like the data.
QString entryTable(const ConfigSnapshot &snapshot) {
    QList<QStringList> rows{{QStringLiteral("LABEL"), QStringLiteral("CODE"), QStringLiteral("PARAMETER"),
                             QStringLiteral("VALUE"), QStringLiteral("UNIT"), QStringLiteral("RAW")}};
    for (const ConfigEntry &e : snapshot.entries)
        rows.append({e.label, e.code, e.parameter, e.value, e.unit, QString::number(e.raw)});
    // Two passes are needed, since a column's width is known only after all rows have been seen:
    // CODE above SP gives 4, so SP gets two blanks of padding before the gap. The 6 here and in
    // both loops must match the number of cells in the header and in the entry rows; a new column
    // changes all of them.
    QList<qsizetype> widths(6, 0);
    for (const auto &row : rows) {
        for (int i = 0; i < 6; ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    QString out;
    for (const auto &row : rows) {
        QString line;
        // The raw numbers in the last column are right-aligned so that their digits line up, and
        // no gap follows them. The columns before are left-aligned with two blanks between.
        for (int i = 0; i < 6; ++i)
            line += (i == 5 ? row[i].rightJustified(widths[i]) : row[i].leftJustified(widths[i])) +
                    (i < 5 ? QStringLiteral("  ") : QString());
        out += line.trimmed() + QLatin1Char('\n');
    }
    return out;
}

// One line of the comparison as an object. Json is the ordered variant, so the keys are printed in
// the order in which they are set here.
Json diffJson(const ConfigDiff &d) {
    Json o = Json::object();
    o["label"] = utf8(d.label);
    o["code"] = utf8(d.code);
    o["parameter"] = utf8(d.parameter);
    o["unit"] = utf8(d.unit);
    o["addr"] = d.addr;
    o["isCoil"] = d.isCoil;
    o["writable"] = d.writable;
    // A side that has no raw value becomes null and not 0, so that a script can tell a missing
    // value from a stored zero.
    o["deviceRaw"] = d.deviceRaw ? Json(*d.deviceRaw) : Json(nullptr);
    o["fileRaw"] = d.fileRaw ? Json(*d.fileRaw) : Json(nullptr);
    o["deviceValue"] = utf8(d.deviceValue);
    o["fileValue"] = utf8(d.fileValue);
    o["changed"] = d.changed;
    o["applicable"] = d.applicable();
    o["words"] = d.words;
    return o;
}

// Prints the changed lines but counts over the whole list. With 10 lines of which 3 differ and 2
// of those can be written, the summary reads 7 Match, 3 Changed, 10 Total, 2 can be written.
QString diffTable(const QList<ConfigDiff> &diffs) {
    int changed = 0, applicable = 0;
    QString out;
    for (const ConfigDiff &d : diffs) {
        if (!d.changed)
            continue;
        ++changed;
        // The bool adds 0 or 1. Unchanged lines were passed over above, so they never enter this
        // count.
        applicable += d.applicable();
        const QString name = d.code.isEmpty() ? d.parameter : d.code + QStringLiteral(" ") + d.parameter;
        // leftJustified pads but does not cut, so a name longer than 40 characters pushes its own
        // line to the right and stays complete. All texts go into one arg call, which fills the
        // places in a single pass; a %1 inside a device value is therefore not taken for a
        // placeholder.
        out += QStringLiteral("%1  %2  device: %3  file: %4%5\n")
                   .arg(d.label.leftJustified(7), name.leftJustified(40), d.deviceValue.leftJustified(12), d.fileValue,
                        d.applicable() ? QStringLiteral("  (can be written)") : QString());
    }
    out += QStringLiteral("%1 Match · %2 Changed · %3 Total · %4 can be written\n")
               .arg(diffs.size() - changed)
               .arg(changed)
               .arg(diffs.size())
               .arg(applicable);
    return out;
}

struct FileArgument {
    QString path;
    std::optional<ConfigSnapshot> snapshot;
};

// Reads the one FILE argument; reports a failure and gives nothing.
std::optional<ConfigSnapshot> readFile(const QString &path) {
    // A ConfigFileError ends here as a message on stderr, so callers just return exitFailed
    // without printing more. Other exceptions pass through.
    try {
        return ConfigService::read(path);
    } catch (const ConfigFileError &e) {
        printErr(e.message() + QLatin1Char('\n'));
    }
    return std::nullopt;
}

// Returns a status when the command is over and nothing when it should go on, the same convention
// as parseArguments and DeviceOptionSet::read. No file and several files are both usage errors,
// and out is then left as it was.
std::optional<int> onePositional(const QCommandLineParser &parser, const Command &command, QString &out) {
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return usageError(command, QStringLiteral("give exactly one FILE"));
    out = positional.first();
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

Command captureCommand(ControllerRegistry &registry) {
    // The run handler is null at first because it needs a copy of the finished texts; it is set
    // below.
    Command command{QStringLiteral("capture"), QStringLiteral("capture the whole configuration as PDF + JSON"),
                    QStringLiteral("Usage: keldra capture --port PATH [connection options] [--out DIR]\n"
                                   "\n"
                                   "Reads every parameter and switch of the device and writes the configuration\n"
                                   "report (PDF, with the data inside) and the JSON file. Prints the saved paths.\n"
                                   "\n") +
                        DeviceOptionSet::helpText(false) + QStringLiteral("\nOptions:\n") + exportHelp() +
                        QStringLiteral("  -h, --help        show this help\n"),
                    nullptr};
    // The handler outlives this function, so it holds the command by value, for the usage
    // messages; that copy was made while run was still null. The registry is held by reference and
    // must outlive the command.
    command.run = [command, &registry](const QStringList &args) {
        QCommandLineParser parser;
        // The option set is built on the parser before the arguments are parsed and is read after
        // that, so this order has to stay. The flag is false in the commands that do not write to
        // the device and true in apply and copy-channel, matching the helpText call of each.
        DeviceOptionSet options(parser, false);
        // The value name makes this an option that takes an argument. An option declared without
        // one, such as --json below, is a plain switch.
        const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("DIR"));
        parser.addOption(out);
        if (auto done = parseArguments(parser, command, args))
            return *done;
        DeviceOptions device;
        if (auto done = options.read(parser, command, device))
            return *done;
        DeviceSession session(registry);
        // The coroutine refers to the session, the options and the parser in this frame. They last
        // long enough because the handler returns the status that the coroutine produces.
        return runDeviceCommand(command, session, [&]() -> QCoro::Task<int> {
            // The service is used only after a successful open; a failed one ends the command with
            // exitFailed.
            if (!co_await session.open(device, Polling::once))
                co_return exitFailed;
            ConfigService configs(session.service());
            // Set before the export, which decides where to save. Without --out the service keeps
            // its own folder.
            if (parser.isSet(out))
                configs.setExportDirectory(parser.value(out));
            // Both files are made from this one snapshot, so the PDF and the JSON hold the same
            // values and the device is read once.
            const ConfigSnapshot snapshot = co_await configs.capture(terminalProgress());
            // Paths go to stdout, one on a line, apart from the progress on stderr, so that a
            // script can take them as they are.
            for (const SavedFile &file : configs.exportFiles(snapshot))
                printOut(file.path + QLatin1Char('\n'));
            co_return exitOk;
        });
    };
    return command;
}

// Works on the file alone: no registry, session or coroutine is involved, and the handler runs
// straight through to its exit status.
Command inspectCommand() {
    Command command{QStringLiteral("inspect"), QStringLiteral("read a configuration export (PDF or JSON) and show it"),
                    QStringLiteral("Usage: keldra inspect FILE [--json]\n"
                                   "\n"
                                   "Reads a configuration report (.pdf) or file (.json) with every check of the\n"
                                   "format (checksum included) and prints what it holds. Needs no device.\n"
                                   "\n"
                                   "Options:\n"
                                   "  --json            print the configuration that was read as a document of\n"
                                   "                    this program's format, encoded anew with its own\n"
                                   "                    checksum (also for an older foreign file)\n"
                                   "  -h, --help        show this help\n"
                                   "\n"
                                   "Exit status: 0 when the file was read, 1 when it was refused, 2 on a usage error.\n"),
                    nullptr};
    command.run = [command](const QStringList &args) {
        QCommandLineParser parser;
        const QCommandLineOption json(QStringLiteral("json"));
        parser.addOption(json);
        if (auto done = parseArguments(parser, command, args, true))
            return *done;
        QString path;
        if (auto done = onePositional(parser, command, path))
            return *done;
        const auto snapshot = readFile(path);
        // The lambda has no declared return type, so all its returns must agree. The statuses of
        // the helpers are int, which is why the exit constants are cast.
        if (!snapshot)
            return int(exitFailed);
        // Returns before the heading and the table are built, so that stdout holds one JSON
        // document and nothing else.
        if (parser.isSet(json)) {
            printOut(QString::fromStdString(prettyJsonText(snapshot->toJson())) + QLatin1Char('\n'));
            return int(exitOk);
        }
        QString head;
        head += QStringLiteral("Model:            ") + (snapshot->model.isEmpty() ? QStringLiteral("—") : snapshot->model) + QLatin1Char('\n');
        // The test is for presence and not for the value: a controller code of 0 is printed as 0,
        // and the dash stands for a file that names none. The scaling below follows the same rule.
        head += QStringLiteral("Controller code:  ") +
                (snapshot->controllerCode ? QString::number(*snapshot->controllerCode) : QStringLiteral("—")) + QLatin1Char('\n');
        head += QStringLiteral("Device version:   ") + snapshot->deviceVersion + QLatin1Char('\n');
        head += QStringLiteral("Captured:         ") + snapshot->timestamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('\n');
        head += QStringLiteral("Scaling:          ") +
                (snapshot->tempScaling ? QString::number(*snapshot->tempScaling) : QStringLiteral("—")) + QLatin1Char('\n');
        if (snapshot->foreign)
            head += QStringLiteral("Layout:           older foreign file (values are raw register counts)\n");
        head += QStringLiteral("Entries:          %1\n\n").arg(snapshot->entries.size());
        printOut(head + entryTable(*snapshot));
        return int(exitOk);
    };
    return command;
}

// Compares without writing. The table and the JSON come from the same list of differences; they
// differ in that the table leaves out matching lines.
Command compareCommand(ControllerRegistry &registry) {
    Command command{QStringLiteral("compare"), QStringLiteral("compare a configuration file with the device"),
                    QStringLiteral("Usage: keldra compare --port PATH [connection options] FILE [--json]\n"
                                   "\n"
                                   "Captures the device and compares it with FILE (PDF or JSON export). Prints the\n"
                                   "lines that differ and a summary; nothing is written.\n"
                                   "\n") +
                        DeviceOptionSet::helpText(false) +
                        QStringLiteral("\nOptions:\n"
                                       "  --json            print every line of the comparison as a JSON array\n"
                                       "  -h, --help        show this help\n"),
                    nullptr};
    command.run = [command, &registry](const QStringList &args) {
        QCommandLineParser parser;
        DeviceOptionSet options(parser, false);
        const QCommandLineOption json(QStringLiteral("json"));
        parser.addOption(json);
        if (auto done = parseArguments(parser, command, args, true))
            return *done;
        DeviceOptions device;
        if (auto done = options.read(parser, command, device))
            return *done;
        QString path;
        if (auto done = onePositional(parser, command, path))
            return *done;
        // The file is read before the session is opened, so a refused file ends the command
        // without touching the device or waiting for a capture. The other commands that take a
        // FILE keep this order too.
        const auto file = readFile(path);
        if (!file)
            return int(exitFailed);
        DeviceSession session(registry);
        return runDeviceCommand(command, session, [&]() -> QCoro::Task<int> {
            if (!co_await session.open(device, Polling::once))
                co_return exitFailed;
            ConfigService configs(session.service());
            const auto diffs = co_await configs.compare(*file, terminalProgress());
            if (parser.isSet(json)) {
                // Starts as an explicit array, since a default Json is null: a comparison without
                // lines prints [] and can still be looped over.
                Json array = Json::array();
                for (const ConfigDiff &d : diffs)
                    array.push_back(diffJson(d));
                printOut(QString::fromStdString(array.dump(2)) + QLatin1Char('\n'));
            } else {
                printOut(diffTable(diffs));
            }
            // Differences do not change the status. Unlike diff, this command returns exitOk
            // whether or not the two sides match, so a script has to look at the output.
            co_return exitOk;
        });
    };
    return command;
}

// Compares first and writes second. The lines to write come from that fresh comparison, either
// picked by label or by applicable(), and the result is reported as written, failed and left
// alone.
Command applyCommand(ControllerRegistry &registry) {
    Command command{QStringLiteral("apply"), QStringLiteral("write a file's values back to the device"),
                    QStringLiteral("Usage: keldra apply --port PATH [connection options] FILE --allow-writes\n"
                                   "                    [--only LABEL,...]\n"
                                   "\n"
                                   "Captures the device, compares it with FILE and writes the file's value of every\n"
                                   "line that differs and can be written (or only the lines named by --only, by\n"
                                   "their labels as `keldra compare` shows them). The device's own address and line\n"
                                   "settings of scanners and the meter are left alone so the link is not lost.\n"
                                   "\n") +
                        DeviceOptionSet::helpText(true) +
                        QStringLiteral("\nOptions:\n"
                                       "  --only LABELS     comma-separated labels of the lines to write\n"
                                       "  -h, --help        show this help\n"
                                       "\n"
                                       "Exit status: 0 when every chosen line was written, 1 when any failed.\n"),
                    nullptr};
    command.run = [command, &registry](const QStringList &args) {
        QCommandLineParser parser;
        DeviceOptionSet options(parser, true);
        const QCommandLineOption only(QStringLiteral("only"), QString(), QStringLiteral("LABELS"));
        parser.addOption(only);
        if (auto done = parseArguments(parser, command, args, true))
            return *done;
        DeviceOptions device;
        if (auto done = options.read(parser, command, device))
            return *done;
        QString path;
        if (auto done = onePositional(parser, command, path))
            return *done;
        const auto file = readFile(path);
        if (!file)
            return int(exitFailed);
        // Stays empty without --only, which means every applicable line; a value means the labels
        // named. Empty parts are dropped, so A,,B gives A and B.
        std::optional<QStringList> chosen;
        if (parser.isSet(only))
            chosen = parser.value(only).split(QLatin1Char(','), Qt::SkipEmptyParts);
        DeviceSession session(registry);
        return runDeviceCommand(command, session, [&]() -> QCoro::Task<int> {
            if (!co_await session.open(device, Polling::once))
                co_return exitFailed;
            ConfigService configs(session.service());
            const auto diffs = co_await configs.compare(*file, terminalProgress());
            QList<ConfigDiff> lines;
            QStringList unknown;
            if (chosen) {
                for (const QString &label : *chosen) {
                    // Labels are trimmed, so "A, B" finds both, but letter case counts. The first
                    // line with the label is taken, and a label without a line is collected for
                    // the message below.
                    const auto it = std::find_if(diffs.cbegin(), diffs.cend(),
                                                 [&](const ConfigDiff &d) { return d.label == label.trimmed(); });
                    if (it == diffs.cend())
                        unknown.append(label.trimmed());
                    else
                        lines.append(*it);
                }
            } else {
                for (const ConfigDiff &d : diffs) {
                    if (d.applicable())
                        lines.append(d);
                }
            }
            // An unknown label does not hold back the others. With --only A,X and no line X, A is
            // still passed on to be written, X is reported and the command ends with exitFailed.
            if (!unknown.isEmpty())
                printErr(QStringLiteral("No line with the label ") + unknown.join(QStringLiteral(", ")) +
                         QStringLiteral(" in this comparison\n"));
            if (lines.isEmpty()) {
                printOut(QStringLiteral("Nothing to write: the device matches the file\n"));
                co_return unknown.isEmpty() ? exitOk : exitFailed;
            }
            // leftAlone is asked after apply on the same service object, because it tells which
            // lines that run passed over.
            const QStringList failed = co_await configs.apply(lines);
            const QStringList leftAlone = configs.leftAlone();
            // What was written is worked out by subtraction, which relies on no line being in both
            // lists. Of 10 lines with 1 failed and 2 left alone, 7 were written and the output
            // starts with "Wrote 7 of 10".
            const qsizetype written = lines.size() - failed.size() - leftAlone.size();
            QStringList parts{QStringLiteral("Wrote %1 of %2").arg(written).arg(lines.size())};
            if (!failed.isEmpty())
                parts.append(QStringLiteral("failed: ") + failed.join(QStringLiteral(", ")));
            if (!leftAlone.isEmpty())
                parts.append(QStringLiteral("left alone so the link is not lost: ") +
                             leftAlone.join(QStringLiteral(", ")));
            printOut(parts.join(QStringLiteral(" · ")) + QLatin1Char('\n'));
            // Lines left alone on purpose do not count as failures, so a run that skipped nothing
            // but those still ends with exitOk.
            co_return failed.isEmpty() && unknown.isEmpty() ? exitOk : exitFailed;
        });
    };
    return command;
}

// Takes the same path as compare up to the list of differences, then hands the file and that list
// to the export instead of printing them.
Command compareReportCommand(ControllerRegistry &registry) {
    Command command{QStringLiteral("compare-report"), QStringLiteral("write the comparison report (PDF)"),
                    QStringLiteral("Usage: keldra compare-report --port PATH [connection options] FILE [--out DIR]\n"
                                   "\n"
                                   "Captures the device, compares it with FILE and writes the comparison report.\n"
                                   "Prints the saved path.\n"
                                   "\n") +
                        DeviceOptionSet::helpText(false) + QStringLiteral("\nOptions:\n") + exportHelp() +
                        QStringLiteral("  -h, --help        show this help\n"),
                    nullptr};
    command.run = [command, &registry](const QStringList &args) {
        QCommandLineParser parser;
        DeviceOptionSet options(parser, false);
        const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("DIR"));
        parser.addOption(out);
        if (auto done = parseArguments(parser, command, args, true))
            return *done;
        DeviceOptions device;
        if (auto done = options.read(parser, command, device))
            return *done;
        QString path;
        if (auto done = onePositional(parser, command, path))
            return *done;
        const auto file = readFile(path);
        if (!file)
            return int(exitFailed);
        DeviceSession session(registry);
        return runDeviceCommand(command, session, [&]() -> QCoro::Task<int> {
            if (!co_await session.open(device, Polling::once))
                co_return exitFailed;
            ConfigService configs(session.service());
            if (parser.isSet(out))
                configs.setExportDirectory(parser.value(out));
            const auto diffs = co_await configs.compare(*file, terminalProgress());
            // exportComparison saves the report and gives back the saved file, whose path is
            // printed; the folder must be set before this call.
            printOut(QStringLiteral("Saved ") + configs.exportComparison(*file, diffs).path + QLatin1Char('\n'));
            co_return exitOk;
        });
    };
    return command;
}

// Judges the form and not the range: "2, 3" gives 2 and 3, while "2,x" gives nothing at all, so
// that no part of a mistyped list is used. An empty text gives an empty list, which is not an
// error here.
std::optional<QList<int>> channelNumbers(const QString &text) {
    QList<int> out;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
        out.append(n);
    }
    return out;
}

// Both channel options are checked before the session is opened, so that a missing or mistyped
// number is a usage error that needs no device.
Command copyChannelCommand(ControllerRegistry &registry) {
    Command command{QStringLiteral("copy-channel"), QStringLiteral("copy one scanner channel's settings to others"),
                    QStringLiteral("Usage: keldra copy-channel --port PATH [connection options] --from N --to N,N\n"
                                   "                           --allow-writes\n"
                                   "\n"
                                   "Reads the settings of one scanner channel and writes them onto the channels\n"
                                   "named by --to. The process value and the clip status are readings and stay.\n"
                                   "Prints what was copied.\n"
                                   "\n") +
                        DeviceOptionSet::helpText(true) +
                        QStringLiteral("\nOptions:\n"
                                       "  --from N          source channel (1-8)\n"
                                       "  --to N,N          target channels (1-8), comma-separated\n"
                                       "  -h, --help        show this help\n"
                                       "\n"
                                       "Exit status: 0 when every setting landed on every target, 1 otherwise.\n"),
                    nullptr};
    command.run = [command, &registry](const QStringList &args) {
        QCommandLineParser parser;
        DeviceOptionSet options(parser, true);
        const QCommandLineOption from(QStringLiteral("from"), QString(), QStringLiteral("N"));
        const QCommandLineOption to(QStringLiteral("to"), QString(), QStringLiteral("N,N"));
        parser.addOption(from);
        parser.addOption(to);
        if (auto done = parseArguments(parser, command, args))
            return *done;
        DeviceOptions device;
        if (auto done = options.read(parser, command, device))
            return *done;
        bool ok = false;
        // toInt gives 0 when it fails, so source means something only once ok has been checked.
        const int source = parser.value(from).toInt(&ok);
        if (!parser.isSet(from) || !ok)
            return usageError(command, QStringLiteral("--from needs a channel number"));
        const auto targets = channelNumbers(parser.value(to));
        // A missing --to reads as an empty text, which channelNumbers accepts as an empty list, so
        // isSet has to be tested separately.
        if (!parser.isSet(to) || !targets)
            return usageError(command, QStringLiteral("--to needs channel numbers such as 2,3"));
        DeviceSession session(registry);
        return runDeviceCommand(command, session, [&]() -> QCoro::Task<int> {
            if (!co_await session.open(device, Polling::once))
                co_return exitFailed;
            // The report covers the whole copy. Its summary is printed whether or not everything
            // landed, and ok() alone decides the exit status.
            const ChannelCopyReport report = co_await session.service().copyChannelParameters(source, *targets);
            printOut(report.summary() + QLatin1Char('\n'));
            co_return report.ok() ? exitOk : exitFailed;
        });
    };
    return command;
}

} // namespace

// Builds the commands anew on each call. Those that open a device hold a reference to registry, so
// it must live as long as the returned list or any copy of its commands.
QList<Command> configCommands(ControllerRegistry &registry) {
    return {captureCommand(registry),       inspectCommand(),
            compareCommand(registry),       applyCommand(registry),
            compareReportCommand(registry), copyChannelCommand(registry)};
}

} // namespace keldra::cli
