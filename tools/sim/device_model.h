#pragma once
// The behaviour of one simulated device behind its registers: a cold room with its controller, an
// eight-channel scanner or an energy meter.

#include <QString>

#include <optional>

namespace keldra::sim {

class DeviceModel {
public:
    virtual ~DeviceModel() = default;

    // Moves the simulated plant on by that many simulated seconds and writes the live registers.
    virtual void advance(double seconds) = 0;
    // Called after a master or a control command changed a holding register.
    virtual void holdingWritten(int address) { (void)address; }
    // Called after a master or a control command wrote a coil; the bank already holds the value.
    virtual void coilWritten(int coil, bool on) {
        (void)coil;
        (void)on;
    }
    // Control: puts a simulated temperature ("room", "coil", "ambient") at value °C. Nothing on
    // success, otherwise the reason.
    virtual std::optional<QString> setTemperature(const QString &which, double value) {
        (void)which;
        (void)value;
        return QStringLiteral("this model has no simulated temperatures");
    }
    // Control: starts a defrost that lasts until it is ended (on), or ends it with its drip and
    // goes back to cooling (off), as the controller then reports it. Nothing on success, otherwise
    // the reason.
    virtual std::optional<QString> setDefrost(bool on) {
        (void)on;
        return QStringLiteral("this model does not defrost");
    }
};

} // namespace keldra::sim
