/*
 * Simulates the plant behind one controller (room, evaporator coil, compressor, defrost cycle and
 * door) and shows it through the registers and coils of a RegisterBank. advance() splits simulated
 * time into calls of step(), which reads settings from the bank but changes only the plant's own
 * state; writeLive() then derives readouts, fault words, relay bits and condition coils from that
 * state. Register writes, coil writes and the control commands change state and finish with
 * writeLive(), so a reader sees the effect before time moves on. What differs between models, such
 * as bit positions and extra registers, is gathered in Family by familyOf().
 */
#include "controller_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace keldra::sim {
namespace {

// Timings of the plant in simulated seconds: slow enough to look real, quick enough that a demo
// at --speed 10 shows a defrost within a minute.
constexpr double defrostInterval = 360;
// The interval runs from the start of one defrost to the start of the next. Defrost, drip and
// post-drip take 60 + 30 + 20 = 110 seconds of the 360, which leaves 250 for plain cooling.
constexpr double defrostLength = 60;
constexpr double dripLength = 30;
constexpr double postDripLength = 20;
// Also counted from opening to opening, so the door is shut for about 425 seconds in between.
constexpr double doorInterval = 450;
constexpr double doorLength = 25;

// Heat exchange per second: the room with the hall (eight times faster while the door is open),
// the room with the evaporator coil, the coil towards its driving temperature.
constexpr double ambientRate = 0.0012;
constexpr double doorFactor = 8;
constexpr double coilRoomRate = 0.005;
// A rate is the share of the temperature gap closed per second. With steps of at most one second
// the coil closes at most 5 % of its gap at a time, so it cannot overshoot.
constexpr double coilDriveRate = 0.05;
constexpr double coilIdleRate = 0.02;
// Relative to the set point in force: at 2 °C the running compressor pulls the coil towards -8 °C.
// The defrost target below is an absolute temperature.
constexpr double evaporatorBelowSetpoint = 10;
constexpr double defrostCoilTarget = 12;

bool isChiller(const QString &model) { return model == QStringLiteral("TiQ 260") || model == QStringLiteral("VM 140"); }

double familySetpoint(const QString &model) { return isChiller(model) ? 7.0 : 2.0; }

} // namespace

// Starting values in degrees, by holding address. With a set point of 2 the limits are -4 and 10
// and the alarms -2 and 6; with 7 they are 1 and 15, and 3 and 11. A model without a built-in
// profile gets an empty map.
QMap<int, double> controllerPreferences(const QString &model) {
    QMap<int, double> values;
    const auto profile = builtinHardwareProfile(model);
    if (!profile)
        return values;
    const double sp = familySetpoint(model);
    values[profile->setpointReg] = sp;
    values[profile->maxSetpointReg] = sp + 8;
    values[profile->minSetpointReg] = sp - 6;
    values[profile->differentialReg] = 2;
    values[profile->highAlarmReg] = sp + 4;
    values[profile->lowAlarmReg] = sp - 4;
    if (isChiller(model))
        values[5] = 1; // regulating on probe 1
    if (model == QStringLiteral("RCX 3050"))
        values[76] = -4; // quick freeze set point
    return values;
}

