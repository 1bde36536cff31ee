#pragma once
// Watches one bus service during the soak: every value it shows is checked against what the
// simulated device held, decoded by the soak itself (soak_yardstick.h); every write the user made
// is judged (soak_writes.h); its poll cycles must keep coming; its queue is sampled.
//
// A value counts when the device held it at some moment of the value's window: from the start of
// the oldest piece of work that could have read it (the poll cycle, which starts after the previous
// one ended, or the user's operation) until the service showed it. A 0 or an empty value stands
// for "no answer" only where the register was asked for and gave no usable answer in that window
// (or the whole device was silent, which clears what is shown), as the frame log tells.

#include "soak_findings.h"
#include "soak_frames.h"
#include "soak_history.h"
#include "soak_writes.h"
#include "soak_yardstick.h"

#include "bus/modbus_service.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace keldra::soak {

struct WatchFigures {
    qint64 valuesChecked = 0;
    qint64 valuesWrong = 0;
    qint64 excused = 0; // a 0 or empty value where the register gave no usable answer
    qsizetype queueMax = 0;
    double queueMean = 0;
    qint64 pollCycles = 0;  // every cycle the service ended
    qint64 dataCycles = 0;  // cycles that brought values (the time of the last update moved)
    // The longest stretch without a cycle that brought values, and what was allowed for it.
    qint64 longestGapMicros = 0;
    qint64 longestGapLimitMicros = 0;
    qint64 longestGapRequests = 0;
    qint64 longestGapLost = 0;
};

class DeviceWatch : public QObject {
    Q_OBJECT
public:
    // since: when the service began to talk to the device (before it connected).
    DeviceWatch(ModbusService &service, const Yardstick &yardstick, DeviceHistory &history, FrameLog &frames,
                Findings &findings, qint64 since);

    const QString &name() const { return yardstick().setup().model; }
    ModbusService &service() { return _service; }
    const Yardstick &yardstick() const { return _yardstick; }
    WriteJudge &writes() { return _writes; }

    // The user's operation that may record values; one at a time.
    void operationStarted() { _operationStart = nowMicros(); }
    void operationEnded() { _operationStart.reset(); }
    std::optional<qint64> operationStart() const { return _operationStart; }

    // Reads the history and the frame log, settles the checks they now cover, samples the queue.
    void tick();
    // Stops looking at the service (what it shows once it is disconnected is no reading); the
    // stretch since the last cycle with values is judged up to this moment.
    void detach();
    // Settles every check left (the devices are stopped; the history is complete).
    void finish();
    const WatchFigures &figures() const { return _figures; }

private:
    using Matcher = std::function<bool(const QList<int> &values, qint64 from, qint64 to)>;
    struct ValueCheck {
        QList<Cell> cells;
        Matcher matches;
        qint64 from = 0;
        qint64 to = 0;
        QString what;           // "room 2.5 °C (holding 5)", for the report
        bool excusable = false; // a 0 or an empty value, which may stand for no answer
    };
    struct GapCheck {
        qint64 from = 0;
        qint64 to = 0;
    };
    struct Shown {
        QHash<int, qint64> rawWords;
        QHash<int, double> paramValues;
        QMap<int, bool> coils;
        QMap<QString, std::optional<double>> temps;
        QMap<QString, int> words;
        QMap<QString, std::optional<int>> channelFields;
        QMap<int, double> meterValues;
        QMap<int, quint16> counterWords;
    };

    void _onChanged();
    void _onCycleFinished();
    Shown _snapshot() const;
    void _check(QList<Cell> cells, Matcher matches, QString what, bool excusable = false);
    void _checkParams(const Shown &now);
    void _checkController(const Shown &now, bool all);
    void _checkScanner(const Shown &now);
    void _checkMeter(const Shown &now);
    void _settle(const ValueCheck &check);
    void _settleGap(const GapCheck &gap);
    // Whether the words of a multi-word definition show as that value (the run hour also from the
    // pair one register on, the extra last word).
    bool _wordsShowAs(const ParamDef &def, const QList<int> &words, double shown, bool runHour) const;
    // Whether the device answered nothing that a cycle needs to show values (it is then cleared).
    bool _silent(qint64 from, qint64 to) const;
    std::optional<ParamDef> _defOf(int key) const { return _defsByKey.contains(key) ? std::optional(_defsByKey.value(key)) : std::nullopt; }

    ModbusService &_service;
    const Yardstick &_yardstick;
    DeviceHistory &_history;
    FrameLog &_frames;
    Findings &_findings;
    WriteJudge _writes;
    QHash<int, ParamDef> _defsByKey; // register key -> the model's first definition there
    Shown _shown;
    Shown _cycleShown; // a controller's values as judged at the end of the last cycle
    qint64 _cycleStart = 0;     // the previous poll cycle's end
    qint64 _lastDataCycle = 0;  // the end of the last cycle that brought values
    std::optional<QDateTime> _lastUpdateSeen;
    bool _attached = true;
    std::optional<qint64> _operationStart;
    std::vector<ValueCheck> _pending;
    std::vector<GapCheck> _pendingGaps;
    WatchFigures _figures;
    qint64 _queueSamples = 0;
    double _queueSum = 0;
};

} // namespace keldra::soak
