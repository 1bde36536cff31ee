// `keldra read`: read parameters of the device, named ones or all of them.

#include "cli_command.h"
#include "cli_format.h"
#include "device_session.h"
#include "param_lookup.h"

#include "bus/modbus_service.h"

#include <utility>

namespace keldra::cli {
namespace {

// Reads device parameters once and prints them as a table or a JSON array. runRead settles the
// options first, then its coroutine fills one list of definitions and values, either from the
// service's cache after a full read or by single reads, and both output forms walk that list.
// Definitions are stored as they were listed and resolved with effective() only when printed, so
// code, unit and text follow what the service holds at that point. A missing value keeps its place
// in the list and turns the exit status to failed.
Json readJson(const ModbusService &service, const ParamDef &def, std::optional<double> value) {
    const ParamDef e = service.effective(def);
    Json object = Json::object();
    object["addr"] = def.addr;
    object["space"] = utf8(regSpaceName(def.space));
    object["code"] = utf8(e.code);
    object["value"] = number(value);
    object["text"] = utf8(service.fmtParam(e, value));
    return object;
}

// Name and register number come from the listed definition, while code, value text and unit come
// from the effective one. By the numbering in the help text, a holding register at address 2 shows
// as 40003. The five cells must keep the order of the header row in runRead.
QStringList readRow(const ModbusService &service, const ParamDef &def, std::optional<double> value) {
    const ParamDef e = service.effective(def);
    return {shown(e.code), shown(def.dualName()), QString::number(def.displayNumber()), shown(service.fmtParam(e, value)),
            e.hasUnit() ? shown(e.unit) : QString()};
}

// The coroutine captures the locals by reference; they stay alive because run() returns the exit
// status only once the coroutine has produced it.
int runRead(const Command &command, ControllerRegistry &registry, const QStringList &args) {
    DeviceCommand device(command, registry, Access::readOnly);
    QCommandLineParser &parser = device.parser();
    const QCommandLineOption all(QStringLiteral("all"));
    const QCommandLineOption json(QStringLiteral("json"));
    parser.addOption(all);
    parser.addOption(json);
    if (const auto done = device.parse(args, Positional::allowed))
        return *done;
    const QStringList codes = parser.positionalArguments();
    // Exactly one source of names is accepted: --all together with codes is refused here, neither
    // of the two just below.
    if (parser.isSet(all) && !codes.isEmpty())
        return device.usageError(QStringLiteral("give either --all or parameter codes, not both"));
    if (!parser.isSet(all) && codes.isEmpty())
        return device.usageError(QStringLiteral("name the parameters to read, or give --all"));
    const bool asJson = parser.isSet(json);
    const bool readAll = parser.isSet(all);

    return device.run(Ready::answeredOnce, [&](DeviceSession &session) -> QCoro::Task<int> {
        ModbusService &service = session.service();
        const QList<ParamDef> params = service.params();
        const QString model = service.dashboard().model;
        int status = exitOk;

        // What is printed, in order: the definition and its value (absent when it did not answer).
        QList<std::pair<ParamDef, std::optional<double>>> results;
        QStringList unanswered;
        if (readAll) {
            // The progress text rewrites one line with a carriage return, so it is kept out of a
            // redirected stderr.
            const bool showProgress = stderrIsTerminal();
            co_await service.readAllParams([showProgress](int done, int total) {
                if (showProgress)
                    printErr(QStringLiteral("\rReading parameters… %1/%2").arg(done).arg(total));
            });
            if (showProgress)
                printErr(QStringLiteral("\r\033[K"));
            for (const ParamDef &def : params) {
                // The full read leaves its values in the service's cache; a parameter without one
                // there counts as unanswered.
                const auto value = service.cachedValue(def);
                results.append({def, value});
                if (!value)
                    unanswered.append(service.effective(def).code);
            }
        } else {
            QList<ParamDef> wanted;
            for (const QString &code : codes) {
                if (const auto def = findParam(params, code)) {
                    wanted.append(*def);
                } else {
                    // An unknown code costs only its own row: the others are still read, but the
                    // run can no longer end with success.
                    printErr(QStringLiteral("keldra read: unknown parameter \"%1\" on %2\n").arg(shown(code), shown(model)));
                    status = exitFailed;
                }
            }
            // Gates first, so that each value is decoded with the meaning that is in force.
            for (const ParamDef &def : wanted) {
                // The gate is read even if it was not named on the command line. Its value serves
                // the service's decoding and does not enter the results.
                if (def.alt) {
                    if (const auto gate = firstWithCode(params, def.alt->gate))
                        co_await service.readParam(*gate);
                }
            }
            // Keeps the order of the command line and does not remove repeats, so a code named
            // twice is read twice and gives two rows.
            for (const ParamDef &def : wanted) {
                const auto value = co_await service.readParam(def);
                results.append({def, value});
                if (!value)
                    unanswered.append(service.effective(def).code);
            }
        }
        // With three codes and one silent parameter, three rows are printed, this line names the
        // silent one and the status is exitFailed.
        if (!unanswered.isEmpty()) {
            printErr(QStringLiteral("No response for %1 (shown as --)\n").arg(shown(unanswered).join(QStringLiteral(", "))));
            status = exitFailed;
        }

        // JSON is printed even when every code was unknown, so a script receives an empty array.
        // The table is left out in that case, so no header stands alone.
        if (asJson) {
            Json array = Json::array();
            for (const auto &[def, value] : results)
                array.push_back(readJson(service, def, value));
            printOut(prettyJson(array));
        } else if (!results.isEmpty()) {
            QList<QStringList> rows{{QStringLiteral("Code"), QStringLiteral("Name"), QStringLiteral("Register"),
                                     QStringLiteral("Value"), QStringLiteral("Unit")}};
            for (const auto &[def, value] : results)
                rows.append(readRow(service, def, value));
            printOut(alignedTable(rows));
        }
        co_return status;
    });
}

} // namespace

Command readCommand(ControllerRegistry &registry) {
    // The command is built with a null last field and withRun() gets the function to run. That
    // lambda holds registry by reference, so registry must outlive the command.
    return withRun(
        {QStringLiteral("read"), QStringLiteral("read parameters from the device"),
         QStringLiteral("Usage: keldra read --port PATH [connection options] (--all | CODE...) [--json]\n"
                        "\n"
                        "Connects, runs one poll cycle (so that the temperature scale is known) and reads\n"
                        "the named parameters, or every parameter of the model with --all. Prints code,\n"
                        "name, register number (40001 + address for holding registers, 30000 + address for\n"
                        "input registers), value and unit. 'keldra params --model KEY' lists the codes.\n"
                        "\n") +
             DeviceOptionSet::helpText(Access::readOnly) +
             QStringLiteral("\n"
                            "Options:\n"
                            "  --all             read every parameter of the model (progress on stderr when it\n"
                            "                    is a terminal)\n"
                            "  --json            print a JSON array of {addr, space, code, value, text}; value\n"
                            "                    is null when not read\n"
                            "  -h, --help        show this help\n"
                            "\n"
                            "Exit status: 0 when every parameter was read, 1 when the connection failed, a\n"
                            "code is unknown (the others are still read) or a parameter did not answer,\n"
                            "2 on a usage error.\n"),
         nullptr},
        [&registry](const Command &command, const QStringList &args) { return runRead(command, registry, args); });
}

} // namespace keldra::cli
