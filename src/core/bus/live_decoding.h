#pragma once
// How a controller's live registers turn into temperatures, probe states and defrost
// states. Pure functions of the raw word and the temperature scale.

#include <QString>

#include <optional>

namespace keldra {

// Raw 1001…1007 in a temperature register are status codes, not temperatures.
bool isStatusCode(int raw);
int signedWord(int raw);

// Live values: sentinels and readings outside -60…110 give nothing.
std::optional<double> liveTemp(std::optional<int> raw, double tempScale);
// Stored values (set point in force, logged extremes), which some controllers keep in tenths.
std::optional<double> storedTemp(std::optional<int> raw, double tempScale, bool keldra4410);

struct ProbeReading {
    std::optional<double> temp;
    std::optional<QString> status;
};
ProbeReading probeReading(std::optional<int> raw, double tempScale);

bool rcx1800tDefrosting(std::optional<int> state);
std::optional<QString> rcx1800tStateName(std::optional<int> state);

} // namespace keldra
