#pragma once
// A three-phase energy meter: voltages, currents, powers, power factors and frequency as floats in
// the chosen byte order, energy counters that grow with the load, and a run hour written as
// hours.minutes. Writing 1 to a reset register clears its counter and reads back 0.

#include "device_model.h"
#include "register_bank.h"

#include <QMap>

namespace keldra::sim {

// Values the meter's settings start with, by holding address.
QMap<int, double> meterPreferences();

class MeterModel : public DeviceModel {
public:
    MeterModel(RegisterBank &bank, FloatOrder order);

    void advance(double seconds) override;
    void holdingWritten(int address) override;

private:
    void writeLive();
    void putFloat(int address, double value);
    void putCounter(int address, double value);

    RegisterBank &_bank;
    FloatOrder _order;
    double _clock = 0;
    // Energy in kWh, kVArh and kVAh; run time in minutes.
    double _importKwh = 48213.0;
    double _exportKwh = 12.0;
    double _importKvarh = 9120.0;
    double _exportKvarh = 3.0;
    double _kvah = 51877.0;
    double _runMinutes = 1234 * 60 + 30;
    double _lastKw = 0;
    double _lastKvar = 0;
    double _lastKva = 0;
    QMap<int, double> _max; // highest value seen, by the address of the MAX register
};

} // namespace keldra::sim
