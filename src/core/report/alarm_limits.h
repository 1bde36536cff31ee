#pragma once
// Which parameters of a controller model are its high and low temperature alarm limits (P2/P3 of
// the Keldra and RCX models, St4/St5 of the TiQ and VM models): the report counts the time outside
// them. Read from the models' hardware profiles, the one table of where each model keeps them.

#include "catalogue/register_metadata.h"

#include <QString>

#include <optional>

namespace keldra {

struct AlarmLimitParams {
    ParamDef high;
    ParamDef low;
};

// Absent for scanners, the meter and models without both limits in the built-in catalogue.
std::optional<AlarmLimitParams> alarmLimitParams(const QString &model);

} // namespace keldra
