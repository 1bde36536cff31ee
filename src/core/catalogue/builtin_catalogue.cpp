// The built-in register maps as one catalogue: parameter lists in model order, detection codes,
// hardware profiles of the controllers and their coils.

#include "catalogue/builtin_tables.h"
#include "catalogue/register_metadata.h"

namespace keldra {
namespace {

// The built-in models, in the order they are offered, each with the parser of its parameter list.
struct BuiltinModel {
    QString model;
    // Holds the function, not its result, so the table can be built and its names read without
    // parsing anything. Being a plain function pointer, it accepts a lambda only if that captures
    // nothing.
    QList<ParamDef> (*params)();
};

// Built on the first call and kept, which makes it independent of the order in which static
// objects are set up. Its row order carries over to builtinParamMap and builtinModelKeys.
const QList<BuiltinModel> &builtinModels() {
    static const QList<BuiltinModel> table = {
        {QStringLiteral("Keldra 4410"), builtin::keldra4410Params},
        {QStringLiteral("RCX 3050"), builtin::rcx3050Params},
        {QStringLiteral("RCX 1800T"), builtin::rcx1800tParams},
        {QStringLiteral("TiQ 260"), builtin::tiq260Params},
        {QStringLiteral("KD-SCU-08"), [] { return builtin::scannerParams(true); }},
        {QStringLiteral("KD-SCV-08"), [] { return builtin::scannerParams(false); }},
        {QStringLiteral("EMT-610"), builtin::meterParams},
        {QStringLiteral("VM 140"), builtin::vm140Params},
    };
    return table;
}

// Runs the parsers of all eight models; builtinParamMap keeps the result so that this happens
// once.
QList<ModelParams> buildParamMap() {
    QList<ModelParams> map;
    for (const BuiltinModel &entry : builtinModels()) {
        map.append({entry.model, entry.params()});
        // Kept for the whole run: the room the list grew into while parsing is given back.
        map.last().params.squeeze();
    }
    return map;
}

struct ModelProfile {
    QString model;
    HardwareProfile profile;
};

// Field order: resolution, room, coil, set point readout, log high, log low, set point, max set point,
// min set point, differential, high alarm, low alarm, relay, fault 1, fault 2, state, faults 6 to 9.
const QList<ModelProfile> &profiles() {
    // Values are positional, so an unused field needs its {} to keep the later ones in place. For
    // RCX 3050 the empty fault 2 lets 20 land on the state and 28, 30, 31, 32 on faults 6 to 9.
    // TiQ 260 and VM 140 differ only in fault 2, 27 against 26.
    static const QList<ModelProfile> table = {
        {QStringLiteral("Keldra 4410"), {4, 5, 6, 17, 19, 20, 30, 33, 34, 35, 31, 32, 11, 21, 22, {}, {}, {}, {}, {}}},
        {QStringLiteral("RCX 3050"), {4, 5, 7, 40, 48, 49, 75, 77, 78, 79, 137, 139, 22, 26, {}, 20, 28, 30, 31, 32}},
        {QStringLiteral("RCX 1800T"), {104, 5, 6, 17, 19, 20, 30, 35, 36, 37, 31, 33, 10, 11, 12, 8, {}, {}, {}, {}}},
        {QStringLiteral("TiQ 260"), {169, 6, 7, 37, 38, 39, 52, 58, 59, 53, 54, 56, 20, 21, 27, {}, {}, {}, {}, {}}},
        {QStringLiteral("VM 140"), {169, 6, 7, 37, 38, 39, 52, 58, 59, 53, 54, 56, 20, 21, 26, {}, {}, {}, {}, {}}},
    };
    return table;
}

struct ModelCoils {
    QString model;
    QList<CoilDef> coils;
};

const QList<ModelCoils> &coilTable() {
    using enum CoilKind;
    // A coil number means nothing without its model: coil 6 is Compressor Defrost on Keldra 4410,
    // Quick Freeze on RCX 3050 and Light on RCX 1800T. In all five lists, though, coils 2 and 3
    // are actLow and coil 4 is actHigh.
    static const QList<ModelCoils> table = {
        {QStringLiteral("Keldra 4410"),
         {{2, QStringLiteral("cs2"), QStringLiteral("Buzzer Mute"), actLow},
          {3, QStringLiteral("cs3"), QStringLiteral("Manual Fault Reset"), actLow},
          {4, QStringLiteral("cs4"), QStringLiteral("Temp Log Reset"), actHigh},
          {6, QStringLiteral("cs6"), QStringLiteral("Compressor Defrost"), state}}},
        {QStringLiteral("RCX 3050"),
         {{1, QStringLiteral("cs1"), QStringLiteral("Power"), state},
          {2, QStringLiteral("cs2"), QStringLiteral("Alarm Relay Mute"), actLow},
          {3, QStringLiteral("cs3"), QStringLiteral("Manual Fault Reset"), actLow},
          {4, QStringLiteral("cs4"), QStringLiteral("Temp Log Reset"), actHigh},
          {5, QStringLiteral("cs5"), QStringLiteral("Defrost"), state},
          {6, QStringLiteral("cs6"), QStringLiteral("Quick Freeze"), state},
          {7, QStringLiteral("cs7"), QStringLiteral("Light"), state}}},
        {QStringLiteral("RCX 1800T"),
         {{2, QStringLiteral("cs2"), QStringLiteral("Alarm Relay / Buzzer Mute"), actLow},
          {3, QStringLiteral("cs3"), QStringLiteral("Manual Fault Reset"), actLow},
          {4, QStringLiteral("cs4"), QStringLiteral("Temp Log Reset"), actHigh},
          {5, QStringLiteral("cs5"), QStringLiteral("Compressor Defrost"), state},
          {6, QStringLiteral("cs6"), QStringLiteral("Light"), state},
          {7, QStringLiteral("cs7"), QStringLiteral("Quick Freeze"), state}}},
        {QStringLiteral("TiQ 260"),
         {{2, QStringLiteral("cs2"), QStringLiteral("Alarm Relay Reset"), actLow},
          {3, QStringLiteral("cs3"), QStringLiteral("Manual Fault Reset"), actLow},
          {4, QStringLiteral("cs4"), QStringLiteral("Control Temp Log Reset"), actHigh}}},
        {QStringLiteral("VM 140"),
         {{1, QStringLiteral("cs1"), QStringLiteral("Standby Mode"), state},
          {2, QStringLiteral("cs2"), QStringLiteral("Alarm Relay Mute"), actLow},
          {3, QStringLiteral("cs3"), QStringLiteral("Manual Fault Reset"), actLow},
          {4, QStringLiteral("cs4"), QStringLiteral("Temp Log Reset"), actHigh}}},
    };
    return table;
}

} // namespace

// The first call parses all models and later ones return the same list. References into it stay
// valid for the whole run, which builtinParamsFor depends on.
const QList<ModelParams> &builtinParamMap() {
    static const QList<ModelParams> map = buildParamMap();
    return map;
}

QStringList builtinModelKeys() {
    // The names only: listing the models (the first picture does) does not parse their parameters.
    QStringList keys;
    for (const BuiltinModel &entry : builtinModels())
        keys.append(entry.model);
    return keys;
}

// Goes through the names, so the check does not set off the parsing that builtinParamMap would.
bool isBuiltinModel(const QString &model) { return builtinModelKeys().contains(model); }

const QList<ParamDef> &builtinParamsFor(const QString &model) {
    // Static so that the reference returned for an unknown model still refers to something; a
    // plain local list would dangle.
    static const QList<ParamDef> none;
    for (const ModelParams &entry : builtinParamMap()) {
        if (entry.model == model)
            return entry.params;
    }
    return none;
}

// The address must match together with its register space, so an entry with the same address in
// another space is passed over. The first match is returned as a copy.
std::optional<ParamDef> findParam(const QString &model, int addr, RegSpace space) {
    for (const ParamDef &def : builtinParamsFor(model)) {
        if (def.addr == addr && def.space == space)
            return def;
    }
    return std::nullopt;
}

// RCX 3050 has two codes, 5002 and 3050. No code appears twice, so the row order, which differs
// from builtinModels, does not affect builtinModelForCode.
const QList<DetectionEntry> &builtinDetectionTable() {
    static const QList<DetectionEntry> table = {
        {QStringLiteral("Keldra 4410"), {114}}, {QStringLiteral("RCX 3050"), {5002, 3050}},
        {QStringLiteral("RCX 1800T"), {1001}},  {QStringLiteral("TiQ 260"), {5105}},
        {QStringLiteral("VM 140"), {5106}},     {QStringLiteral("KD-SCU-08"), {30008}},
        {QStringLiteral("KD-SCV-08"), {30009}}, {QStringLiteral("EMT-610"), {30014}},
    };
    return table;
}

std::optional<QString> builtinModelForCode(int code) {
    for (const DetectionEntry &entry : builtinDetectionTable()) {
        if (entry.codes.contains(code))
            return entry.model;
    }
    return std::nullopt;
}

// KD-SCU-08, KD-SCV-08 and EMT-610 are built-in models without a profile, so they give nullopt
// here, where hardwareProfileFor would fall back.
std::optional<HardwareProfile> builtinHardwareProfile(const QString &model) {
    for (const ModelProfile &entry : profiles()) {
        if (entry.model == model)
            return entry.profile;
    }
    return std::nullopt;
}

// An unmatched model gets the Keldra 4410 addresses, for example 30 for the set point, and the
// caller cannot tell that from a real match. Putting another row first in profiles() would change
// this fallback.
const HardwareProfile &hardwareProfileFor(const QString &model) {
    for (const ModelProfile &entry : profiles()) {
        if (entry.model == model)
            return entry.profile;
    }
    // The default model's profile is the first entry.
    return profiles().front().profile;
}

// Empty for built-in models without listed coils, such as the scanners and EMT-610, as well as for
// unknown names.
QList<CoilDef> coilsFor(const QString &model) {
    for (const ModelCoils &entry : coilTable()) {
        if (entry.model == model)
            return entry.coils;
    }
    return {};
}

} // namespace keldra
