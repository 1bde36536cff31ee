// `keldra scan`: which devices answer on a bus — every slave address (at one or more baud rates)
// asked once for its controller code, with the model and software revision of those that answer.

#include "cli_command.h"
#include "cli_format.h"
#include "device_session.h"

#include "bus/bus_scan.h"
#include "bus/modbus_rtu.h"
#include "catalogue/controller_registry.h"
#include "link/system_ble_central.h"

#include <memory>

namespace keldra::cli {
namespace {

// Scans a bus for devices and prints those that answer, as a table or as JSON. runScan first
// checks all options and works out the device, then runs a coroutine on the event loop in which
// scanBus does the asking. scanBus reports through a progress callback, which gathers the hits and
// the count of addresses asked in locals of the coroutine. How the scan ended, what is printed and
// the exit status are all derived from those locals afterwards, so a scan that was stopped or
// failed still shows its findings. Results go to standard output; progress and reasons go to
// standard error.
QString orDash(const std::optional<int> &value) { return value ? QString::number(*value) : QStringLiteral("—"); }

// A usage error returns before any bus traffic. After that the status comes from the coroutine:
// exitOk needs at least one hit and no failure.
int runScan(const Command &command, ControllerRegistry &registry, const QStringList &args) {
    QCommandLineParser parser;
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("PATH"));
    // The default list goes through the same parser as a typed one. --baud, --bauds and --timeout
    // have no default here, so without them the values BusScanOptions is constructed with apply.
    const QCommandLineOption slaves(QStringLiteral("slaves"), QString(), QStringLiteral("LIST"), QStringLiteral("1-247"));
    const QCommandLineOption baud(QStringLiteral("baud"), QString(), QStringLiteral("RATE"));
    const QCommandLineOption bauds(QStringLiteral("bauds"), QString(), QStringLiteral("LIST"));
    const QCommandLineOption parity(QStringLiteral("parity"), QString(), QStringLiteral("PARITY"), QStringLiteral("none"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QString(), QStringLiteral("MS"));
    const QCommandLineOption json(QStringLiteral("json"));
    for (const auto *option : {&port, &slaves, &baud, &bauds, &parity, &timeout, &json})
        parser.addOption(*option);
    if (const auto done = parseArguments(parser, command, args))
        return *done;

    const QString portText = parser.value(port).trimmed();
    if (portText.isEmpty())
        return usageError(command, QStringLiteral("--port PATH is required"));
    BusScanOptions options;
    // An empty optional means the text could not be read as a list of addresses; the message
    // quotes it as typed.
    const auto slaveList = parseSlaveList(parser.value(slaves));
    if (!slaveList)
        return usageError(command, QStringLiteral("--slaves must be addresses from 1 to 247 such as 1-247 or 1,3,10-20, "
                                                  "not '%1'")
                                       .arg(parser.value(slaves)));
    options.slaves = *slaveList;
    if (parser.isSet(baud) && parser.isSet(bauds))
        return usageError(command, QStringLiteral("give --baud or --bauds, not both"));
    // At most one of the two is set at this point. With neither, the text is empty and
    // options.bauds keeps its own default.
    const QString baudText = parser.isSet(bauds) ? parser.value(bauds) : parser.value(baud);
    if (!baudText.isEmpty()) {
        const auto list = parseBaudList(baudText);
        // Both options share one parser, so a list given to --baud has to be caught by its size:
        // --baud 9600,19200 yields two rates and is refused, while --bauds takes the same text.
        if (!list || (parser.isSet(baud) && list->size() != 1))
            return usageError(command, QStringLiteral("%1 takes baud rates of the bus such as 9600 or 19200, not '%2'")
                                           .arg(parser.isSet(bauds) ? QStringLiteral("--bauds") : QStringLiteral("--baud"),
                                                baudText));
        options.bauds = *list;
    }
    // Case and surrounding spaces do not matter: " Even " gives 2. The error message quotes the
    // text as it was typed, not this lowered form.
    const QString parityText = parser.value(parity).trimmed().toLower();
    if (parityText == QStringLiteral("none"))
        options.parity = 0;
    else if (parityText == QStringLiteral("odd"))
        options.parity = 1;
    else if (parityText == QStringLiteral("even"))
        options.parity = 2;
    else
        return usageError(command, QStringLiteral("--parity must be none, odd or even, not '%1'").arg(parser.value(parity)));
    if (parser.isSet(timeout)) {
        bool ok = false;
        const int limit = parser.value(timeout).trimmed().toInt(&ok);
        // Both ends are allowed: 10 and 10000 pass, 9 and 10001 do not. Text that is no whole
        // number clears ok and gets the same message.
        if (!ok || limit < 10 || limit > 10000)
            return usageError(command, QStringLiteral("--timeout must be milliseconds from 10 to 10000, not '%1'")
                                           .arg(parser.value(timeout)));
        options.timeout = std::chrono::milliseconds(limit);
    }
    const bool asJson = parser.isSet(json);
    const SerialDeviceInfo device = deviceForPort(portText);
    // Created only for a device with a Bluetooth address; for a serial port the pointer stays null
    // and is passed to scanBus that way. It is declared outside the coroutine so that it lives
    // through the whole scan.
    std::unique_ptr<SystemBleCentral> ble;
    if (device.bleAddress())
        ble = std::make_unique<SystemBleCentral>();

    // The lambda captures by reference, device, options and ble included, so the task has to be
    // finished before this function returns.
    return runOnLoop(command, [&]() -> QCoro::Task<int> {
        // The progress line uses carriage returns and escape codes, which would clutter a log, so
        // it is written only when standard error is a terminal.
        const bool terminal = stderrIsTerminal();
        bool stop = false;
        // The handler only sets a flag, which scanBus reads through the predicate passed to it.
        // The subscription is held in a named local to last as long as the scan, and stop is
        // declared before it so that the flag is destroyed after it.
        const auto subscription = onStopRequested([&stop] { stop = true; });
        // Kept as they come: a scan that fails later still shows what it found and how far it got.
        QList<BusScanHit> hits;
        int asked = 0;
        // One question per address and baud rate: 247 addresses at 3 rates make 741.
        const int total = int(options.slaves.size() * options.bauds.size());
        // done is the running count and replaces asked rather than being added to it. hit is null
        // for a step without an answer; otherwise it is copied into hits, so nothing relies on the
        // pointer after the call.
        const BusScanProgress progress = [terminal, &hits, &asked](int done, int all, const BusScanHit *hit) {
            asked = done;
            if (hit)
                hits.append(*hit);
            // Comes after the bookkeeping above, so hits and the count are kept even when standard
            // error is redirected.
            if (!terminal)
                return;
            // \r\033[K goes back to the start of the line and clears it. The hit thus replaces the
            // progress line and stays on screen, as it ends with a newline, and the progress line
            // is drawn anew beneath it.
            if (hit)
                printErr(QStringLiteral("\r\033[Kslave %1 at %2 baud answers\n").arg(hit->slave).arg(hit->baud));
            printErr(QStringLiteral("\r\033[KAsked %1 of %2").arg(done).arg(all));
            if (done >= all)
                printErr(QStringLiteral("\n"));
        };
        // The failure is kept as text instead of ending the coroutine, so that the output below
        // still runs and shows the hits gathered before it.
        std::optional<QString> failure;
        try {
            co_await scanBus(device, options, registry, progress, [&stop] { return stop; }, ble.get());
        } catch (const ModbusException &e) {
            // This one message is matched by its exact text and replaced with advice about the
            // cable; if the text changes where it is thrown, the plain message appears instead.
            // Others are shown as they are.
            failure = e.message() == QStringLiteral("Disconnected")
                          ? QStringLiteral("The adapter went away during the scan — check the cable")
                          : shown(e.message());
        }
        // A failure outranks a stop. A stop that arrives after the last address was asked changes
        // nothing: with 247 of 247 asked the scan is complete, with 12 of 247 it is stopped.
        const BusScanEnd end = failure                 ? BusScanEnd::failed
                               : stop && asked < total ? BusScanEnd::stopped
                                                       : BusScanEnd::complete;
        // The callback writes its newline only when done reaches the total, so a scan that ended
        // early has to write it here.
        if (terminal && asked < total)
            printErr(QStringLiteral("\n")); // ends the progress line
        // A search without hits prints an empty list, also when it was stopped, so a reader of the
        // output gets valid JSON. A failure without hits prints no list, which keeps it from
        // looking like an empty bus.
        if (asJson && (!failure || !hits.isEmpty())) {
            Json list = Json::array();
            for (const BusScanHit &hit : hits) {
                Json object = Json::object();
                object["slave"] = hit.slave;
                object["baud"] = hit.baud;
                object["code"] = integer(hit.code);
                // An unknown model becomes null rather than an empty string; the table shows a
                // dash for it.
                object["model"] = hit.model.isEmpty() ? Json(nullptr) : Json(utf8(hit.model));
                object["revision"] = integer(hit.revision);
                list.push_back(object);
            }
            printOut(jsonLine(list));
        } else if (!asJson && !hits.isEmpty()) {
            // The heading is the first row of the table, so alignedTable sizes the columns over
            // headings and values together.
            QList<QStringList> rows{{QStringLiteral("SLAVE"), QStringLiteral("BAUD"), QStringLiteral("CODE"),
                                     QStringLiteral("MODEL"), QStringLiteral("REVISION")}};
            for (const BusScanHit &hit : hits)
                rows.append({QString::number(hit.slave), QString::number(hit.baud), orDash(hit.code),
                             hit.model.isEmpty() ? QStringLiteral("—") : shown(hit.model), orDash(hit.revision)});
            printOut(alignedTable(rows));
        } else if (!asJson && end == BusScanEnd::complete) {
            // Said only after a complete scan. For one that stopped or failed, the line on
            // standard error tells how far it got instead.
            printOut(QStringLiteral("No device answered.\n"));
        }
        // A search that did not ask every address says how far it got, so that "nothing found"
        // is never read as "nothing there".
        if (failure)
            printErr(*failure + QLatin1Char('\n'));
        // After a failure this follows the reason, so both lines appear; after a stop it stands
        // alone.
        if (end != BusScanEnd::complete)
            printErr(busScanEndText(asked, total, int(hits.size()), end) + QLatin1Char('\n'));
        // The condition covers both parts: a failed scan returns exitFailed even with hits, a
        // stopped one with a single hit returns exitOk, and a complete one without hits returns
        // exitFailed.
        co_return failure || hits.isEmpty() ? exitFailed : exitOk;
    });
}

} // namespace

// The lambda holds the registry by reference, so the registry must outlive the returned Command.
// The help repeats the accepted values and defaults of runScan and has to be changed along with
// them.
Command scanCommand(ControllerRegistry &registry) {
    return withRun(
        {QStringLiteral("scan"), QStringLiteral("find every device that answers on a bus"),
         QStringLiteral("Usage: keldra scan --port PATH [--slaves LIST] [--baud RATE | --bauds LIST]\n"
                        "                   [--parity PARITY] [--timeout MS] [--json]\n"
                        "\n"
                        "Asks every slave address once for its controller code (register 40003), with a\n"
                        "short time limit and no repeat, and asks those that answer for their software\n"
                        "revision. Prints slave, baud rate, code, model and revision of each device found.\n"
                        "The port must not be in use by another program. Ctrl-C stops and prints what was\n"
                        "found so far; a scan that fails (the adapter went away) prints it too, with the\n"
                        "reason. Either then says on standard error how far it got (\"Stopped after 12 of\n"
                        "247 addresses · 1 found\", \"No address was asked\"). At 9600 baud a silent\n"
                        "address costs the time limit: 1-247 takes about 40 seconds.\n"
                        "\n"
                        "Options:\n"
                        "  --port PATH       serial port (e.g. /dev/ttyUSB0), a path that behaves like one,\n"
                        "                    or ble:ADDRESS for a Bluetooth bridge\n"
                        "  --slaves LIST     addresses to ask, such as 1-247 (the default) or 1,3,10-20\n"
                        "  --baud RATE       baud rate (default 9600)\n"
                        "  --bauds LIST      several baud rates, tried in turn, such as 9600,19200,38400\n"
                        "  --parity PARITY   none, odd or even (default none)\n"
                        "  --timeout MS      time limit per request in milliseconds, from when it has left\n"
                        "                    (default: from the baud rate, 150 at 9600, 285 at 1200)\n"
                        "  --json            print one JSON list of {slave, baud, code, model, revision}\n"
                        "  -h, --help        show this help\n"
                        "\n"
                        "Exit status: 0 when at least one device answered, 1 when none did or the port\n"
                        "failed, 2 on a usage error.\n"),
         nullptr},
        [&registry](const Command &command, const QStringList &args) { return runScan(command, registry, args); });
}

} // namespace keldra::cli
