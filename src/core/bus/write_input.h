#pragma once
// What a write asked for from outside (a command line, an MQTT command) needs before the one write
// path takes it: the value read from its text, and the device's values that decide how the
// definition applies now.

#include "catalogue/register_metadata.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace keldra {

class ModbusService;

// The number asked for: a decimal number (a decimal point only: "4,5" is refused rather than read
// as 45), or the label of one of the definition's options, in any letter case.
std::optional<double> valueFromText(const ParamDef &effective, const QString &text);

// Reads the parameters whose values decide how def applies now (the gate of its alternative
// meaning and the parameters its limits follow), so that its meaning and range are those of the
// device and not of an empty cache. Failed reads leave the definition as it is without them.
QCoro::Task<void> readWriteContext(ModbusService &service, ParamDef def);

} // namespace keldra
