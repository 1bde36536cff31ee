#pragma once
// A slave's live state as one history sample: the channels its family keeps (a controller's
// temperatures, set point, relay and alarm words; a scanner's eight channels; the meter's power,
// energy and voltages) and their values, missingValue() for each one that was not read.

#include "bus/dashboard_data.h"
#include "history/history_types.h"

namespace keldra {

QList<HistoryChannel> historyChannels(const DashboardData &live);

// The sample of a slave that answered (values from `live`) or did not (every value missing: what
// the pages still show from before is not a reading of this moment).
HistorySample historySample(const QString &site, int slave, const DashboardData &live, qint64 time, bool answered);

} // namespace keldra
