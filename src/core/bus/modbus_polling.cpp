// Model detection and the poll cycles of the bus service: controllers (five families and
// pack models), scanners; the meter cycle lives in meter_polling.cpp.
#include "catalogue/controller_registry.h"
#include "base/diagnostics.h"
#include "bus/live_state.h"
#include "bus/modbus_service.h"

namespace keldra {

namespace {

constexpr QStringView keldra4410 = u"Keldra 4410";
constexpr QStringView tiq260 = u"TiQ 260";
constexpr QStringView vm140 = u"VM 140";

// Bits count from zero at the low end: bit(0x20, 5) is true.
bool bit(int word, int n) { return (word >> n) & 1; }

} // namespace

// Completed cycles set this text, which replaces both an earlier "no response" message and the ",
// auto)" form that detection leaves behind.
QString ModbusService::_connectedStatus() const {
    return QStringLiteral("Connected — ") + _dashboard.model + QStringLiteral(" (slave ") + QString::number(_slaveId) +
           QStringLiteral(")");
}

QCoro::Task<void> ModbusService::_detectModel() {
    const int generation = _linkGeneration;
    const bool automatic = _modelOverride == QStringLiteral("auto");
    // Only an answer says what the device is. A refusal is one (a device without the code register:
    // the default model, said as "auto"); silence, a garbled reply or a busy device's exception is
    // not: the model stays undetected and each poll cycle asks again before it reads anything as
    // some model's. A read
    // lost behind another slave's late reply would otherwise show this slave as the default model
    // with the values of registers it does not have.
    std::optional<int> code;
    bool answered = false;
    try {
        code = co_await readRegister(2);
        answered = true;
    } catch (const ModbusException &e) {
        if (_linkGone(generation))
            throw;
        answered = e.refusedAsAsked();
    }
    if (_stale(generation))
        co_return;
    _modelDetected = answered || !automatic;
    _controllerCode = code;
    std::optional<QString> claimed;
    if (code)
        claimed = _registry.modelForCode(*code);
    _dashboard.setModel(automatic ? claimed.value_or(defaultModel.toString()) : _modelOverride);
    if (!_modelDetected) {
        _status = noResponseMessage(_device ? std::optional(_device->transport()) : std::nullopt, _slaveId);
        _notify();
        co_return;
    }

    _softwareRevision = co_await _tryReadRegister(_dashboard.isScanner() ? 0 : 1);
    if (_stale(generation))
        co_return;
    if (_dashboard.isMeter()) {
        co_await _findMeterInputShift();
        co_await _findMeterFloatOrder();
        if (_stale(generation))
            co_return;
    }
    _status = QStringLiteral("Connected — ") + _dashboard.model + QStringLiteral(" (slave ") +
              QString::number(_slaveId) + (automatic ? QStringLiteral(", auto)") : QStringLiteral(")"));
    _notify();
}

void ModbusService::_startPolling() {
    _pollTimer.stop();
    if (!_continuousRead)
        return;
    _pollTimer.start(_timings.pollPeriod);
    // A device that did not say what it is was just asked: the next period asks again.
    if (_modelDetected)
        (void)_pollOnce();
}

QCoro::Task<void> ModbusService::_pollOnce() {
    if (_pollBusy || _state != LinkState::connected || !_continuousRead)
        co_return;
    _pollBusy = true;
    const int generation = _linkGeneration;
    try {
        if (!_modelDetected) {
            co_await _detectModel();
            if (!_modelDetected && !_stale(generation)) {
                // As a silent cycle of a known device: the first keeps what is shown.
                if (++_missedPolls >= 2)
                    _dashboard.clearValues();
                _notify();
            }
        }
        // Nothing is read as some model's before the device has said which it is.
        if (_modelDetected && !_stale(generation)) {
            if (_dashboard.isScanner())
                co_await _pollScanner();
            else if (_dashboard.isMeter())
                co_await _pollMeter();
            else
                co_await _pollController();
        }
    } catch (const std::exception &e) {
        // A cycle whose link went away just ends; the disconnect has said why.
        if (_linkGone(generation))
            qCDebug(lcModbus).noquote() << "poll cycle ended with its link:" << e.what();
        else
            qCWarning(lcModbus).noquote() << "poll cycle failed:" << e.what();
    }
    // A cycle of an earlier connection must not free the flag of the current one.
    if (!_stale(generation))
        _pollBusy = false;
    Q_EMIT pollCycleFinished();
}

std::optional<double> ModbusService::storedTemp(std::optional<int> raw) const {
    return keldra::storedTemp(raw, _dashboard.tempScale, _dashboard.model == keldra4410);
}

ProbeReading ModbusService::_probe(std::optional<int> raw) const { return probeReading(raw, _dashboard.tempScale); }

// Bit 0 empties the room value and bit 3 the coil value, so a word of 0x9 clears both. It has to
// follow the assignment of the two temperatures, which would otherwise put the failed readings
// back.
void ModbusService::applyProbeFailures(int word) {
    if (_dashboard.model != keldra4410)
        return;
    if (bit(word, 0))
        _dashboard.roomTemp.reset();
    if (bit(word, 3))
        _dashboard.coilTemp.reset();
}

void ModbusService::_appendTrend(std::optional<double> coil, std::optional<double> room, const QDateTime &t) {
    _trend.append({coil, room, t});
    // Once the trend is full its length no longer changes, so this counter is what tells a new
    // sample from none.
    ++_trendRevision;
    while (_trend.size() > maxTrendSamples)
        _trend.removeFirst();
}

// Gives the start and length of the one block that spans all coils of a model, so a single request
// covers them. Addresses 3, 7 and 5 give {3, 5}; the unlisted ones in between are read as well.
std::optional<std::pair<int, int>> ModbusService::coilBlock(const QString &model) {
    const QList<CoilDef> list = coilsFor(model);
    if (list.isEmpty())
        return std::nullopt;
    int first = list.first().addr;
    int last = first;
    for (const CoilDef &coil : list) {
        first = std::min(first, coil.addr);
        last = std::max(last, coil.addr);
    }
    return std::pair{first, last - first + 1};
}

// A refused or unanswered coil read leaves the earlier coil states in place and lets the cycle
// finish; only a lost link is passed on to end it.
QCoro::Task<void> ModbusService::_pollCoils() {
    const auto block = coilBlock(_dashboard.model);
    if (!block)
        co_return;
    const int generation = _linkGeneration;
    try {
        co_await readCoils(block->first, block->second);
    } catch (const ModbusException &) {
        if (_linkGone(generation))
            throw;
    }
}

QCoro::Task<void> ModbusService::_pollController() {
    const int generation = _linkGeneration;
    const HardwareProfile p = profile();
    DashboardData &d = _dashboard;
    const auto read = [this](int addr) { return _tryReadRegister(addr); };
    const auto readOr0 = [this](std::optional<int> addr) -> QCoro::Task<int> {
        if (!addr)
            co_return 0;
        co_return(co_await _tryReadRegister(*addr)).value_or(0);
    };

    if (const auto r = co_await read(p.resolutionReg))
        applyTempScaling(*r == 1 ? 1.0 : 0.1);
    const auto room = co_await read(p.roomReg);
    const auto coil = co_await read(p.coilReg);
    if (_stale(generation))
        co_return;

    if (!room && !coil) {
        // The first silent cycle keeps what is shown; later ones clear it.
        if (++_missedPolls >= 2) {
            d.clearValues();
            _appendTrend(std::nullopt, std::nullopt, QDateTime::currentDateTime());
        }
        _status = noResponseMessage(_device ? std::optional(_device->transport()) : std::nullopt, _slaveId);
        _notify();
        co_return;
    }
    _missedPolls = 0;

    const bool probeFamily = d.model == tiq260 || d.model == vm140;
    if (!probeFamily) {
        d.roomTemp = liveTemp(room, d.tempScale);
        d.coilTemp = liveTemp(coil, d.tempScale);
    }
    d.setpointReadout = storedTemp(co_await read(p.setpointReadoutReg));
    d.logHigh = storedTemp(co_await read(p.logHighReg));
    d.logLow = storedTemp(co_await read(p.logLowReg));
    d.setpoint = liveTemp(co_await read(p.setpointReg), d.tempScale);
    d.maxSetpoint = liveTemp(co_await read(p.maxSetpointReg), d.tempScale);
    d.minSetpoint = liveTemp(co_await read(p.minSetpointReg), d.tempScale);
    d.differential = liveTemp(co_await read(p.differentialReg), d.tempScale);
    d.relayBits = co_await readOr0(p.relayReg);
    d.faultWord1 = co_await readOr0(p.fault1Reg);
    if (_stale(generation))
        co_return;
    applyProbeFailures(d.faultWord1);

    // The model's own registers, one by one in their order, then decoded as the site's overview
    // decodes them.
    QHash<int, std::optional<int>> words;
    for (const int addr : modelStateAddresses(d.model, p))
        words.insert(addr, co_await read(addr));
    std::optional<QList<quint16>> faultLog;
    if (d.model == vm140)
        faultLog = co_await _tryReadBlock(vm140FaultLogStart, vm140FaultLogCount);
    if (_stale(generation))
        co_return;
    decodeModelState(d, room, coil, [&words](int addr) { return words.value(addr); }, faultLog);
    if (_stale(generation))
        co_return;

    co_await _pollCoils();
    if (_stale(generation))
        co_return;
    d.lastUpdate = QDateTime::currentDateTime();
    _appendTrend(d.coilTemp, d.roomTemp, *d.lastUpdate);
    _status = _connectedStatus();
    _notify();
}

QCoro::Task<void> ModbusService::_pollScanner() {
    const int generation = _linkGeneration;
    DashboardData &d = _dashboard;
    // The process values are the sign of life here: without them none of the other blocks is asked
    // for.
    const auto pv = co_await _tryReadBlock(69, 8);
    if (_stale(generation))
        co_return;
    if (!pv) {
        if (++_missedPolls >= 2) {
            // The readings go. A channel's input type and resolution are its settings: kept, since
            // without them every cached set point and limit of the channel would be read as whole
            // counts (ten or a hundred times too large) until the device answers again.
            const QList<ScannerChannel> settings = d.channels;
            d.clearValues();
            // Both sizes bound the loop, so it stays in range even if clearing changes the length
            // of the list.
            for (qsizetype i = 0; i < d.channels.size() && i < settings.size(); ++i) {
                d.channels[i].inputType = settings[i].inputType;
                d.channels[i].resolution = settings[i].resolution;
            }
        }
        _status = noResponseMessage(_device ? std::optional(_device->transport()) : std::nullopt, _slaveId);
        _notify();
        co_return;
    }
    _missedPolls = 0;
    const auto inp = co_await _tryReadBlock(5, 8);
    const auto clip = co_await _tryReadBlock(13, 8);
    const auto res = co_await _tryReadBlock(21, 8);
    const auto al = co_await _tryReadBlock(125, 2);
    if (_stale(generation))
        co_return;
    // Without an answer the earlier alarm words stay and are spread over the channels again below.
    if (al) {
        d.alarm1Status = al->at(0);
        d.alarm2Status = al->at(1);
    }
    bool rescale = false;
    for (int i = 0; i < scannerChannelCount; ++i) {
        ScannerChannel &channel = d.channels[i];
        channel.processValue = pv->at(i);
        if (inp) {
            // Compared before it is overwritten: a new input type or resolution changes what the
            // cached values mean.
            rescale |= channel.inputType != int(inp->at(i));
            channel.inputType = inp->at(i);
        }
        if (clip)
            channel.clipStatus = clip->at(i);
        if (res) {
            rescale |= channel.resolution != int(res->at(i));
            channel.resolution = res->at(i);
        }
        // Bit i belongs to channel i, so an alarm word of 0x04 flags the third channel.
        channel.alarm1 = bit(d.alarm1Status, i);
        channel.alarm2 = bit(d.alarm2Status, i);
    }
    // Runs once, after the loop, so that every channel already has its new settings.
    if (rescale)
        rescaleScannerValues();
    d.alarmActive = std::any_of(d.channels.cbegin(), d.channels.cend(),
                                [](const ScannerChannel &c) { return c.alarm1 || c.alarm2; });
    d.lastUpdate = QDateTime::currentDateTime();
    _status = _connectedStatus();
    _notify();
}

} // namespace keldra
