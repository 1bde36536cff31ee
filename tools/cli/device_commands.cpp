// Commands that talk to a device: `detect`, `watch`, `read`, `write` and `switch`. Each connects
// once through the service, does its work on that connection and disconnects at the end.

#include "cli_command.h"
#include "device_session.h"

#include "catalogue/controller_registry.h"
#include "bus/dashboard_alarms.h"
#include "catalogue/meter.h"
#include "bus/modbus_service.h"

#include <QCommandLineParser>
#include <QLocale>
#include <QScopeGuard>
#include <QTimer>

#include <nlohmann/json.hpp>


#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace keldra::cli {
namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString &text) { return text.toStdString(); }

// Decides whether read draws its progress line, whose control characters would clutter a
// redirected stderr.
bool stderrIsTerminal() {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr));
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// A number for scripts: values decoded from 32-bit floats keep their short float text (230.1, not
// 230.10000610351562), and products like 3 × 0.1 lose their last-digit noise.
Json number(double value) {
    // JSON has no form for NaN or infinity, so both become null.
    if (!std::isfinite(value))
        return nullptr;
    const auto single = static_cast<float>(value);
    // A value that passes through float and back unchanged is treated as a decoded 32-bit float.
    // to_chars gives the shortest text that still names that float, and strtod turns the text into
    // the double that prints the same way: 230.10000610351562 becomes "230.1" and then 230.1. A
    // value such as 0.5 also takes this path and stays as it is.
    if (std::isfinite(single) && static_cast<double>(single) == value) {
        char text[32];
        const auto [end, error] = std::to_chars(text, text + sizeof text, single);
        if (error == std::errc())
            return std::strtod(std::string(text, end).c_str(), nullptr);
    }
    // 3 × 0.1 is 0.30000000000000004 as a double; times 1e9, rounded and divided again it is 0.3.
    // The limit keeps the product below 1e15, where a double still holds whole numbers exactly;
    // larger values go out unrounded.
    if (std::fabs(value) < 1e6)
        return std::round(value * 1e9) / 1e9;
    return value;
}

// An absent value becomes an explicit null here and in the two helpers below, so its key stays in
// the object and a script need not test for it.
Json number(std::optional<double> value) { return value ? number(*value) : Json(nullptr); }
Json integer(std::optional<int> value) { return value ? Json(*value) : Json(nullptr); }
Json text(const std::optional<QString> &value) { return value ? Json(utf8(*value)) : Json(nullptr); }

// The counterpart of integer() for text output: dashes stand where the JSON has null.
QString orDashes(std::optional<int> value) { return value ? QString::number(*value) : QStringLiteral("--"); }

QString onOff(bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); }

// The value with exactly `decimals` decimals, halves away from zero.
QString fixed(double value, int decimals) {
    // Rounding comes before formatting, so 0.125 at two decimals gives 0.13. A result of -0.0, as
    // from -0.04 at one decimal, is replaced by 0.0 so that no minus sign stands before a zero.
    const double factor = std::pow(10.0, decimals);
    const double rounded = std::round(value * factor) / factor;
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', decimals);
}

