/*
 * Keeps the tables libmodbus answers from, beside slot tables that tell which addresses exist and
 * which definition covers each. The constructor sizes both from the layout; the existence checks
 * and writeRefusal then judge what a master asks for. Plain setters write straight into the
 * mapping, while the live setters give way to pinned registers. Input addresses are map addresses
 * and coils count from 1, except in the two OnWire checks, which convert from the master's
 * numbering.
 */
#include "register_bank.h"

#include <modbus.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace keldra::sim {
namespace {

double stepOf(ScaleRule scale, double tempStep) {
    switch (scale) {
    case ScaleRule::temp:
        return tempStep;
    case ScaleRule::fixed01:
        return 0.1;
    case ScaleRule::fixed10:
        return 1.0;
    }
    return 1.0;
}

} // namespace

// Registers carry no sign of their own: a definition from 0 to 65535 means the word unsigned, one
// from -50 to 150 means it signed, so a raw word is accepted when either reading is in range.
bool rawFits(const ParamDef &def, quint16 raw, double tempStep) {
    const double step = stepOf(def.scale, tempStep);
    // The small tolerance absorbs rounding in the division: 0.3 / 0.1 comes out just below 3, and
    // a bare floor would make the top limit 2.
    const double lo = std::ceil(def.min / step - 1e-6);
    const double hi = std::floor(def.max / step + 1e-6);
    // With a range of -50 to 150 and a step of 0.1 the limits are -500 and 1500. Raw 65036 is -500
    // when signed and passes; raw 65035 is -501 and fails under both readings.
    const double asSigned = static_cast<std::int16_t>(raw);
    const double asUnsigned = raw;
    return (asSigned >= lo && asSigned <= hi) || (asUnsigned >= lo && asUnsigned <= hi);
}

void RegisterBank::MappingFree::operator()(_modbus_mapping_t *mapping) const { modbus_mapping_free(mapping); }

RegisterBank::RegisterBank(const BankLayout &layout)
    : _defs(layout.defs), _firstCoil(layout.firstCoil), _lastCoil(layout.lastCoil), _inputShift(layout.inputShift),
      _resolutionReg(layout.resolutionReg) {
    int holdingCount = 0;
    int inputCount = 0;
    for (const ParamDef &def : _defs) {
        int &count = def.space == RegSpace::input ? inputCount : holdingCount;
        // The table must reach one past the last word used: a two-word value at address 10 needs
        // 12 entries.
        count = std::max(count, def.addr + def.words());
    }
    for (const int address : layout.extraHolding)
        holdingCount = std::max(holdingCount, address + 1);
    for (const int address : layout.extraInput)
        inputCount = std::max(inputCount, address + 1);
    // New slots start as not existing, so an address that nothing below fills in remains a gap.
    _holding.resize(static_cast<std::size_t>(holdingCount));
    _input.resize(static_cast<std::size_t>(inputCount));
    _latched.resize(_holding.size());
    // Every word of a longer value points to the same definition. Where two definitions overlap,
    // the later one takes the word.
    for (int i = 0; i < _defs.size(); ++i) {
        const ParamDef &def = _defs[i];
        std::vector<Slot> &table = def.space == RegSpace::input ? _input : _holding;
        for (int w = 0; w < def.words(); ++w)
            table[static_cast<std::size_t>(def.addr + w)] = {true, i};
    }
    // Extras come after the definitions and fill only empty slots; otherwise a register listed in
    // both would lose its definition and become read-only.
    for (const int address : layout.extraHolding) {
        if (!_holding[static_cast<std::size_t>(address)].exists)
            _holding[static_cast<std::size_t>(address)] = {true, -1};
    }
    for (const int address : layout.extraInput) {
        if (!_input[static_cast<std::size_t>(address)].exists)
            _input[static_cast<std::size_t>(address)] = {true, -1};
    }
    // libmodbus answers from contiguous tables; the gaps are refused before it is asked.
    _mapping.reset(modbus_mapping_new_start_address(0, std::max(_lastCoil, 1), 0, 0, 0,
                                                    std::max(holdingCount, 1), 0,
                                                    std::max(inputCount + _inputShift, 1)));
}

RegisterBank::~RegisterBank() = default;

// One gap anywhere in the range refuses the whole range, as does a count below 1.
bool RegisterBank::holdingExists(int address, int count) const {
    if (address < 0 || count < 1 || address + count > static_cast<int>(_holding.size()))
        return false;
    return std::all_of(_holding.begin() + address, _holding.begin() + address + count,
                       [](const Slot &slot) { return slot.exists; });
}

bool RegisterBank::inputExistsOnWire(int address, int count) const {
    // With a shift of 1, wire address 1 is map address 0, and wire address 0 becomes -1 and is
    // refused.
    const int first = address - _inputShift;
    if (first < 0 || count < 1 || first + count > static_cast<int>(_input.size()))
        return false;
    return std::all_of(_input.begin() + first, _input.begin() + first + count,
                       [](const Slot &slot) { return slot.exists; });
}

bool RegisterBank::coilsExistOnWire(int address, int count) const {
    // Existing coils form one unbroken run, so testing the two ends covers those between. Wire
    // address 0 with count 8 tests coils 1 and 8.
    return count >= 1 && coilExists(address + 1) && coilExists(address + count);
}

