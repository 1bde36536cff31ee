/*
 * Looks up a model's high and low alarm registers in its built-in hardware profile and resolves
 * both to holding-register parameters, returning nothing unless profile and both parameters are
 * found.
 */
#include "report/alarm_limits.h"

namespace keldra {

std::optional<AlarmLimitParams> alarmLimitParams(const QString &model) {
    const std::optional<HardwareProfile> profile = builtinHardwareProfile(model);
    if (!profile)
        return std::nullopt;
    const std::optional<ParamDef> high = findParam(model, profile->highAlarmReg, RegSpace::holding);
    const std::optional<ParamDef> low = findParam(model, profile->lowAlarmReg, RegSpace::holding);
    if (!high || !low)
        return std::nullopt;
    return AlarmLimitParams{*high, *low};
}

} // namespace keldra
