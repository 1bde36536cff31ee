/*
 * Copies fault words and channel alarm flags out of the live state into the plain shapes the
 * catalogue's alarm lookups take, so those lookups need not know DashboardData.
 */
#include "bus/dashboard_alarms.h"

namespace keldra {

FaultWords faultWordsOf(const DashboardData &d) {
    FaultWords w;
    w.faultWord1 = d.faultWord1;
    w.faultWord2 = d.faultWord2;
    w.faultWord3 = d.faultWord3;
    w.faultWord4 = d.faultWord4;
    w.faultWord5 = d.faultWord5;
    w.faultWord6 = d.faultWord6;
    w.faultWord7 = d.faultWord7;
    w.faultWord8 = d.faultWord8;
    w.faultWord9 = d.faultWord9;
    w.alarmActive = d.alarmActive;
    return w;
}

QStringList activeAlarmCodes(const DashboardData &d) {
    // Filled for non-scanners too, since every model carries channels; isScanner() goes along with
    // it.
    QList<ChannelAlarmFlags> channels;
    for (const ScannerChannel &c : d.channels)
        channels.append({c.number, c.alarm1, c.alarm2});
    return activeAlarmCodes(d.model, faultWordsOf(d), d.isScanner(), channels);
}

AlarmNameMap alarmRowsForModel(const DashboardData &d) { return alarmRowsForModel(QStringView(d.model)); }

} // namespace keldra