ControllerModel::Family ControllerModel::familyOf(const QString &model, const HardwareProfile &p) {
    Family f;
    // Registers in this list are rewritten from the plant on each writeLive(), starting from zero,
    // and any nonzero one counts as an alarm. Adding an address here therefore hands it over to
    // the simulation.
    f.faultRegs = {p.fault1Reg};
    for (const auto &reg : {p.fault2Reg, p.fault6Reg, p.fault7Reg, p.fault8Reg, p.fault9Reg}) {
        if (reg)
            f.faultRegs.append(*reg);
    }
    if (model == QStringLiteral("RCX 3050")) {
        // Bit numbers within the relay word: on this model cooling with the alarm relay on gives
        // bits 0 and 7, which is 129.
        f.coolBit = 0;
        f.defrostRelayBit = 5;
        f.alarmRelayBit = 7;
        f.door = {p.fault1Reg, 0};
        f.highTemp = {p.fault7Reg.value_or(30), 3};
        f.lowTemp = {p.fault7Reg.value_or(30), 4};
        f.quickFreezeSetpointReg = 76;
    } else if (model == QStringLiteral("RCX 1800T")) {
        f.coolBit = 2;
        f.alarmRelayBit = 4;
        f.stateBits = true;
        f.door = {p.fault1Reg, 6};
        f.highTemp = {p.fault1Reg, 2};
        f.lowTemp = {p.fault1Reg, 3};
    } else if (isChiller(model)) {
        f.coolBit = 2;
        f.alarmRelayBit = 4;
        f.defrosts = false;
        f.probes = true;
        f.highTemp = {p.fault1Reg, 10};
        f.lowTemp = {p.fault1Reg, 11};
        if (model == QStringLiteral("VM 140")) {
            f.compressorCurrent = true;
            f.faultRegs += {22, 23, 24, 25, 27};
            for (int a = 40; a <= 49; ++a)
                f.faultCodeRegs.append(a);
        } else {
            f.faultRegs += {24, 25, 26};
        }
    } else { // Keldra 4410
        // Also the fallback for any model name not matched above.
        f.coolBit = 1;
        f.defrostRelayBit = 2;
        f.readoutsInTenths = true;
        f.door = {p.fault1Reg, 4};
        f.highTemp = {p.fault1Reg, 1};
        f.lowTemp = {p.fault1Reg, 2};
    }
    return f;
}

// familyOf() reads _profile, and members are initialised in the order of their declaration, so
// _profile has to stay declared before _family.
ControllerModel::ControllerModel(const QString &model, RegisterBank &bank)
    : _model(model), _bank(bank), _profile(hardwareProfileFor(model)), _family(familyOf(model, _profile)) {
    _resolutionRegs.append(_profile.resolutionReg);
    for (const ParamDef &def : bank.defs()) {
        // Some models may define the resolution setting at another address as well, under the code
        // "rs". All of them are collected so that setResolution() can keep them equal.
        if (def.space == RegSpace::holding && def.code.compare(QStringLiteral("rs"), Qt::CaseInsensitive) == 0 &&
            !_resolutionRegs.contains(def.addr))
            _resolutionRegs.append(def.addr);
    }
    for (const CoilDef &coil : coilsFor(model))
        _coilRoles[coil.addr] = roleByName(coil.name);
    _step = bank.tempStep();
    _ambient = isChiller(model) ? 30 : 28;
    // Starts inside the alarm band so that no temperature alarm is up at once: a set point of 2
    // gives a room at 3 and a coil at -1.
    const double sp = readTemp(_profile.setpointReg, familySetpoint(model));
    _room = sp + 1;
    _coil = sp - 3;
    _logHigh = _logLow = _room;
    // Without this a model that has a power coil would count as switched off and never cool.
    if (const auto power = coilWithRole(CoilRole::power))
        _bank.setCoil(*power, true);
    // Fills the registers now, so they can be read before the first advance().
    writeLive();
}

// What a coil does, from its name: the coil lists of the five families name each job the same way.
ControllerModel::CoilRole ControllerModel::roleByName(const QString &name) {
    // The first match wins, so the order of the tests matters: a name with both "Defrost" and
    // "Power" in it is a defrost coil.
    const auto has = [&name](const char *word) { return name.contains(QLatin1String(word), Qt::CaseInsensitive); };
    if (has("Log Reset"))
        return CoilRole::logReset;
    if (has("Fault Reset"))
        return CoilRole::faultReset;
    if (has("Mute") || has("Alarm Relay Reset"))
        return CoilRole::mute;
    if (has("Defrost"))
        return CoilRole::defrost;
    if (has("Quick Freeze"))
        return CoilRole::quickFreeze;
    if (has("Standby"))
        return CoilRole::standby;
    if (has("Power"))
        return CoilRole::power;
    return CoilRole::plain;
}

