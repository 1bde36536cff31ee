#pragma once
// The Alarms tab of a controller: the active alarms with their names, the "VM 140" fault log,
// the status of every alarm of the model's table (or the raw fault register of a model without
// one), the "RCX 3050" fault words, the logged extremes and the relays.

#include "bus/dashboard_data.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace keldra {

class ControllerRegistry;
class KvRow;
class RelayStrip;
class SectionCard;
struct PageContext;

struct AlarmStatusRow {
    QString code;
    QString name;
    bool on = false;
    bool operator==(const AlarmStatusRow &) const = default;
};

// Every alarm of the model's table in table order with its state; none for a model without a
// table. On an "RCX 3050" a code that comes again is listed once, at its first place, and is on
// when either of its bits is set.
QList<AlarmStatusRow> alarmStatusRows(const DashboardData &d);
// "0x" and at least four upper-case hex digits: 0x001A.
QString faultWordText(int word);
// The text of a "VM 140" fault log value: the option label of register 40, else "Fault code N".
QString faultLogText(const ControllerRegistry &registry, int code);

class ControllerAlarmsPage : public QWidget {
    Q_OBJECT
public:
    explicit ControllerAlarmsPage(PageContext &ctx, QWidget *parent = nullptr);

    // Titles of the cards shown, top to bottom.
    QStringList cardTitles() const;
    // "Active Alarms": label, value of each row; empty with showsNoActiveAlarms().
    QList<QPair<QString, QString>> activeRows() const;
    bool showsNoActiveAlarms() const;
    // "Fault Log · last 10": position, text, value.
    QList<QStringList> faultLogLines() const;
    bool showsNoFaultsLogged() const;
    // "All Alarm Status": code, name, "ALARM"/"OK".
    QList<QStringList> statusLines() const;
    // The rows of the "Fault Registers" cards: label, value.
    QList<QPair<QString, QString>> faultRegisterRows() const;
    QString loggedLow() const;
    QString loggedHigh() const;
    RelayStrip *relayStrip() const { return _strip; }

private:
    class StatusLine;
    class LogLine;
    void _build();
    void _refresh();

    PageContext &_ctx;
    QString _model;
    QVBoxLayout *_column = nullptr;
    QWidget *_content = nullptr;
    QList<SectionCard *> _cards;
    SectionCard *_activeCard = nullptr;
    QList<KvRow *> _activeRows;
    QWidget *_noActive = nullptr;
    SectionCard *_logCard = nullptr;
    QList<LogLine *> _logLines;
    QWidget *_noLog = nullptr;
    QList<StatusLine *> _statusLines;
    KvRow *_faultRegister = nullptr;
    QList<KvRow *> _rcxWords;
    QLabel *_low = nullptr;
    QLabel *_high = nullptr;
    RelayStrip *_strip = nullptr;
};

} // namespace keldra
