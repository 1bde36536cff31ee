#pragma once
// The alarm codes and names of the connected device, read from its live state.

#include "catalogue/alarm_tables.h"
#include "bus/dashboard_data.h"

#include <QStringList>

namespace keldra {

FaultWords faultWordsOf(const DashboardData &d);
QStringList activeAlarmCodes(const DashboardData &d);
AlarmNameMap alarmRowsForModel(const DashboardData &d);

} // namespace keldra