std::optional<int> ControllerModel::coilWithRole(CoilRole role) const {
    for (auto it = _coilRoles.begin(); it != _coilRoles.end(); ++it) {
        if (it.value() == role)
            return it.key();
    }
    return std::nullopt;
}

// False as well when the model has no coil for the role; step() tells the two cases apart for
// power.
bool ControllerModel::coilOn(CoilRole role) const {
    const auto coil = coilWithRole(role);
    return coil && _bank.coil(*coil);
}

double ControllerModel::readTemp(int address, double fallback) const {
    if (!_bank.holdingExists(address))
        return fallback;
    // The signed cast comes before scaling: at a step of 0.1 the word 65501 is -35 steps, or -3.5
    // °C, and would otherwise read as 6550.1.
    return static_cast<std::int16_t>(_bank.holding(address)) * _bank.tempStep();
}

quint16 ControllerModel::tempWord(double celsius, double step) const {
    // The reverse of readTemp(), rounded to the nearest step: -3.5 °C at 0.1 gives -35, stored as
    // 65501.
    return static_cast<quint16>(static_cast<std::int16_t>(std::lround(celsius / step)));
}

double ControllerModel::setpointInForce() const {
    const double sp = readTemp(_profile.setpointReg, familySetpoint(_model));
    if (!coilOn(CoilRole::quickFreeze))
        return sp;
    // A model with a quick freeze register of its own uses that value; the others go 5 degrees
    // below the normal set point, so 2 becomes -3.
    return _family.quickFreezeSetpointReg >= 0 ? readTemp(_family.quickFreezeSetpointReg, sp - 5) : sp - 5;
}

void ControllerModel::advance(double seconds) {
    // Cleared once per call and not per step, so a door opening or alarm that begins and ends
    // within one long advance() is still reported by writeLive().
    _doorSeen = _highSeen = _lowSeen = false;
    // Small steps keep the exchange stable however fast the simulation runs.
    while (seconds > 0) {
        // 2.5 seconds run as steps of 1, 1 and 0.5; zero seconds run none and only refresh the
        // registers.
        const double dt = std::min(seconds, 1.0);
        step(dt);
        seconds -= dt;
    }
    writeLive();
}

