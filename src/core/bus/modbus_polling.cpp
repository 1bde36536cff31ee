// Model detection and the poll cycles of the bus service: controllers (five families and
// pack models), scanners; the meter cycle lives in meter_polling.cpp.
#include "catalogue/controller_registry.h"
#include "base/diagnostics.h"
#include "bus/modbus_service.h"

namespace keldra {

namespace {

// The poll cycle picks its decoding by comparing these names with the dashboard's model, so each
// must match that text exactly. A name that matches no branch falls through to the last, unmasked
// one.
constexpr QStringView keldra4410 = u"Keldra 4410";
constexpr QStringView rcx3050 = u"RCX 3050";
constexpr QStringView rcx1800t = u"RCX 1800T";
constexpr QStringView tiq260 = u"TiQ 260";
constexpr QStringView vm140 = u"VM 140";

// Bits count from zero at the low end: bit(0x20, 5) is true.
bool bit(int word, int n) { return (word >> n) & 1; }

// Both fields are overwritten together, so a temperature never stands beside the status of an
// earlier reading.
void setProbe(std::optional<double> &temp, std::optional<QString> &status, const ProbeReading &reading) {
    temp = reading.temp;
    status = reading.status;
}

// A probe that is switched off (raw 1003) raises no fail alarm: probe n's two bits start at 2(n-1).
int withoutDisabledProbes(int word, std::initializer_list<std::optional<int>> probes) {
    int shift = 0;
    for (const auto &raw : probes) {
        // With word 0x00F and only the second probe at 1003, shift is 2, the mask 0x3 << 2 is
        // 0x00C, and 0x003 remains.
        if (raw == 1003)
            word &= ~(0x3 << shift);
        shift += 2;
    }
    return word;
}

} // namespace

// Completed cycles set this text, which replaces both an earlier "no response" message and the ",
// auto)" form that detection leaves behind.
QString ModbusService::_connectedStatus() const {
    return QStringLiteral("Connected — ") + _dashboard.model + QStringLiteral(" (slave ") + QString::number(_slaveId) +
           QStringLiteral(")");
}

// Runs once the link is open and before polling starts, because the model decides which cycle and
// which registers are used. The link may go during each read, so the generation is compared again
// after every wait before anything more is written.
QCoro::Task<void> ModbusService::_detectModel() {
    const int generation = _linkGeneration;
    _controllerCode = co_await _tryReadRegister(2);
    if (_stale(generation))
        co_return;
    std::optional<QString> claimed;
    if (_controllerCode)
        claimed = _registry.modelForCode(*_controllerCode);
    // A chosen model wins over the code the device reports. In automatic mode an unanswered read
    // or a code unknown to the registry both end at the default model.
    const bool automatic = _modelOverride == QStringLiteral("auto");
    _dashboard.setModel(automatic ? claimed.value_or(defaultModel.toString()) : _modelOverride);

    // The revision register depends on the model, so setModel has to come first: scanners keep it
    // at 0, the others at 1.
    _softwareRevision = co_await _tryReadRegister(_dashboard.isScanner() ? 0 : 1);
    if (_stale(generation))
        co_return;
    _status = QStringLiteral("Connected — ") + _dashboard.model + QStringLiteral(" (slave ") +
              QString::number(_slaveId) + (automatic ? QStringLiteral(", auto)") : QStringLiteral(")"));
    _notify();
}

void ModbusService::_startPolling() {
    _pollTimer.stop();
    if (!_continuousRead)
        return;
    // The timer is restarted before the first cycle, so that cycle runs at once and the next tick
    // follows one full period later.
    _pollTimer.start(_timings.pollPeriod);
    (void)_pollOnce();
}

// Ticks that arrive while a cycle is still waiting for replies are dropped, not queued. Exceptions
// end here because the callers discard the task and could not handle them.
QCoro::Task<void> ModbusService::_pollOnce() {
    if (_pollBusy || _state != LinkState::connected || !_continuousRead)
        co_return;
    // Set before the first wait, so a second call cannot pass the check above while this cycle is
    // suspended.
    _pollBusy = true;
    const int generation = _linkGeneration;
    try {
        if (_dashboard.isScanner())
            co_await _pollScanner();
        else if (_dashboard.isMeter())
            co_await _pollMeter();
        else
            co_await _pollController();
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
    // Also sent after a failed or outdated cycle, but not when the call returned at the first
    // check.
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
    // Two ways to read: this one keeps a missing answer visible as "no value", while readOr0 turns
    // it, or a register the profile lacks, into 0, which in a word of flags means no bit set.
    const auto read = [this](int addr) { return _tryReadRegister(addr); };
    const auto readOr0 = [this](std::optional<int> addr) -> QCoro::Task<int> {
        if (!addr)
            co_return 0;
        co_return(co_await _tryReadRegister(*addr)).value_or(0);
    };

    // The scale comes first because the conversions below use it. A register value of 1 selects
    // whole units, others tenths, so raw 250 means 25.0. Without an answer the earlier scale
    // stays.
    if (const auto r = co_await read(p.resolutionReg))
        applyTempScaling(*r == 1 ? 1.0 : 0.1);
    const auto room = co_await read(p.roomReg);
    const auto coil = co_await read(p.coilReg);
    if (_stale(generation))
        co_return;

    // These two reads double as the sign of life: one answer is enough for the cycle to go on.
    if (!room && !coil) {
        // The first silent cycle keeps what is shown; later ones clear it.
        if (++_missedPolls >= 2) {
            d.clearValues();
            // An empty sample marks the silence in the trend as a gap.
            _appendTrend(std::nullopt, std::nullopt, QDateTime::currentDateTime());
        }
        _status = noResponseMessage(_device ? std::optional(_device->transport()) : std::nullopt, _slaveId);
        _notify();
        co_return;
    }
    _missedPolls = 0;

    // For these two models room and coil served only as the sign of life; their temperatures come
    // from the probe registers in their own branches below.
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
    // Each branch below needs the relay bits and the first fault word, so they are read once here.
    d.relayBits = co_await readOr0(p.relayReg);
    d.faultWord1 = co_await readOr0(p.fault1Reg);
    if (_stale(generation))
        co_return;
    applyProbeFailures(d.faultWord1);

    if (d.model == rcx3050) {
        const int s = co_await readOr0(p.stateReg);
        d.faultWord6 = co_await readOr0(p.fault6Reg);
        d.faultWord7 = co_await readOr0(p.fault7Reg);
        d.faultWord8 = co_await readOr0(p.fault8Reg);
        d.faultWord9 = co_await readOr0(p.fault9Reg);
        d.cooling = bit(d.relayBits, 0);
        d.defrosting = bit(d.relayBits, 5);
        // The masks pick the bits that count as an alarm; other bits stay in the stored words
        // without raising one. 0x667 takes bits 0, 1, 2, 5, 6, 9 and 10, so a faultWord6 of 0x008
        // alone is no alarm.
        d.alarmActive = bit(s, 8) || bit(d.relayBits, 7) || (d.faultWord1 & 0x1FF) || (d.faultWord6 & 0x667) ||
                        (d.faultWord7 & 0x1F) || (d.faultWord8 & 0xFFF) || (d.faultWord9 & 0x3F);
    } else if (d.model == rcx1800t) {
        d.stateWord = co_await readOr0(p.stateReg);
        d.faultWord2 = co_await readOr0(p.fault2Reg);
        // Raw 501 and 502 are codes, not temperatures. They are tested on the unscaled word, since
        // in tenths 501 could pass for 50.1.
        if (room == 501 || room == 502)
            d.roomTemp.reset();
        if (coil == 501 || coil == 502)
            d.coilTemp.reset();
        d.cooling = bit(d.relayBits, 2);
        d.defrosting = rcx1800tDefrosting(d.stateWord);
        d.alarmActive = bit(d.relayBits, 4) || (d.faultWord1 & 0xFF) || (d.faultWord2 & 0x13);
    } else if (d.model == tiq260) {
        if (const auto cp = co_await read(5))
            d.controlProbe = *cp;
        // The raw words are kept in locals because the fault mask below needs them too: the 1003
        // code is recognised before scaling.
        const auto c = co_await read(6);
        const auto p1 = co_await read(7);
        const auto p2 = co_await read(8);
        const auto p3 = co_await read(9);
        const auto p4 = co_await read(10);
        setProbe(d.roomTemp, d.roomStatus, _probe(c));
        setProbe(d.probe1Temp, d.probe1Status, _probe(p1));
        setProbe(d.probe2Temp, d.probe2Status, _probe(p2));
        setProbe(d.probe3Temp, d.probe3Status, _probe(p3));
        setProbe(d.probe4Temp, d.probe4Status, _probe(p4));
        d.faultWord2 = co_await readOr0(p.fault2Reg);
        // The cleaned word is what gets stored, so the alarm below can test it against zero
        // without another mask. Probes 1 to 4 own bits 0 to 7; bits 8 to 11 pass unchanged.
        d.faultWord1 = withoutDisabledProbes(d.faultWord1 & 0xFFF, {p1, p2, p3, p4});
        // Word numbers do not follow register order, and they differ between models: register 25
        // is faultWord3 here but faultWord4 in the next branch.
        d.faultWord3 = co_await readOr0(25);
        d.faultWord4 = co_await readOr0(26);
        d.faultWord5 = co_await readOr0(24);
        // Probe 1 stands in as the coil value, which is what the trend records.
        d.coilTemp = d.probe1Temp;
        d.cooling = bit(d.relayBits, 2);
        d.defrosting = false;
        d.alarmActive = bit(d.relayBits, 4) || d.faultWord1 != 0 || (d.faultWord2 & 0x49) ||
                        (d.faultWord3 & 0x945) || (d.faultWord4 & 0x9) || (d.faultWord5 & 0x201);
    } else if (d.model == vm140) {
        if (const auto cp = co_await read(5))
            d.controlProbe = *cp;
        const auto c = co_await read(6);
        const auto p1 = co_await read(7);
        const auto p2 = co_await read(8);
        const auto p3 = co_await read(9);
        const auto i = co_await read(10);
        setProbe(d.roomTemp, d.roomStatus, _probe(c));
        setProbe(d.probe1Temp, d.probe1Status, _probe(p1));
        setProbe(d.probe2Temp, d.probe2Status, _probe(p2));
        setProbe(d.probe3Temp, d.probe3Status, _probe(p3));
        // No answer or one of these codes means no current; otherwise the raw value counts tenths,
        // so 123 becomes 12.3.
        if (!i || *i == 1003 || *i == 1004 || *i == 1005 || *i == 1007)
            d.compressorCurrent.reset();
        else
            d.compressorCurrent = signedWord(*i) * 0.1;
        // Only three probes here: the mask drops bits 6 and 7, where a fourth probe's pair would
        // sit, so 0x0C0 becomes 0.
        d.faultWord1 = withoutDisabledProbes(d.faultWord1 & 0xF3F, {p1, p2, p3});
        d.faultWord2 = co_await readOr0(p.fault2Reg);
        d.faultWord8 = co_await readOr0(22);
        d.faultWord5 = co_await readOr0(23);
        d.faultWord3 = co_await readOr0(24);
        d.faultWord4 = co_await readOr0(25);
        d.faultWord6 = co_await readOr0(27);
        // The list is replaced only after a successful read; a failed one keeps the earlier codes.
        // Zero entries are skipped, so a block of ten zeros gives an empty list.
        if (const auto log = co_await _tryReadBlock(40, 10)) {
            d.faultCodes.clear();
            for (quint16 code : *log) {
                if (code != 0)
                    d.faultCodes.append(code);
            }
        }
        d.coilTemp = d.probe1Temp;
        d.cooling = bit(d.relayBits, 2);
        d.defrosting = false;
        d.alarmActive = bit(d.relayBits, 4) || d.faultWord1 != 0 || (d.faultWord2 & 0x3849) ||
                        (d.faultWord8 & 0xF0F) || (d.faultWord5 & 0x3D9) || (d.faultWord3 & 0xD15) ||
                        (d.faultWord4 & 0x39) || (d.faultWord6 & 0x5);
    } else {
        // No masks in this branch: any bit in either fault word raises the alarm.
        d.faultWord2 = co_await readOr0(p.fault2Reg);
        d.cooling = bit(d.relayBits, 1);
        d.defrosting = bit(d.relayBits, 2);
        d.alarmActive = d.faultWord1 > 0 || d.faultWord2 > 0;
    }
    if (_stale(generation))
        co_return;

    co_await _pollCoils();
    if (_stale(generation))
        co_return;
    d.lastUpdate = QDateTime::currentDateTime();
    // The trend sample shares its time with lastUpdate, and comes after the branches because they
    // may still empty or replace the two temperatures.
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
