#include "scanner_model.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace keldra::sim {
namespace {

// Register bases of the channel blocks; channel n is at base + n - 1.
constexpr int inputTypeBase = 5;
constexpr int clipBase = 13;
constexpr int resolutionBase = 21;
constexpr int highLimitBase = 45;
constexpr int pvBase = 69;
constexpr int alarm1SetBase = 77;
constexpr int alarm2SetBase = 85;
constexpr int alarm1TypeBase = 109;
constexpr int alarm2TypeBase = 117;
constexpr int alarm1Status = 125;
constexpr int alarm2Status = 126;

constexpr int clipNone = 0;
constexpr int clipHigh = 3;
constexpr int alarmLow = 1;
constexpr int alarmHigh = 2;
// Read back as an open input: above 9999.
constexpr quint16 openInput = 32767;

struct ChannelSetup {
    int inputType;
    int resolution;   // the resolution register; types with a fixed resolution report that one
    double centre;    // display units
    double swing;
    int alarm1Type;
    double alarm1Set; // display units
    double highLimit; // display units: the top of the input type's display range, as shipped
};

// Universal scanner: a cold store's air, a discharge line, a pressure transmitter, a level
// signal, a freezer, a saturated thermocouple, a chiller in °F and an open thermocouple.
constexpr ChannelSetup universalSetup[8] = {
    {0, 1, 3.5, 1.5, alarmHigh, 4.5, 500},    {3, 0, 75, 6, alarmHigh, 95, 1350},  {10, 2, 12, 3, alarmLow, 4, 20},
    {11, 1, 4.5, 1, 0, 0, 10},                {1, 0, -18, 2, alarmHigh, -10, 500}, {2, 0, 0, 0, 0, 0, 400},
    {256, 1, 38.5, 2, 0, 0, 932},             {8, 0, 0, 0, 0, 0, 400},
};
// Analog/thermistor scanner: thermistors, current and voltage inputs, one in °F.
constexpr ChannelSetup voltageSetup[8] = {
    {12, 1, 4.2, 1.5, alarmHigh, 5, 100},  {12, 1, -18.5, 2, alarmHigh, -12, 100}, {10, 2, 12, 3, alarmLow, 4, 20},
    {11, 1, 4.5, 1, 0, 0, 10},             {268, 1, 39.2, 2, 0, 0, 100},          {12, 1, 0, 0, 0, 0, 100},
    {12, 1, 2.0, 0.8, 0, 0, 100},          {12, 1, 0, 0, 0, 0, 100},
};
constexpr int saturatedChannel = 6;
constexpr int openChannel = 8;

int effectiveResolution(int inputType, int resolution) {
    // Types 0..9 (and their °F codes) fix the decimal point: RTD 0.1 has one, the others none.
    const int base = inputType >= 256 ? inputType - 256 : inputType;
    if (base == 0)
        return 1;
    if (base >= 1 && base <= 9)
        return 0;
    return resolution;
}

double divisorFor(int resolution) { return resolution == 1 ? 10 : resolution == 2 ? 100 : resolution == 3 ? 1000 : 1; }

const ChannelSetup *setupFor(bool universal) { return universal ? universalSetup : voltageSetup; }

} // namespace

QMap<int, double> scannerPreferences(bool universal) {
    QMap<int, double> values;
    const ChannelSetup *setup = setupFor(universal);
    for (int n = 1; n <= 8; ++n) {
        const ChannelSetup &c = setup[n - 1];
        const int resolution = effectiveResolution(c.inputType, c.resolution);
        const double d = divisorFor(resolution);
        values[inputTypeBase + n - 1] = c.inputType;
        values[resolutionBase + n - 1] = resolution;
        values[clipBase + n - 1] = n == saturatedChannel ? clipHigh : clipNone;
        // The saturated channel reads its high limit, in whole degrees.
        values[highLimitBase + n - 1] = n == saturatedChannel ? 400 : std::round(c.highLimit * d);
        values[alarm1TypeBase + n - 1] = c.alarm1Type;
        values[alarm1SetBase + n - 1] = std::round(c.alarm1Set * d);
        values[alarm2TypeBase + n - 1] = 0;
        values[alarm2SetBase + n - 1] = 0;
    }
    return values;
}

ScannerModel::ScannerModel(bool universal, RegisterBank &bank) : _bank(bank) {
    const ChannelSetup *setup = setupFor(universal);
    for (int n = 1; n <= 8; ++n) {
        const ChannelSetup &c = setup[n - 1];
        // Periods differ per channel so that the channels do not move in step.
        _channels.append({c.centre, c.swing, 40.0 + 13.0 * n, n == openChannel, n == saturatedChannel});
    }
    writeLive();
}

void ScannerModel::advance(double seconds) {
    _clock += seconds;
    writeLive();
}

void ScannerModel::writeLive() {
    quint16 alarm1 = 0;
    quint16 alarm2 = 0;
    for (int n = 1; n <= 8; ++n) {
        const Channel &ch = _channels[n - 1];
        const int inputType = _bank.holding(inputTypeBase + n - 1);
        const int resolution = effectiveResolution(inputType, _bank.holding(resolutionBase + n - 1));
        const double d = divisorFor(resolution);
        quint16 raw = 0;
        if (ch.open) {
            raw = openInput;
        } else if (_bank.holding(clipBase + n - 1) == clipHigh) {
            raw = _bank.holding(highLimitBase + n - 1);
        } else {
            const double value = ch.centre + ch.swing * std::sin(2 * std::numbers::pi * _clock / ch.period);
            raw = static_cast<quint16>(static_cast<std::int16_t>(std::lround(value * d)));
        }
        _bank.setLiveHolding(pvBase + n - 1, raw);

        // Alarms compare raw numbers: set points are kept in the channel's resolution too.
        const int pv = static_cast<std::int16_t>(_bank.holding(pvBase + n - 1));
        if (ch.open)
            continue;
        const auto fires = [&](int typeBase, int setBase) {
            const int type = _bank.holding(typeBase + n - 1);
            const int set = static_cast<std::int16_t>(_bank.holding(setBase + n - 1));
            return (type == alarmHigh && pv > set) || (type == alarmLow && pv < set);
        };
        if (fires(alarm1TypeBase, alarm1SetBase))
            alarm1 |= static_cast<quint16>(1u << (n - 1));
        if (fires(alarm2TypeBase, alarm2SetBase))
            alarm2 |= static_cast<quint16>(1u << (n - 1));
    }
    _bank.setLiveHolding(alarm1Status, alarm1);
    _bank.setLiveHolding(alarm2Status, alarm2);
}

} // namespace keldra::sim
