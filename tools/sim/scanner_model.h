#pragma once
// An eight-channel scanner: each channel with its input type, resolution and clip status, process
// values that move slowly, one open input and one saturated channel, and the two alarm status words
// computed from each channel's alarm type and set point.

#include "device_model.h"
#include "register_bank.h"

#include <QMap>

namespace keldra::sim {

// Raw values the channel settings start with, by holding address. universal: "KD-SCU-08".
QMap<int, double> scannerPreferences(bool universal);

class ScannerModel : public DeviceModel {
public:
    ScannerModel(bool universal, RegisterBank &bank);

    void advance(double seconds) override;

private:
    struct Channel {
        double centre = 0;    // display units
        double swing = 0;
        double period = 60;   // seconds
        bool open = false;
        bool saturated = false;
    };

    void writeLive();

    RegisterBank &_bank;
    QList<Channel> _channels;
    double _clock = 0;
};

} // namespace keldra::sim
