// The energy meter: its input offset and float order are found after connecting, then each
// cycle reads the float block and the counter block and finds the run hour.
#include "catalogue/controller_registry.h"
#include "catalogue/meter.h"
#include "bus/modbus_service.h"

namespace keldra {

namespace {

constexpr int frequencyAddr = 50;
constexpr int runHourAddr = 114;

} // namespace

// Clears both findings so that the next search runs again; until then shift 0 and the word-swapped
// order apply.
void ModbusService::_resetMeterDecoding() {
    _inputShiftSettled = false;
    _inputShift = 0;
    _floatOrderSettled = false;
    _floatOrder = FloatOrder::wordSwapped;
}

// Tries input offset 0, then 1, and keeps the first that returns two words. Later calls return at
// once until _resetMeterDecoding clears the flag.
QCoro::Task<void> ModbusService::_findMeterInputShift() {
    if (_inputShiftSettled)
        co_return;
    const int generation = _linkGeneration;
    for (int shift : {0, 1}) {
        try {
            // Read at the shift itself: the shift is not known yet, so none is added.
            const auto response = co_await _transact(ModbusRtu::readInputRegisters(_slaveId, shift, 2),
                                                     ModbusRtu::fnReadInputRegisters);
            if (response.words.size() < 2)
                continue;
            _inputShift = shift;
            _inputShiftSettled = true;
            co_return;
        } catch (const ModbusException &) {
            // With the link still up, the error just means this offset was refused. With the link
            // gone nothing was learned, so the error goes on and the search stays unsettled.
            if (_linkGone(generation))
                throw;
        }
    }
    // Neither offset answered: settle on 0, so that the search is not repeated.
    _inputShift = 0;
    _inputShiftSettled = true;
}

// Judges the order from the two words of the frequency register. When the read fails or the words
// fit no order, it stays unsettled and _settleMeterFloatOrder tries again during polling.
QCoro::Task<void> ModbusService::_findMeterFloatOrder() {
    if (_floatOrderSettled)
        co_return;
    const auto words = co_await _tryReadInputBlock(frequencyAddr, 2);
    if (!words)
        co_return;
    if (const auto order = meterFloatOrderFor(words->at(0), words->at(1))) {
        _floatOrder = *order;
        _floatOrderSettled = true;
    }
}

// A refused block becomes an empty result the caller can skip; a lost link still throws.
QCoro::Task<std::optional<QList<quint16>>> ModbusService::_tryReadInputBlock(int start, int count) {
    const int generation = _linkGeneration;
    try {
        co_return co_await readInputs(start, count);
    } catch (const ModbusException &) {
        if (_linkGone(generation))
            throw;
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QList<quint16>>> ModbusService::_readMeterBlock(int start, int count) {
    auto words = co_await _tryReadInputBlock(start, count);
    // The full counter block is 31 words, 86 to 116. The shorter retry ends at 115, which still
    // covers the run hour pair at 114 and 115 but not one starting at 115.
    if (!words && start == 86)
        words = co_await _tryReadInputBlock(86, 30);
    co_return words;
}

void ModbusService::_settleMeterFloatOrder(int start, const QList<quint16> &words) {
    if (_floatOrderSettled)
        return;
    // For the block at 0 the pair sits at index 50; for the block at 86 the index is -36, so that
    // block cannot settle the order.
    const int at = frequencyAddr - start;
    if (at < 0 || at + 1 >= words.size())
        return;
    if (const auto order = meterFloatOrderFor(words.at(at), words.at(at + 1))) {
        _floatOrder = *order;
        _floatOrderSettled = true;
    }
}

// Finds the run hour in the counter block and stores it under address 114 even when it was found
// at another address, so readers need one key. It decodes with the current float order, which
// therefore has to be settled first where possible.
void ModbusService::_storeMeterRunHour(int start, const QList<quint16> &words) {
    const auto wordAt = [&](int addr) -> std::optional<quint16> {
        const int i = addr - start;
        if (i < 0 || i >= words.size())
            return std::nullopt;
        return words.at(i);
    };
    const auto decode = [this](quint16 w0, quint16 w1) { return decodeFloat32(w0, w1, _floatOrder); };
    const auto found = meterRunHourFrom(decode, wordAt);
    // Without a find, the pair at 114 is decoded anyway and runHourAddress is left empty.
    const int addr = found ? found->addr : runHourAddr;
    const auto w0 = wordAt(addr);
    const auto w1 = wordAt(addr + 1);
    // The block is too short for the pair: the previous value stays.
    if (!w0 || !w1)
        return;
    const double hours = found ? found->hours : decode(*w0, *w1);
    _dashboard.meter.runHourAddress = found ? std::optional(found->addr) : std::nullopt;
    _dashboard.meter.values[runHourAddr] = hours;
    if (findParam(meterModel.toString(), runHourAddr, RegSpace::input))
        _paramValues[runHourAddr + inputKeyOffset] = hours;
}

QCoro::Task<void> ModbusService::_pollMeter() {
    const int generation = _linkGeneration;
    const QList<ParamDef> list = params();
    bool anyBlock = false;
    // The block at 0 holds the frequency and comes first, so the float order can settle before the
    // counters are decoded.
    for (const auto &[start, count] : {std::pair{0, 58}, std::pair{86, 31}}) {
        const auto words = co_await _readMeterBlock(start, count);
        // The connection may have changed during the wait; this reply must not be written into the
        // new one's state.
        if (_stale(generation))
            co_return;
        if (!words)
            continue;
        anyBlock = true;
        _settleMeterFloatOrder(start, *words);
        if (start == 86) {
            // A 30-word reply after a 31-word one would otherwise leave the old word 116 behind.
            _dashboard.meter.counterWords.clear();
            for (int i = 0; i < words->size(); ++i)
                _dashboard.meter.counterWords[86 + i] = words->at(i);
        }
        for (const ParamDef &def : list) {
            // The run hour may sit at a shifted address, so _storeMeterRunHour handles it below.
            if (def.space != RegSpace::input || def.addr == runHourAddr)
                continue;
            const int offset = def.addr - start;
            // Takes only definitions that lie wholly inside this block: address 94 is outside the
            // block at 0 and has offset 8 in the block at 86.
            if (offset < 0 || words->size() < offset + def.words())
                continue;
            const auto value = def.decodeWords(words->mid(offset, def.words()), _floatOrder, 1.0);
            if (!value)
                continue;
            _dashboard.meter.values[def.addr] = *value;
            _paramValues[def.addr + inputKeyOffset] = *value;
        }
        if (start == 86)
            _storeMeterRunHour(86, *words);
    }
    if (anyBlock) {
        _missedPolls = 0;
        _dashboard.lastUpdate = QDateTime::currentDateTime();
        _status = _connectedStatus();
    } else {
        // One missed cycle keeps the last readings on show; the second in a row clears them. A
        // single answered block resets the count.
        if (++_missedPolls >= 2)
            _dashboard.clearValues();
        _status = noResponseMessage(_device ? std::optional(_device->transport()) : std::nullopt, _slaveId);
    }
    _notify();
}

} // namespace keldra