void ControllerModel::step(double dt) {
    _clock += dt;
    // A model without a power coil counts as switched on. Not running prevents a new defrost, but
    // one already under way goes on to its end.
    const bool running = (!coilWithRole(CoilRole::power) || coilOn(CoilRole::power)) && !coilOn(CoilRole::standby);
    const double sp = setpointInForce();
    // A differential of zero would put the start and stop points at the same temperature and
    // switch the compressor on every step, hence the floor of 0.1.
    const double differential = std::max(readTemp(_profile.differentialReg, 2), 0.1);

    // Defrost schedule: a defrost coil switched on by hand starts one at once.
    if (_family.defrosts) {
        const bool coilAsks = coilOn(CoilRole::defrost);
        if (_phase == Phase::cooling && running && (_clock >= _nextDefrost || coilAsks)) {
            _phase = Phase::defrost;
            _phaseLeft = defrostLength;
            _nextDefrost = _clock + defrostInterval;
        } else if (_phase != Phase::cooling && !(_phase == Phase::defrost && _defrostHeld)) {
            // The timer stands still while a defrost is held on by setDefrost(true); drip and
            // post-drip always run down.
            _phaseLeft -= dt;
            if (_phaseLeft <= 0) {
                _phase = _phase == Phase::defrost ? Phase::drip : _phase == Phase::drip ? Phase::postDrip : Phase::cooling;
                // The length given on the return to cooling is not used, since the timer runs only
                // in the other phases and the next defrost sets its own.
                _phaseLeft = _phase == Phase::drip ? dripLength : postDripLength;
            }
        }
    }
    if (_clock >= _nextDoor) {
        _doorLeft = doorLength;
        _nextDoor = _clock + doorInterval;
    }
    _doorLeft = std::max(0.0, _doorLeft - dt);

    // The compressor rests through defrost and drip and may start again in post-drip.
    const bool mayCool = running && (_phase == Phase::cooling || _phase == Phase::postDrip);
    if (!mayCool)
        _compressor = false;
    else if (_compressor && _room <= sp)
        _compressor = false;
    else if (!_compressor && _room >= sp + differential)
        _compressor = true;

    const double door = _doorLeft > 0 ? doorFactor : 1;
    // Fans stop during defrost and drip: the warm coil hardly heats the room.
    const double coupling = (_phase == Phase::defrost || _phase == Phase::drip) ? coilRoomRate / 5 : coilRoomRate;
    // Both rates are worked out before either temperature moves. With ambient 28, room 4 and coil
    // -8 the room gains 0.0288 and loses 0.06 a second, so it cools; an open door raises the gain
    // to 0.2304 and the room warms although the compressor runs.
    const double roomRate = ambientRate * (_ambient - _room) * door + coupling * (_coil - _room);
    double coilRate = coilIdleRate * (_room - _coil);
    if (_compressor)
        coilRate = coilDriveRate * (sp - evaporatorBelowSetpoint - _coil);
    else if (_phase == Phase::defrost)
        coilRate = coilDriveRate * (defrostCoilTarget - _coil);
    _room += roomRate * dt;
    _coil += coilRate * dt;
    _logHigh = std::max(_logHigh, _room);
    _logLow = std::min(_logLow, _room);
    _doorSeen = _doorSeen || _doorLeft > 0;
    _highSeen = _highSeen || _room > readTemp(_profile.highAlarmReg, sp + 4);
    _lowSeen = _lowSeen || _room < readTemp(_profile.lowAlarmReg, sp - 4);
}

