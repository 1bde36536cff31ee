#pragma once
// A cold room (or, for the chiller controllers, a water circuit) regulated by one of the five
// controller families: temperatures drift around the set point, the compressor switches with the
// differential, defrosts come with drip and post-drip, a door opens now and then and the alarms that
// follow are raised and cleared in each family's own fault words.

#include "device_model.h"
#include "register_bank.h"

#include <QMap>

namespace keldra::sim {

// Display values that the controller's settings start with, by holding address: a plausible set
// point, limits, differential and alarm thresholds instead of the bottom of each range.
QMap<int, double> controllerPreferences(const QString &model);

class ControllerModel : public DeviceModel {
public:
    ControllerModel(const QString &model, RegisterBank &bank);

    void advance(double seconds) override;
    void holdingWritten(int address) override;
    void coilWritten(int coil, bool on) override;
    std::optional<QString> setTemperature(const QString &which, double value) override;
    std::optional<QString> setDefrost(bool on) override;

private:
    enum class Phase { cooling, defrost, drip, postDrip };
    enum class CoilRole { plain, defrost, power, standby, quickFreeze, mute, faultReset, logReset };
    struct BitRef {
        int address = -1;
        int bit = 0;
    };
    struct Family {
        int coolBit = 0;
        int defrostRelayBit = -1; // -1: none
        int alarmRelayBit = -1;
        bool defrosts = true;
        bool probes = false;          // control probe at 5 and probes at 7..10 (chillers)
        bool compressorCurrent = false;
        bool stateBits = false;       // RCX 1800T state word
        bool readoutsInTenths = false; // Keldra 4410 keeps readouts in tenths at any resolution
        BitRef door, highTemp, lowTemp;
        int quickFreezeSetpointReg = -1;
        QList<int> faultRegs;         // every fault word, for the alarm relay
        QList<int> faultCodeRegs;     // VM 140's list of active fault codes
    };

    static Family familyOf(const QString &model, const HardwareProfile &profile);
    static CoilRole roleByName(const QString &name);
    CoilRole roleOf(int coil) const { return _coilRoles.value(coil, CoilRole::plain); }
    std::optional<int> coilWithRole(CoilRole role) const;
    bool coilOn(CoilRole role) const;
    double readTemp(int address, double fallback) const;
    quint16 tempWord(double celsius, double step) const;
    double setpointInForce() const;
    void step(double seconds);
    void writeLive();
    void setResolution(quint16 value);

    QString _model;
    RegisterBank &_bank;
    HardwareProfile _profile;
    Family _family;
    QList<int> _resolutionRegs;
    QMap<int, CoilRole> _coilRoles; // by coil number
    double _step = 0.1;

    double _clock = 0;           // simulated seconds since start
    double _room = 0;
    double _coil = 0;
    double _ambient = 28;
    bool _compressor = false;
    Phase _phase = Phase::cooling;
    double _phaseLeft = 0;       // seconds left in a defrost, drip or post-drip phase
    bool _defrostHeld = false;   // a defrost started by control lasts until control ends it
    double _nextDefrost = 120;
    double _nextDoor = 300;
    double _doorLeft = 0;
    double _logHigh = 0;
    double _logLow = 0;
    // Conditions met at any moment of the last advance: at high speed a door opening can begin
    // and end between two writes of the registers, and must still show.
    bool _doorSeen = false;
    bool _highSeen = false;
    bool _lowSeen = false;
    bool _muted = false;
    bool _alarm = false;
};

} // namespace keldra::sim
