#pragma once
// Watches one bus service during the soak: every value it shows is checked against the
// simulated device's history, every write it reports done against what the device held then, and
// its queue is sampled.
//
// A value counts when the device held it at some moment of the value's window: from the start of
// the oldest piece of work that could have read it (the poll cycle, which starts after the previous
// one ended, or the user's operation) until the service showed it.

#include "soak_history.h"

#include "bus/modbus_service.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace keldra::soak {

// The checks of the soak.
enum class Check { running, values, writes, queue, memory };

// What went wrong, for the whole run.
class Findings {
public:
    void add(Check check, const QString &device, const QString &text);
    int count() const { return _count; }
    bool held(Check check) const { return !_violated.contains(int(check)); }
    const QStringList &examples() const { return _examples; }

private:
    int _count = 0;
    QSet<int> _violated;
    QStringList _examples; // the first few, for the report
};

struct WatchFigures {
    qint64 valuesChecked = 0;
    qint64 valuesWrong = 0;
    qint64 zeroForUnanswered = 0; // a word shown as 0 because its read went unanswered (documented)
    qint64 writesDone = 0;        // reported done, and the device held the value then
    qint64 writesWrong = 0;       // reported done while the device held something else
    qint64 writesFailed = 0;      // reported as failed
    qsizetype queueMax = 0;
    double queueMean = 0;
    qint64 pollCycles = 0;
};

class DeviceWatch : public QObject {
    Q_OBJECT
public:
    DeviceWatch(QString name, ModbusService &service, DeviceHistory &history, Findings &findings);

    const QString &name() const { return _name; }
    ModbusService &service() { return _service; }
    DeviceHistory &history() { return _history; }

    // The user's operation that may record values; one at a time.
    void operationStarted() { _operationStart = nowMicros(); }
    void operationEnded() { _operationStart.reset(); }
    std::optional<qint64> operationStart() const { return _operationStart; }

    // A write the service reported done at `doneAt`: the device must hold the value then.
    void writeReportedDone(const Cell &cell, int value, qint64 doneAt, const QString &what);
    void writeReportedFailed() { ++_figures.writesFailed; }

    // Reads the history, settles the checks whose window the history now covers, samples the queue.
    void tick();
    // Stops looking at the service: what it shows once it is disconnected is no reading.
    void detach() { QObject::disconnect(&_service, nullptr, this, nullptr); }
    // Settles every check left (the devices are stopped; the history is complete).
    void finish();
    const WatchFigures &figures() const { return _figures; }
    qint64 pendingChecks() const { return qint64(_pending.size()); }

private:
    using Matcher = std::function<bool(const QList<int> &)>;
    struct ValueCheck {
        QList<Cell> cells;
        Matcher matches;
        qint64 from = 0;
        qint64 to = 0;
        QString what;        // "holding 30 = 25", for the report
        bool orZero = false; // a 0 may stand for an unanswered read
    };
    struct WriteCheck {
        Cell cell;
        int value = 0;
        qint64 at = 0;
        QString what;
    };
    struct Shown {
        QHash<int, qint64> rawWords;
        QMap<int, bool> coils;
        QMap<QString, std::optional<double>> temps;
        QMap<QString, int> words;
        QMap<QString, std::optional<int>> channelFields;
        QMap<int, double> meterValues;
        QMap<int, quint16> counterWords;
    };

    void _onChanged();
    Shown _snapshot() const;
    void _check(QList<Cell> cells, Matcher matches, QString what, bool orZero = false);
    void _settle(const ValueCheck &check);
    void _settleWrite(const WriteCheck &check);

    QString _name;
    ModbusService &_service;
    DeviceHistory &_history;
    Findings &_findings;
    Shown _shown;
    qint64 _cycleStart = 0; // the previous poll cycle's end
    std::optional<qint64> _operationStart;
    std::vector<ValueCheck> _pending;
    std::vector<WriteCheck> _pendingWrites;
    WatchFigures _figures;
    qint64 _queueSamples = 0;
    double _queueSum = 0;
};

} // namespace keldra::soak
