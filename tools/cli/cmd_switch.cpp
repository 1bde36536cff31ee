// `keldra switch`: switch coils of a controller in the order given, each read back.

#include "cli_command.h"
#include "cli_format.h"
#include "device_session.h"

#include "bus/modbus_service.h"

namespace keldra::cli {
namespace {

// One argument as typed. The code is not known to exist until findCoil() has matched it against
// the controller's own list.
struct SwitchRequest {
    QString code;
    bool on = false;
};

// Returns the message for the first bad argument, or nullopt when all are good. The order of out
// is the order of switching. After a failure out may already hold earlier requests, so the caller
// must not use it.
std::optional<QString> parseSwitches(const QStringList &args, QList<SwitchRequest> &out) {
    for (const QString &arg : args) {
        // Splits at the first '=': "cs2 = ON" gives code "cs2" and value "on", while "a=b=on"
        // leaves "b=on" as the value and is refused. Without '=' the index is -1, and with an
        // empty code it is 0; the test at <= 0 catches both.
        const qsizetype at = arg.indexOf(QLatin1Char('='));
        const QString value = arg.mid(at + 1).trimmed().toLower();
        if (at <= 0 || (value != QStringLiteral("on") && value != QStringLiteral("off")))
            return QStringLiteral("'%1' is not CODE=on or CODE=off").arg(arg);
        out.append({arg.left(at).trimmed(), value == QStringLiteral("on")});
    }
    return std::nullopt;
}

// Ignores case, so "CS2" finds "cs2". The first match wins, and it is returned as a copy that does
// not depend on the list.
std::optional<CoilDef> findCoil(const QList<CoilDef> &coils, const QString &code) {
    for (const CoilDef &coil : coils) {
        if (coil.code.compare(code, Qt::CaseInsensitive) == 0)
            return coil;
    }
    return std::nullopt;
}

// Works in three stages: the arguments are parsed before the connection, all requests are checked
// against the connected controller's coils, and only then are they written one after another. Keep
// the stages apart, because a refusal in the second must leave the controller unchanged.
int runSwitch(const Command &command, ControllerRegistry &registry, const QStringList &args) {
    DeviceCommand device(command, registry, Access::mayWrite, ModelKey::checked, History::recorded);
    if (const auto done = device.parse(args, Positional::allowed))
        return *done;
    QList<SwitchRequest> requests;
    if (const auto message = parseSwitches(device.parser().positionalArguments(), requests))
        return device.usageError(*message);
    // parseSwitches() has no complaint about an empty list, so naming no switch at all is refused
    // here.
    if (requests.isEmpty())
        return device.usageError(QStringLiteral("name at least one CODE=on or CODE=off"));

    return device.run(Ready::answeredOnce, [&](DeviceSession &session) -> QCoro::Task<int> {
        ModbusService &service = session.service();
        // The coil list and the model are those of the connected controller, which is why the
        // codes cannot be checked before the session is up.
        const QList<CoilDef> coils = service.coils();
        const QString model = service.dashboard().model;

        // Every request is checked before anything is sent.
        QList<CoilDef> targets;
        for (const SwitchRequest &request : requests) {
            const auto coil = findCoil(coils, request.code);
            // A refused request does not end the loop: each bad one gets its own message in a
            // single run. Refusal shows only in the request not being added to targets.
            if (!coil) {
                QStringList known;
                for (const CoilDef &c : coils)
                    known.append(c.code);
                printErr(QStringLiteral("keldra switch: unknown switch \"%1\" on %2 (%3)\n")
                             .arg(shown(request.code), shown(model),
                                  known.isEmpty()
                                      ? QStringLiteral("it has no switches")
                                      : QStringLiteral("its switches: ") + shown(known).join(QStringLiteral(", "))));
            } else if (coil->kind == CoilKind::actLow && request.on) {
                printErr(QStringLiteral("%1 (%2) is a command sent by switching it off; only %1=off does anything\n")
                             .arg(shown(coil->code), shown(coil->name)));
            } else if (coil->kind == CoilKind::actHigh && !request.on) {
                printErr(QStringLiteral("%1 (%2) is a request sent by switching it on; only %1=on does anything\n")
                             .arg(shown(coil->code), shown(coil->name)));
            } else {
                // Reached by an actLow coil asked for off, an actHigh coil asked for on, and a
                // coil of another kind asked for either.
                targets.append(*coil);
            }
        }
        // Equal sizes mean that no request was refused, and then targets[i] belongs to
        // requests[i], which the writing loop relies on. With cs2=on and an unknown code there is
        // 1 target for 2 requests, and cs2 is not switched either.
        if (targets.size() != requests.size()) {
            printErr(QStringLiteral("Nothing was switched.\n"));
            co_return exitFailed;
        }

        for (qsizetype i = 0; i < targets.size(); ++i) {
            const CoilDef &coil = targets[i];
            const bool on = requests[i].on;
            // Stays false on an interrupt, an exception and an unverified result, so the three
            // share the one way out below.
            bool ok = false;
            // Asked before each write, so a stop request takes effect between two switches; this
            // loop does not break off a write it is awaiting.
            if (stopRequested()) {
                printErr(QStringLiteral("Interrupted.\n"));
            } else {
                std::optional<QString> failure;
                CoilResult result;
                try {
                    // Awaited inside the loop, so the next coil is not written until this one has
                    // its result.
                    result = co_await service.writeCoil(service.identity(), coil.addr, on);
                } catch (const ModbusException &error) {
                    failure = error.message();
                }
                if (failure) {
                    printErr(shown(coil.name) + QStringLiteral(": ") + shown(*failure) + QLatin1Char('\n'));
                } else if (result.verified()) {
                    // A command is judged by nothing but its answer: what it reads afterwards is told.
                    printOut(shown(coil.code) + QStringLiteral(" set to ") + onOff(on) +
                             QStringLiteral(", read back ") + onOff(result.held.value_or(on)) + QLatin1Char('\n'));
                    ok = true;
                } else {
                    // Not "set to": the controller does not hold it, or did not say.
                    printErr(shown(coil.code) + QStringLiteral(": ") + shown(service.unverifiedMessage(coil, result)) +
                             QLatin1Char('\n'));
                }
            }
            // Coils switched earlier in the run stay switched; there is no rollback. The list of
            // what was left out tells the user where the sequence ended.
            if (!ok) {
                QStringList rest;
                // Starts after the current index: when the second write of a, b, c fails, only c
                // is listed. The codes come from the requests and so appear as the user typed
                // them.
                for (qsizetype j = i + 1; j < requests.size(); ++j)
                    rest.append(requests[j].code);
                if (!rest.isEmpty())
                    printErr(QStringLiteral("Not switched: %1\n").arg(shown(rest).join(QStringLiteral(", "))));
                co_return exitFailed;
            }
        }
        // Reached only when each write was verified, since the first that was not has already
        // returned.
        co_return exitOk;
    });
}

} // namespace

// The connection options and the history option bring their own help texts, so only the parts
// written here need changing with runSwitch(). The registry is held by reference and must outlive
// the command.
Command switchCommand(ControllerRegistry &registry) {
    return withRun(
        {QStringLiteral("switch"), QStringLiteral("switch coils of a controller, each read back"),
         QStringLiteral("Usage: keldra switch --port PATH [connection options] --allow-writes CODE=on|off...\n"
                        "\n"
                        "Connects, runs one poll cycle and switches the controller's coils in the order\n"
                        "given, reading each back: e.g. cs2=on. A switch takes on and off; a command that\n"
                        "acts when switched off (mute, reset) takes only off, a request that acts when\n"
                        "switched on takes only on. Prints \"CODE set to ON, read back ON\", or on stderr\n"
                        "what the controller reports instead (\"cs6: Written, but the controller reports\n"
                        "OFF\"). The first failure stops the switches after it; nothing is sent when a code\n"
                        "is unknown.\n"
                        "\n") +
             DeviceOptionSet::helpText(Access::mayWrite) +
             QStringLiteral("\n"
                            "Options:\n") +
             noHistoryHelp() +
             QStringLiteral("  -h, --help        show this help\n"
                            "\n"
                            "Exit status: 0 when every coil was switched and read back as set, 1 when anything\n"
                            "was refused, failed or read back differently, 2 on a usage error.\n"),
         nullptr},
        [&registry](const Command &command, const QStringList &args) { return runSwitch(command, registry, args); });
}

} // namespace keldra::cli