// Columns padded to their widest cell; the last column is left ragged.
QString alignedTable(const QList<QStringList> &rows) {
    // Two passes are needed, because the first row cannot be padded before the last one has been
    // measured. Rows may differ in length: the list of widths grows when a longer row comes up.
    QList<qsizetype> widths;
    for (const QStringList &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    QString out;
    for (const QStringList &row : rows) {
        QString line;
        // Every cell but the row's last is padded to the column's width plus two, so after a
        // column whose widest cell has 5 characters the next one starts 7 characters further on.
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        // A row that ends in an empty cell, such as a parameter without a unit, would otherwise
        // keep the padding of the cell before it.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out += line + QLatin1Char('\n');
    }
    return out;
}

// Parses the command line and checks the device options: the exit status when the command is
// done already (help shown or a usage error), else nothing.
std::optional<int> parseDeviceArguments(QCommandLineParser &parser, const DeviceOptionSet &device,
                                        const Command &command, const QStringList &args, bool allowPositional,
                                        DeviceOptions &options) {
    // Help and syntax errors are settled first; options is filled only after the parser has
    // accepted the line.
    if (const auto done = parseArguments(parser, command, args, allowPositional))
        return done;
    return device.read(parser, command, options);
}

// The model key of --model, checked against the models the registry knows (packs included).
std::optional<int> resolveModel(DeviceSession &session, const Command &command, DeviceOptions &options) {
    // On success the typed name in options is replaced by the registry's key, which is what
    // session.open gets later. The result follows parseDeviceArguments: an exit status when the
    // command must end, nothing when it may go on.
    const auto key = session.modelKey(options.model);
    if (!key)
        return usageError(
            command,
            QStringLiteral("unknown model \"%1\"; 'keldra models' lists the models, or use auto").arg(options.model));
    options.model = *key;
    return std::nullopt;
}

// The first definition of the model with that code (or with that alternative code); exact letter
// case first, then any letter case when only one definition matches.
std::optional<ParamDef> findParam(const QList<ParamDef> &params, const QString &code) {
    // The exact pass must cover the whole list before the loose one starts. With "rS" listed
    // before "RS", a single loose pass would give "rS" to a user who typed "RS" correctly.
    for (const ParamDef &def : params) {
        if (def.code == code || (def.alt && def.alt->code == code))
            return def;
    }
    std::optional<ParamDef> found;
    for (const ParamDef &def : params) {
        const bool matches = def.code.compare(code, Qt::CaseInsensitive) == 0 ||
                             (def.alt && def.alt->code.compare(code, Qt::CaseInsensitive) == 0);
        if (!matches)
            continue;
        // Several matches on the same register are no conflict, and the first of them is kept.
        // Matches on different registers make the code ambiguous, and the caller then reports it
        // as unknown.
        if (found && found->registerKey() != def.registerKey())
            return std::nullopt; // "rS" and "RS" on one model: the user must say which
        if (!found)
            found = def;
    }
    return found;
}

// Compares exact letter case and main codes only, unlike findParam: it looks up codes that come
// from the definitions themselves, not from what a user typed.
std::optional<ParamDef> firstWithCode(const QList<ParamDef> &params, const QString &code) {
    for (const ParamDef &def : params) {
        if (def.code == code)
            return def;
    }
    return std::nullopt;
}

// Reads the parameters whose values decide how def applies now (the gate of its alternative
// meaning and the parameters its limits follow), so that its meaning and range are those of the
// device and not of an empty cache. Failed reads leave the definition as it is without them.
QCoro::Task<void> readContext(ModbusService &service, ParamDef def) {
    QStringList codes;
    if (def.alt)
        codes.append(def.alt->gate);
    for (const auto &dep : {def.minDep, def.maxDep}) {
        if (!dep)
            continue;
        codes.append(dep->param);
        if (dep->gate)
            codes.append(*dep->gate);
    }
    // The alternative meaning and both limits may depend on the same parameter; without this it
    // would be read from the device several times.
    codes.removeDuplicates();
    const QList<ParamDef> params = service.params();
    for (const QString &code : codes) {
        const auto other = firstWithCode(params, code);
        // The parameter itself is skipped because runWrite reads it right after this. The values
        // are not looked at here: the reads are made for what the service remembers of them. A
        // code that the model does not define is passed over.
        if (other && other->registerKey() != def.registerKey())
            co_await service.readParam(*other);
    }
}

// The program's own message for a device that answered nothing.
QString noResponse(ModbusService &service) {
    // The service may have no device at this point; the message is then built without a transport.
    const auto &device = service.device();
    return ModbusService::noResponseMessage(device ? std::optional(device->transport()) : std::nullopt,
                                            service.slaveId());
}

// ---------------------------------------------------------------------------------------------
// detect

const Command &detectCommand();

// Shows the outline that the five commands share. Arguments and model are checked before
// runDeviceCommand, so a usage error ends the command before session.open is reached. The
// coroutine passed to it does the work on the connection, and its co_return value is the exit
// status.
int runDetect(ControllerRegistry &registry, const QStringList &args) {
    const Command &command = detectCommand();
    QCommandLineParser parser;
    // The flag is false for the commands that only read and true for write and switch, whose usage
    // asks for --allow-writes. It must agree with the flag given to helpText in the same command's
    // description.
    const DeviceOptionSet device(parser, false);
    const QCommandLineOption json(QStringLiteral("json"));
    parser.addOption(json);
    DeviceOptions options;
    if (const auto done = parseDeviceArguments(parser, device, command, args, false, options))
        return *done;
    DeviceSession session(registry);
    if (const auto done = resolveModel(session, command, options))
        return *done;
    const bool asJson = parser.isSet(json);

    return runDeviceCommand(command, session, [&]() -> QCoro::Task<int> {
        // No polling is asked for, so the status shown below is the one that detection left and
        // not that of a later cycle.
        if (!co_await session.open(options, Polling::none))
            co_return exitFailed;
        ModbusService &service = session.service();
        if (asJson) {
            // The ordered JSON type keeps keys as they are added, so the order of these lines is
            // the order in the output.
            Json object = Json::object();
            object["model"] = utf8(service.dashboard().model);
            object["controllerCode"] = integer(service.controllerCode());
            object["softwareRevision"] = integer(service.softwareRevision());
            object["status"] = utf8(service.status());
            printOut(QString::fromStdString(object.dump()) + QLatin1Char('\n'));
        } else {
            printOut(alignedTable({{QStringLiteral("Model:"), service.dashboard().model},
                                   {QStringLiteral("Controller code:"), orDashes(service.controllerCode())},
                                   {QStringLiteral("Software revision:"), orDashes(service.softwareRevision())},
                                   {QStringLiteral("Status:"), service.status()}}));
        }
        // Without the code register the model is only the fallback: say so, and fail.
        if (!service.controllerCode()) {
            // The result has been printed by now, with null or dashes for the code. The reason
            // goes to stderr, so stdout still holds one valid JSON object with --json.
            printErr(noResponse(service) + QLatin1Char('\n'));
            co_return exitFailed;
        }
        co_return exitOk;
    });
}

// A function-local static, so the reference that runDetect takes stays valid. The last member is
// null here: deviceCommands fills in the function to run on a copy. The other descriptions work
// the same way.
const Command &detectCommand() {
    static const Command command{
        QStringLiteral("detect"), QStringLiteral("connect, identify the device and show its status"),
        QStringLiteral("Usage: keldra detect --port PATH [connection options] [--json]\n"
                       "\n"
                       "Connects, reads the controller code (register 40003) and the software revision,\n"
                       "and prints the model, both numbers and the status line as they stand right after\n"
                       "detection. Nothing is polled and nothing is written.\n"
                       "\n") +
            DeviceOptionSet::helpText(false) +
            QStringLiteral("\n"
                           "Options:\n"
                           "  --json            print one JSON object: model, controllerCode, softwareRevision,\n"
                           "                    status (null for what was not read)\n"
                           "  -h, --help        show this help\n"
                           "\n"
                           "Exit status: 0 when the device answered, 1 when the connection failed or the\n"
                           "controller code could not be read, 2 on a usage error.\n"),
        nullptr};
    return command;
}

// ---------------------------------------------------------------------------------------------
// watch

Json channelJson(const ScannerChannel &channel) {
    // The raw integers go out beside the finished reading and unit, so a script can use either
    // without repeating the decoding.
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

Json meterJson(const MeterReadings &meter) {
    // The map's numeric keys become text, since JSON object keys must be strings. A reading that
    // is not finite becomes null through number().
    Json values = Json::object();
    for (auto it = meter.values.cbegin(); it != meter.values.cend(); ++it)
        values[std::to_string(it.key())] = number(it.value());
    Json object = Json::object();
    object["values"] = values;
    object["runHourAddress"] = integer(meter.runHourAddress);
    return object;
}

// Writes the same fields whatever the device family is, so a script finds the same keys for a
// controller, a scanner and a meter; what a family does not supply keeps the dashboard's own empty
// or default value.
Json liveStateJson(const ModbusService &service) {
    const DashboardData &d = service.dashboard();
    Json o = Json::object();
    o["status"] = utf8(service.status());
    o["lastUpdate"] =
        d.lastUpdate ? Json(utf8(d.lastUpdate->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")))) : Json(nullptr);
    Json coils = Json::object();
    // Lists just the coils whose state the service holds. A coil without one is missing here,
    // while liveStateText walks the coil definitions and shows it as "--".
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
    // The words become the keys faultWord1 to faultWord9. The loop counts to a fixed 9, so it must
    // change together with this array.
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
    // Worked out from the dashboard by the same function as the text output, so both forms name
    // the same alarms.
    for (const QString &code : activeAlarmCodes(d))
        alarms.push_back(utf8(code));
    o["activeAlarms"] = alarms;
    return o;
}

// A temperature, or the probe's status word when it has one instead.
QString probeText(const ModbusService &service, std::optional<double> temp, const std::optional<QString> &status) {
    // The status word is used only when there is no number; with neither, fmtTemp receives the
    // empty value and decides how it looks.
    if (!temp && status)
        return *status;
    return service.fmtTemp(temp);
}

QString meterText(std::optional<double> value, const QString &unit, int decimals = 2) {
    // A NaN or infinite reading is shown like a missing one, because rounding it would only print
    // "nan" or "inf" with a unit behind it.
    if (!value || !std::isfinite(*value))
        return QStringLiteral("--");
    return fixed(*value, decimals) + QLatin1Char(' ') + unit;
}

// Builds one block: a heading with the cycle number, then the lines of the device's family. The
// meter branch returns early and so has no alarm line; scanners and controllers both run on to the
// one at the end.
QString liveStateText(const ModbusService &service, int cycle) {
    const DashboardData &d = service.dashboard();
    const QString when =
        d.lastUpdate ? d.lastUpdate->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("no data yet");
    // All three texts go into a single arg call, which replaces the markers in one pass. With
    // chained calls, a "%" and a digit inside an earlier text could be taken for the next marker.
    QString out = QStringLiteral("Cycle %1 · %2 · %3\n").arg(QString::number(cycle), when, service.status());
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
        // The power factor has no unit, so meterText leaves a space after the number for the empty
        // one; trimmed() takes it off. It gets three decimals where its neighbours have two, as in
        // the CSV log.
        line({QStringLiteral("Power  ") + meterText(m.totalKw(), QStringLiteral("kW")),
              meterText(m.totalKvar(), QStringLiteral("kVAr")), meterText(m.totalKva(), QStringLiteral("kVA")),
              QStringLiteral("PF ") + meterText(m.avgPf(), QString(), 3).trimmed(),
              meterText(m.frequency(), QStringLiteral("Hz"))});
        line({QStringLiteral("Energy ") + meterText(m.totalKwh(), QStringLiteral("kWh"), 0),
              QStringLiteral("Run hour ") + meterRunHour(m.runHour())});
        return out;
    }

    if (d.isScanner()) {
        for (const ScannerChannel &channel : d.channels) {
            // The unit is added only to a real value: for a channel without one, reading() stands
            // alone.
            QString reading = channel.reading();
            if (channel.value() && !channel.unit().isEmpty())
                reading += QLatin1Char(' ') + channel.unit();
            // The negative width pads the reading on the right to 12 characters, which lines up
            // the alarm words of all channels. When no alarm follows, the trim below removes the
            // padding again.
            QStringList parts{QStringLiteral("CH%1  %2").arg(channel.number).arg(reading, -12)};
            if (channel.alarm1)
                parts.append(QStringLiteral("ALARM 1"));
            if (channel.alarm2)
                parts.append(QStringLiteral("ALARM 2"));
            out += QStringLiteral("  ") + parts.join(QLatin1Char(' ')).trimmed() + QLatin1Char('\n');
        }
    } else {
        // These two models show named probes, each with a possible status word; the other
        // controllers have a room and a coil temperature without one. The CSV log splits the
        // models in the same way.
        const bool probes = d.model == QStringLiteral("TiQ 260") || d.model == QStringLiteral("VM 140");
        if (probes) {
            QStringList parts{QStringLiteral("Control ") + probeText(service, d.roomTemp, d.roomStatus),
                              QStringLiteral("Probe 1 ") + probeText(service, d.probe1Temp, d.probe1Status),
                              QStringLiteral("Probe 2 ") + probeText(service, d.probe2Temp, d.probe2Status),
                              QStringLiteral("Probe 3 ") + probeText(service, d.probe3Temp, d.probe3Status)};
            if (d.model == QStringLiteral("TiQ 260"))
                parts.append(QStringLiteral("Probe 4 ") + probeText(service, d.probe4Temp, d.probe4Status));
            line(parts);
        } else {
            line({QStringLiteral("Room ") + service.fmtTemp(d.roomTemp),
                  QStringLiteral("Coil ") + service.fmtTemp(d.coilTemp)});
        }
        line({QStringLiteral("Set point ") + service.fmtTemp(d.setpoint),
              QStringLiteral("Min ") + service.fmtTemp(d.minSetpoint),
              QStringLiteral("Max ") + service.fmtTemp(d.maxSetpoint),
              QStringLiteral("Differential ") + service.fmtTemp(d.differential)});
        // The bits are shown as at least four hex digits, so a value of 5 reads 0x0005 and the
        // width stays steady from cycle to cycle.
        QStringList relays{QStringLiteral("Cooling ") + onOff(d.cooling),
                           QStringLiteral("Defrost ") + onOff(d.defrosting),
                           QStringLiteral("Relays 0x") +
                               QString::number(d.relayBits, 16).toUpper().rightJustified(4, QLatin1Char('0'))};
        if (d.compressorCurrent)
            relays.append(QStringLiteral("Compressor ") + fixed(*d.compressorCurrent, 1) + QStringLiteral(" A"));
        line(relays);
        QStringList switches;
        // Goes through the definitions and looks up each state by address, so a coil that has not
        // been read yet is still listed, with "--". A model without coils gets no line at all.
        for (const CoilDef &coil : service.coils()) {
            const auto state = service.coilStates().constFind(coil.addr);
            switches.append(coil.code + QLatin1Char(' ') +
                            (state == service.coilStates().cend() ? QStringLiteral("--") : onOff(*state)));
        }
        if (!switches.isEmpty())
            out += QStringLiteral("  Switches: ") + switches.join(QStringLiteral(", ")) + QLatin1Char('\n');
    }
    const QStringList alarms = activeAlarmCodes(d);
    out += QStringLiteral("  Alarms: ") +
           (alarms.isEmpty() ? QStringLiteral("none") : alarms.join(QStringLiteral(", "))) + QLatin1Char('\n');
    return out;
}

const Command &watchCommand();

// The signals do the printing, while the coroutine only opens the session and waits on one slot.
// Three things can fill that slot: the cycle limit, a lost link or a stop request. Which of them
// it was decides the exit status.
int runWatch(ControllerRegistry &registry, const QStringList &args) {
    const Command &command = watchCommand();
    QCommandLineParser parser;
    const DeviceOptionSet device(parser, false);
    const QCommandLineOption cycles(QStringLiteral("cycles"), QString(), QStringLiteral("N"));
    const QCommandLineOption json(QStringLiteral("json"));
    parser.addOption(cycles);
    parser.addOption(json);
    DeviceOptions options;
    if (const auto done = parseDeviceArguments(parser, device, command, args, false, options))
        return *done;
    // Left empty, the watch has no limit. toInt clears ok for trailing text and for numbers too
    // large for an int, so "3x", "0" and "-1" all end as usage errors before a connection is
    // tried.
    std::optional<int> limit;
    if (parser.isSet(cycles)) {
        bool ok = false;
        limit = parser.value(cycles).trimmed().toInt(&ok);
        if (!ok || *limit < 1)
            return usageError(
                command,
                QStringLiteral("--cycles must be a whole number from 1 up, not '%1'").arg(parser.value(cycles)));
    }
    DeviceSession session(registry);
    if (const auto done = resolveModel(session, command, options))
        return *done;
    const bool asJson = parser.isSet(json);

    return runDeviceCommand(command, session, [&]() -> QCoro::Task<int> {
        ModbusService &service = session.service();
        enum class End { allCycles, stopped, lost };
        // Shared, because the callbacks queued below may still be waiting in the event loop when
        // this coroutine has ended; each holds its own reference to the slot.
        auto end = std::make_shared<ReplySlot<End>>();
        int seen = 0;
        // Once true it stays true: with --cycles 5, one unanswered cycle fails the run even when
        // the other four were answered.
        bool silent = false;
        // Printed from the cycle's own signal, so that no cycle is missed between two waits.
        const auto printer = QObject::connect(&service, &ModbusService::pollCycleFinished, &service, [&] {
            // Cycles that end after the outcome is settled, or while the link is not up, are
            // neither printed nor counted towards the limit.
            if (end->isComplete() || service.state() != LinkState::connected)
                return;
            ++seen;
            silent = silent || !session.deviceAnswered();
            printOut(asJson ? QString::fromStdString(liveStateJson(service).dump()) + QLatin1Char('\n')
                            : liveStateText(service, seen) + QLatin1Char('\n'));
            // Finished outside the emission: the cycle that emits is still on the stack.
            if (limit && seen >= *limit)
                QTimer::singleShot(0, &service, [end] { end->complete(End::allCycles); });
        });
        // Being disconnected is not enough to count as a loss; faultTransport must be set too. As
        // in the printer, the slot is completed from the event loop, after the emission of changed
        // has returned.
        const auto lossWatch = QObject::connect(&service, &ModbusService::changed, &service, [&] {
            if (service.state() == LinkState::disconnected && service.faultTransport())
                QTimer::singleShot(0, &service, [end] { end->complete(End::lost); });
        });
        const auto stop = onStopRequested([end] { end->complete(End::stopped); });
        // The handlers refer to this frame: they must be gone before the session closes, whatever ends it.
        const auto unhook = qScopeGuard([&] {
            QObject::disconnect(printer);
            QObject::disconnect(lossWatch);
        });

        int status = exitOk;
        // The handlers are connected before this call because polling may start inside it; a cycle
        // that ended before they were in place would go unprinted and uncounted.
        if (!co_await session.open(options, Polling::continuous)) {
            status = exitFailed;
        } else {
            // Waits without a time limit: only one of the callbacks above ends it.
            co_await end->wait(std::chrono::milliseconds(-1));
            switch (end->value()) {
            case End::allCycles:
                // A cycle without an answer has reported itself in its status line; it still fails the run.
                status = silent ? exitFailed : exitOk;
                break;
            // An interrupted watch succeeds even if some of its cycles had no answer; silent
            // counts only when the cycle limit was reached.
            case End::stopped:
                status = exitOk;
                break;
            case End::lost:
                // The status line is read after the loss, so it carries the service's own account
                // of what happened, and goes to stderr, apart from the cycles on stdout.
                printErr(service.status() + QLatin1Char('\n'));
                status = exitFailed;
                break;
            }
        }
        co_return status;
    });
}

const Command &watchCommand() {
    static const Command command{
        QStringLiteral("watch"), QStringLiteral("poll the device and print its live state"),
        QStringLiteral("Usage: keldra watch --port PATH [connection options] [--cycles N] [--json]\n"
                       "\n"
                       "Connects and polls the device every 3 seconds as the program does, printing the\n"
                       "live state after every cycle, cycles without an answer included: temperatures,\n"
                       "set point, relays, switches and alarms of a controller; the channel readings of a\n"
                       "scanner; the main values of the meter. Ctrl-C stops cleanly.\n"
                       "\n") +
            DeviceOptionSet::helpText(false) +
            QStringLiteral("\n"
                           "Options:\n"
                           "  --cycles N        stop after N cycles (default: run until interrupted)\n"
                           "  --json            one JSON object a line per cycle: status, lastUpdate\n"
                           "                    (YYYY-MM-DDTHH:MM:SS.mmm local time, or null), coilStates,\n"
                           "                    every live-state field under its own name, and activeAlarms\n"
                           "  -h, --help        show this help\n"
                           "\n"
                           "Exit status: 0 when every cycle got an answer or the watch was interrupted, 1 when\n"
                           "the connection failed or was lost or a cycle got no answer, 2 on a usage error.\n"),
        nullptr};
    return command;
}

// ---------------------------------------------------------------------------------------------
// read

Json readJson(const ModbusService &service, const ParamDef &def, std::optional<double> value) {
    // One register can have two meanings, and effective() picks the one in force. Code and text
    // follow that meaning, while address and space come from def, since they say which register
    // was read.
    const ParamDef e = service.effective(def);
    Json object = Json::object();
    object["addr"] = def.addr;
    object["space"] = utf8(regSpaceName(def.space));
    object["code"] = utf8(e.code);
    object["value"] = number(value);
    // Formatted even when value is absent, so text holds the service's own sign for a missing
    // value while value itself is null.
    object["text"] = utf8(service.fmtParam(e, value));
    return object;
}

// The five cells must keep the order of the titles that runRead puts above them: code, name,
// register, value and unit. A parameter without a unit gets an empty cell, so that the row has its
// full length.
QStringList readRow(const ModbusService &service, const ParamDef &def, std::optional<double> value) {
    const ParamDef e = service.effective(def);
    return {e.code, def.dualName(), QString::number(def.displayNumber()), service.fmtParam(e, value),
            e.hasUnit() ? e.unit : QString()};
}

const Command &readCommand();

// Two ways lead to one list of results. --all reads in bulk and then collects the values from the
// service's cache; named codes are looked up and read one at a time in the order typed. The
// printing after that is the same for both.
int runRead(ControllerRegistry &registry, const QStringList &args) {
    const Command &command = readCommand();
    QCommandLineParser parser;
    const DeviceOptionSet device(parser, false);
    const QCommandLineOption all(QStringLiteral("all"));
    const QCommandLineOption json(QStringLiteral("json"));
    parser.addOption(all);
    parser.addOption(json);
    DeviceOptions options;
    if (const auto done = parseDeviceArguments(parser, device, command, args, true, options))
        return *done;
    const QStringList codes = parser.positionalArguments();
    // Exactly one of the two forms must be given; these two tests refuse both together and
    // neither.
    if (parser.isSet(all) && !codes.isEmpty())
        return usageError(command, QStringLiteral("give either --all or parameter codes, not both"));
    if (!parser.isSet(all) && codes.isEmpty())
        return usageError(command, QStringLiteral("name the parameters to read, or give --all"));
    DeviceSession session(registry);
    if (const auto done = resolveModel(session, command, options))
        return *done;
    const bool asJson = parser.isSet(json);
    const bool readAll = parser.isSet(all);

    return runDeviceCommand(command, session, [&]() -> QCoro::Task<int> {
        if (!co_await session.open(options, Polling::once))
            co_return exitFailed;
        ModbusService &service = session.service();
        // An open connection does not yet mean that the device spoke. Stopping here gives one
        // clear message instead of a "--" for each parameter.
        if (!session.deviceAnswered()) {
            printErr(service.status() + QLatin1Char('\n'));
            co_return exitFailed;
        }
        // Taken after open, because with --model auto the model is known only once the device has
        // been identified.
        const QList<ParamDef> params = service.params();
        const QString model = service.dashboard().model;
        int status = exitOk;

        // What is printed, in order: the definition and its value (absent when it did not answer).
        QList<std::pair<ParamDef, std::optional<double>>> results;
        QStringList unanswered;
        if (readAll) {
            const bool showProgress = stderrIsTerminal();
            // Each call starts with a carriage return, so the new count is written over the old
            // one on the same line.
            co_await service.readAllParams([showProgress](int done, int total) {
                if (showProgress)
                    printErr(QStringLiteral("\rReading parameters… %1/%2").arg(done).arg(total));
            });
            // Goes back to the start of the line and clears it to its end, so the next message
            // does not begin on top of the progress text.
            if (showProgress)
                printErr(QStringLiteral("\r\033[K"));
            for (const ParamDef &def : params) {
                // The bulk read hands back no values at this call; a parameter missing from the
                // cache afterwards is one that did not answer. It still gets its row.
                const auto value = service.cachedValue(def);
                results.append({def, value});
                if (!value)
                    unanswered.append(service.effective(def).code);
            }
        } else {
            QList<ParamDef> wanted;
            // An unknown code fails the run but not the other reads. A code typed twice is read
            // twice and gives two rows.
            for (const QString &code : codes) {
                if (const auto def = findParam(params, code)) {
                    wanted.append(*def);
                } else {
                    printErr(QStringLiteral("keldra read: unknown parameter \"%1\" on %2\n").arg(code, model));
                    status = exitFailed;
                }
            }
            // Gates first, so that each value is decoded with the meaning that is in force.
            for (const ParamDef &def : wanted) {
                // A gate's value is neither printed nor checked here. A gate that was also asked
                // for by name is read again in the loop below, which reports it if it does not
                // answer.
                if (def.alt) {
                    if (const auto gate = firstWithCode(params, def.alt->gate))
                        co_await service.readParam(*gate);
                }
            }
            for (const ParamDef &def : wanted) {
                const auto value = co_await service.readParam(def);
                results.append({def, value});
                if (!value)
                    unanswered.append(service.effective(def).code);
            }
        }
        // Goes to stderr before the results, which are still printed in full with the missing
        // values marked.
        if (!unanswered.isEmpty()) {
            printErr(QStringLiteral("No response for %1 (shown as --)\n").arg(unanswered.join(QStringLiteral(", "))));
            status = exitFailed;
        }

        // When no code was known, JSON output is still an empty array, so a script always gets
        // something it can parse; the table form prints nothing rather than a bare heading.
        if (asJson) {
            Json array = Json::array();
            for (const auto &[def, value] : results)
                array.push_back(readJson(service, def, value));
            printOut(QString::fromStdString(array.dump(2)) + QLatin1Char('\n'));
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

const Command &readCommand() {
    static const Command command{
        QStringLiteral("read"), QStringLiteral("read parameters from the device"),
        QStringLiteral("Usage: keldra read --port PATH [connection options] (--all | CODE...) [--json]\n"
                       "\n"
                       "Connects, runs one poll cycle (so that the temperature scale is known) and reads\n"
                       "the named parameters, or every parameter of the model with --all. Prints code,\n"
                       "name, register number (40001 + address for holding registers, 30000 + address for\n"
                       "input registers), value and unit. 'keldra params --model KEY' lists the codes.\n"
                       "\n") +
            DeviceOptionSet::helpText(false) +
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
        nullptr};
    return command;
}

// ---------------------------------------------------------------------------------------------
// write

struct Assignment {
    // Both parts are kept as trimmed text. The value cannot be converted yet: whether it is a
    // number or an option's label depends on the meaning the parameter has on the device.
    QString code;
    QString value;
};

// "CODE=VALUE" pairs; the message of the first malformed one.
std::optional<QString> parseAssignments(const QStringList &args, QList<Assignment> &out) {
    for (const QString &arg : args) {
        // Only the first "=" splits, so A=B=C gives the code A and the value "B=C".
        const qsizetype at = arg.indexOf(QLatin1Char('='));
        // indexOf gives -1 without a "=" and 0 when nothing stands before it; both are refused,
        // and so is a value of nothing but spaces.
        if (at <= 0 || arg.mid(at + 1).trimmed().isEmpty())
            return QStringLiteral("'%1' is not CODE=VALUE").arg(arg);
        out.append({arg.left(at).trimmed(), arg.mid(at + 1).trimmed()});
    }
    return std::nullopt;
}

// Makes the choices for the error message: keys 0 and 1 with the labels Off and On give "0 = Off,
// 1 = On".
QString optionList(const OptionMap &options) {
    QStringList entries;
    for (const auto &[key, label] : options)
        entries.append(QString::number(key) + QStringLiteral(" = ") + label);
    return entries.join(QStringLiteral(", "));
}

// The number asked for: a decimal number, or the label of one of the definition's options.
std::optional<double> valueOf(const ParamDef &e, const QString &text) {
    // A decimal point only: "4,5" is refused rather than read as 45.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double number = c.toDouble(text, &ok);
    // The test for a finite number is needed because the parser also accepts words such as "inf"
    // and "nan", which no register can hold.
    if (ok && std::isfinite(number))
        return number;
    // Labels are tried only after the text has failed as a number. If an option had the key 2 and
    // the label "5", the text "5" would therefore mean the number 5 and not key 2.
    for (const auto &[key, label] : e.options) {
        if (label.trimmed().compare(text, Qt::CaseInsensitive) == 0)
            return key;
    }
    return std::nullopt;
}

const Command &writeCommand();

// All codes are looked up first, and a single unknown one stops the run before a write. Then each
// parameter goes through the same steps in turn: read what it depends on, read it, check the
// value, write it, read it back. Any step that fails ends the run.
int runWrite(ControllerRegistry &registry, const QStringList &args) {
    const Command &command = writeCommand();
    QCommandLineParser parser;
    const DeviceOptionSet device(parser, true);
    DeviceOptions options;
    if (const auto done = parseDeviceArguments(parser, device, command, args, true, options))
        return *done;
    QList<Assignment> assignments;
    if (const auto message = parseAssignments(parser.positionalArguments(), assignments))
        return usageError(command, *message);
    if (assignments.isEmpty())
        return usageError(command, QStringLiteral("name at least one CODE=VALUE to write"));
    DeviceSession session(registry);
    if (const auto done = resolveModel(session, command, options))
        return *done;

    return runDeviceCommand(command, session, [&]() -> QCoro::Task<int> {
        if (!co_await session.open(options, Polling::once))
            co_return exitFailed;
        ModbusService &service = session.service();
        // Without a good cycle the temperature scale is a guess, and a guess can be off by ten.
        if (!session.deviceAnswered()) {
            printErr(service.status() + QLatin1Char('\n'));
            co_return exitFailed;
        }
        const QList<ParamDef> params = service.params();
        const QString model = service.dashboard().model;

        // Every code is checked before anything is sent.
        QList<ParamDef> defs;
        // Runs to the end even after an unknown code, so the user sees all of them at once.
        for (const Assignment &a : assignments) {
            if (const auto def = findParam(params, a.code))
                defs.append(*def);
            else
                printErr(QStringLiteral("keldra write: unknown parameter \"%1\" on %2\n").arg(a.code, model));
        }
        // A code that was not found leaves defs shorter. Equal sizes therefore also prove that
        // defs[i] belongs to assignments[i], which the loop below relies on.
        if (defs.size() != assignments.size()) {
            printErr(QStringLiteral("Nothing was written.\n"));
            co_return exitFailed;
        }

        // In the order given; the first failure stops the rest, so that what the device holds is
        // always a known prefix of what was asked.
        for (qsizetype i = 0; i < defs.size(); ++i) {
            const ParamDef &def = defs[i];
            const Assignment &a = assignments[i];
            // Becomes true only after a matching read-back. A refusal, a failed write, a missing
            // answer and an interruption all leave it false and so reach the same exit below.
            bool ok = false;
            // Looked at between parameters only, so a stop request does not come between a write
            // and its read-back in this loop.
            if (stopRequested()) {
                printErr(QStringLiteral("Interrupted.\n"));
            } else {
                // The order matters. effective() is asked after both reads, so that it can go by
                // the values the device holds now; asked earlier, it could give another meaning,
                // with other options and limits.
                co_await readContext(service, def);
                co_await service.readParam(def);
                const ParamDef e = service.effective(def);
                // The options searched are those of the meaning in force, so a label that belongs
                // to the other meaning is not accepted.
                const auto value = valueOf(e, a.value);
                if (!e.writable) {
                    printErr(e.code + QStringLiteral(": Read-only parameter\n"));
                } else if (!value) {
                    printErr(e.options.empty()
                                 ? QStringLiteral("%1: \"%2\" is not a number\n").arg(e.code, a.value)
                                 : QStringLiteral("%1: \"%2\" is neither a number nor one of the options (%3)\n")
                                       .arg(e.code, a.value, optionList(e.options)));
                } else if (const auto message = service.validateEntry(e, *value)) {
                    // validateEntry returns a message when it refuses the value and nothing when
                    // it accepts it, so the write below is reached only by an accepted value.
                    printErr(*message + QLatin1Char('\n'));
                } else {
                    // A failed write arrives as an exception, while a failed read is an empty
                    // result. The exception is turned into text here so that the code below can
                    // treat both as plain values.
                    std::optional<QString> failure;
                    try {
                        co_await service.writeParam(def, *value);
                    } catch (const ModbusException &error) {
                        failure = error.message();
                    }
                    if (failure) {
                        printErr(QStringLiteral("Write failed: ") + *failure + QLatin1Char('\n'));
                    } else {
                        // Without an answer here ok stays false: the device may have taken the
                        // value, but the run fails because that could not be confirmed.
                        const auto back = co_await service.readParam(def);
                        // The device may store the value in its own rounding: the same raw value counts.
                        ok = back && service.rawOf(e, *back) == service.rawOf(e, *value);
                        // The first message shows the value asked for, the second the one the
                        // device returned. Both go to stdout, as in both cases the write itself
                        // was accepted.
                        if (ok)
                            printOut(e.code + QStringLiteral(" set to ") + service.fmtParam(e, *value) +
                                     QStringLiteral(" (verified)\n"));
                        else
                            printOut(e.code + QStringLiteral(" written, read-back: ") +
                                     (back ? service.fmtParam(e, *back) : QStringLiteral("no response")) +
                                     QLatin1Char('\n'));
                    }
                }
            }
            if (!ok) {
                QStringList rest;
                for (qsizetype j = i + 1; j < assignments.size(); ++j)
                    rest.append(assignments[j].code);
                if (!rest.isEmpty())
                    printErr(QStringLiteral("Not written: %1\n").arg(rest.join(QStringLiteral(", "))));
                co_return exitFailed;
            }
        }
        co_return exitOk;
    });
}

const Command &writeCommand() {
    static const Command command{
        QStringLiteral("write"), QStringLiteral("write parameters, each verified by reading it back"),
        QStringLiteral("Usage: keldra write --port PATH [connection options] --allow-writes CODE=VALUE...\n"
                       "\n"
                       "Connects, runs one poll cycle (so that the temperature scale is known) and writes\n"
                       "the parameters in the order given, as the edit dialog does: reads the parameter\n"
                       "(and those its meaning and limits depend on), checks the value against its range\n"
                       "and resolution, writes it and reads it back. VALUE is a number in the unit shown\n"
                       "by 'keldra read' (e.g. SP=-18.5), or for a parameter with options the label of an\n"
                       "option, in any letter case (e.g. \"dFT=Hot Gas\"). Prints \"CODE set to VALUE\n"
                       "(verified)\" or \"CODE written, read-back: VALUE\". The first failure stops the\n"
                       "writes after it; nothing is sent when a code is unknown.\n"
                       "\n") +
            DeviceOptionSet::helpText(true) +
            QStringLiteral("\n"
                           "Options:\n"
                           "  -h, --help        show this help\n"
                           "\n"
                           "Exit status: 0 when every value was written and read back, 1 when anything was\n"
                           "refused, failed or read back differently, 2 on a usage error.\n"),
        nullptr};
    return command;
}

// ---------------------------------------------------------------------------------------------
// switch

struct SwitchRequest {
    QString code;
    bool on = false;
};

std::optional<QString> parseSwitches(const QStringList &args, QList<SwitchRequest> &out) {
    for (const QString &arg : args) {
        const qsizetype at = arg.indexOf(QLatin1Char('='));
        // Without a "=" at is -1, so mid(0) takes the whole argument and a bare "on" passes for a
        // good value. The test of at below is what refuses it. The lower-casing lets ON and Off
        // through.
        const QString value = arg.mid(at + 1).trimmed().toLower();
        if (at <= 0 || (value != QStringLiteral("on") && value != QStringLiteral("off")))
            return QStringLiteral("'%1' is not CODE=on or CODE=off").arg(arg);
        out.append({arg.left(at).trimmed(), value == QStringLiteral("on")});
    }
    return std::nullopt;
}

// Takes the first match in any letter case; unlike findParam, it does not look for a second coil
// that would make the code ambiguous.
std::optional<CoilDef> findCoil(const QList<CoilDef> &coils, const QString &code) {
    for (const CoilDef &coil : coils) {
        if (coil.code.compare(code, Qt::CaseInsensitive) == 0)
            return coil;
    }
    return std::nullopt;
}

const Command &switchCommand();

// Follows the outline of runWrite for coils: check all requests, then write each one and read it
// back, stopping at the first failure. There is no context to read first, because what a coil
// accepts depends on its kind alone.
int runSwitch(ControllerRegistry &registry, const QStringList &args) {
    const Command &command = switchCommand();
    QCommandLineParser parser;
    const DeviceOptionSet device(parser, true);
    DeviceOptions options;
    if (const auto done = parseDeviceArguments(parser, device, command, args, true, options))
        return *done;
    QList<SwitchRequest> requests;
    if (const auto message = parseSwitches(parser.positionalArguments(), requests))
        return usageError(command, *message);
    if (requests.isEmpty())
        return usageError(command, QStringLiteral("name at least one CODE=on or CODE=off"));
    DeviceSession session(registry);
    if (const auto done = resolveModel(session, command, options))
        return *done;

    return runDeviceCommand(command, session, [&]() -> QCoro::Task<int> {
        if (!co_await session.open(options, Polling::once))
            co_return exitFailed;
        ModbusService &service = session.service();
        if (!session.deviceAnswered()) {
            printErr(service.status() + QLatin1Char('\n'));
            co_return exitFailed;
        }
        const QList<CoilDef> coils = service.coils();
        const QString model = service.dashboard().model;

        // Every request is checked before anything is sent.
        QList<CoilDef> targets;
        // Every bad request gets its own message before the run is refused, so a line with two
        // mistakes can be put right in one go.
        for (const SwitchRequest &request : requests) {
            const auto coil = findCoil(coils, request.code);
            if (!coil) {
                // The message lists the codes this model does have, as the set of switches differs
                // from model to model.
                QStringList known;
                for (const CoilDef &c : coils)
                    known.append(c.code);
                printErr(QStringLiteral("keldra switch: unknown switch \"%1\" on %2 (%3)\n")
                             .arg(request.code, model,
                                  known.isEmpty()
                                      ? QStringLiteral("it has no switches")
                                      : QStringLiteral("its switches: ") + known.join(QStringLiteral(", "))));
            } else if (coil->kind == CoilKind::actLow && request.on) {
                printErr(QStringLiteral("%1 (%2) is a command sent by switching it off; only %1=off does anything\n")
                             .arg(coil->code, coil->name));
            } else if (coil->kind == CoilKind::actHigh && !request.on) {
                printErr(QStringLiteral("%1 (%2) is a request sent by switching it on; only %1=on does anything\n")
                             .arg(coil->code, coil->name));
            } else {
                // Reached by a latching switch with either value, and by a command coil only with
                // the one value it acts on.
                targets.append(*coil);
            }
        }
        // As in runWrite, equal sizes also prove that targets[i] and requests[i] belong together
        // in the loop below.
        if (targets.size() != requests.size()) {
            printErr(QStringLiteral("Nothing was switched.\n"));
            co_return exitFailed;
        }

        for (qsizetype i = 0; i < targets.size(); ++i) {
            const CoilDef &coil = targets[i];
            const bool on = requests[i].on;
            bool ok = false;
            // A stop request takes effect before the next coil, not between a write and its
            // read-back.
            if (stopRequested()) {
                printErr(QStringLiteral("Interrupted.\n"));
            } else {
                std::optional<QString> failure;
                try {
                    co_await service.writeCoil(coil.addr, on);
                } catch (const ModbusException &error) {
                    failure = error.message();
                }
                if (failure) {
                    printErr(coil.name + QStringLiteral(": ") + *failure + QLatin1Char('\n'));
                } else {
                    // Stays empty when the read throws and when it returns no bits. The exception
                    // is dropped on purpose at this point: the write has been accepted, and the
                    // line below reports the lack of an answer.
                    std::optional<bool> back;
                    try {
                        const QList<bool> bits = co_await service.readCoils(coil.addr, 1);
                        if (!bits.isEmpty())
                            back = bits.first();
                    } catch (const ModbusException &) {
                    }
                    // Printed for every accepted write, whether or not the states agree. A
                    // latching switch set ON that reads back OFF shows both words and then fails
                    // the run; a command coil with the same result shows the same line and counts
                    // as done.
                    printOut(coil.code + QStringLiteral(" set to ") + onOff(on) +
                             (back ? QStringLiteral(", read back ") + onOff(*back)
                                   : QStringLiteral(", read back: no response")) +
                             QLatin1Char('\n'));
                    // A command coil may drop back on its own once done; only a latching switch must
                    // read back as set.
                    ok = back && (coil.kind != CoilKind::state || *back == on);
                }
            }
            if (!ok) {
                // The coil that failed is not repeated here; the list starts with the one after it
                // and is left out when that was the last.
                QStringList rest;
                for (qsizetype j = i + 1; j < requests.size(); ++j)
                    rest.append(requests[j].code);
                if (!rest.isEmpty())
                    printErr(QStringLiteral("Not switched: %1\n").arg(rest.join(QStringLiteral(", "))));
                co_return exitFailed;
            }
        }
        co_return exitOk;
    });
}

const Command &switchCommand() {
    static const Command command{
        QStringLiteral("switch"), QStringLiteral("switch coils of a controller, each read back"),
        QStringLiteral("Usage: keldra switch --port PATH [connection options] --allow-writes CODE=on|off...\n"
                       "\n"
                       "Connects, runs one poll cycle and switches the controller's coils in the order\n"
                       "given, reading each back: e.g. cs2=on. A switch takes on and off; a command that\n"
                       "acts when switched off (mute, reset) takes only off, a request that acts when\n"
                       "switched on takes only on. Prints \"CODE set to ON, read back ON\". The first\n"
                       "failure stops the switches after it; nothing is sent when a code is unknown.\n"
                       "\n") +
            DeviceOptionSet::helpText(true) +
            QStringLiteral("\n"
                           "Options:\n"
                           "  -h, --help        show this help\n"
                           "\n"
                           "Exit status: 0 when every coil was switched and read back as set, 1 when anything\n"
                           "was refused, failed or read back differently, 2 on a usage error.\n"),
        nullptr};
    return command;
}

} // namespace

QList<Command> deviceCommands(ControllerRegistry &registry) {
    // Takes the description by value, so the run function is set on a copy and the shared static
    // keeps its null.
    const auto bound = [&registry](Command command, int (*run)(ControllerRegistry &, const QStringList &)) {
        // The registry is captured by reference and must therefore outlive the returned commands.
        // The function pointer is captured by value, since the parameter it comes from is gone
        // when the command runs.
        command.run = [&registry, run](const QStringList &args) { return run(registry, args); };
        return command;
    };
    // Each description must be paired with its own run function here: the two have the same types
    // for every command, so the compiler would not notice a mix-up.
    return {bound(detectCommand(), runDetect), bound(watchCommand(), runWatch), bound(readCommand(), runRead),
            bound(writeCommand(), runWrite), bound(switchCommand(), runSwitch)};
}

} // namespace keldra::cli
