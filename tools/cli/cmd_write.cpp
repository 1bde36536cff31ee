// `keldra write`: write parameters in the order given, each checked first and read back after.

#include "cli_command.h"
#include "cli_format.h"
#include "device_session.h"
#include "param_lookup.h"

#include "bus/modbus_service.h"
#include "bus/write_input.h"

namespace keldra::cli {
namespace {

// Turns CODE=VALUE arguments into parameter writes over one device session. runWrite parses the
// command line, splits the pairs and hands device.run a coroutine, whose result is the exit
// status. The coroutine resolves all codes first, then takes the pairs one at a time: read what
// the parameter depends on, convert and check the text, write, and judge the read-back. Pairs and
// definitions sit in two lists matched by index, so both must keep the same length and order.
// writeCommand joins this to the help text and the registry.
struct Assignment {
    QString code;
    QString value;
};

// "CODE=VALUE" pairs; the message of the first malformed one.
std::optional<QString> parseAssignments(const QStringList &args, QList<Assignment> &out) {
    // Stops at the first bad argument and leaves the pairs before it in out, so out is of use only
    // when no message comes back.
    for (const QString &arg : args) {
        // Only the first '=' splits: A=B=C gives code A and value B=C. Position -1 (no '=') and 0
        // (nothing before it) are refused, as is a value of blanks.
        const qsizetype at = arg.indexOf(QLatin1Char('='));
        if (at <= 0 || arg.mid(at + 1).trimmed().isEmpty())
            return QStringLiteral("'%1' is not CODE=VALUE").arg(arg);
        out.append({arg.left(at).trimmed(), arg.mid(at + 1).trimmed()});
    }
    return std::nullopt;
}

// Keys 0 and 1 labelled Off and On come out as "0 = Off, 1 = On". Both parts are listed because
// the value may be typed as either.
QString optionList(const OptionMap &options) {
    QStringList entries;
    for (const auto &[key, label] : options)
        entries.append(QString::number(key) + QStringLiteral(" = ") + shown(label));
    return entries.join(QStringLiteral(", "));
}

int runWrite(const Command &command, ControllerRegistry &registry, const QStringList &args) {
    DeviceCommand device(command, registry, Access::mayWrite, ModelKey::checked, History::recorded);
    if (const auto done = device.parse(args, Positional::allowed))
        return *done;
    QList<Assignment> assignments;
    if (const auto message = parseAssignments(device.parser().positionalArguments(), assignments))
        return device.usageError(*message);
    // Like the malformed pair above, an empty list is a usage error found before device.run is
    // called.
    if (assignments.isEmpty())
        return device.usageError(QStringLiteral("name at least one CODE=VALUE to write"));

    // The lambda refers to locals of runWrite. They outlive it because run hands back the finished
    // exit status, not a task still to be awaited.
    return device.run(Ready::answeredOnce, [&](DeviceSession &session) -> QCoro::Task<int> {
        ModbusService &service = session.service();
        const QList<ParamDef> params = service.params();
        const QString model = service.dashboard().model;

        // Every code is checked before anything is sent.
        QList<ParamDef> defs;
        // Goes on after an unknown code, so that one run names them all. A code given twice gets
        // two entries and is written twice, in order.
        for (const Assignment &a : assignments) {
            if (const auto def = findParam(params, a.code))
                defs.append(*def);
            else
                printErr(QStringLiteral("keldra write: unknown parameter \"%1\" on %2\n").arg(shown(a.code), shown(model)));
        }
        // With three pairs and one unknown code this compares 2 with 3. Going on would match
        // definitions with the wrong values in the loop below.
        if (defs.size() != assignments.size()) {
            printErr(QStringLiteral("Nothing was written.\n"));
            co_return exitFailed;
        }

        // In the order given; the first failure stops the rest, so that what the device holds is
        // always a known prefix of what was asked.
        for (qsizetype i = 0; i < defs.size(); ++i) {
            const ParamDef &def = defs[i];
            const Assignment &a = assignments[i];
            bool ok = false;
            if (stopRequested()) {
                printErr(QStringLiteral("Interrupted.\n"));
            } else {
                // Both reads come before effective(), whose result supplies the options,
                // writability and limits used from here on. They are repeated for each pair, since
                // an earlier write in this run may have changed what this parameter depends on.
                co_await readWriteContext(service, def);
                co_await service.readParam(def);
                const ParamDef e = service.effective(def);
                const auto value = valueFromText(e, a.value);
                if (!e.writable) {
                    printErr(shown(e.code) + QStringLiteral(": Read-only parameter\n"));
                } else if (!value) {
                    // The several-argument arg() fills all places in one pass, so a %1 typed as
                    // part of the value stays plain text.
                    printErr(e.options.empty()
                                 ? QStringLiteral("%1: \"%2\" is not a number\n").arg(shown(e.code), shown(a.value))
                                 : QStringLiteral("%1: \"%2\" is neither a number nor one of the options (%3)\n")
                                       .arg(shown(e.code), shown(a.value), optionList(e.options)));
                } else if (const auto message = service.checkWrite(e, *value)) {
                    printErr(shown(*message) + QLatin1Char('\n'));
                } else {
                    std::optional<QString> failure;
                    WriteResult result;
                    // Only the write is inside the try: a ModbusException out of the reads above
                    // would leave the coroutine towards device.run.
                    try {
                        result = co_await service.writeParam(service.identity(), def, *value);
                    } catch (const ModbusException &error) {
                        failure = error.message();
                    }
                    if (failure) {
                        printErr(QStringLiteral("Write failed: ") + shown(*failure) + QLatin1Char('\n'));
                    } else if (result.verified()) {
                        // The one place where ok turns true. A write that raised nothing but was
                        // not verified still ends the run with exitFailed.
                        ok = true;
                        printOut(shown(e.code) + QStringLiteral(" set to ") + shown(service.fmtParam(e, *value)) +
                                 QStringLiteral(" (verified)\n"));
                    } else {
                        printErr(shown(e.code) + QStringLiteral(": ") + shown(service.unverifiedMessage(e, result)) +
                                 QLatin1Char('\n'));
                    }
                }
            }
            if (!ok) {
                QStringList rest;
                for (qsizetype j = i + 1; j < assignments.size(); ++j)
                    rest.append(assignments[j].code);
                if (!rest.isEmpty())
                    printErr(QStringLiteral("Not written: %1\n").arg(shown(rest).join(QStringLiteral(", "))));
                co_return exitFailed;
            }
        }
        co_return exitOk;
    });
}

} // namespace

// The lambda keeps a reference to registry, which therefore has to outlive the returned Command.
Command writeCommand(ControllerRegistry &registry) {
    return withRun(
        {QStringLiteral("write"), QStringLiteral("write parameters, each verified by reading it back"),
         QStringLiteral("Usage: keldra write --port PATH [connection options] --allow-writes CODE=VALUE...\n"
                        "\n"
                        "Connects, runs one poll cycle (so that the temperature scale is known) and writes\n"
                        "the parameters in the order given, as the edit dialog does: reads the parameter\n"
                        "(and those its meaning and limits depend on), checks the value against its range\n"
                        "and resolution, writes it and reads it back. VALUE is a number in the unit shown\n"
                        "by 'keldra read' (e.g. SP=-18.5), or for a parameter with options the label of an\n"
                        "option, in any letter case (e.g. \"dFT=Hot Gas\"). Prints \"CODE set to VALUE\n"
                        "(verified)\" when the device reports it back, or on stderr what the device reports\n"
                        "instead (\"SP: Written, but the controller reports 4.0°C\"). The first failure stops\n"
                        "the writes after it; nothing is sent when a code is unknown.\n"
                        "\n") +
             DeviceOptionSet::helpText(Access::mayWrite) +
             QStringLiteral("\n"
                            "Options:\n") +
             noHistoryHelp() +
             QStringLiteral("  -h, --help        show this help\n"
                            "\n"
                            "Exit status: 0 when every value was written and read back, 1 when anything was\n"
                            "refused, failed or read back differently, 2 on a usage error.\n"),
         nullptr},
        [&registry](const Command &command, const QStringList &args) { return runWrite(command, registry, args); });
}

} // namespace keldra::cli