QList<int> RegisterBank::holdingAddresses() const {
    QList<int> out;
    for (int a = 0; a < static_cast<int>(_holding.size()); ++a) {
        if (_holding[static_cast<std::size_t>(a)].exists)
            out.append(a);
    }
    return out;
}

QList<int> RegisterBank::inputAddresses() const {
    QList<int> out;
    for (int a = 0; a < static_cast<int>(_input.size()); ++a) {
        if (_input[static_cast<std::size_t>(a)].exists)
            out.append(a);
    }
    return out;
}

// Null means either no such register or one without a definition. The pointer leads into _defs, so
// it must not outlive the bank.
const ParamDef *RegisterBank::holdingDef(int address) const {
    if (!holdingExists(address))
        return nullptr;
    const int index = _holding[static_cast<std::size_t>(address)].def;
    return index < 0 ? nullptr : &_defs[index];
}

const ParamDef *RegisterBank::defByCode(const QString &code) const {
    for (const ParamDef &def : _defs) {
        if (def.code == code)
            return &def;
    }
    return nullptr;
}

std::optional<int> RegisterBank::writeRefusal(int address, quint16 raw) const {
    const ParamDef *def = holdingDef(address);
    // Live registers without a definition are refused here too, with the same code as missing
    // ones.
    if (!def || !def->writable)
        return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    // One word of a longer value says nothing about the value until the others are written too.
    if (def->words() > 1)
        return std::nullopt;
    // Where a definition has an alternative, the gate parameter's present value decides which one
    // judges the write, so the gate has to be written first.
    const ParamDef effective = def->alt ? def->effective(displayValueOfCode(def->alt->gate)) : *def;
    if (!rawFits(effective, raw, tempStep()))
        return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    return std::nullopt;
}

double RegisterBank::tempStep() const {
    // Without a resolution register, or with any value other than 1 in it, the step is 0.1.
    return _resolutionReg && holdingExists(*_resolutionReg) && holding(*_resolutionReg) == 1 ? 1.0 : 0.1;
}

std::optional<double> RegisterBank::displayValue(const ParamDef &def) const {
    if (def.space != RegSpace::holding || def.words() != 1)
        return std::nullopt;
    return def.rawToDisplay(holding(def.addr), tempStep());
}

std::optional<double> RegisterBank::displayValueOfCode(const QString &code) const {
    const ParamDef *def = defByCode(code);
    return def ? displayValue(*def) : std::nullopt;
}

// The address is not checked here, so it must lie inside the table.
quint16 RegisterBank::holding(int address) const { return _mapping->tab_registers[address]; }

void RegisterBank::setHolding(int address, quint16 value) { _mapping->tab_registers[address] = value; }

void RegisterBank::setLiveHolding(int address, quint16 value) {
    if (_pinnedHolding.contains(address) || !holdingExists(address))
        return;
    // Latched bits are merged into each simulated write: with bit 3 latched, writing 0 leaves 8.
    setHolding(address, value | _latched[static_cast<std::size_t>(address)]);
}

quint16 RegisterBank::input(int address) const { return _mapping->tab_input_registers[address + _inputShift]; }

void RegisterBank::setInput(int address, quint16 value) { _mapping->tab_input_registers[address + _inputShift] = value; }

void RegisterBank::setLiveInput(int address, quint16 value) {
    if (!_pinnedInput.contains(address))
        setInput(address, value);
}

bool RegisterBank::coil(int coil) const { return coilExists(coil) && _mapping->tab_bits[coil - 1] != 0; }

void RegisterBank::setCoil(int coil, bool on) {
    if (coilExists(coil))
        _mapping->tab_bits[coil - 1] = on ? 1 : 0;
}

void RegisterBank::releaseAll() {
    _pinnedHolding.clear();
    _pinnedInput.clear();
}

// Writes past a pin, because it uses setHolding and not the live setter.
void RegisterBank::latchBit(int address, int bit) {
    const auto mask = static_cast<quint16>(1u << bit);
    _latched[static_cast<std::size_t>(address)] |= mask;
    setHolding(address, holding(address) | mask);
}

// The latch has to go as well as the register bit, or the next live write would set the bit again.
void RegisterBank::clearBit(int address, int bit) {
    const auto mask = static_cast<quint16>(1u << bit);
    _latched[static_cast<std::size_t>(address)] &= static_cast<quint16>(~mask);
    setHolding(address, holding(address) & static_cast<quint16>(~mask));
}

bool RegisterBank::hasLatchedBits() const {
    return std::any_of(_latched.begin(), _latched.end(), [](quint16 bits) { return bits != 0; });
}

void RegisterBank::clearLatchedBits() {
    for (std::size_t a = 0; a < _latched.size(); ++a) {
        if (_latched[a] != 0) {
            // Only the latched bits are cleared; the register's other bits keep their values.
            setHolding(static_cast<int>(a), holding(static_cast<int>(a)) & static_cast<quint16>(~_latched[a]));
            _latched[a] = 0;
        }
    }
}

} // namespace keldra::sim
