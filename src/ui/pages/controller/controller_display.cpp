/*
 * Turns dashboard values into what the controller pages show: relay lists, temperature and current
 * texts, defrost labels with their colours, and register ranges per model. The functions keep no
 * state; model differences are settled by comparing the model name. Missing and non-finite
 * readings are caught by one shared check before they are formatted, and become "--".
 */
#include "pages/controller/controller_display.h"

#include "bus/live_decoding.h"
#include "bus/modbus_service.h"
#include "shell/theme.h"

#include <cmath>

namespace keldra {

namespace {

const QString tiq260 = QStringLiteral("TiQ 260");
const QString vm140 = QStringLiteral("VM 140");

// RelayDef takes its fields in another order than this helper, which lets the tables leave out
// `hot` for most relays.
RelayDef relay(int bit, const QString &label, const QString &tag, Glyph icon, bool hot = false) {
    return RelayDef{bit, hot, icon, label, tag};
}

// NaN and infinity count as missing too, so std::llround() below is not given a value it cannot
// round.
bool present(std::optional<double> v) { return v && std::isfinite(*v); }

// CT_SEL: which current transformer measures the compressor; 0 switches the measurement off.
constexpr int vm140CtSelectionReg = 149;

} // namespace

bool isProbeController(const QString &model) { return model == tiq260 || model == vm140; }

// List order is display order, while the first number is the bit in the relay word; the two are
// independent. On an "RCX 3050" Defrost comes second but is read from bit 5.
QList<RelayDef> relayTable(const QString &model) {
    using enum Glyph;
    // An empty tag makes relayTileTag() number the relay by its place.
    const QString none;
    if (model == u"RCX 3050")
        return {relay(0, QStringLiteral("Compressor"), QStringLiteral("R1"), snowflake),
                relay(5, QStringLiteral("Defrost"), QStringLiteral("R2"), flame, true),
                relay(2, QStringLiteral("Fan"), QStringLiteral("R3"), airFlow)};
    if (model == u"RCX 1800T")
        return {relay(0, QStringLiteral("Evaporator"), none, airFlow),
                relay(1, QStringLiteral("Condenser"), none, airFlow),
                relay(2, QStringLiteral("Compressor"), none, snowflake),
                relay(3, QStringLiteral("Heater"), none, flame, true),
                relay(4, QStringLiteral("Alarm"), none, bellActive),
                relay(5, QStringLiteral("Light"), none, lightBulb)};
    if (model == tiq260)
        return {relay(0, QStringLiteral("Pump"), QStringLiteral("R1"), drop),
                relay(1, QStringLiteral("Cond Fan"), QStringLiteral("R2"), airFlow),
                relay(2, QStringLiteral("Compressor"), QStringLiteral("R3"), snowflake)};
    if (model == vm140)
        return {relay(0, QStringLiteral("Pump"), QStringLiteral("R1"), drop),
                relay(1, QStringLiteral("Cond Fan"), QStringLiteral("R2"), airFlow),
                relay(2, QStringLiteral("Compressor"), QStringLiteral("R3"), snowflake),
                relay(3, QStringLiteral("Relay 1"), QStringLiteral("R4"), toggle),
                relay(4, QStringLiteral("Alarm"), none, bellActive),
                relay(5, QStringLiteral("Buzzer"), none, speaker)};
    // Used for every model not named above, an empty name included.
    return {relay(1, QStringLiteral("Compressor"), QStringLiteral("R1"), snowflake),
            relay(2, QStringLiteral("Defrost"), QStringLiteral("R2"), flame, true),
            relay(0, QStringLiteral("Fan"), QStringLiteral("R3"), airFlow)};
}

QList<RelayState> relaysFor(const QString &model, int relayBits) {
    QList<RelayState> out;
    // For an "RCX 3050" with relayBits 0x21, bits 0 and 5 are set: Compressor and Defrost are on,
    // Fan (bit 2) is off.
    for (const RelayDef &def : relayTable(model))
        out.append({def, ((relayBits >> def.bit) & 1) != 0});
    return out;
}

// The index must lie inside the list. The Alarm relay of a "VM 140" has no tag and index 4, so it
// becomes "R5".
QString relayTileTag(const QList<RelayState> &relays, qsizetype index) {
    const QString &tag = relays.at(index).def.tag;
    return tag.isEmpty() ? QStringLiteral("R") + QString::number(index + 1) : tag;
}

// The scale decides the decimals and is not multiplied in: 4 shows as "4" at scale 1 and as "4.0"
// at 0.1.
QString tempNumberAt(std::optional<double> value, double tempScale) {
    if (!present(value))
        return QStringLiteral("--");
    if (tempScale == 1.0)
        return QString::number(std::llround(*value));
    return QString::number(*value, 'f', 1);
}

QString fmtTempAt(std::optional<double> value, double tempScale) {
    // Checked here as well so that a missing value does not get a unit.
    if (!present(value))
        return QStringLiteral("--");
    return tempNumberAt(value, tempScale) + QStringLiteral("°C");
}

// A status text replaces the reading, even a valid one.
QString fmtProbe(std::optional<double> value, const std::optional<QString> &status, double tempScale) {
    if (status && !status->isEmpty())
        return *status;
    return fmtTempAt(value, tempScale);
}

QString tiqControlProbeName(int controlProbe) {
    if (controlProbe == 4)
        return QStringLiteral("PROBE 4");
    if (controlProbe == 3)
        return QStringLiteral("PROBE 3");
    return QStringLiteral("PROBE 1");
}

// A selection of 0 wins over any measured current. An unknown selection does not count as 0; the
// current is then shown if there is one.
QString vm140CompCurrentText(const DashboardData &d, std::optional<double> ctSelection) {
    if (ctSelection && std::isfinite(*ctSelection) && std::llround(*ctSelection) == 0)
        return QStringLiteral("Disabled");
    if (!present(d.compressorCurrent))
        return QStringLiteral("--");
    return QString::number(*d.compressorCurrent, 'f', 1) + QStringLiteral(" A");
}

QString vm140CompCurrentText(const ModbusService &service) {
    const auto &cache = service.paramValues();
    // A register not in the cache gives no selection, so "Disabled" does not appear before its
    // value is known.
    const auto it = cache.constFind(vm140CtSelectionReg);
    return vm140CompCurrentText(service.dashboard(),
                                it == cache.constEnd() ? std::nullopt : std::optional<double>(*it));
}

// The result can still be empty when neither value is there.
std::optional<double> shownSetpoint(const DashboardData &d) {
    return present(d.setpointReadout) ? d.setpointReadout : d.setpoint;
}

QString defrostStageLabel(const DashboardData &d) {
    if (d.model != u"RCX 1800T")
        return d.defrosting ? QStringLiteral("DEFROST") : QStringLiteral("IDLE");
    // Quick freeze is tested apart from defrosting, so either one is enough to leave IDLE.
    const bool quickFreeze = d.stateWord && (*d.stateWord & 0x2) != 0;
    if (!quickFreeze && !rcx1800tDefrosting(d.stateWord))
        return QStringLiteral("IDLE");
    return rcx1800tStateName(d.stateWord).value_or(QStringLiteral("Defrost")).toUpper();
}

// Compares the exact upper-case text made by defrostStageLabel(); a label reworded there falls
// through to amber here.
QColor defrostStageColour(const QString &label) {
    if (label == u"QUICK FREEZE")
        return colors::accent();
    if (label == u"IDLE")
        return colors::text();
    return colors::warmAmber();
}

QList<int> defrostAddrs(const QString &model) {
    QList<int> addrs;
    // Both ends are included: 42 to 50 gives nine addresses.
    auto span = [&addrs](int first, int last) {
        for (int a = first; a <= last; ++a)
            addrs.append(a);
    };
    if (model == u"Keldra 4410") {
        span(42, 50);
        span(57, 59);
    } else if (model == u"RCX 3050") {
        span(108, 126);
    } else if (model == u"RCX 1800T") {
        span(44, 55);
        span(60, 64);
        span(66, 69);
    }
    return addrs;
}

QString spokenTemp(const QString &text) {
    // The second test leaves text that already has the space unchanged, so a repeated call adds
    // nothing: "4.5°C" becomes "4.5 °C" once, and "--" passes through.
    if (text.endsWith(QStringLiteral("°C")) && !text.endsWith(QStringLiteral(" °C")))
        return text.left(text.size() - 2) + QStringLiteral(" °C");
    return text;
}

} // namespace keldra
