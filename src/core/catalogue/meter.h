#pragma once
// Rules of the energy meter: how many decimals its values show, how to find the word and byte
// order of its floats, and where its run-hour counter sits (one register off on some units).

#include "catalogue/register_metadata.h"

#include <QString>

#include <functional>
#include <optional>

namespace keldra {

// The raw word read at an input-register address, or nothing when it was not read.
using MeterWordAt = std::function<std::optional<quint16>(int addr)>;
// Two words to a float in the float order in force.
using MeterFloatDecode = std::function<double(quint16 w0, quint16 w1)>;

// Power factors 3, other input-register values 2, holding registers and energy counters 0.
int meterDecimals(const ParamDef &def);

// The first order (word-swapped, big-endian, byte-swapped, reversed) under which the two
// frequency words read as 45…65 Hz; nothing when none does.
std::optional<FloatOrder> meterFloatOrderFor(quint16 w0, quint16 w1);

struct MeterRunHourReading {
    int addr = 0;     // input address the value was found at
    double hours = 0; // hours.MM
    bool operator==(const MeterRunHourReading &) const = default;
};
// Tries input address 114, then 115; the first plausible value wins.
std::optional<MeterRunHourReading> meterRunHourFrom(const MeterFloatDecode &decode, const MeterWordAt &wordAt);

// Finite, 0 <= x < 1,000,000, and the two decimals a valid minute count (hours.MM).
bool isPlausibleRunHour(double x);
// "--", "1234.30", or for an implausible value "Infinity", "-Infinity", "NaN" or "1.23e+7".
QString meterRunHour(std::optional<double> x);

// The raw words from addr on as "0000 0001 86A0 0000"; "--" when any of them is missing.
QString meterWordsHex(const MeterWordAt &wordAt, int addr, int count);

} // namespace keldra
