/*
 * Turns a slave's overview into the report the gateway publishes and into events that mark changes
 * between overviews. slaveReport builds each report from its argument alone, while SlaveTracker
 * keeps per-slave memory in _seen and compares every new overview with it, so overviews must be
 * passed in the order they occurred. Both judge the link through isOnline, so report and events
 * agree on it. Alarm texts on both paths come from the name table for the slave's model.
 */
#include "slave_report.h"

#include "bus/dashboard_alarms.h"

#include <cmath>

namespace keldra::mqtt {
namespace {

constexpr QStringView tiq260 = u"TiQ 260";
constexpr QStringView vm140 = u"VM 140";

Reading temperature(const QString &code, const QString &name, std::optional<double> value, int decimals) {
    Reading r;
    r.code = code;
    r.name = name;
    r.value = value;
    r.unit = QStringLiteral("°C");
    r.decimals = decimals;
    r.temperature = true;
    return r;
}

Reading plain(const QString &code, const QString &name, std::optional<double> value, const QString &unit, int decimals) {
    Reading r;
    r.code = code;
    r.name = name;
    r.value = value;
    r.unit = unit;
    r.decimals = decimals;
    return r;
}

// The kind of device decides the list: a meter has fixed electrical values, a scanner one reading
// per channel, and anything else is handled as a controller with temperatures and a set point.
// Missing values stay in the list as empty optionals.
QList<Reading> readingsOf(const DashboardData &d) {
    QList<Reading> out;
    if (d.isMeter()) {
        const MeterReadings &m = d.meter;
        out << plain(QStringLiteral("power"), QStringLiteral("Total power"), m.totalKw(), QStringLiteral("kW"), 2)
            << plain(QStringLiteral("energy"), QStringLiteral("Energy"), m.totalKwh(), QStringLiteral("kWh"), 1)
            << plain(QStringLiteral("voltage1"), QStringLiteral("Voltage L1-N"), m.v1n(), QStringLiteral("V"), 1)
            << plain(QStringLiteral("voltage2"), QStringLiteral("Voltage L2-N"), m.v2n(), QStringLiteral("V"), 1)
            << plain(QStringLiteral("voltage3"), QStringLiteral("Voltage L3-N"), m.v3n(), QStringLiteral("V"), 1)
            << plain(QStringLiteral("frequency"), QStringLiteral("Frequency"), m.frequency(), QStringLiteral("Hz"), 2);
        return out;
    }
    if (d.isScanner()) {
        for (const ScannerChannel &channel : d.channels) {
            const QString unit = channel.unit();
            Reading r = plain(QStringLiteral("ch%1").arg(channel.number), QStringLiteral("Channel %1").arg(channel.number),
                              channel.value(), unit, channel.decimals());
            // The channel's unit alone decides this, so a channel in another unit is published as
            // an ordinary value.
            r.temperature = unit == QStringLiteral("°C") || unit == QStringLiteral("°F");
            out << r;
        }
        return out;
    }
    // A scale of exactly 1.0 means whole degrees, so no decimals are shown; any other scale gets
    // one.
    const int decimals = d.tempScale == 1.0 ? 0 : 1;
    out << temperature(QStringLiteral("room"), QStringLiteral("Room"), d.roomTemp, decimals);
    if (d.model == tiq260 || d.model == vm140) {
        const std::optional<double> probes[] = {d.probe1Temp, d.probe2Temp, d.probe3Temp, d.probe4Temp};
        // The fourth probe is left out for the VM 140, which therefore reports probe1 to probe3.
        const int count = d.model == tiq260 ? 4 : 3;
        for (int i = 0; i < count; ++i)
            out << temperature(QStringLiteral("probe%1").arg(i + 1), QStringLiteral("Probe %1").arg(i + 1), probes[i],
                               decimals);
    } else {
        out << temperature(QStringLiteral("coil"), QStringLiteral("Coil"), d.coilTemp, decimals);
    }
    Reading setpoint = temperature(QStringLiteral("setpoint"), QStringLiteral("Set point"), d.setpoint, decimals);
    // The helper is used for its unit and decimals; its flag is taken back so that the value
    // counts as a set point, not as a measured temperature.
    setpoint.temperature = false;
    setpoint.setPoint = true;
    out << setpoint;
    return out;
}

// A slave whose alarm words were not read still counts as online, since it did answer.
bool isOnline(const SlaveOverview &o) {
    return o.lastAnswer.has_value() && o.state != SlaveState::noAnswer && o.state != SlaveState::unknown;
}

} // namespace

SlaveReport slaveReport(const SlaveOverview &o) {
    SlaveReport report;
    report.slave = o.slave;
    report.label = o.label;
    report.model = o.model;
    report.online = isOnline(o);
    report.time = o.lastAnswer.value_or(QDateTime());
    // Without a model the readings cannot be chosen, so the report ends here, though it may still
    // say online.
    if (o.model.isEmpty())
        return report;
    report.values = readingsOf(o.live);
    if (!report.online) {
        // Values of a slave that no longer answers are not current: shown as not known.
        for (Reading &r : report.values)
            r.value.reset();
        return report;
    }
    const AlarmNameMap names = alarmRowsForModel(o.live);
    // A code the model's table does not know is published with the code as its name.
    for (const QString &code : o.alarmCodes)
        report.alarms.append({code, names.name(code).value_or(code)});
    report.alarmsKnown = !o.live.alarmsUnread;
    if (!o.live.isMeter() && !o.live.isScanner()) {
        report.relays.append({QStringLiteral("cooling"), o.live.cooling});
        report.relays.append({QStringLiteral("defrost"), o.live.defrosting});
    }
    return report;
}

QByteArray stateSignature(const SlaveReport &report) {
    SlaveReport timeless = report;
    timeless.time = QDateTime();
    return statePayload(timeless);
}

// For a slave not met before, the lookup creates an empty entry. Its first answer thus gives no
// linkBack, but alarms already active are raised.
QList<GatewayEvent> SlaveTracker::update(const SlaveOverview &o, const QDateTime &now) {
    QList<GatewayEvent> events;
    Seen &seen = _seen[o.slave];
    const bool online = isOnline(o);
    // Must be tested before seen.online is set below, or a returning link would go unnoticed.
    if (online && !seen.online && seen.everSeen)
        events.append({EventKind::linkBack, o.slave, now, {}, {}, {}, {}});
    if (!online && seen.online) {
        events.append({EventKind::linkLost, o.slave, now, {}, {}, {}, {}});
        seen.online = false;
        return events; // alarms are not read while it is silent: they stay as they were
    }
    if (!online)
        return events;
    seen.online = true;
    seen.everSeen = true;
    if (o.state == SlaveState::alarmsUnread)
        return events; // an alarm word was not read: what was raised is not cleared by it
    const AlarmNameMap names = alarmRowsForModel(o.live);
    QSet<QString> now_;
    for (const QString &code : o.alarmCodes) {
        now_.insert(code);
        if (!seen.alarms.contains(code)) {
            const QString text = names.name(code).value_or(code);
            seen.alarmTexts.insert(code, text);
            events.append({EventKind::alarmRaised, o.slave, now, code, text, {}, {}});
        }
    }
    // Example: with A and B remembered before a lost link and B and C in the next answer, the
    // events are linkBack, C raised, A cleared; B gives none.
    for (const QString &code : std::as_const(seen.alarms)) {
        if (!now_.contains(code))
            events.append({EventKind::alarmCleared, o.slave, now, code, seen.alarmTexts.value(code, code), {}, {}});
    }
    // Replaced only after both loops, which need the previous set to compare with.
    seen.alarms = now_;
    return events;
}

// Remembered alarms and everSeen are kept, so a slave that answers again gives linkBack and only
// the alarm differences.
QList<GatewayEvent> SlaveTracker::busLost(const QDateTime &now) {
    QList<GatewayEvent> events;
    for (auto it = _seen.begin(); it != _seen.end(); ++it) {
        if (!it->online)
            continue;
        it->online = false;
        events.append({EventKind::linkLost, it.key(), now, {}, {}, {}, {}});
    }
    return events;
}

} // namespace keldra::mqtt
