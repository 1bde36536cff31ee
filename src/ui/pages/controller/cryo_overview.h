#pragma once
// The wide controller dashboard: the hero panel beside the relays and active alarms, and the
// parameter table below, in one scrolling column.

#include <QWidget>

namespace keldra {

class CryoAlarmList;
class CryoHero;
class CryoParamTable;
class CryoRelayGrid;
class ModbusService;

class CryoOverview : public QWidget {
    Q_OBJECT
public:
    explicit CryoOverview(ModbusService &service, QWidget *parent = nullptr);

    CryoHero *hero() const { return _hero; }
    CryoRelayGrid *relayGrid() const { return _relays; }
    CryoAlarmList *alarmList() const { return _alarms; }
    CryoParamTable *paramTable() const { return _params; }

private:
    CryoHero *_hero;
    CryoRelayGrid *_relays;
    CryoAlarmList *_alarms;
    CryoParamTable *_params;
};

} // namespace keldra
