// `keldra capture` (the whole configuration of a device into the PDF report and the JSON file) and
// `keldra inspect` (what such a file holds, without a device).

#include "cli_command.h"
#include "cli_format.h"
#include "config_args.h"
#include "device_session.h"

#include "config/config_file.h"
#include "config/config_service.h"

#include <algorithm>

namespace keldra::cli {
namespace {

QString entryTable(const ConfigSnapshot &snapshot) {
    QList<QStringList> rows{{QStringLiteral("LABEL"), QStringLiteral("CODE"), QStringLiteral("PARAMETER"),
                             QStringLiteral("VALUE"), QStringLiteral("UNIT"), QStringLiteral("RAW")}};
    for (const ConfigEntry &e : snapshot.entries)
        rows.append({e.label, e.code, e.parameter, e.value, e.unit, QString::number(e.raw)});
    QList<qsizetype> widths(6, 0);
    for (const auto &row : rows) {
        for (int i = 0; i < 6; ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    QString out;
    for (const auto &row : rows) {
        QString line;
        for (int i = 0; i < 6; ++i)
            line += (i == 5 ? row[i].rightJustified(widths[i]) : row[i].leftJustified(widths[i])) +
                    (i < 5 ? QStringLiteral("  ") : QString());
        out += line.trimmed() + QLatin1Char('\n');
    }
    return out;
}

int runCapture(const Command &command, ControllerRegistry &registry, const QStringList &args) {
    DeviceCommand device(command, registry, Access::readOnly, ModelKey::asGiven);
    const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("DIR"));
    device.parser().addOption(out);
    if (const auto done = device.parse(args))
        return *done;
    const std::optional<QString> folder =
        device.parser().isSet(out) ? std::optional(device.parser().value(out)) : std::nullopt;

    return device.run(Ready::polledOnce, [&](DeviceSession &session) -> QCoro::Task<int> {
        ConfigService configs(session.service());
        if (folder)
            configs.setExportDirectory(*folder);
        const ConfigSnapshot snapshot = co_await configs.capture(terminalProgress());
        for (const SavedFile &file : configs.exportFiles(snapshot))
            printOut(file.path + QLatin1Char('\n'));
        co_return exitOk;
    });
}

int runInspect(const Command &command, const QStringList &args) {
    QCommandLineParser parser;
    const QCommandLineOption json(QStringLiteral("json"));
    parser.addOption(json);
    if (const auto done = parseArguments(parser, command, args, Positional::allowed))
        return *done;
    ConfigSnapshot snapshot;
    if (const auto done = readFileArgument(parser, command, snapshot))
        return *done;
    if (parser.isSet(json)) {
        printOut(QString::fromStdString(prettyJsonText(snapshot.toJson())) + QLatin1Char('\n'));
        return exitOk;
    }
    QString head;
    head += QStringLiteral("Model:            ") + (snapshot.model.isEmpty() ? QStringLiteral("—") : snapshot.model) +
            QLatin1Char('\n');
    head += QStringLiteral("Controller code:  ") +
            (snapshot.controllerCode ? QString::number(*snapshot.controllerCode) : QStringLiteral("—")) +
            QLatin1Char('\n');
    head += QStringLiteral("Device version:   ") + snapshot.deviceVersion + QLatin1Char('\n');
    head += QStringLiteral("Captured:         ") + snapshot.timestamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
            QLatin1Char('\n');
    head += QStringLiteral("Scaling:          ") +
            (snapshot.tempScaling ? QString::number(*snapshot.tempScaling) : QStringLiteral("—")) + QLatin1Char('\n');
    if (snapshot.foreign)
        head += QStringLiteral("Layout:           older foreign file (values are raw register counts)\n");
    head += QStringLiteral("Entries:          %1\n\n").arg(snapshot.entries.size());
    printOut(head + entryTable(snapshot));
    return exitOk;
}

} // namespace

Command captureCommand(ControllerRegistry &registry) {
    return withRun(
        {QStringLiteral("capture"), QStringLiteral("capture the whole configuration as PDF + JSON"),
         QStringLiteral("Usage: keldra capture --port PATH [connection options] [--out DIR]\n"
                        "\n"
                        "Reads every parameter and switch of the device and writes the configuration\n"
                        "report (PDF, with the data inside) and the JSON file. Prints the saved paths.\n"
                        "\n") +
             DeviceOptionSet::helpText(Access::readOnly) + QStringLiteral("\nOptions:\n") + exportHelp() +
             QStringLiteral("  -h, --help        show this help\n"),
         nullptr},
        [&registry](const Command &command, const QStringList &args) { return runCapture(command, registry, args); });
}

Command inspectCommand() {
    return withRun(
        {QStringLiteral("inspect"), QStringLiteral("read a configuration export (PDF or JSON) and show it"),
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
         nullptr},
        runInspect);
}

} // namespace keldra::cli
