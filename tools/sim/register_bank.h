#pragma once
// What the simulated device answers: its registers and coils (libmodbus's mapping, so that
// libmodbus builds the replies), which addresses exist, the definitions that judge writes, and the
// registers a control command has pinned against the simulation.

#include "catalogue/register_metadata.h"

#include <QList>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

struct _modbus_mapping_t;

namespace keldra::sim {

struct BankLayout {
    QList<ParamDef> defs;      // the model's built-in definitions
    QSet<int> extraHolding;    // live registers without a definition: readable, never writable
    QSet<int> extraInput;
    int firstCoil = 1;         // coils firstCoil..lastCoil answer; none when lastCoil < firstCoil
    int lastCoil = 0;
    int inputShift = 0;        // every input register is answered this many addresses higher
    std::optional<int> resolutionReg; // 1 there means whole degrees
};

// Whether raw is inside the definition's min…max, read with its scale and the temperature step.
bool rawFits(const ParamDef &def, quint16 raw, double tempStep);

class RegisterBank {
public:
    explicit RegisterBank(const BankLayout &layout);
    ~RegisterBank();
    RegisterBank(const RegisterBank &) = delete;
    RegisterBank &operator=(const RegisterBank &) = delete;

    _modbus_mapping_t *mapping() const { return _mapping.get(); }
    const QList<ParamDef> &defs() const { return _defs; }
    int inputShift() const { return _inputShift; }

    // Existence of addresses as a master sees them (input addresses after the shift, coils counted
    // from 0 as on the wire).
    bool holdingExists(int address, int count = 1) const;
    bool inputExistsOnWire(int address, int count = 1) const;
    bool coilsExistOnWire(int address, int count = 1) const;
    bool coilExists(int coil) const { return coil >= _firstCoil && coil <= _lastCoil; }
    QList<int> holdingAddresses() const;
    // Input addresses of the map, before the shift.
    QList<int> inputAddresses() const;

    // The definition that covers a holding register, or null for live registers without one.
    const ParamDef *holdingDef(int address) const;
    const ParamDef *defByCode(const QString &code) const;

    // Nothing when a master may write raw to the holding register; otherwise the Modbus exception
    // code: 2 for registers that do not exist or are read-only, 3 for values outside the
    // definition's range (read with its scale and the current resolution).
    std::optional<int> writeRefusal(int address, quint16 raw) const;

    // Degrees per raw count of temperatures: 1.0 while the resolution register holds 1, else 0.1.
    double tempStep() const;
    std::optional<double> displayValue(const ParamDef &def) const;
    std::optional<double> displayValueOfCode(const QString &code) const;

    quint16 holding(int address) const;
    void setHolding(int address, quint16 value);
    // Writes of the simulation: skipped while the register is pinned; latched bits stay set.
    void setLiveHolding(int address, quint16 value);
    // Input registers by map address (before the shift).
    quint16 input(int address) const;
    void setInput(int address, quint16 value);
    void setLiveInput(int address, quint16 value);
    bool coil(int coil) const;
    void setCoil(int coil, bool on);

    void pinHolding(int address) { _pinnedHolding.insert(address); }
    void pinInput(int address) { _pinnedInput.insert(address); }
    bool isHoldingPinned(int address) const { return _pinnedHolding.contains(address); }
    void releaseHolding(int address) { _pinnedHolding.remove(address); }
    void releaseInput(int address) { _pinnedInput.remove(address); }
    void releaseAll();

    // A register or coil that acknowledges every write and keeps its value, as a device does
    // that takes a write it then ignores (a locked parameter, a value it clamps back).
    void keepHolding(int address) { _keptHolding.insert(address); }
    void keepCoil(int coil) { _keptCoils.insert(coil); }
    bool isHoldingKept(int address) const { return _keptHolding.contains(address); }
    bool isCoilKept(int coil) const { return _keptCoils.contains(coil); }
    void keepNothing() {
        _keptHolding.clear();
        _keptCoils.clear();
    }
    // Reads that take in such a register get no answer at all, while writes to it are answered.
    void muteReads(int address) { _mutedReads.insert(address); }
    void unmuteReads() { _mutedReads.clear(); }
    bool readsMuted(int address, int count) const {
        for (int a = address; a < address + count; ++a) {
            if (_mutedReads.contains(a))
                return true;
        }
        return false;
    }

    // Fault bits raised by hand stay set, whatever the simulation writes, until cleared.
    void latchBit(int address, int bit);
    void clearBit(int address, int bit);
    bool hasLatchedBits() const;
    void clearLatchedBits();

private:
    struct Slot {
        bool exists = false;
        int def = -1; // index into _defs, -1 for a live register without one
    };

    QList<ParamDef> _defs;
    std::vector<Slot> _holding;
    std::vector<Slot> _input; // by map address
    int _firstCoil;
    int _lastCoil;
    int _inputShift;
    std::optional<int> _resolutionReg;
    QSet<int> _pinnedHolding;
    QSet<int> _pinnedInput;
    QSet<int> _keptHolding;
    QSet<int> _keptCoils;
    QSet<int> _mutedReads;
    std::vector<quint16> _latched; // per holding register

    struct MappingFree {
        void operator()(_modbus_mapping_t *mapping) const;
    };
    std::unique_ptr<_modbus_mapping_t, MappingFree> _mapping;
};

} // namespace keldra::sim
