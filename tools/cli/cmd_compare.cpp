// A configuration file against the device: `keldra compare` shows the differences, `keldra apply`
// writes the file's values back, `keldra compare-report` writes the comparison report.

#include "cli_command.h"
#include "cli_format.h"
#include "config_args.h"
#include "device_session.h"

#include "config/config_file.h"
#include "config/config_service.h"

#include <algorithm>

namespace keldra::cli {
namespace {

// Compares a configuration file with a connected device, then prints the differences, writes them
// back or saves them as a report. Each handler parses its arguments and reads the file before
// device.run, so a file that is refused costs no bus traffic. Inside the run,
// ConfigService::compare gives the list of ConfigDiff that goes on to diffTable or diffJson, to
// apply, or to exportComparison. applyRefusal is asked after compare: the compare command only
// warns with it, while apply stops there before anything is written.
Json diffJson(const ConfigDiff &d) {
    Json o = Json::object();
    o["label"] = utf8(d.label);
    o["code"] = utf8(d.code);
    o["parameter"] = utf8(d.parameter);
    o["unit"] = utf8(d.unit);
    o["addr"] = d.addr;
    o["isCoil"] = d.isCoil;
    o["writable"] = d.writable;
    // An absent raw value becomes null, so that a script can tell it from a raw value of 0. Both
    // branches are wrapped in Json because the conditional operator needs one common type.
    o["deviceRaw"] = d.deviceRaw ? Json(*d.deviceRaw) : Json(nullptr);
    o["fileRaw"] = d.fileRaw ? Json(*d.fileRaw) : Json(nullptr);
    o["deviceValue"] = utf8(d.deviceValue);
    o["fileValue"] = utf8(d.fileValue);
    o["changed"] = d.changed;
    o["applicable"] = d.applicable();
    o["words"] = d.words;
    o["fileNumber"] = d.fileNumber ? Json(*d.fileNumber) : Json(nullptr);
    o["command"] = d.command;
    // No refusal is written as null and not as an empty text, so that a script can test the key
    // alone.
    o["refusal"] = d.refusal.isEmpty() ? Json(nullptr) : Json(utf8(d.refusal));
    return o;
}

// Prints the changed lines only, but counts over the whole list. With 50 lines of which 4 changed
// and 3 of those are applicable, the last line reads "46 Match · 4 Changed · 50 Total · 3 can be
// written".
QString diffTable(const QList<ConfigDiff> &diffs) {
    int changed = 0, applicable = 0;
    QString out;
    for (const ConfigDiff &d : diffs) {
        if (!d.changed)
            continue;
        ++changed;
        // The bool adds 0 or 1. It is reached for changed lines only, so this count cannot exceed
        // `changed`.
        applicable += d.applicable();
        // Escaped before it is padded, so that the width counts what is printed. leftJustified
        // only pads and never cuts: a name over 40 characters stays whole and pushes the rest of
        // its line to the right.
        const QString name = shown(d.code.isEmpty() ? d.parameter : d.code + QStringLiteral(" ") + d.parameter);
        // The file column is what a write would send, read through the file's own scaling.
        QString state;
        // A changed line that is not applicable and has no refusal text gets no remark at all.
        if (d.applicable())
            state = QStringLiteral("  (can be written)");
        else if (!d.refusal.isEmpty())
            state = QStringLiteral("  (not written: ") + shown(d.refusal) + QLatin1Char(')');
        // All five texts go in with one arg() call, which fills the places in a single pass. In a
        // chain of calls, a device text that contains "%4" would itself be taken for a place to
        // fill.
        out += QStringLiteral("%1  %2  device: %3  file: %4%5\n")
                   .arg(shown(d.label).leftJustified(7), name.leftJustified(40), shown(d.deviceValue).leftJustified(12),
                        shown(d.fileValue), state);
    }
    out += QStringLiteral("%1 Match · %2 Changed · %3 Total · %4 can be written\n")
               .arg(diffs.size() - changed)
               .arg(changed)
               .arg(diffs.size())
               .arg(applicable);
    return out;
}

// Opens the device for reading only and prints to stdout either the table or the whole comparison
// as JSON.
int runCompare(const Command &command, ControllerRegistry &registry, const QStringList &args) {
    DeviceCommand device(command, registry, Access::readOnly, ModelKey::asGiven);
    const QCommandLineOption json(QStringLiteral("json"));
    device.parser().addOption(json);
    // FILE is a positional argument, so they have to be allowed here; readFileArgument then picks
    // it out of the same parser.
    if (const auto done = device.parse(args, Positional::allowed))
        return *done;
    ConfigSnapshot file;
    if (const auto done = readFileArgument(device.parser(), command, file))
        return *done;
    const bool asJson = device.parser().isSet(json);

    return device.run(Ready::polledOnce, [&](DeviceSession &session) -> QCoro::Task<int> {
        ConfigService configs(session.service());
        const auto diffs = co_await configs.compare(file, terminalProgress());
        // Only a warning here, since nothing is to be written; the comparison is still printed. It
        // goes to stderr so that stdout holds a single JSON document with --json.
        if (configs.applyRefusal())
            printErr(shown(*configs.applyRefusal()) + QLatin1Char('\n'));
        if (asJson) {
            // Started as an array explicitly: a default Json is null, and an empty comparison has
            // to print as []. Unchanged lines are included, unlike in the table.
            Json array = Json::array();
            for (const ConfigDiff &d : diffs)
                array.push_back(diffJson(d));
            printOut(prettyJson(array));
        } else {
            printOut(diffTable(diffs));
        }
        // Differences do not change the exit status. A script that wants to know has to look at
        // "changed" in the JSON.
        co_return exitOk;
    });
}

// Chooses the lines first, then goes through the cases in which nothing is sent, and calls apply
// once with the whole list. The device is captured anew for every run, so the choice rests on its
// present values and not on an earlier `compare`.
int runApply(const Command &command, ControllerRegistry &registry, const QStringList &args) {
    DeviceCommand device(command, registry, Access::mayWrite, ModelKey::asGiven, History::recorded);
    const QCommandLineOption only(QStringLiteral("only"), QString(), QStringLiteral("LABELS"));
    device.parser().addOption(only);
    if (const auto done = device.parse(args, Positional::allowed))
        return *done;
    ConfigSnapshot file;
    if (const auto done = readFileArgument(device.parser(), command, file))
        return *done;
    // Empty means that --only was not given and every applicable line is taken. A list, even one
    // without labels, means that only the named lines count.
    std::optional<QStringList> chosen;
    if (device.parser().isSet(only))
        chosen = device.parser().value(only).split(QLatin1Char(','), Qt::SkipEmptyParts);

    return device.run(Ready::polledOnce, [&](DeviceSession &session) -> QCoro::Task<int> {
        ConfigService configs(session.service());
        const auto diffs = co_await configs.compare(file, terminalProgress());
        QList<ConfigDiff> lines;
        QStringList unknown;
        if (chosen) {
            // Labels are matched exactly, including their case, apart from blanks around them:
            // "A1, A2" finds both. A named line is passed on without the applicable() filter used
            // below, so its outcome is left to apply() and its report.
            for (const QString &label : *chosen) {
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
        // Checked before the unknown labels and the empty list, because a refusal of the whole
        // file makes both of no interest. No write has been sent at this point.
        if (configs.applyRefusal()) {
            printErr(shown(*configs.applyRefusal()) + QStringLiteral("\nNothing was written.\n"));
            co_return exitFailed;
        }
        // An unknown label does not stop the known ones from being written, but it turns the exit
        // status into a failure at the end.
        if (!unknown.isEmpty())
            printErr(QStringLiteral("No line with the label ") + shown(unknown).join(QStringLiteral(", ")) +
                     QStringLiteral(" in this comparison\n"));
        if (lines.isEmpty()) {
            // Lines that differ but cannot be written are no match: each says why.
            QStringList refused;
            QStringList commands;
            // Goes over the whole comparison and not just the chosen lines. A line counts as
            // refused only if it differs, has a value on the device, is writable, carries a reason
            // and is no command; commands that differ are gathered separately.
            for (const ConfigDiff &d : diffs) {
                if (d.changed && d.deviceRaw && d.writable && !d.refusal.isEmpty() && !d.command)
                    refused.append(shown(d.label) + QStringLiteral(": ") + shown(d.refusal));
                else if (d.changed && d.command)
                    commands.append(shown(d.label));
            }
            if (refused.isEmpty()) {
                // A command that differs (a mute with the alarm on) is no setting the file could restore.
                printOut(commands.isEmpty() ? QStringLiteral("Nothing to write: the device matches the file\n")
                                            : QStringLiteral("Nothing to write: only commands differ (") +
                                                  commands.join(QStringLiteral(", ")) +
                                                  QStringLiteral("), and they are never written from a file\n"));
                // Having nothing to restore is a success, so the command can be run again on a
                // device that already matches and still return 0.
                co_return unknown.isEmpty() ? exitOk : exitFailed;
            }
            printErr(QStringLiteral("Nothing can be written:\n") + refused.join(QLatin1Char('\n')) + QLatin1Char('\n'));
            co_return exitFailed;
        }
        // The only call in this file that writes to the device.
        const ApplyReport report = co_await configs.apply(lines);
        printOut(shown(report.summary()) + QLatin1Char('\n'));
        // Pointers, because a braced list would hold copies of the three lists. The order is that
        // of printing: values that did not hold, then unconfirmed ones, then failed ones, each on
        // stderr while the summary stays on stdout.
        for (const QList<ApplyIssue> *issues : {&report.notHeld, &report.unconfirmed, &report.failed}) {
            for (const ApplyIssue &issue : *issues)
                printErr(shown(issue.label) + QStringLiteral(": ") + shown(issue.message) + QLatin1Char('\n'));
        }
        // && binds tighter than ?:, so both conditions decide. With --only A1,ZZ where ZZ is
        // unknown, A1 is written and the command still ends with exitFailed.
        co_return report.allWritten() && unknown.isEmpty() ? exitOk : exitFailed;
    });
}

// Takes the same path as runCompare up to the list of differences, but saves them as a file and
// prints its path.
int runCompareReport(const Command &command, ControllerRegistry &registry, const QStringList &args) {
    DeviceCommand device(command, registry, Access::readOnly, ModelKey::asGiven);
    const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("DIR"));
    device.parser().addOption(out);
    if (const auto done = device.parse(args, Positional::allowed))
        return *done;
    ConfigSnapshot file;
    if (const auto done = readFileArgument(device.parser(), command, file))
        return *done;
    const std::optional<QString> folder =
        device.parser().isSet(out) ? std::optional(device.parser().value(out)) : std::nullopt;

    return device.run(Ready::polledOnce, [&](DeviceSession &session) -> QCoro::Task<int> {
        ConfigService configs(session.service());
        // Has to come before exportComparison, which is given no folder of its own.
        if (folder)
            configs.setExportDirectory(*folder);
        const auto diffs = co_await configs.compare(file, terminalProgress());
        // The export runs while the line is being put together, so "Saved" is printed only once it
        // has returned; an exception leaves stdout empty. It gets the file's snapshot along with
        // the differences.
        printOut(QStringLiteral("Saved ") + shown(configs.exportComparison(file, diffs).path) + QLatin1Char('\n'));
        co_return exitOk;
    });
}

} // namespace

// Holds the registry by reference like the other commands that need a device, so the registry must
// outlive the Command.
Command compareCommand(ControllerRegistry &registry) {
    return withRun(
        {QStringLiteral("compare"), QStringLiteral("compare a configuration file with the device"),
         QStringLiteral("Usage: keldra compare --port PATH [connection options] FILE [--json]\n"
                        "\n"
                        "Captures the device and compares it with FILE (PDF or JSON export). Prints the\n"
                        "lines that differ and a summary; nothing is written.\n"
                        "\n") +
             DeviceOptionSet::helpText(Access::readOnly) +
             QStringLiteral("\nOptions:\n"
                            "  --json            print every line of the comparison as a JSON array\n"
                            "  -h, --help        show this help\n"),
         nullptr},
        [&registry](const Command &command, const QStringList &args) { return runCompare(command, registry, args); });
}

// The Access value given to helpText has to be the one runApply passes to DeviceCommand, or the
// help would describe other connection options than the parser accepts.
Command applyCommand(ControllerRegistry &registry) {
    return withRun(
        {QStringLiteral("apply"), QStringLiteral("write a file's values back to the device"),
         QStringLiteral("Usage: keldra apply --port PATH [connection options] FILE --allow-writes\n"
                        "                    [--only LABEL,...]\n"
                        "\n"
                        "Captures the device, compares it with FILE and writes the file's value of every\n"
                        "line that differs and can be written (or only the lines named by --only, by\n"
                        "their labels as `keldra compare` shows them). Each value is checked against the\n"
                        "device's definition as a typed value is, written and read back; command switches\n"
                        "(mute, resets) are never written, and a file of another controller code is refused.\n"
                        "The device's own address and line settings of scanners and the meter are left alone\n"
                        "so the link is not lost.\n"
                        "\n") +
             DeviceOptionSet::helpText(Access::mayWrite) +
             QStringLiteral("\nOptions:\n"
                            "  --only LABELS     comma-separated labels of the lines to write\n") +
             noHistoryHelp() +
             QStringLiteral("  -h, --help        show this help\n"
                            "\n"
                            "Exit status: 0 when every chosen line was written and read back, 1 when any\n"
                            "was refused, failed or reads back differently.\n"),
         nullptr},
        [&registry](const Command &command, const QStringList &args) { return runApply(command, registry, args); });
}

// The Command handed to the lambda at run time is the one passed on, so runCompareReport can name
// it in its messages without a copy kept here.
Command compareReportCommand(ControllerRegistry &registry) {
    return withRun({QStringLiteral("compare-report"), QStringLiteral("write the comparison report (PDF)"),
                    QStringLiteral("Usage: keldra compare-report --port PATH [connection options] FILE [--out DIR]\n"
                                   "\n"
                                   "Captures the device, compares it with FILE and writes the comparison report.\n"
                                   "Prints the saved path.\n"
                                   "\n") +
                        DeviceOptionSet::helpText(Access::readOnly) + QStringLiteral("\nOptions:\n") + exportHelp() +
                        QStringLiteral("  -h, --help        show this help\n"),
                    nullptr},
                   [&registry](const Command &command, const QStringList &args) {
                       return runCompareReport(command, registry, args);
                   });
}

} // namespace keldra::cli
