#pragma once
// The scanner's alarms tab: the reading control, the channel alarms that are active, every
// channel with its two alarm lamps, and the two alarm status registers as read.

#include <QList>
#include <QWidget>

class QLabel;

namespace keldra {

class AlarmLamp;
class ElidedText;
class KvRow;
class ModbusService;
class ScannerReadControl;

// "0x0005 · 5": four upper-case hex digits and the decimal value of a register.
QString scannerStatusRegisterText(int value);

class ScannerAlarmsPage : public QWidget {
    Q_OBJECT
public:
    explicit ScannerAlarmsPage(ModbusService &service, QWidget *parent = nullptr);

    ScannerReadControl *readControl() const { return _control; }
    // The rows of the active-alarms card that are shown, as "CH3 · Alarm 1".
    QStringList activeRows() const;
    bool showsNoAlarms() const;
    QString statusValue(int which) const;

    struct ChannelLine {
        QLabel *name = nullptr;
        QLabel *reading = nullptr;
        ElidedText *caption = nullptr;
        AlarmLamp *lamp1 = nullptr;
        AlarmLamp *lamp2 = nullptr;
    };
    const QList<ChannelLine> &channelLines() const { return _lines; }

private:
    void _refresh();

    ModbusService &_service;
    ScannerReadControl *_control;
    // Sixteen rows, channel by channel, alarm 1 then alarm 2; those not in alarm are hidden.
    QList<KvRow *> _alarmRows;
    QWidget *_noAlarms;
    QList<ChannelLine> _lines;
    KvRow *_status1;
    KvRow *_status2;
};

} // namespace keldra
