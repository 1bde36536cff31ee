/*
 * Turns a model name and the line options into a filled register bank with the matching behaviour
 * attached. The layout decides first which addresses exist; then single-word holding registers get
 * defaults, the identity registers are set, and the model's preferred values go on top. Each step
 * may overwrite the one before, so their order matters. Limits that depend on other settings are
 * settled only once those values are in place, and the behaviour object is created last, on the
 * finished bank.
 */
#include "map_builder.h"

#include "controller_model.h"
#include "meter_model.h"
#include "scanner_model.h"

#include <algorithm>
#include <cmath>

namespace keldra::sim {
namespace {

constexpr int codeRegister = 2;
constexpr quint16 controllerRevision = 107;
constexpr quint16 scannerFirmware = 203;
const QString meterModel = QStringLiteral("EMT-610");

bool isScanner(const QString &model) {
    return model == QStringLiteral("KD-SCU-08") || model == QStringLiteral("KD-SCV-08");
}

// The small slack lets a value that misses a limit only by floating-point rounding count as
// inside.
bool inRange(const ParamDef &def, double value) { return value >= def.min - 1e-9 && value <= def.max + 1e-9; }

// A value any real unit could hold: the device's own address and baud rate where a setting names
// them, else the first labelled option, else the value nearest zero.
double defaultValue(const ParamDef &def, const DeviceSpec &device, const Options &options) {
    const QString code = def.code.toLower();
    if ((code == QStringLiteral("id") || code == QStringLiteral("did")) && inRange(def, device.slave))
        return device.slave;
    // What is stored is the option's key, not the baud rate: at 9600 baud, an option with key 3
    // and label "9600" gives 3.
    for (const auto &[key, label] : def.options) {
        if (label == QString::number(options.baud) && inRange(def, key))
            return key;
    }
    for (const auto &[key, label] : def.options) {
        if (inRange(def, key))
            return key;
    }
    // Zero if the range holds it, else the nearer limit: 5 to 30 gives 5, and -50 to -10 gives
    // -10. The definition must have min no greater than max, as std::clamp requires.
    return std::clamp(0.0, def.min, def.max);
}

quint16 rawOf(const ParamDef &def, double value, double tempStep) {
    return static_cast<quint16>(def.displayToRaw(value, tempStep));
}

BankLayout layoutFor(const DeviceSpec &device, const Options &options) {
    const QString &model = device.model;
    BankLayout layout;
    layout.defs = builtinParamsFor(model);
    layout.inputShift = options.inputShift;
    if (model == meterModel) {
        // The counter block is read 31 words long, one past the run hour.
        layout.extraInput.insert(116);
        // Leaving here, as the scanners do below, keeps the layout's coil range at 1 to 0, so no
        // coil answers, and sets no resolution register.
        return layout;
    }
    if (isScanner(model))
        return layout;
    const HardwareProfile p = hardwareProfileFor(model);
    layout.resolutionReg = p.resolutionReg;
    layout.extraHolding = {1, codeRegister, p.resolutionReg, p.roomReg, p.coilReg, p.setpointReadoutReg,
                           p.logHighReg, p.logLowReg, p.setpointReg, p.maxSetpointReg, p.minSetpointReg,
                           p.differentialReg, p.highAlarmReg, p.lowAlarmReg, p.relayReg, p.fault1Reg};
    // These registers are optional in the profile; only the ones a model has become readable.
    for (const auto &reg : {p.fault2Reg, p.stateReg, p.fault6Reg, p.fault7Reg, p.fault8Reg, p.fault9Reg}) {
        if (reg)
            layout.extraHolding.insert(*reg);
    }
    // Registers the chiller families poll beyond their profile.
    if (model == QStringLiteral("TiQ 260") || model == QStringLiteral("VM 140")) {
        for (int a = 5; a <= 10; ++a)
            layout.extraHolding.insert(a);
        for (int a = 22; a <= 27; ++a)
            layout.extraHolding.insert(a);
        if (model == QStringLiteral("VM 140")) {
            for (int a = 40; a <= 49; ++a)
                layout.extraHolding.insert(a);
        }
    }
    const QList<CoilDef> coils = coilsFor(model);
    // With no coils, minmax_element would return the end iterator, which must not be dereferenced.
    // The bank takes one continuous range, so coils defined at 1, 2 and 5 make 3 and 4 answer too.
    if (!coils.isEmpty()) {
        const auto [lo, hi] = std::minmax_element(coils.begin(), coils.end(),
                                                  [](const CoilDef &a, const CoilDef &b) { return a.addr < b.addr; });
        layout.firstCoil = lo->addr;
        layout.lastCoil = hi->addr;
    }
    return layout;
}

QMap<int, double> preferencesFor(const QString &model) {
    if (model == meterModel)
        return meterPreferences();
    if (isScanner(model))
        return scannerPreferences(model == QStringLiteral("KD-SCU-08"));
    return controllerPreferences(model);
}

// Settings whose range follows other settings (or whose meaning follows a gate) are brought inside
// the range in force; a few passes settle chains of such limits.
void settleDependentValues(RegisterBank &bank, const DeviceSpec &device, const Options &options) {
    // Looks values up in the bank at the time of the call, so a setting corrected earlier in a
    // pass already counts for the definitions after it.
    const ParamDef::ValueOfCode valueOf = [&bank](const QString &code) { return bank.displayValueOfCode(code); };
    // If A is limited by B and B by C, listed in that order, the first pass checks A against the
    // old B and then corrects B; the second pass brings A in line.
    for (int pass = 0; pass < 3; ++pass) {
        for (const ParamDef &def : bank.defs()) {
            if (def.space != RegSpace::holding || def.words() != 1 || (!def.alt && !def.minDep && !def.maxDep))
                continue;
            // The gate's current value picks the definition in force first, because the dependent
            // limits are then applied to that one.
            const ParamDef effective = def.alt ? def.effective(valueOf(def.alt->gate)) : def;
            const ParamDef narrowed = effective.narrowed(valueOf);
            const double step = bank.tempStep();
            // An empty range is left alone: no value would fit, and std::clamp needs min no
            // greater than max.
            if (narrowed.min > narrowed.max || rawFits(narrowed, bank.holding(def.addr), step))
                continue;
            const double current = narrowed.rawToDisplay(bank.holding(def.addr), step);
            // A plain number moves to the nearest limit, so 12 in a range of 0 to 8 becomes 8. A
            // setting with options gets a fresh default instead, since a clamped number might
            // match no option.
            const double value = narrowed.options.empty() ? std::clamp(current, narrowed.min, narrowed.max)
                                                           : defaultValue(narrowed, device, options);
            bank.setHolding(def.addr, rawOf(narrowed, value, step));
        }
    }
}

} // namespace

// Returns 0 when the model has no table entry with a code.
int detectionCodeOf(const QString &model) {
    for (const DetectionEntry &entry : builtinDetectionTable()) {
        if (entry.model == model && !entry.codes.isEmpty())
            return entry.codes.first();
    }
    return 0;
}

int revisionRegisterOf(const QString &model) { return isScanner(model) ? 0 : 1; }

Device buildDevice(const DeviceSpec &spec, const Options &options) {
    const QString &model = spec.model;
    Device device;
    // The bank lives on the heap because the behaviour object is built on a reference to it, which
    // must stay valid when the Device is moved. Device declares the bank first, so the behaviour
    // is destroyed before it.
    device.bank = std::make_unique<RegisterBank>(layoutFor(spec, options));
    RegisterBank &bank = *device.bank;

    const double step = bank.tempStep();
    for (const ParamDef &def : bank.defs()) {
        if (def.space == RegSpace::holding && def.words() == 1)
            bank.setHolding(def.addr, rawOf(def, defaultValue(def, spec, options), step));
    }
    bank.setHolding(codeRegister, static_cast<quint16>(detectionCodeOf(model)));
    bank.setHolding(revisionRegisterOf(model), isScanner(model) ? scannerFirmware : controllerRevision);

    const QMap<int, double> preferred = preferencesFor(model);
    for (auto it = preferred.begin(); it != preferred.end(); ++it) {
        if (!bank.holdingExists(it.key()))
            continue;
        const ParamDef *def = bank.holdingDef(it.key());
        // Without a definition there is no scale, so the rounded number is stored as a signed
        // 16-bit word: -5 becomes 0xFFFB. With one, the value is in display units and is clamped
        // and scaled; definitions of more than one word are skipped.
        if (!def)
            bank.setHolding(it.key(), static_cast<quint16>(static_cast<qint16>(std::lround(it.value()))));
        else if (def->words() == 1)
            bank.setHolding(it.key(), rawOf(*def, std::clamp(it.value(), def->min, def->max), step));
    }
    // Preferences were clamped only to the fixed limits of their definitions, so this has to
    // follow them.
    settleDependentValues(bank, spec, options);

    if (model == meterModel)
        device.model = std::make_unique<MeterModel>(bank, options.floatOrder);
    else if (isScanner(model))
        device.model = std::make_unique<ScannerModel>(model == QStringLiteral("KD-SCU-08"), bank);
    else
        device.model = std::make_unique<ControllerModel>(model, bank);
    return device;
}

} // namespace keldra::sim
