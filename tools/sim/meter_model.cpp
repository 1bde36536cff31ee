/*
 * Simulates the meter from a single clock: each advance adds energy and run time, then recomputes
 * the readings as slow sine waves and writes them to the input registers. Energy uses the total
 * powers saved by the previous writeLive, so the constructor calls it once before time starts. A
 * reset write changes the stored totals and calls writeLive again, so the registers follow at
 * once.
 */
#include "meter_model.h"

#include "float_words.h"

#include <cmath>

namespace keldra::sim {
namespace {

// Holding registers that act once when 1 is written.
constexpr int resetKwh = 18;
constexpr int resetKvah = 19;
constexpr int resetKvarh = 20;
constexpr int resetMax = 21;
constexpr int resetRunHour = 22;

} // namespace

QMap<int, double> meterPreferences() {
    return {
        {0, 0x5A5A},     // key
        {8, 100},        // CT primary, A
        {9, 110},        // PT secondary, V
        {10, 415},       // PT primary, V (two words)
    };
}

MeterModel::MeterModel(RegisterBank &bank, FloatOrder order) : _bank(bank), _order(order) {
    // PT primary spans two words, most significant first.
    _bank.setHolding(10, 0);
    // 415 fits in 16 bits, so the high word is 0 and the low word holds the whole value.
    _bank.setHolding(11, 415);
    writeLive();
}

void MeterModel::advance(double seconds) {
    _clock += seconds;
    // Energy at the power last written, which is close enough for the short steps of the loop.
    const double hours = seconds / 3600;
    // The totals keep their fractions between steps. At about 6 kW a step of 10 s adds roughly
    // 0.0167 kWh, which would be lost if whole units were stored.
    _importKwh += _lastKw * hours;
    _importKvarh += _lastKvar * hours;
    _kvah += _lastKva * hours;
    _runMinutes += seconds / 60;
    writeLive();
}

// A float takes two consecutive registers, and the chosen order decides how its bytes are spread
// over them.
void MeterModel::putFloat(int address, double value) {
    const auto words = floatWords(static_cast<float>(value), _order);
    _bank.setLiveInput(address, words[0]);
    _bank.setLiveInput(address + 1, words[1]);
}

// A counter fills four registers and shows whole units only: 48213.9 reads as 48213 until the next
// unit is complete.
void MeterModel::putCounter(int address, double value) {
    const auto words = int64Words(static_cast<qint64>(std::floor(value)));
    for (int i = 0; i < 4; ++i)
        _bank.setLiveInput(address + i, words[static_cast<std::size_t>(i)]);
}

void MeterModel::writeLive() {
    // The clock is divided by the period inside the sine, so a full swing takes 2π times that
    // number: 90 gives about 565 s. Differing periods and phases keep the three phases from moving
    // in step.
    const auto wave = [this](double period, double phase) { return std::sin(_clock / period + phase); };
    const double vln[3] = {231.2 + 0.8 * wave(17, 0), 229.8 + 0.8 * wave(19, 1), 230.5 + 0.8 * wave(23, 2)};
    // A refrigeration plant: the load follows the compressors, cycling over a few minutes.
    const double load = 0.75 + 0.25 * wave(90, 0);
    const double amps[3] = {12.4 * load, 11.9 * load, 12.8 * load};
    const double pf[3] = {0.94 + 0.01 * wave(31, 0), 0.95 + 0.01 * wave(37, 1), 0.93 + 0.01 * wave(41, 2)};
    const double frequency = 50.0 + 0.04 * wave(11, 0);

    double kw[3], kvar[3], kva[3];
    for (int i = 0; i < 3; ++i) {
        kva[i] = vln[i] * amps[i] / 1000;
        kw[i] = kva[i] * pf[i];
        // Reactive power is the remaining side of the power triangle: 2 kVA at a factor of 0.94
        // gives 1.88 kW and about 0.68 kVAr. The max keeps a rounding error from putting a
        // negative number under the root.
        kvar[i] = std::sqrt(std::max(0.0, kva[i] * kva[i] - kw[i] * kw[i]));
    }
    const double sqrt3 = std::sqrt(3.0);
    for (int i = 0; i < 3; ++i) {
        putFloat(0 + 2 * i, vln[i]);
        // Line voltage is the mean of two neighbouring phases times √3: 231.2 and 229.8 V give
        // about 399.2 V. The modulo pairs the third phase with the first.
        putFloat(8 + 2 * i, (vln[i] + vln[(i + 1) % 3]) / 2 * sqrt3);
        putFloat(16 + 2 * i, amps[i]);
        putFloat(24 + 2 * i, kw[i]);
        putFloat(30 + 2 * i, kvar[i]);
        putFloat(36 + 2 * i, kva[i]);
        putFloat(42 + 2 * i, pf[i]);
    }
    // The averages fill the slot right after each group of three phases, for example 6 after 0, 2
    // and 4.
    putFloat(6, (vln[0] + vln[1] + vln[2]) / 3);
    putFloat(14, (vln[0] + vln[1] + vln[2]) / 3 * sqrt3);
    putFloat(22, (amps[0] + amps[1] + amps[2]) / 3);
    putFloat(48, (pf[0] + pf[1] + pf[2]) / 3);
    putFloat(50, frequency);
    const double totalKw = kw[0] + kw[1] + kw[2];
    const double totalKvar = kvar[0] + kvar[1] + kvar[2];
    const double totalKva = kva[0] + kva[1] + kva[2];
    putFloat(52, totalKw);
    putFloat(54, totalKvar);
    putFloat(56, totalKva);
    for (int a = 58; a <= 66; a += 2)
        putFloat(a, 0); // reserved

    const double maxima[9] = {vln[0], vln[1], vln[2], vln[0] * sqrt3, vln[1] * sqrt3, vln[2] * sqrt3,
                              amps[0], amps[1], amps[2]};
    for (int i = 0; i < 9; ++i) {
        const int address = 68 + 2 * i;
        // An address with no entry counts as 0, so after a reset the maximum starts again from the
        // present reading.
        _max[address] = std::max(_max.value(address, 0.0), maxima[i]);
        putFloat(address, _max[address]);
    }

    putCounter(86, _importKwh);
    putCounter(90, _exportKwh);
    putCounter(94, _importKwh - _exportKwh);
    putCounter(98, _importKvarh);
    putCounter(102, _exportKvarh);
    putCounter(106, _importKvarh - _exportKvarh);
    putCounter(110, _kvah);
    // Minutes become the two decimals: the starting 74070 minutes are 1234 h 30 min and read as
    // 1234.30, not 1234.5.
    const double hours = std::floor(_runMinutes / 60);
    const double minutes = std::floor(_runMinutes - hours * 60);
    putFloat(114, hours + minutes / 100);
    // layoutFor adds this register so that a read running one word past the run hour succeeds.
    _bank.setLiveInput(116, 0);

    // Saved for the next advance, which charges its interval at these powers.
    _lastKw = totalKw;
    _lastKvar = totalKvar;
    _lastKva = totalKva;
}

void MeterModel::holdingWritten(int address) {
    // Only a 1 in a reset register acts; other values stay as written and clear nothing.
    if (address < resetKwh || address > resetRunHour || _bank.holding(address) != 1)
        return;
    switch (address) {
    case resetKwh:
        // Both directions are cleared together, so the net counter, which is their difference,
        // also returns to 0.
        _importKwh = _exportKwh = 0;
        break;
    case resetKvah:
        _kvah = 0;
        break;
    case resetKvarh:
        _importKvarh = _exportKvarh = 0;
        break;
    case resetMax:
        _max.clear();
        break;
    case resetRunHour:
        _runMinutes = 0;
        break;
    default:
        break;
    }
    // The command is taken back to 0 after it has acted, so the master reads 0 and can write 1
    // again.
    _bank.setHolding(address, 0);
    writeLive();
}

} // namespace keldra::sim
