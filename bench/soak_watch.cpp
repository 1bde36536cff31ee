#include "soak_watch.h"

#include "bus/live_decoding.h"
#include "catalogue/register_metadata.h"

#include <QSet>

#include <algorithm>
#include <cstdio>

namespace keldra::soak {

namespace {

// A second of slack for the simulator to have written its history past a moment.
constexpr qint64 historySlack = 1000000;
constexpr int keptExamples = 20;

QString spaceName(Space space) {
    switch (space) {
    case Space::holding:
        return QStringLiteral("holding");
    case Space::input:
        return QStringLiteral("input");
    case Space::coil:
        return QStringLiteral("coil");
    }
    return {};
}

QString numbers(const QList<int> &values) {
    QStringList texts;
    for (const int v : values.mid(0, 12))
        texts.append(QString::number(v));
    if (values.size() > 12)
        texts.append(QStringLiteral("…"));
    return texts.join(QStringLiteral(", "));
}

} // namespace

void Findings::add(Check check, const QString &device, const QString &text) {
    ++_count;
    _violated.insert(int(check));
    const QString line = device + QStringLiteral(": ") + text;
    std::fprintf(stderr, "VIOLATION %s\n", qPrintable(line));
    if (_examples.size() < keptExamples)
        _examples.append(line);
}

DeviceWatch::DeviceWatch(QString name, ModbusService &service, DeviceHistory &history, Findings &findings)
    : _name(std::move(name)), _service(service), _history(history), _findings(findings) {
    _cycleStart = nowMicros();
    _shown = _snapshot();
    QObject::connect(&_service, &ModbusService::changed, this, [this] { _onChanged(); });
    QObject::connect(&_service, &ModbusService::pollCycleFinished, this, [this] {
        ++_figures.pollCycles;
        _cycleStart = nowMicros();
    });
}

DeviceWatch::Shown DeviceWatch::_snapshot() const {
    Shown shown;
    shown.rawWords = _service.rawWords();
    shown.coils = _service.coilStates();
    const DashboardData &d = _service.dashboard();
    if (d.isScanner()) {
        for (int i = 0; i < d.channels.size(); ++i) {
            const ScannerChannel &c = d.channels[i];
            const QString n = QString::number(i + 1);
            shown.channelFields[QStringLiteral("pv") + n] = c.processValue;
            shown.channelFields[QStringLiteral("type") + n] = c.inputType;
            shown.channelFields[QStringLiteral("clip") + n] = c.clipStatus;
            shown.channelFields[QStringLiteral("res") + n] = c.resolution;
        }
        shown.words[QStringLiteral("alarm1")] = d.alarm1Status;
        shown.words[QStringLiteral("alarm2")] = d.alarm2Status;
    } else if (d.isMeter()) {
        shown.meterValues = d.meter.values;
        shown.counterWords = d.meter.counterWords;
    } else {
        shown.temps[QStringLiteral("room")] = d.roomTemp;
        shown.temps[QStringLiteral("coil")] = d.coilTemp;
        shown.temps[QStringLiteral("setpoint")] = d.setpoint;
        shown.temps[QStringLiteral("maxSetpoint")] = d.maxSetpoint;
        shown.temps[QStringLiteral("minSetpoint")] = d.minSetpoint;
        shown.temps[QStringLiteral("differential")] = d.differential;
        shown.temps[QStringLiteral("setpointReadout")] = d.setpointReadout;
        shown.temps[QStringLiteral("logHigh")] = d.logHigh;
        shown.temps[QStringLiteral("logLow")] = d.logLow;
        shown.words[QStringLiteral("relay")] = d.relayBits;
        shown.words[QStringLiteral("fault1")] = d.faultWord1;
        shown.words[QStringLiteral("fault6")] = d.faultWord6;
        shown.words[QStringLiteral("fault7")] = d.faultWord7;
        shown.words[QStringLiteral("fault8")] = d.faultWord8;
        shown.words[QStringLiteral("fault9")] = d.faultWord9;
    }
    return shown;
}

void DeviceWatch::_check(QList<Cell> cells, Matcher matches, QString what, bool orZero) {
    // The oldest piece of work that can have read the value: the poll cycle (it starts after the
    // previous one ended) or the user's operation.
    qint64 from = _cycleStart;
    if (_operationStart)
        from = std::min(from, *_operationStart);
    _pending.push_back({std::move(cells), std::move(matches), from - 1000, nowMicros(), std::move(what), orZero});
}

void DeviceWatch::_onChanged() {
    const Shown now = _snapshot();
    const DashboardData &d = _service.dashboard();
    const double scale = d.tempScale;

    for (auto it = now.rawWords.cbegin(); it != now.rawWords.cend(); ++it) {
        if (_shown.rawWords.value(it.key(), -1) == it.value() && _shown.rawWords.contains(it.key()))
            continue;
        const bool input = it.key() >= inputKeyOffset;
        const Cell cell{input ? Space::input : Space::holding, input ? it.key() - inputKeyOffset : it.key()};
        const qint64 raw = it.value();
        _check({cell}, [raw](const QList<int> &v) { return v[0] == raw; },
               QStringLiteral("parameter value %1 %2 = %3").arg(spaceName(cell.space)).arg(cell.address).arg(raw));
    }
    for (auto it = now.coils.cbegin(); it != now.coils.cend(); ++it) {
        if (_shown.coils.contains(it.key()) && _shown.coils.value(it.key()) == it.value())
            continue;
        const int on = it.value() ? 1 : 0;
        _check({{Space::coil, it.key()}}, [on](const QList<int> &v) { return v[0] == on; },
               QStringLiteral("coil %1 = %2").arg(it.key()).arg(on));
    }

    if (!d.isScanner() && !d.isMeter()) {
        const HardwareProfile &p = hardwareProfileFor(d.model);
        const QMap<QString, int> tempRegs{{QStringLiteral("room"), p.roomReg},
                                          {QStringLiteral("coil"), p.coilReg},
                                          {QStringLiteral("setpoint"), p.setpointReg},
                                          {QStringLiteral("maxSetpoint"), p.maxSetpointReg},
                                          {QStringLiteral("minSetpoint"), p.minSetpointReg},
                                          {QStringLiteral("differential"), p.differentialReg},
                                          {QStringLiteral("setpointReadout"), p.setpointReadoutReg},
                                          {QStringLiteral("logHigh"), p.logHighReg},
                                          {QStringLiteral("logLow"), p.logLowReg}};
        const QSet<QString> stored{QStringLiteral("setpointReadout"), QStringLiteral("logHigh"),
                                   QStringLiteral("logLow")};
        const bool keldra4410 = d.model == QStringLiteral("Keldra 4410");
        for (auto it = now.temps.cbegin(); it != now.temps.cend(); ++it) {
            if (!it.value() || _shown.temps.value(it.key()) == it.value())
                continue;
            const double shown = *it.value();
            const bool isStored = stored.contains(it.key());
            _check({{Space::holding, tempRegs.value(it.key())}},
                   [=](const QList<int> &v) {
                       return (isStored ? storedTemp(v[0], scale, keldra4410) : liveTemp(v[0], scale)) == shown;
                   },
                   QStringLiteral("%1 %2 °C (holding %3)").arg(it.key()).arg(shown).arg(tempRegs.value(it.key())));
        }
        const QMap<QString, std::optional<int>> wordRegs{
            {QStringLiteral("relay"), p.relayReg}, {QStringLiteral("fault1"), p.fault1Reg},
            {QStringLiteral("fault6"), p.fault6Reg}, {QStringLiteral("fault7"), p.fault7Reg},
            {QStringLiteral("fault8"), p.fault8Reg}, {QStringLiteral("fault9"), p.fault9Reg}};
        for (auto it = now.words.cbegin(); it != now.words.cend(); ++it) {
            const std::optional<int> reg = wordRegs.value(it.key());
            if (!reg || _shown.words.value(it.key()) == it.value())
                continue;
            const int shown = it.value();
            // A word whose read went unanswered is shown as 0, as documented.
            _check({{Space::holding, *reg}}, [shown](const QList<int> &v) { return v[0] == shown; },
                   QStringLiteral("%1 word %2 (holding %3)").arg(it.key()).arg(shown).arg(*reg), shown == 0);
        }
    } else if (d.isScanner()) {
        const QMap<QString, int> bases{{QStringLiteral("pv"), 69},
                                       {QStringLiteral("type"), 5},
                                       {QStringLiteral("clip"), 13},
                                       {QStringLiteral("res"), 21}};
        for (auto it = now.channelFields.cbegin(); it != now.channelFields.cend(); ++it) {
            if (!it.value() || _shown.channelFields.value(it.key()) == it.value())
                continue;
            const QString field = it.key().left(it.key().size() - 1);
            const int reg = bases.value(field) + it.key().right(1).toInt() - 1;
            const int shown = *it.value();
            _check({{Space::holding, reg}}, [shown](const QList<int> &v) { return v[0] == shown; },
                   QStringLiteral("channel %1 = %2 (holding %3)").arg(it.key()).arg(shown).arg(reg));
        }
        for (const auto &[key, reg] : {std::pair{QStringLiteral("alarm1"), 125}, std::pair{QStringLiteral("alarm2"), 126}}) {
            const int shown = now.words.value(key);
            if (_shown.words.value(key) == shown)
                continue;
            // Two silent cycles in a row clear the channels and these words to 0, as documented.
            _check({{Space::holding, reg}}, [shown](const QList<int> &v) { return v[0] == shown; },
                   QStringLiteral("%1 status %2 (holding %3)").arg(key).arg(shown).arg(reg), shown == 0);
        }
    } else {
        const FloatOrder order = _service.floatOrder();
        const QList<ParamDef> params = _service.params();
        for (auto it = now.meterValues.cbegin(); it != now.meterValues.cend(); ++it) {
            if (_shown.meterValues.contains(it.key()) && _shown.meterValues.value(it.key()) == it.value())
                continue;
            const auto def = std::find_if(params.cbegin(), params.cend(), [&](const ParamDef &p) {
                return p.space == RegSpace::input && p.addr == it.key();
            });
            if (def == params.cend())
                continue;
            QList<Cell> cells;
            for (int i = 0; i < def->words(); ++i)
                cells.append({Space::input, def->addr + i});
            const double shown = it.value();
            const ParamDef meterDef = *def;
            _check(cells,
                   [meterDef, order, shown](const QList<int> &v) {
                       QList<quint16> words;
                       for (const int w : v)
                           words.append(quint16(w));
                       return meterDef.decodeWords(words, order, 1.0) == shown;
                   },
                   QStringLiteral("meter %1 = %2 (input %3)").arg(def->code).arg(shown).arg(def->addr));
        }
        for (auto it = now.counterWords.cbegin(); it != now.counterWords.cend(); ++it) {
            if (_shown.counterWords.contains(it.key()) && _shown.counterWords.value(it.key()) == it.value())
                continue;
            const int shown = it.value();
            _check({{Space::input, it.key()}}, [shown](const QList<int> &v) { return v[0] == shown; },
                   QStringLiteral("counter word input %1 = %2").arg(it.key()).arg(shown));
        }
    }
    _shown = now;
}

void DeviceWatch::writeReportedDone(const Cell &cell, int value, qint64 doneAt, const QString &what) {
    _pendingWrites.push_back({cell, value, doneAt, what});
}

void DeviceWatch::_settle(const ValueCheck &check) {
    ++_figures.valuesChecked;
    if (_history.heldWithin(check.cells, check.from, check.to, check.matches))
        return;
    if (check.orZero) {
        ++_figures.zeroForUnanswered;
        return;
    }
    ++_figures.valuesWrong;
    _findings.add(Check::values, _name, QStringLiteral("shown %1, but from %2 s before it was shown the device held only %3")
                             .arg(check.what)
                             .arg(double(check.to - check.from) / 1e6, 0, 'f', 3)
                             .arg(numbers(_history.valuesWithin(check.cells.first(), check.from, check.to))));
}

void DeviceWatch::_settleWrite(const WriteCheck &check) {
    const std::optional<int> held = _history.valueAt(check.cell, check.at);
    if (held == check.value) {
        ++_figures.writesDone;
        return;
    }
    ++_figures.writesWrong;
    _findings.add(Check::writes, _name, QStringLiteral("%1 was reported done while the device held %2")
                             .arg(check.what, held ? QString::number(*held) : QStringLiteral("nothing known")));
}

void DeviceWatch::tick() {
    const qsizetype queued = _service.queuedJobs();
    _figures.queueMax = std::max(_figures.queueMax, queued);
    _queueSum += double(queued);
    ++_queueSamples;
    _figures.queueMean = _queueSum / double(_queueSamples);

    const qint64 readAt = nowMicros();
    if (!_history.readMore())
        return;
    const qint64 settledUpTo = readAt - historySlack;
    const auto due = [settledUpTo](const auto &check) {
        if constexpr (requires { check.to; })
            return check.to <= settledUpTo;
        else
            return check.at <= settledUpTo;
    };
    for (const ValueCheck &check : _pending) {
        if (due(check))
            _settle(check);
    }
    std::erase_if(_pending, due);
    for (const WriteCheck &check : _pendingWrites) {
        if (due(check))
            _settleWrite(check);
    }
    std::erase_if(_pendingWrites, due);

    // Only what an open check or the next value can still ask about is kept.
    qint64 horizon = std::min(_cycleStart, settledUpTo);
    if (_operationStart)
        horizon = std::min(horizon, *_operationStart);
    for (const ValueCheck &check : _pending)
        horizon = std::min(horizon, check.from);
    for (const WriteCheck &check : _pendingWrites)
        horizon = std::min(horizon, check.at);
    _history.forgetBefore(horizon - historySlack);
}

void DeviceWatch::finish() {
    _history.readMore();
    for (const ValueCheck &check : _pending)
        _settle(check);
    _pending.clear();
    for (const WriteCheck &check : _pendingWrites)
        _settleWrite(check);
    _pendingWrites.clear();
}

} // namespace keldra::soak
