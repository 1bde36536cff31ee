#pragma once
// What goes into the history while a program polls: a sample of the active device after each of
// the service's poll cycles and of every other slave of the site after each overview read, and the
// events around them — alarms from when they are first read active to when they are read clear,
// lost links from the first silence to the next answer, every write the service makes (verified
// or not, failed or not), captures and applies. Used alike by the window, `keldra watch` and the
// gateway: each hands in its service, its site monitor if it has one, the recorder and who it is.
//
// An alarm or a lost link is a period that ends with an event of the same kind: one still open
// when the link goes is ended then (its end is where sight of it was lost; a lost link stays open
// until the slave answers again), and every open one is ended when recording stops, so the
// database never holds a period that no later run will close.

#include "bus/modbus_service.h"
#include "history/history_recorder.h"

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <optional>

namespace keldra {

class SiteMonitor;
struct ApplyReport;

class HistoryRecording : public QObject {
    Q_OBJECT
public:
    // origin: who makes the writes recorded ("window", "cli", "gateway"). The recorder must
    // outlive this object.
    HistoryRecording(ModbusService &service, HistoryRecorder &recorder, QString origin, QObject *parent = nullptr);
    // Ends every open period now.
    ~HistoryRecording() override;

    // Records the other slaves of the monitor's site too (the monitor may go first).
    void watchSite(SiteMonitor &monitor);

    // Ends every open alarm and lost link at `time` (ms since the epoch).
    void closeAll(qint64 time);

    // The site the samples are recorded under: the adapter's key while connected, else empty.
    const QString &site() const { return _site; }

private:
    struct Alarm {
        qint64 start = 0;
        QString name;
    };
    struct Slave {
        QHash<QString, Alarm> alarms;   // open alarm periods by code
        std::optional<qint64> lostSince;  // an open lost-link period
        std::optional<qint64> firstMiss;  // the first of the silences in a row
        std::optional<HistoryKey> lastKey; // the series of its last answer (its silences go there too)
        std::optional<QDateTime> lastAnswer;
        qint64 lastTime = 0; // of its last sample
        int asks = 0;
    };

    void _onServiceChanged();
    void _onPollFinished();
    void _onSlaveChanged(SiteMonitor *monitor, int address);
    void _onWritten(const WriteNote &note);
    void _onCaptured(const DeviceIdentity &device, int values);
    void _onApplied(const DeviceIdentity &device, const ApplyReport &report);

    // One read of a slave: answered (its live state) or not; noAnswer: it now counts as lost.
    void _answered(int slave, const DashboardData &live, qint64 time);
    void _missed(int slave, const DashboardData &live, qint64 time, bool noAnswer);
    void _closeAlarms(int slave, Slave &s, qint64 end);
    void _event(HistoryEvent event);

    ModbusService &_service;
    HistoryRecorder &_recorder;
    QString _origin;
    QString _site;
    bool _connected = false;
    int _generation = -1;
    std::optional<QDateTime> _activeUpdate; // the active device's last answered cycle
    QHash<int, Slave> _slaves;
};

} // namespace keldra
