/*
 * Looks a typed code up in a model's definitions and returns a copy of the match, or nothing when
 * no definition or no single register fits.
 */
#include "param_lookup.h"

namespace keldra::cli {

std::optional<ParamDef> findParam(const QList<ParamDef> &params, const QString &code) {
    for (const ParamDef &def : params) {
        if (def.code == code || (def.alt && def.alt->code == code))
            return def;
    }
    std::optional<ParamDef> found;
    for (const ParamDef &def : params) {
        const bool matches = def.code.compare(code, Qt::CaseInsensitive) == 0 ||
                             (def.alt && def.alt->code.compare(code, Qt::CaseInsensitive) == 0);
        if (!matches)
            continue;
        // Several definitions may share one register; the first is kept. With "rS" and "RS" on
        // different registers, "rs" gives nothing, while "RS" was already found by the exact pass.
        if (found && found->registerKey() != def.registerKey())
            return std::nullopt; // "rS" and "RS" on one model: the user must say which
        if (!found)
            found = def;
    }
    return found;
}

std::optional<ParamDef> firstWithCode(const QList<ParamDef> &params, const QString &code) {
    for (const ParamDef &def : params) {
        if (def.code == code)
            return def;
    }
    return std::nullopt;
}

} // namespace keldra::cli