void ControllerModel::writeLive() {
    const double step = _bank.tempStep();
    const double sp = setpointInForce();
    // Such a family shows set point and log readouts in tenths whatever the settings' step: 2 °C
    // reads 20 there even when settings are in whole degrees.
    const double readoutStep = _family.readoutsInTenths ? 0.1 : step;
    if (_family.probes) {
        // The control temperature is the regulated water; probe 2 sits on the evaporator
        // (antifreeze), probe 3 is the reference in the plant room.
        _bank.setLiveHolding(_profile.roomReg, tempWord(_room, step));
        _bank.setLiveHolding(7, tempWord(_room, step));
        _bank.setLiveHolding(8, tempWord(_coil, step));
        _bank.setLiveHolding(9, tempWord(_ambient - 2, step));
        if (_family.compressorCurrent) {
            // The register takes tenths of an ampere, so a running compressor wavers between 62
            // and 66 and a stopped one reads 0.
            const double amps = _compressor ? 6.4 + 0.2 * std::sin(_clock / 7) : 0;
            _bank.setLiveHolding(10, static_cast<quint16>(std::lround(amps * 10)));
        } else {
            _bank.setLiveHolding(10, 1003); // probe 4 switched off
        }
    } else {
        _bank.setLiveHolding(_profile.roomReg, tempWord(_room, step));
        _bank.setLiveHolding(_profile.coilReg, tempWord(_coil, step));
    }
    _bank.setLiveHolding(_profile.setpointReadoutReg, tempWord(sp, readoutStep));
    _bank.setLiveHolding(_profile.logHighReg, tempWord(_logHigh, readoutStep));
    _bank.setLiveHolding(_profile.logLowReg, tempWord(_logLow, readoutStep));

    // Fault words from the plant's conditions; bits raised by hand are kept by the bank.
    const bool high = _highSeen || _room > readTemp(_profile.highAlarmReg, sp + 4);
    const bool low = _lowSeen || _room < readTemp(_profile.lowAlarmReg, sp - 4);
    QMap<int, quint16> faults;
    for (const int reg : _family.faultRegs)
        faults[reg] = 0;
    const auto raise = [&faults](BitRef ref, bool on) {
        if (ref.address >= 0 && on)
            faults[ref.address] |= static_cast<quint16>(1u << ref.bit);
    };
    raise(_family.door, _doorSeen || _doorLeft > 0);
    raise(_family.highTemp, high);
    raise(_family.lowTemp, low);
    bool alarm = false;
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        _bank.setLiveHolding(it.key(), it.value());
        // Read back from the bank, not taken from the computed word, so that a bit raised by hand
        // counts as an alarm too.
        alarm = alarm || _bank.holding(it.key()) != 0;
    }
    if (!_family.faultCodeRegs.isEmpty()) {
        QList<quint16> codes;
        if (high)
            codes.append(48); // control probe temperature high
        if (low)
            codes.append(47);
        // Codes fill the registers from the first on and the rest are zeroed: a high alarm alone
        // puts 48 in register 40 and 0 in 41 to 49.
        for (int i = 0; i < _family.faultCodeRegs.size(); ++i)
            _bank.setLiveHolding(_family.faultCodeRegs[i], i < codes.size() ? codes[i] : 0);
    }
    // A muted alarm stays quiet until it has cleared and comes back.
    if (!alarm)
        _muted = false;
    _alarm = alarm;

    quint16 relay = 0;
    if (_compressor)
        relay |= static_cast<quint16>(1u << _family.coolBit);
    if (_family.defrostRelayBit >= 0 && _phase == Phase::defrost)
        relay |= static_cast<quint16>(1u << _family.defrostRelayBit);
    if (_family.alarmRelayBit >= 0 && _alarm && !_muted)
        relay |= static_cast<quint16>(1u << _family.alarmRelayBit);
    _bank.setLiveHolding(_profile.relayReg, relay);

    if (_family.stateBits && _profile.stateReg) {
        quint16 state = 0;
        switch (_phase) {
        case Phase::cooling:
            state = coilOn(CoilRole::quickFreeze) ? 0x02 : 0x01;
            break;
        case Phase::defrost:
            state = 0x04;
            break;
        case Phase::drip:
            state = 0x08;
            break;
        case Phase::postDrip:
            state = 0x10;
            break;
        }
        _bank.setLiveHolding(*_profile.stateReg, state);
    } else if (_profile.stateReg) {
        _bank.setLiveHolding(*_profile.stateReg, 0);
    }
    // Only where the bank has no definition for the register. A defined one is a stored setting
    // and must not be overwritten with a live value.
    if (const auto resolution = _profile.resolutionReg; !_bank.holdingDef(resolution))
        _bank.setLiveHolding(resolution, _step == 1.0 ? 1 : 0);

    // Coils that report a condition.
    if (const auto coil = coilWithRole(CoilRole::defrost))
        _bank.setCoil(*coil, _phase == Phase::defrost);
    if (const auto coil = coilWithRole(CoilRole::mute))
        _bank.setCoil(*coil, _alarm && !_muted);
    if (const auto coil = coilWithRole(CoilRole::faultReset))
        _bank.setCoil(*coil, _bank.hasLatchedBits());
}

