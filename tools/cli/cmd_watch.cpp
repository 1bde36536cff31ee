// `keldra watch`: poll the device as the program does and print its live state after every cycle.

#include "cli_command.h"
#include "cli_format.h"
#include "csv_log.h"
#include "device_session.h"
#include "watch_reconnect.h"
#include "watch_site.h"

#include "bus/bus_scan.h"
#include "bus/dashboard_alarms.h"
#include "bus/modbus_service.h"
#include "catalogue/meter.h"
#include "history/history_recorder.h"
#include "recording/history_recording.h"

#include <QScopeGuard>
#include <QTimer>

#include <cmath>
#include <memory>

namespace keldra::cli {
namespace {

// Gives the channel's stored fields beside the reading and unit derived from them, so a consumer
// can use the finished text or do its own scaling.
Json channelJson(const ScannerChannel &channel) {
    Json object = Json::object();
    object["number"] = channel.number;
    object["inputType"] = integer(channel.inputType);
    object["clipStatus"] = integer(channel.clipStatus);
    object["resolution"] = integer(channel.resolution);
    object["processValue"] = integer(channel.processValue);
    object["alarm1"] = channel.alarm1;
    object["alarm2"] = channel.alarm2;
    object["reading"] = utf8(channel.reading());
    object["unit"] = utf8(channel.unit());
    return object;
}

// JSON object keys are strings, so the integer key of each value is written in decimal: key 40
// becomes "40".
Json meterJson(const MeterReadings &meter) {
    Json values = Json::object();
    for (auto it = meter.values.cbegin(); it != meter.values.cend(); ++it)
        values[std::to_string(it.key())] = number(it.value());
    Json object = Json::object();
    object["values"] = values;
    object["runHourAddress"] = integer(meter.runHourAddress);
    return object;
}

// The keys are output that scripts read, and the help promises each live-state field under its own
// name, so renaming a key breaks its readers. Fields are written whatever the kind of device: a
// controller's object also has "channels" and "meter".
Json liveStateJson(const ModbusService &service) {
    const DashboardData &d = service.dashboard();
    Json o = Json::object();
    o["status"] = utf8(service.status());
    // Null until there has been an update. The text carries milliseconds but no zone offset.
    o["lastUpdate"] =
        d.lastUpdate ? Json(utf8(d.lastUpdate->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")))) : Json(nullptr);
    Json coils = Json::object();
    // Only coils that have a state appear here, keyed by address; the text form goes through the
    // coil definitions instead and marks those without a state.
    for (auto it = service.coilStates().cbegin(); it != service.coilStates().cend(); ++it)
        coils[std::to_string(it.key())] = it.value();
    o["coilStates"] = coils;
    o["model"] = utf8(d.model);
    o["tempScale"] = number(d.tempScale);
    o["roomTemp"] = number(d.roomTemp);
    o["coilTemp"] = number(d.coilTemp);
    o["probe1Temp"] = number(d.probe1Temp);
    o["probe2Temp"] = number(d.probe2Temp);
    o["probe3Temp"] = number(d.probe3Temp);
    o["probe4Temp"] = number(d.probe4Temp);
    o["roomStatus"] = text(d.roomStatus);
    o["probe1Status"] = text(d.probe1Status);
    o["probe2Status"] = text(d.probe2Status);
    o["probe3Status"] = text(d.probe3Status);
    o["probe4Status"] = text(d.probe4Status);
    o["controlProbe"] = d.controlProbe;
    o["setpointReadout"] = number(d.setpointReadout);
    o["logHigh"] = number(d.logHigh);
    o["logLow"] = number(d.logLow);
    o["setpoint"] = number(d.setpoint);
    o["minSetpoint"] = number(d.minSetpoint);
    o["maxSetpoint"] = number(d.maxSetpoint);
    o["differential"] = number(d.differential);
    o["cooling"] = d.cooling;
    o["defrosting"] = d.defrosting;
    o["alarmActive"] = d.alarmActive;
    o["relayBits"] = d.relayBits;
    o["stateWord"] = integer(d.stateWord);
    // Collects the nine separate fields so that the loop can number them: index 0 becomes
    // "faultWord1", index 8 "faultWord9". The loop bound has to match the length of this array.
    const int words[] = {d.faultWord1, d.faultWord2, d.faultWord3, d.faultWord4, d.faultWord5,
                         d.faultWord6, d.faultWord7, d.faultWord8, d.faultWord9};
    for (int i = 0; i < 9; ++i)
        o["faultWord" + std::to_string(i + 1)] = words[i];
    o["compressorCurrent"] = number(d.compressorCurrent);
    Json faultCodes = Json::array();
    for (const int code : d.faultCodes)
        faultCodes.push_back(code);
    o["faultCodes"] = faultCodes;
    o["alarm1Status"] = d.alarm1Status;
    o["alarm2Status"] = d.alarm2Status;
    Json channels = Json::array();
    for (const ScannerChannel &channel : d.channels)
        channels.push_back(channelJson(channel));
    o["channels"] = channels;
    o["meter"] = meterJson(d.meter);
    Json alarms = Json::array();
    // liveStateText() takes its alarms from the same function, so both forms report the same codes
    // for a cycle.
    for (const QString &code : activeAlarmCodes(d))
        alarms.push_back(utf8(code));
    o["activeAlarms"] = alarms;
    return o;
}

// A temperature, or the probe's status word when it has one instead, as a terminal may show it.
QString probeText(const ModbusService &service, std::optional<double> temp, const std::optional<QString> &status) {
    // A temperature wins over a status word. With neither, the empty value goes to fmtTemp(),
    // which decides how a missing temperature looks.
    if (!temp && status)
        return shown(*status);
    return shown(service.fmtTemp(temp));
}

// A missing, infinite or NaN value becomes "--" without a unit. Otherwise the unit follows after
// one space, so an empty unit leaves a trailing space that the caller has to trim.
QString meterText(std::optional<double> value, const QString &unit, int decimals = 2) {
    if (!value || !std::isfinite(*value))
        return QStringLiteral("--");
    return fixed(*value, decimals) + QLatin1Char(' ') + unit;
}

// Has one layout each for a meter, a scanner and a controller. The first line is common to all
// three; the meter's layout returns early, while the other two end in the alarm line.
QString liveStateText(const ModbusService &service, int cycle) {
    const DashboardData &d = service.dashboard();
    const QString when =
        d.lastUpdate ? d.lastUpdate->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("no data yet");
    // The three-argument form of arg() fills all places in one pass, so a '%' in the status text
    // is not taken for a placeholder. That form takes strings only, hence the conversion of the
    // cycle number.
    QString out = QStringLiteral("Cycle %1 · %2 · %3\n").arg(QString::number(cycle), when, shown(service.status()));
    const auto line = [&out](const QStringList &parts) {
        out += QStringLiteral("  ") + parts.join(QStringLiteral("   ")) + QLatin1Char('\n');
    };

    if (d.isMeter()) {
        const MeterReadings &m = d.meter;
        const QString v = QStringLiteral("V");
        const QString a = QStringLiteral("A");
        line({QStringLiteral("V L-N  ") + meterText(m.v1n(), v), meterText(m.v2n(), v), meterText(m.v3n(), v),
              QStringLiteral("avg ") + meterText(m.avgLn(), v)});
        line({QStringLiteral("V L-L  ") + meterText(m.v12(), v), meterText(m.v23(), v), meterText(m.v31(), v),
              QStringLiteral("avg ") + meterText(m.avgLl(), v)});
        line({QStringLiteral("I      ") + meterText(m.i1(), a), meterText(m.i2(), a), meterText(m.i3(), a),
              QStringLiteral("avg ") + meterText(m.avgI(), a)});
        // The power factor has no unit, so meterText() gets an empty one and trimmed() removes the
        // space it leaves. It is also the one value here shown with 3 decimals.
        line({QStringLiteral("Power  ") + meterText(m.totalKw(), QStringLiteral("kW")),
              meterText(m.totalKvar(), QStringLiteral("kVAr")), meterText(m.totalKva(), QStringLiteral("kVA")),
              QStringLiteral("PF ") + meterText(m.avgPf(), QString(), 3).trimmed(),
              meterText(m.frequency(), QStringLiteral("Hz"))});
        line({QStringLiteral("Energy ") + meterText(m.totalKwh(), QStringLiteral("kWh"), 0),
              QStringLiteral("Run hour ") + meterRunHour(m.runHour())});
        // Returns before the alarm line, so a meter's text ends with its energy and run hours.
        return out;
    }

    if (d.isScanner()) {
        for (const ScannerChannel &channel : d.channels) {
            QString reading = shown(channel.reading());
            // The unit is added only to a real value; a reading that stands for no value would
            // make no sense with a unit behind it.
            if (channel.value() && !channel.unit().isEmpty())
                reading += QLatin1Char(' ') + shown(channel.unit());
            // The width of -12 aligns the reading to the left and pads it to 12 characters, which
            // lines up the alarm marks of all channels. On a channel without an alarm the trimming
            // below removes the padding again.
            QStringList parts{QStringLiteral("CH%1  %2").arg(channel.number).arg(reading, -12)};
            if (channel.alarm1)
                parts.append(QStringLiteral("ALARM 1"));
            if (channel.alarm2)
                parts.append(QStringLiteral("ALARM 2"));
            out += QStringLiteral("  ") + parts.join(QLatin1Char(' ')).trimmed() + QLatin1Char('\n');
        }
    } else {
        // The layout depends on an exact match of the model name; another model gets the room and
        // coil line.
        const bool probes = d.model == QStringLiteral("TiQ 260") || d.model == QStringLiteral("VM 140");
        if (probes) {
            QStringList parts{QStringLiteral("Control ") + probeText(service, d.roomTemp, d.roomStatus),
                              QStringLiteral("Probe 1 ") + probeText(service, d.probe1Temp, d.probe1Status),
                              QStringLiteral("Probe 2 ") + probeText(service, d.probe2Temp, d.probe2Status),
                              QStringLiteral("Probe 3 ") + probeText(service, d.probe3Temp, d.probe3Status)};
            // Of the two models with a probe line, only this one has a fourth probe to show.
            if (d.model == QStringLiteral("TiQ 260"))
                parts.append(QStringLiteral("Probe 4 ") + probeText(service, d.probe4Temp, d.probe4Status));
            line(parts);
        } else {
            line({QStringLiteral("Room ") + probeText(service, d.roomTemp, std::nullopt),
                  QStringLiteral("Coil ") + probeText(service, d.coilTemp, std::nullopt)});
        }
        line({QStringLiteral("Set point ") + probeText(service, d.setpoint, std::nullopt),
              QStringLiteral("Min ") + probeText(service, d.minSetpoint, std::nullopt),
              QStringLiteral("Max ") + probeText(service, d.maxSetpoint, std::nullopt),
              QStringLiteral("Differential ") + probeText(service, d.differential, std::nullopt)});
        // The relay word is shown as at least four upper-case hex digits: 42 becomes 0x002A. A
        // longer value is not cut.
        QStringList relays{QStringLiteral("Cooling ") + onOff(d.cooling),
                           QStringLiteral("Defrost ") + onOff(d.defrosting),
                           QStringLiteral("Relays 0x") +
                               QString::number(d.relayBits, 16).toUpper().rightJustified(4, QLatin1Char('0'))};
        // Left out entirely, rather than shown as "--", when there is no current to report.
        if (d.compressorCurrent)
            relays.append(QStringLiteral("Compressor ") + fixed(*d.compressorCurrent, 1) + QStringLiteral(" A"));
        line(relays);
        QStringList switches;
        // Goes through the coils the controller has, not the states received, so a switch that has
        // not been read still appears, as "--".
        for (const CoilDef &coil : service.coils()) {
            const auto state = service.coilStates().constFind(coil.addr);
            switches.append(shown(coil.code) + QLatin1Char(' ') +
                            (state == service.coilStates().cend() ? QStringLiteral("--") : onOff(*state)));
        }
        if (!switches.isEmpty())
            out += QStringLiteral("  Switches: ") + switches.join(QStringLiteral(", ")) + QLatin1Char('\n');
    }
    const QStringList alarms = activeAlarmCodes(d);
    out += QStringLiteral("  Alarms: ") +
           (alarms.isEmpty() ? QStringLiteral("none") : shown(alarms).join(QStringLiteral(", "))) + QLatin1Char('\n');
    return out;
}

// Why a stretch of watching ended. Only lost can be followed by another stretch; the other four
// lead straight to an exit status.
enum class End { allCycles, stopped, lost, logFailed, outputFailed };

// After the options are checked, the work is either handed to runSiteWatch() or done here for one
// device. For one device, signal handlers print, log and count the cycles and put the reason for
// ending into a slot; the coroutine waits on that slot, chooses the exit status and reconnects.
// Output therefore belongs in the handlers, and decisions about going on belong in the loop.
int runWatch(const Command &command, ControllerRegistry &registry, const QStringList &args) {
    DeviceCommand device(command, registry, Access::readOnly);
    QCommandLineParser &parser = device.parser();
    const QCommandLineOption cycles(QStringLiteral("cycles"), QString(), QStringLiteral("N"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption csv(QStringLiteral("csv"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption append(QStringLiteral("append"));
    const QCommandLineOption reconnect(QStringLiteral("reconnect"));
    const QCommandLineOption slaves(QStringLiteral("slaves"), QString(), QStringLiteral("LIST"));
    const QCommandLineOption noHistory(QStringLiteral("no-history"));
    for (const auto *option : {&cycles, &json, &csv, &append, &reconnect, &slaves, &noHistory})
        parser.addOption(*option);
    if (const auto done = device.parse(args))
        return *done;
    if (parser.isSet(append) && !parser.isSet(csv))
        return device.usageError(QStringLiteral("--append goes with --csv FILE"));
    // Stays empty without --cycles, which means no limit. "0", "-1" and "3x" are all refused, so a
    // limit that exists is at least 1.
    std::optional<int> limit;
    if (parser.isSet(cycles)) {
        bool ok = false;
        limit = parser.value(cycles).trimmed().toInt(&ok);
        if (!ok || *limit < 1)
            return device.usageError(
                QStringLiteral("--cycles must be a whole number from 1 up, not '%1'").arg(parser.value(cycles)));
    }
    std::optional<CsvLog> log;
    if (parser.isSet(csv)) {
        QString error;
        // Prepared before the device is opened, so a file that cannot be used ends the command
        // without any traffic on the bus.
        log = CsvLog::prepare(parser.value(csv), parser.isSet(append) ? CsvMode::append : CsvMode::newFile, error);
        if (!log) {
            printErr(shown(error) + QLatin1Char('\n'));
            return exitFailed;
        }
    }
    const bool asJson = parser.isSet(json);
    const bool keepTrying = parser.isSet(reconnect);
    // Recorded into the user's history unless told not to; anything in the way is said once and
    // the watch goes on without it.
    const std::unique_ptr<HistoryRecorder> recorder = parser.isSet(noHistory) ? nullptr : makeCommandRecorder();
    // From here a list of slaves takes another path with the same log, limit and recorder. The
    // recorder is passed as a plain pointer, null under --no-history, and is still owned by this
    // function.
    if (parser.isSet(slaves)) {
        const auto list = parseSlaveList(parser.value(slaves));
        if (!list)
            return device.usageError(QStringLiteral("--slaves must be addresses from 1 to 247 such as 1-12 or 1,3,10-20, "
                                                    "not '%1'")
                                         .arg(parser.value(slaves)));
        return runSiteWatch(device, {*list, limit, asJson, keepTrying}, log, recorder.get());
    }

    // Opens the session itself: the cycles are watched from before the first one starts.
    return device.runUnopened([&](DeviceSession &session) -> QCoro::Task<int> {
        ModbusService &service = session.service();
        // Refers to the recorder outside the coroutine and lives as long as this frame, so it
        // covers the opening, all cycles and each reconnect.
        const std::unique_ptr<HistoryRecording> recording =
            recorder ? std::make_unique<HistoryRecording>(service, *recorder, QStringLiteral("cli")) : nullptr;
        // What ends the current stretch of watching; a fresh one after each reconnect.
        auto end = std::make_shared<ReplySlot<End>>();
        // Completed outside the signal that decides it: the cycle that emits is still on the stack.
        const auto finish = [&service, &end](End why) {
            // The timer keeps its own copy of the slot. Should it fire after a reconnect has put a
            // new slot in place, it completes the old one and cannot end the new stretch. With the
            // service as context, the call is dropped if the service is gone.
            QTimer::singleShot(0, &service, [slot = end, why] { slot->complete(why); });
        };
        // A row that is not on the disk stops the watch: a log with holes nobody was told of is
        // worse than a log that ends.
        const auto logged = [&](bool written, const QString &error) {
            // error is a reference to the caller's variable. The write that yields the first
            // argument has filled it by the time this body runs, so the reason is there to print.
            if (!written)
                printErr(shown(error) + QStringLiteral("; the watch stops\n"));
            return written;
        };
        // Counts across reconnects, so --cycles limits the whole run and not each stretch of it.
        int seen = 0;
        // Once a cycle has gone without an answer this stays true; later good cycles do not clear
        // it.
        bool silent = false;
        bool away = false; // from a lost link until it is back
        // Printed from the cycle's own signal, so that no cycle is missed between two waits.
        const auto printer = QObject::connect(&service, &ModbusService::pollCycleFinished, &service, [&] {
            // A cycle that finishes after the end is settled, or while the link is not connected,
            // is not printed, logged or counted.
            if (end->isComplete() || service.state() != LinkState::connected)
                return;
            ++seen;
            silent = silent || !session.deviceAnswered();
            printOut(asJson ? jsonLine(liveStateJson(service)) : liveStateText(service, seen) + QLatin1Char('\n'));
            // The order decides which reason wins: a failed output comes before a failed log, and
            // both before the limit. If the row of the last wanted cycle cannot be written, the
            // run ends as logFailed and not as a success. Each branch returns, so one cycle gives
            // at most one reason.
            if (outputFailure()) {
                finish(End::outputFailed);
                return;
            }
            QString error;
            if (log && !logged(log->writeCycle(service, error), error)) {
                finish(End::logFailed);
                return;
            }
            // With --cycles 3, the third counted cycle is printed and logged first and then ends
            // the watch.
            if (limit && seen >= *limit)
                finish(End::allCycles);
        });
        const auto lossWatch = QObject::connect(&service, &ModbusService::changed, &service, [&] {
            // The changed signal does not say what changed, so the state is examined each time. A
            // disconnect counts as a loss only together with a transport fault, and away keeps the
            // changes during a reconnect from being reported as another loss.
            if (!away && service.state() == LinkState::disconnected && service.faultTransport())
                finish(End::lost);
        });
        // Captures the variable end and not the slot it points to, so after a reconnect a stop
        // request reaches the new slot. finish() does the opposite and keeps the slot that was
        // current when it was called.
        const auto stop = onStopRequested([&end] { end->complete(End::stopped); });
        // The handlers refer to this frame: they must be gone before the session closes, whatever ends it.
        const auto unhook = qScopeGuard([&] {
            QObject::disconnect(printer);
            QObject::disconnect(lossWatch);
        });

        // The handlers are already connected, so cycles during the opening are printed and
        // counted. If the limit is reached by then, the first wait below finds its slot complete.
        if (!co_await device.open(session, Polling::continuous))
            co_return exitFailed;
        // Taken once after the first opening and used for each later one, so a reconnect carries
        // on with the same model and controller code.
        const QString model = service.dashboard().model;
        const std::optional<int> code = service.controllerCode();
        bool lost = false;
        for (;;) {
            // A negative time means no timeout: the wait ends only when the slot is completed.
            co_await end->wait(std::chrono::milliseconds(-1));
            switch (end->value()) {
            case End::allCycles:
                // A cycle without an answer has reported itself in its status line; it still fails the run.
                co_return silent || lost ? exitFailed : exitOk;
            case End::stopped:
                // Silent cycles do not count against an interrupted watch. Five cycles with one
                // silent give exitFailed under --cycles 5, but exitOk when the user stops after
                // them. A lost link fails the run either way.
                co_return lost ? exitFailed : exitOk;
            case End::logFailed:
            case End::outputFailed: // main() says why
                co_return exitFailed;
            // This break leaves only the switch; the code after it handles the loss and may start
            // another turn of the loop.
            case End::lost:
                break;
            }
            // lost is never reset, so a run that lost its link fails even if it came back. away
            // covers only the gap and is cleared after the reconnect.
            lost = true;
            away = true;
            printErr(shown(service.status()) + QLatin1Char('\n'));
            QString error;
            // Written before keepTrying is looked at, so the log has its row about the loss even
            // when the watch ends here.
            if (log && !logged(log->writeEvent(service, QStringLiteral("Link lost: ") + service.status(), error), error))
                co_return exitFailed;
            if (!keepTrying)
                co_return exitFailed;

            // Its rows go on under the same header: the device is read as the model it was.
            if (!co_await reopenPort(service, device.options().port, model, code))
                co_return exitFailed;
            // The old slot is complete and would end the next wait at once with lost again, and
            // the printer would drop each cycle. The new slot must be in place before away is
            // cleared, because from then on a new loss is reported into it.
            end = std::make_shared<ReplySlot<End>>();
            away = false;
            const QString event = QStringLiteral("Reconnected — %1 (slave %2)").arg(model).arg(service.slaveId());
            printErr(shown(event) + QLatin1Char('\n'));
            // The reconnect is marked in the log too, so a reader can tell the gap in the rows
            // from a pause. Failing to write this row ends the watch just as a failed cycle row
            // does.
            if (log && !logged(log->writeEvent(service, event, error), error))
                co_return exitFailed;
        }
    });
}

} // namespace

// The help text is where users learn the output formats and exit statuses, including those of the
// --slaves path, so a change to either has to be carried over here by hand. The command refers to
// the registry and must not outlive it.
Command watchCommand(ControllerRegistry &registry) {
    return withRun(
        {QStringLiteral("watch"), QStringLiteral("poll the device and print its live state"),
         QStringLiteral("Usage: keldra watch --port PATH [connection options] [--cycles N] [--json]\n"
                        "                    [--csv FILE [--append]] [--reconnect] [--slaves LIST]\n"
                        "                    [--no-history]\n"
                        "\n"
                        "Connects and polls the device every 3 seconds as the program does, printing the\n"
                        "live state after every cycle, cycles without an answer included: temperatures,\n"
                        "set point, relays, switches and alarms of a controller; the channel readings of a\n"
                        "scanner; the main values of the meter. Ctrl-C stops cleanly.\n"
                        "\n") +
             DeviceOptionSet::helpText(Access::readOnly) +
             QStringLiteral("\n"
                            "Options:\n"
                            "  --cycles N        stop after N cycles (default: run until interrupted)\n"
                            "  --json            one JSON object a line per cycle: status, lastUpdate\n"
                            "                    (YYYY-MM-DDTHH:MM:SS.mmm local time, or null), coilStates,\n"
                            "                    every live-state field under its own name, and activeAlarms\n"
                            "  --csv FILE        also log one row per cycle to FILE (a new file; a header row,\n"
                            "                    then local time with milliseconds, status, the temperatures,\n"
                            "                    set point, relay word and active alarms (\";\"-joined) of a\n"
                            "                    controller, the eight readings of a scanner, the main\n"
                            "                    readings of the meter; a cycle without an answer gives empty\n"
                            "                    values beside its status). A new file is made at the first\n"
                            "                    cycle the device answers (silent cycles before it are not\n"
                            "                    logged), so a run that never reaches the device leaves no\n"
                            "                    file to refuse the next one. A lost link is a row of its\n"
                            "                    own, with \"Link lost: \" and the reason as its status and no\n"
                            "                    values, and so is a reconnect (\"Reconnected — \" model and\n"
                            "                    slave). Every row is written, flushed and synced to the disk\n"
                            "                    before the next cycle; a row that cannot be (a full disk, a\n"
                            "                    pulled stick) stops the watch with the reason.\n"
                            "  --append          add to an existing --csv FILE instead of refusing it\n"
                            "  --reconnect       when the link is lost, try every 3 seconds to open the port\n"
                            "                    again (the device read as the model it was) until it opens\n"
                            "                    or Ctrl-C; without it a lost link ends the watch. With\n"
                            "                    --slaves, each round while the link is lost is one line\n"
                            "                    (\"link lost\" and the slaves not read), and in --json and\n"
                            "                    --csv one object or row per slave with the state \"link\n"
                            "                    lost\", no values and no alarms (null in JSON: not known);\n"
                            "                    these rounds count for --cycles. Once the port is back\n"
                            "                    every slave is read again and the rounds go on\n"
                            "  --no-history      record nothing: by default every cycle, alarm, lost link and\n"
                            "                    write goes into the history of this user (see keldra\n"
                            "                    history); a history that cannot be written is said once on\n"
                            "                    stderr and the watch goes on\n"
                            "  --slaves LIST     watch the whole site: the first slave of LIST (such as 1-12 or\n"
                            "                    1,3,10-20) is polled in full, every other one read in short\n"
                            "                    between its cycles; after every round one line per slave:\n"
                            "                    slave, label (from the adapter's site, see keldra site),\n"
                            "                    model, main temperature (a scanner's channel 1, the meter's\n"
                            "                    total kW), set point, state (cooling, defrost, idle, alarm,\n"
                            "                    no answer) and active alarms. --cycles counts rounds;\n"
                            "                    --json gives one object per slave and round; --csv one row\n"
                            "                    per slave and round (time, round, slave, label, model, main,\n"
                            "                    setpoint, state, alarms). A slave silent twice in a row is\n"
                            "                    \"no answer\" and is then asked once a minute\n"
                            "  -h, --help        show this help\n"
                            "\n"
                            "Exit status: 0 when every cycle got an answer or the watch was interrupted, 1 when\n"
                            "the connection failed or was lost (also when it came back), a cycle got no answer\n"
                            "or a row could not be written to FILE or the output, 2 on a usage error.\n"),
         nullptr},
        [&registry](const Command &command, const QStringList &args) { return runWatch(command, registry, args); });
}

} // namespace keldra::cli
