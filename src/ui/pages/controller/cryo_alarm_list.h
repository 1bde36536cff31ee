#pragma once
// The active alarms of the wide dashboard: one entry per active code with its name, or
// "No active alarms". Entries are kept and reused as codes come and go.

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace keldra {

class ModbusService;

class CryoAlarmList : public QWidget {
    Q_OBJECT
public:
    explicit CryoAlarmList(ModbusService &service, QWidget *parent = nullptr);

    // The entries shown now: code, name.
    QList<QPair<QString, QString>> entries() const;
    bool showsNoAlarms() const;

private:
    class Entry;
    void _refresh();

    ModbusService &_service;
    QVBoxLayout *_list;
    QList<Entry *> _entries;
    QWidget *_none;
};

} // namespace keldra