void ControllerModel::setResolution(quint16 value) {
    // The registers change first while _step still holds the old step, which is needed below to
    // read the stored words in degrees.
    for (const int reg : _resolutionRegs)
        _bank.setHolding(reg, value);
    const double newStep = value == 1 ? 1.0 : 0.1;
    if (newStep == _step)
        return;
    // A real controller keeps its settings in degrees: rewrite every stored temperature in the new
    // step, kept inside its definition's range.
    for (const ParamDef &def : _bank.defs()) {
        // Only temperatures held in a single word depend on the step; other settings keep their
        // raw value.
        if (def.space != RegSpace::holding || def.scale != ScaleRule::temp || def.words() != 1)
            continue;
        // 24 at a step of 0.1 is 2.4 °C and becomes 2 at whole degrees. Switching back gives 20,
        // so the fraction is lost.
        const double celsius = static_cast<std::int16_t>(_bank.holding(def.addr)) * _step;
        // The small margin absorbs division error: 0.3 / 0.1 comes out just under 3, and a plain
        // floor() would cut it to 2.
        const double lo = std::ceil(def.min / newStep - 1e-6);
        const double hi = std::floor(def.max / newStep + 1e-6);
        // A range narrower than one step can leave hi below lo, as 0.2 to 0.8 does at whole
        // degrees, and std::clamp must not be called with crossed limits.
        const double raw = std::clamp(std::round(celsius / newStep), lo, std::max(lo, hi));
        _bank.setHolding(def.addr, static_cast<quint16>(static_cast<std::int16_t>(raw)));
    }
    _step = newStep;
}

void ControllerModel::holdingWritten(int address) {
    // The rescaling has to come before writeLive(), which compares the room with settings read in
    // the bank's current step.
    if (_resolutionRegs.contains(address))
        setResolution(_bank.holding(address));
    writeLive();
}

void ControllerModel::coilWritten(int coil, bool on) {
    // The coil already has its new value in the bank when this is called. Roles that do nothing
    // here are read from the bank by step() and writeLive() when needed.
    switch (roleOf(coil)) {
    case CoilRole::mute:
        // The coil reads on while an alarm sounds, so switching it off is the request to mute.
        // Writing it on changes nothing, and writeLive() puts the true state back.
        if (!on)
            _muted = true;
        break;
    case CoilRole::faultReset:
        if (!on)
            _bank.clearLatchedBits();
        break;
    case CoilRole::logReset:
        // Both extremes restart from the present room temperature.
        if (on)
            _logHigh = _logLow = _room;
        _bank.setCoil(coil, false); // a one-shot request: it reads back off
        break;
    case CoilRole::defrost:
        // Ignored during drip and post-drip; writeLive() then sets the coil back to off.
        if (on && _phase == Phase::cooling) {
            _phase = Phase::defrost;
            _phaseLeft = defrostLength;
        } else if (!on && _phase == Phase::defrost) {
            _phase = Phase::drip;
            _phaseLeft = dripLength;
        }
        break;
    case CoilRole::plain:
    case CoilRole::power:
    case CoilRole::standby:
    case CoilRole::quickFreeze:
        break;
    }
    writeLive();
}

std::optional<QString> ControllerModel::setDefrost(bool on) {
    if (!_family.defrosts)
        return QStringLiteral("this model does not defrost");
    // Keeps the defrost from timing out in step() until it is switched off again.
    _defrostHeld = on;
    if (on) {
        _phase = Phase::defrost;
        _phaseLeft = defrostLength;
    } else if (_phase != Phase::cooling) {
        // Unlike the defrost coil (which ends a defrost into its drip), control sets the state
        // outright: a family that reports drip as defrosting would otherwise go on saying so.
        _phase = Phase::cooling;
        _phaseLeft = 0;
    }
    writeLive();
    return std::nullopt;
}

std::optional<QString> ControllerModel::setTemperature(const QString &which, double value) {
    // NaN passes both comparisons, so it is tested on its own. Within these limits a value fits a
    // signed 16-bit word even in tenths, where 200 is 2000.
    if (!std::isfinite(value) || value < -100 || value > 200)
        return QStringLiteral("temperature must be between -100 and 200 °C");
    // Sets a starting point and does not hold it: room and coil drift on from here with the next
    // step, while ambient keeps its value because step() never changes it.
    if (which == QStringLiteral("room"))
        _room = value;
    else if (which == QStringLiteral("coil"))
        _coil = value;
    else if (which == QStringLiteral("ambient"))
        _ambient = value;
    else
        return QStringLiteral("unknown temperature '") + which + QStringLiteral("' (room, coil or ambient)");
    writeLive();
    return std::nullopt;
}

} // namespace keldra::sim
