// Controller packs: a file of the pack folder or a download, and what the program then does with
// the definitions it accepted (texts, checks, conversions of entered and read values).

#include "fuzz_targets.h"

#include "catalogue/controller_packs.h"

#include <QByteArray>

#include <limits>
#include <optional>

namespace keldra::fuzz {
namespace {

// Values a user may enter or a device may hold for this definition, the awkward ones included.
void exercise(const ParamDef &def, const QList<ParamDef> &all) {
    for (const double step : {0.1, 1.0}) {
        for (const double value : {def.min, def.max, (def.min + def.max) / 2, def.min - 1, def.max + 0.05,
                                   std::numeric_limits<double>::quiet_NaN()}) {
            (void)def.validate(value, step);
            (void)def.displayToRaw(value, step);
            (void)def.optionFor(value);
        }
        for (const int raw : {0, 1, -1, 32767, -32768, 65535})
            (void)def.rawToDisplay(raw, step);
        for (const FloatOrder order : {FloatOrder::wordSwapped, FloatOrder::reversed})
            (void)def.decodeWords({0x7FFF, 0xFFFF, 0x8000, 0x0001}, order, step);
    }
    (void)def.rangeLabel();
    (void)def.dualName();
    (void)def.choiceValues();
    // The alternative meaning and the limits that follow other settings, with the other settings
    // at the ends of their own ranges.
    const auto gate = def.alt && !def.alt->gateValues.isEmpty() ? std::optional<double>(def.alt->gateValues.first())
                                                                : std::nullopt;
    const ParamDef effective = def.effective(gate);
    (void)effective.rangeLabel();
    for (const bool high : {false, true}) {
        const ParamDef narrowed = effective.narrowed([&all, high](const QString &code) -> std::optional<double> {
            for (const ParamDef &other : all) {
                if (other.code == code)
                    return high ? other.max : other.min;
            }
            return std::nullopt;
        });
        (void)narrowed.validate(narrowed.max, 0.1);
        (void)narrowed.rangeLabel();
    }
}

} // namespace

void controllerPack(Input data) {
    const QByteArray bytes(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
    ControllerPack pack;
    try {
        pack = ControllerPack::fromJsonText(bytes);
    } catch (const PackError &) {
        return;
    }
    // What the bus layer relies on: a definition never reaches past the last register, and its
    // range is a range.
    for (const ParamDef &def : pack.params) {
        if (def.addr < 0 || def.addr + def.words() - 1 > 65535 || !(def.min <= def.max))
            throw FuzzFinding("an accepted pack holds a definition outside the register map or with an empty range");
        exercise(def, pack.params);
    }
}

} // namespace keldra::fuzz
