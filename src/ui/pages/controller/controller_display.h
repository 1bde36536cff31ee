#pragma once
// What the controller pages show, as plain functions of the live state: the relay outputs of
// each model, probe texts, the defrost stage and the defrost registers.

#include "bus/dashboard_data.h"
#include "widgets/relay_strip.h"
#include "widgets/trend_painter.h" // probeColor

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace keldra {

class ModbusService;

// The chillers regulate on a chosen probe and report probe states instead of room and coil.
bool isProbeController(const QString &model);

// The model's relay outputs in display order; a model without its own table has the
// "Keldra 4410" outputs.
QList<RelayDef> relayTable(const QString &model);
// Each relay with its state from the relay word.
QList<RelayState> relaysFor(const QString &model, int relayBits);
// The tag of a relay tile: its own tag, or "R" and its place in the list (1-based).
QString relayTileTag(const QList<RelayState> &relays, qsizetype index);

// Temperature text as the program writes it: "--" when absent, one decimal, or whole degrees at
// resolution 1, then "°C".
QString fmtTempAt(std::optional<double> value, double tempScale);
// The same number without its unit ("4.5", "--").
QString tempNumberAt(std::optional<double> value, double tempScale);
// A probe: its status text when it has one ("Disabled"), else its temperature.
QString fmtProbe(std::optional<double> value, const std::optional<QString> &status, double tempScale);
// "PROBE 4" / "PROBE 3" for those control probes, "PROBE 1" for anything else.
QString tiqControlProbeName(int controlProbe);
// The compressor current of a "VM 140": "Disabled" when its current transformer is switched
// off (register 149 read as 0), else "--" or "7.3 A".
QString vm140CompCurrentText(const DashboardData &d, std::optional<double> ctSelection);
QString vm140CompCurrentText(const ModbusService &service);
// The set point to show: the one the controller reports, else the set-point parameter.
std::optional<double> shownSetpoint(const DashboardData &d);

// "IDLE", "DEFROST", or on an "RCX 1800T" the state it is in ("QUICK FREEZE", "DRIP ON", …).
QString defrostStageLabel(const DashboardData &d);
// Accent for quick freeze, the default text colour when idle, warm amber for every defrost stage.
QColor defrostStageColour(const QString &label);
// The holding registers of the model's defrost settings; none for other models.
QList<int> defrostAddrs(const QString &model);

// "4.5°C" as a screen reader should say it: "4.5 °C".
QString spokenTemp(const QString &text);

} // namespace keldra
