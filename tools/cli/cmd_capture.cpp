// `keldra capture` (the whole configuration of a device into the PDF report and the JSON file) and
// `keldra inspect` (what such a file holds, without a device).

#include "cli_command.h"
#include "cli_format.h"
#include "config_args.h"
#include "device_session.h"

#include "bus/bus_scan.h"
#include "bus/modbus_rtu.h"
#include "bus/modbus_service.h"
#include "base/atomic_file.h"
#include "config/config_file.h"
#include "config/config_service.h"

#include <QDir>

#include <algorithm>

namespace keldra::cli {
namespace {

// Captures a device's configuration into a PDF and JSON pair, for one slave or a list of them, and
// prints an exported file again without a device. The single capture runs in device.run on a
// session that is open and polled once; the list form uses device.runUnopened, where captureSlave
// opens and closes the one session for each slave in turn. Both put a ConfigService on the
// session's service, set the export folder first, then pass the captured snapshot to exportFiles.
// Inspect fills a snapshot from its file argument and hands it to entryTable or to the JSON
// writer.
QString entryTable(const ConfigSnapshot &snapshot) {
    QList<QStringList> rows{{QStringLiteral("LABEL"), QStringLiteral("CODE"), QStringLiteral("PARAMETER"),
                             QStringLiteral("VALUE"), QStringLiteral("UNIT"), QStringLiteral("RAW")}};
    // Texts are escaped before the widths are measured, so that an ESC in a label counts as the
    // four characters of \x1B it is printed with. The raw value is appended after shown() because
    // it is the program's own number.
    for (const ConfigEntry &e : snapshot.entries)
        rows.append(shown(QStringList{e.label, e.code, e.parameter, e.value, e.unit}) << QString::number(e.raw));
    // The heading row is measured with the rest, so no column gets narrower than its title: a UNIT
    // column that holds only "°C" is still 4 wide. Every row must have exactly six cells, since
    // both loops index them without a check.
    QList<qsizetype> widths(6, 0);
    for (const auto &row : rows) {
        for (int i = 0; i < 6; ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    QString out;
    for (const auto &row : rows) {
        QString line;
        // RAW is the last column and is pushed to the right so that digits line up: 5 under 230
        // prints as "  5". The other five are padded on the right and followed by two blanks.
        for (int i = 0; i < 6; ++i)
            line += (i == 5 ? row[i].rightJustified(widths[i]) : row[i].leftJustified(widths[i])) +
                    (i < 5 ? QStringLiteral("  ") : QString());
        out += line.trimmed() + QLatin1Char('\n');
    }
    return out;
}

// One slave of a site backup: connect to it, capture, write both files, close. The line printed
// says what happened to it; true when its files were written. Whatever fails here fails this slave
// only: the caller goes on with the next.
QCoro::Task<bool> captureSlave(DeviceSession &session, DeviceOptions options, std::optional<QString> folder) {
    // The options and the folder come by value, so the coroutine keeps its own copies across every
    // co_await. The session is a reference and has to outlive the task.
    const int slave = options.slave;
    const QString head = QStringLiteral("slave %1: ").arg(slave);
    // Stays false until the export has returned; each way out below leaves its reason in `line`,
    // and one print at the end reports it.
    bool ok = false;
    QString line;
    try {
        // A port or link that does not open and a slave that does not answer are told apart, but
        // both take their reason from the service's status text, which has to be read before the
        // session is closed.
        if (co_await session.open(options, Polling::once)) {
            ModbusService &service = session.service();
            if (!session.deviceAnswered()) {
                line = service.status();
            } else {
                ConfigService configs(service);
                if (folder)
                    configs.setExportDirectory(*folder);
                const ConfigSnapshot snapshot = co_await configs.capture(terminalProgress());
                // Two devices of one model captured within one second would share a file name.
                const QDir dir(configs.exportDirectory());
                // One existing file is enough to rename both: if only the .json of this stem is
                // there, slave 4 still exports the pair with "_slave4", so the PDF and the JSON
                // keep a common name.
                const QString stem = snapshot.fileStem();
                const bool taken = dir.exists(stem + QStringLiteral(".pdf")) || dir.exists(stem + QStringLiteral(".json"));
                QStringList paths;
                for (const SavedFile &file :
                     configs.exportFiles(snapshot, taken ? QStringLiteral("_slave%1").arg(slave) : QString()))
                    paths.append(file.path);
                line = snapshot.model + QStringLiteral(", %1 entries → ").arg(snapshot.entries.size()) +
                       paths.join(QStringLiteral(", "));
                // Set only after exportFiles has returned. An exception from the capture or from
                // either file skips this line, and the slave counts as failed.
                ok = true;
            }
        } else {
            line = session.service().status();
        }
    } catch (const ConfigFileError &e) {
        // The specific types are listed before std::exception, because handlers are tried in order
        // and a general one placed first would take every type derived from it. None of the
        // handlers rethrows: an exception leaving here would skip the close below and end the loop
        // over the slaves.
        line = e.message();
    } catch (const ModbusException &e) {
        line = e.message();
    } catch (const FileWriteError &e) {
        line = e.message(); // a folder that cannot be made, a full disk: the next slave may still fit
    } catch (const std::exception &e) {
        line = QString::fromUtf8(e.what());
    }
    // Stands after the handlers because C++ allows no co_await inside a catch block. It runs after
    // success and failure alike, so that the next slave finds the session closed before it calls
    // open on it.
    co_await session.close();
    (ok ? printOut(head + shown(line) + QLatin1Char('\n'))
        : printErr(head + QStringLiteral("failed — ") + shown(line) + QLatin1Char('\n')));
    co_return ok;
}

// Adds its own options to the device parser, then takes one of two routes: the slave list with a
// session per slave, or a single device. Usage errors are all returned before either route starts,
// so none of them touches the port.
int runCapture(const Command &command, ControllerRegistry &registry, const QStringList &args) {
    DeviceCommand device(command, registry, Access::readOnly, ModelKey::asGiven, History::recorded);
    const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption slaves(QStringLiteral("slaves"), QString(), QStringLiteral("LIST"));
    device.parser().addOption(out);
    device.parser().addOption(slaves);
    // Both options must be added before this call, or the parser would not know them. A value in
    // `done` is the exit status to end with; an empty one means carry on.
    if (const auto done = device.parse(args))
        return *done;
    // Without --out this stays empty and setExportDirectory is never called, which leaves the
    // ConfigService its own folder.
    const std::optional<QString> folder =
        device.parser().isSet(out) ? std::optional(device.parser().value(out)) : std::nullopt;

    if (device.parser().isSet(slaves)) {
        const auto list = parseSlaveList(device.parser().value(slaves));
        if (!list)
            return device.usageError(QStringLiteral("--slaves must be addresses from 1 to 247 such as 1-3 or 1,3,10-20, "
                                                    "not '%1'")
                                         .arg(device.parser().value(slaves)));
        // The loop below overwrites options.slave for each address, so a --slave given as well
        // would be dropped without a word; it is refused instead.
        if (device.parser().isSet(QStringLiteral("slave")))
            return device.usageError(QStringLiteral("give --slave or --slaves, not both"));
        // A site backup: each slave in turn on one port, the model found per slave; the others are
        // still captured when one fails.
        return device.runUnopened([&](DeviceSession &session) -> QCoro::Task<int> {
            int failed = 0;
            for (int slave : *list) {
                if (stopRequested())
                    break;
                // A fresh copy for every slave: only the address differs, and nothing set for one
                // slave carries over to the next.
                DeviceOptions options = device.options();
                options.slave = slave;
                if (!co_await captureSlave(session, options, folder))
                    ++failed;
            }
            printOut(QStringLiteral("%1 of %2 slaves captured\n").arg(list->size() - failed).arg(list->size()));
            co_return failed == 0 ? exitOk : exitFailed;
        });
    }

    // The lambda holds `folder` by reference, which relies on run() finishing the task before it
    // returns the exit status.
    return device.run(Ready::polledOnce, [&](DeviceSession &session) -> QCoro::Task<int> {
        ConfigService configs(session.service());
        if (folder)
            configs.setExportDirectory(*folder);
        const ConfigSnapshot snapshot = co_await configs.capture(terminalProgress());
        // One path per line for scripts. shown() keeps that true for a folder name with a line
        // feed in it, which prints as \n instead of splitting the path.
        for (const SavedFile &file : configs.exportFiles(snapshot))
            printOut(shown(file.path) + QLatin1Char('\n'));
        co_return exitOk;
    });
}

// Works from the file alone, so it takes a plain parser without the connection options and no
// registry.
int runInspect(const Command &command, const QStringList &args) {
    QCommandLineParser parser;
    const QCommandLineOption json(QStringLiteral("json"));
    parser.addOption(json);
    if (const auto done = parseArguments(parser, command, args, Positional::allowed))
        return *done;
    ConfigSnapshot snapshot;
    // Fills `snapshot` through the reference. When it returns a status the file was not accepted,
    // and nothing of the snapshot may be printed.
    if (const auto done = readFileArgument(parser, command, snapshot))
        return *done;
    if (parser.isSet(json)) {
        // Encoded from the snapshot, not copied from the file, so that a PDF argument gives JSON
        // too. The texts are not passed through shown(): a script should get them exactly.
        printOut(QString::fromStdString(prettyJsonText(snapshot.toJson())) + QLatin1Char('\n'));
        return exitOk;
    }
    QString head;
    // A dash stands for a value the file does not hold. The controller code and the scaling are
    // optionals, so a stored 0 prints as 0 and only an absent one becomes the dash.
    head += QStringLiteral("Model:            ") + (snapshot.model.isEmpty() ? QStringLiteral("—") : shown(snapshot.model)) +
            QLatin1Char('\n');
    head += QStringLiteral("Controller code:  ") +
            (snapshot.controllerCode ? QString::number(*snapshot.controllerCode) : QStringLiteral("—")) +
            QLatin1Char('\n');
    head += QStringLiteral("Device version:   ") + shown(snapshot.deviceVersion) + QLatin1Char('\n');
    head += QStringLiteral("Captured:         ") + snapshot.timestamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
            QLatin1Char('\n');
    head += QStringLiteral("Scaling:          ") +
            (snapshot.tempScaling ? QString::number(*snapshot.tempScaling) : QStringLiteral("—")) + QLatin1Char('\n');
    if (snapshot.foreign)
        head += QStringLiteral("Layout:           older foreign file (values are raw register counts)\n");
    // Ends with an empty line to set the table apart. With 0 entries the table still prints its
    // heading row.
    head += QStringLiteral("Entries:          %1\n\n").arg(snapshot.entries.size());
    printOut(head + entryTable(snapshot));
    return exitOk;
}

} // namespace

// The lambda keeps a reference to the registry, which therefore has to live as long as the
// returned Command. The nullptr is the place of the run function, which is passed to withRun as
// its second argument.
Command captureCommand(ControllerRegistry &registry) {
    return withRun(
        {QStringLiteral("capture"), QStringLiteral("capture the whole configuration as PDF + JSON"),
         QStringLiteral("Usage: keldra capture --port PATH [connection options] [--out DIR]\n"
                        "       keldra capture --port PATH --slaves LIST [connection options] [--out DIR]\n"
                        "\n"
                        "Reads every parameter and switch of the device and writes the configuration\n"
                        "report (PDF, with the data inside) and the JSON file. Prints the saved paths.\n"
                        "With --slaves, backs up a whole site: each listed slave in turn (its model found\n"
                        "by detection unless --model is given), one line per slave — its model and files,\n"
                        "or on standard error why it failed (no answer, a lost link, a file that could not\n"
                        "be written) — then how many were captured. A failed slave does not stop the\n"
                        "others. A slave whose files would take the name of another's gets \"_slaveN\"\n"
                        "added to its names. Files are written whole and synced to the disk; a file that\n"
                        "cannot be is reported, and any earlier version of it is left as it was.\n"
                        "\n") +
             DeviceOptionSet::helpText(Access::readOnly) + QStringLiteral("\nOptions:\n") + exportHelp() +
             QStringLiteral("  --slaves LIST     capture these slaves in turn, such as 1-3 or 1,4,7\n") +
             noHistoryHelp() +
             QStringLiteral("  -h, --help        show this help\n"
                            "\n"
                            "Exit status: 0 when every device was captured, 1 when any failed (the others are\n"
                            "still written), 2 on a usage error.\n"),
         nullptr},
        [&registry](const Command &command, const QStringList &args) { return runCapture(command, registry, args); });
}

// runInspect already has the signature withRun takes, so it is passed directly; there is no
// registry to bind.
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
