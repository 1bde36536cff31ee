/*
 * Judges what the bus service shows for one device against what the simulator's history says it
 * held. The service's signals turn shown values into pending checks, each with cells, a matcher
 * and the stretch of time in which the value can have been read. tick() reads both logs on,
 * settles the checks that the logs must cover by now, and forgets what no open check needs.
 * Stretches between cycles that brought values are queued and settled the same way. At the end
 * detach() stops the listening and closes the last stretch, and finish() settles what is left.
 */
#include "soak_watch.h"

#include "soak_decode.h"

#include "catalogue/register_metadata.h"

#include <algorithm>

namespace keldra::soak {

namespace {

// A second of slack for the simulator to have written its history and frame log past a moment.
constexpr qint64 historySlack = 1000000;
// Beyond the poll period and what each request of the stretch can have cost (its reply's delay,
// or the time limit when it got no usable reply), this much is allowed between two cycles that
// bring values: the event loops of four processes on a shared machine.
constexpr qint64 gapSlack = 6000000;

QString numbers(const QList<int> &values) {
    QStringList texts;
    for (const int v : values.mid(0, 12))
        texts.append(QString::number(v));
    if (values.size() > 12)
        texts.append(QStringLiteral("…"));
    return texts.join(QStringLiteral(", "));
}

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

// An empty list belongs to a check made from a raw word alone. Otherwise the cells must be
// neighbours in one space, as only the first and the last are named.
QString cellsText(const QList<Cell> &cells) {
    if (cells.isEmpty())
        return QStringLiteral("the raw word the service read");
    QString text = spaceName(cells.first().space) + QLatin1Char(' ') + QString::number(cells.first().address);
    if (cells.size() > 1)
        text += QLatin1Char('-') + QString::number(cells.last().address);
    return text;
}

QString optionalText(std::optional<double> v) { return v ? QString::number(*v) : QStringLiteral("none"); }

// Two missing values are the same; a missing one never equals a present one.
bool sameOptional(std::optional<double> a, std::optional<double> b) {
    return a.has_value() == b.has_value() && (!a || sameValue(*a, *b));
}

// The words of one value, most significant first, as one number (a write caches the whole raw value).
qint64 combined(const QList<int> &words) {
    // {1, 2} gives 1 × 65536 + 2 = 65538. The mask keeps a word given as a negative number from
    // spilling into the words above it.
    qint64 value = 0;
    for (const int w : words)
        value = value << 16 | (w & 0xFFFF);
    return value;
}

} // namespace

DeviceWatch::DeviceWatch(ModbusService &service, const Yardstick &yardstick, DeviceHistory &history,
                         FrameLog &frames, Findings &findings, qint64 since)
    : _service(service), _yardstick(yardstick), _history(history), _frames(frames), _findings(findings),
      _writes(yardstick.setup().model, history, frames, findings) {
    for (const ParamDef &def : _service.params()) {
        // Input registers are shifted by inputKeyOffset, so that holding 114 and input 114 keep
        // separate keys. Where two definitions share a key, the first one stays.
        const int key = def.space == RegSpace::input ? def.addr + inputKeyOffset : def.addr;
        if (!_defsByKey.contains(key))
            _defsByKey.insert(key, def);
    }
    // A cycle started by the connection may still be running: what it shows was read since then.
    _cycleStart = since;
    _lastDataCycle = nowMicros();
    // An update from before the watch began must not count as brought by the first cycle it sees
    // end.
    _lastUpdateSeen = _service.dashboard().lastUpdate;
    // Taken before the signals are connected: the handlers compare with these snapshots, and
    // values shown from before are not taken for changes.
    _shown = _cycleShown = _snapshot();
    QObject::connect(&_service, &ModbusService::changed, this, [this] { _onChanged(); });
    QObject::connect(&_service, &ModbusService::pollCycleFinished, this, [this] { _onCycleFinished(); });
}

// Copies what the service shows, so that a later signal can be compared with it; only the fields
// of the device's own kind are filled. Channel fields are keyed by name and number, "pv3" for the
// third channel, and _checkScanner takes the last character as the number, so numbers must stay at
// one digit.
DeviceWatch::Shown DeviceWatch::_snapshot() const {
    Shown shown;
    shown.rawWords = _service.rawWords();
    shown.paramValues = _service.paramValues();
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
        shown.words[QStringLiteral("fault2")] = d.faultWord2;
        shown.words[QStringLiteral("fault6")] = d.faultWord6;
        shown.words[QStringLiteral("fault7")] = d.faultWord7;
        shown.words[QStringLiteral("fault8")] = d.faultWord8;
        shown.words[QStringLiteral("fault9")] = d.faultWord9;
    }
    return shown;
}

void DeviceWatch::_check(QList<Cell> cells, Matcher matches, QString what, bool excusable) {
    // The oldest piece of work that can have read the value: the poll cycle (it starts after the
    // previous one ended) or the user's operation.
    qint64 from = _cycleStart;
    if (_operationStart)
        from = std::min(from, *_operationStart);
    // Only queued here, because the history file may not tell of these moments yet. With a cycle
    // begun at 10 s, an operation begun at 8.5 s and the value shown at 12 s, the stretch runs
    // from 8.499 s to 12 s.
    _pending.push_back({std::move(cells), std::move(matches), from - 1000, nowMicros(), std::move(what), excusable});
}

// Runs at the end of each poll cycle: notes whether it brought values, closes the stretch since
// the last one that did, and judges a controller's readings.
void DeviceWatch::_onCycleFinished() {
    ++_figures.pollCycles;
    const qint64 now = nowMicros();
    const auto lastUpdate = _service.dashboard().lastUpdate;
    // A cycle brought values only if the dashboard's update time moved; one without any answer
    // leaves it as it was.
    const bool brought = lastUpdate && lastUpdate != _lastUpdateSeen;
    _lastUpdateSeen = lastUpdate;
    if (brought) {
        ++_figures.dataCycles;
        // The stretch is judged later, in _settleGap, when the frame log tells what its requests
        // cost.
        _pendingGaps.push_back({_lastDataCycle, now});
        _lastDataCycle = now;
    }
    // A controller cycle that brings values works every one of them out afresh: all are judged,
    // not only those that changed (a value wrong from the start would otherwise be judged once).
    // A silent cycle keeps or clears them: only what changed is judged then.
    if (_yardstick.setup().isController()) {
        const Shown shown = _snapshot();
        _checkController(shown, brought);
        _cycleShown = shown;
    }
    // Moved only now: the checks queued above reach back to the start of the cycle that has just
    // ended, and what is shown from here on belongs to the next.
    _cycleStart = now;
}

// Queues a check for each value that differs from the last snapshot. The signal can come in the
// middle of a cycle, so the checks made here reach back to that cycle's start.
void DeviceWatch::_onChanged() {
    const Shown now = _snapshot();
    _checkParams(now);
    for (auto it = now.coils.cbegin(); it != now.coils.cend(); ++it) {
        if (_shown.coils.contains(it.key()) && _shown.coils.value(it.key()) == it.value())
            continue;
        const int on = it.value() ? 1 : 0;
        _check({{Space::coil, it.key()}}, [on](const QList<int> &v, qint64, qint64) { return v[0] == on; },
               QStringLiteral("coil %1 = %2").arg(it.key()).arg(on));
    }
    // A controller's live values are judged at the end of each cycle, when they are all set.
    if (_yardstick.setup().isScanner())
        _checkScanner(now);
    else if (_yardstick.setup().isMeter())
        _checkMeter(now);
    // Replaced last, since all the checks above compare with the earlier snapshot.
    _shown = now;
}

void DeviceWatch::_checkParams(const Shown &now) {
    // Raw words: the word read (the whole raw value after a write of a multi-word value).
    for (auto it = now.rawWords.cbegin(); it != now.rawWords.cend(); ++it) {
        if (_shown.rawWords.contains(it.key()) && _shown.rawWords.value(it.key()) == it.value())
            continue;
        const bool input = it.key() >= inputKeyOffset;
        const Cell first{input ? Space::input : Space::holding, input ? it.key() - inputKeyOffset : it.key()};
        QList<Cell> cells{first};
        if (const auto def = _defOf(it.key())) {
            for (int i = 1; i < def->words(); ++i)
                cells.append({first.space, first.address + i});
        }
        const qint64 raw = it.value();
        // For cells holding {1, 2}, both 1 and 65538 pass: the first word as read, or the whole
        // value as cached after a write.
        _check(cells, [raw](const QList<int> &v, qint64, qint64) { return v[0] == raw || combined(v) == raw; },
               QStringLiteral("raw word %1 %2 = %3").arg(spaceName(first.space)).arg(first.address).arg(raw));
    }
    // Display values: a single-word value from its raw word (checked above against the device)
    // with the simulator's scale; a multi-word value from the device's words.
    for (auto it = now.paramValues.cbegin(); it != now.paramValues.cend(); ++it) {
        // The same display over another raw word is judged again, because it was worked out from a
        // different word. -1 stands for a missing raw word, so two missing ones count as the same.
        const bool sameRaw = _shown.rawWords.value(it.key(), -1) == now.rawWords.value(it.key(), -1);
        if (_shown.paramValues.contains(it.key()) && sameValue(_shown.paramValues.value(it.key()), it.value()) && sameRaw)
            continue;
        const auto def = _defOf(it.key());
        if (!def)
            continue;
        const double shown = it.value();
        const QString what = QStringLiteral("%1 shown as %2").arg(def->code).arg(shown);
        if (def->words() == 1) {
            if (!now.rawWords.contains(it.key()))
                continue;
            const int raw = int(now.rawWords.value(it.key()));
            const ParamDef d = *def;
            // With no cells the history has nothing to search and the matcher is asked once. It
            // tries the raw word under each scale that may apply between `from` and `to`, as the
            // scale may have changed between the read and the display.
            _check({}, [this, d, raw, shown](const QList<int> &, qint64 from, qint64 to) {
                       const QList<double> displays = _yardstick.displaysOf(d, raw, from, to);
                       return std::any_of(displays.cbegin(), displays.cend(), [shown](double x) { return sameValue(x, shown); });
                   },
                   what + QStringLiteral(" from raw %1").arg(raw));
            continue;
        }
        const Space space = def->space == RegSpace::input ? Space::input : Space::holding;
        QList<Cell> cells;
        for (int i = 0; i < def->words(); ++i)
            cells.append({space, def->addr + i});
        // The run hour is found at 114 or, when that pair is no time, one register on.
        const bool runHour = _yardstick.setup().isMeter() && space == Space::input && def->addr == 114;
        // Cell 116 completes the pair at 115, which _wordsShowAs gets by leaving out the first
        // word.
        if (runHour)
            cells.append({space, def->addr + 2});
        const ParamDef d = *def;
        _check(cells, [this, d, shown, runHour](const QList<int> &v, qint64, qint64) {
                   return _wordsShowAs(d, v, shown, runHour);
               },
               what + QStringLiteral(" (%1)").arg(cellsText(cells)));
    }
}

// Judges the temperatures and status words of a controller against the registers its model keeps
// them in. With `all` every one is judged, otherwise only those that differ from the end of the
// previous cycle.
void DeviceWatch::_checkController(const Shown &now, bool all) {
    const HardwareProfile &p = hardwareProfileFor(_yardstick.setup().model);
    const bool tenths = _yardstick.setup().tenthsReadouts();
    struct Temp {
        const char *name;
        int reg;
        bool stored;
    };
    const Temp temps[] = {{"room", p.roomReg, false},
                          {"coil", p.coilReg, false},
                          {"setpoint", p.setpointReg, false},
                          {"maxSetpoint", p.maxSetpointReg, false},
                          {"minSetpoint", p.minSetpointReg, false},
                          {"differential", p.differentialReg, false},
                          {"setpointReadout", p.setpointReadoutReg, true},
                          {"logHigh", p.logHighReg, true},
                          {"logLow", p.logLowReg, true}};
    for (const Temp &t : temps) {
        const QString name = QString::fromLatin1(t.name);
        const std::optional<double> shown = now.temps.value(name);
        if (!all && sameOptional(_cycleShown.temps.value(name), shown))
            continue;
        const bool stored = t.stored;
        // Any scale in force during the stretch may explain the reading, and stored temperatures
        // are decoded by a rule of their own. A reading shown as none is excusable, since a failed
        // read can blank it whatever the device held.
        _check({{Space::holding, t.reg}},
               [this, shown, stored, tenths](const QList<int> &v, qint64 from, qint64 to) {
                   for (const double scale : _yardstick.scalesWithin(from, to)) {
                       if (sameOptional(stored ? storedTempOf(v[0], scale, tenths) : liveTempOf(v[0], scale), shown))
                           return true;
                   }
                   return false;
               },
               QStringLiteral("%1 %2 °C (holding %3)").arg(name, optionalText(shown)).arg(t.reg), !shown);
    }
    const QMap<QString, std::optional<int>> wordRegs{
        {QStringLiteral("relay"), p.relayReg},   {QStringLiteral("fault1"), p.fault1Reg},
        {QStringLiteral("fault2"), p.fault2Reg}, {QStringLiteral("fault6"), p.fault6Reg},
        {QStringLiteral("fault7"), p.fault7Reg}, {QStringLiteral("fault8"), p.fault8Reg},
        {QStringLiteral("fault9"), p.fault9Reg}};
    for (auto it = now.words.cbegin(); it != now.words.cend(); ++it) {
        const std::optional<int> reg = wordRegs.value(it.key());
        // A word whose register the model does not have gives an empty entry and is not judged.
        if (!reg || (!all && _cycleShown.words.value(it.key()) == it.value()))
            continue;
        const int shown = it.value();
        // 0 is a value the register can hold and also what a cleared word looks like, so only 0
        // may be excused by a failed read.
        _check({{Space::holding, *reg}}, [shown](const QList<int> &v, qint64, qint64) { return v[0] == shown; },
               QStringLiteral("%1 word %2 (holding %3)").arg(it.key()).arg(shown).arg(*reg), shown == 0);
    }
}

void DeviceWatch::_checkScanner(const Shown &now) {
    const QMap<QString, int> bases{{QStringLiteral("pv"), 69},
                                   {QStringLiteral("type"), 5},
                                   {QStringLiteral("clip"), 13},
                                   {QStringLiteral("res"), 21}};
    for (auto it = now.channelFields.cbegin(); it != now.channelFields.cend(); ++it) {
        if (_shown.channelFields.value(it.key()) == it.value())
            continue;
        const QString field = it.key().left(it.key().size() - 1);
        // "pv3" is split into "pv" and 3, which gives register 69 + 3 - 1 = 71.
        const int reg = bases.value(field) + it.key().right(1).toInt() - 1;
        const std::optional<int> shown = it.value();
        // An empty `shown` equals no word, so a blank field can pass only by the excuse of a
        // failed read.
        _check({{Space::holding, reg}}, [shown](const QList<int> &v, qint64, qint64) { return shown == v[0]; },
               QStringLiteral("channel %1 = %2 (holding %3)")
                   .arg(it.key(), shown ? QString::number(*shown) : QStringLiteral("none"))
                   .arg(reg),
               !shown);
    }
    for (const auto &[key, reg] : {std::pair{QStringLiteral("alarm1"), 125}, std::pair{QStringLiteral("alarm2"), 126}}) {
        const int shown = now.words.value(key);
        if (_shown.words.value(key) == shown)
            continue;
        _check({{Space::holding, reg}}, [shown](const QList<int> &v, qint64, qint64) { return v[0] == shown; },
               QStringLiteral("%1 status %2 (holding %3)").arg(key).arg(shown).arg(reg), shown == 0);
    }
}

// Goes through the keys of both snapshots, because a value that has vanished has to be explained
// as much as one that is new or changed.
void DeviceWatch::_checkMeter(const Shown &now) {
    QSet<int> keys;
    for (auto it = now.meterValues.cbegin(); it != now.meterValues.cend(); ++it)
        keys.insert(it.key());
    for (auto it = _shown.meterValues.cbegin(); it != _shown.meterValues.cend(); ++it)
        keys.insert(it.key());
    for (const int addr : keys) {
        const std::optional<double> was =
            _shown.meterValues.contains(addr) ? std::optional(_shown.meterValues.value(addr)) : std::nullopt;
        const std::optional<double> shown =
            now.meterValues.contains(addr) ? std::optional(now.meterValues.value(addr)) : std::nullopt;
        // A number that turned into NaN is judged even where sameOptional calls the two equal.
        // *was can be read here: sameOptional has already found that both are present or both
        // missing, and `shown` is present.
        if (sameOptional(was, shown) && (!shown || !std::isnan(*shown) || std::isnan(*was)))
            continue;
        const auto def = _defOf(addr + inputKeyOffset);
        if (!def) {
            // Reported at once, since without a definition there are no words to compare with and
            // no later log could settle it.
            _findings.add(Check::values, name(), QStringLiteral("shown a meter value at input %1, which the map does not have").arg(addr));
            continue;
        }
        QList<Cell> cells;
        // The run hour at 114 takes one register more than its definition, for the pair that
        // starts one register on.
        for (int i = 0; i < def->words() + (addr == 114 ? 1 : 0); ++i)
            cells.append({Space::input, addr + i});
        const ParamDef d = *def;
        const bool runHour = addr == 114;
        _check(cells,
               [this, d, shown, runHour](const QList<int> &v, qint64, qint64) {
                   return shown && _wordsShowAs(d, v, *shown, runHour);
               },
               QStringLiteral("meter %1 = %2 (%3)").arg(def->code, optionalText(shown), cellsText(cells)), !shown);
    }
    QSet<int> counterKeys;
    for (auto it = now.counterWords.cbegin(); it != now.counterWords.cend(); ++it)
        counterKeys.insert(it.key());
    for (auto it = _shown.counterWords.cbegin(); it != _shown.counterWords.cend(); ++it)
        counterKeys.insert(it.key());
    for (const int addr : counterKeys) {
        const bool present = now.counterWords.contains(addr);
        if (present == _shown.counterWords.contains(addr) && now.counterWords.value(addr) == _shown.counterWords.value(addr))
            continue;
        const int shown = now.counterWords.value(addr);
        // `present` is needed because value() gives 0 for a missing word: a vanished counter would
        // otherwise pass as a held 0.
        _check({{Space::input, addr}}, [shown, present](const QList<int> &v, qint64, qint64) { return present && v[0] == shown; },
               QStringLiteral("counter word input %1 = %2").arg(addr).arg(present ? QString::number(shown) : QStringLiteral("none")),
               !present);
    }
}

bool DeviceWatch::_wordsShowAs(const ParamDef &def, const QList<int> &words, double shown, bool runHour) const {
    const auto decoded = _yardstick.displayOfWords(def, words);
    if (decoded && sameValue(*decoded, shown))
        return true;
    // The run hour is found at 114 or, when that pair is no time, one register on.
    const auto next = runHour ? _yardstick.displayOfWords(def, words.mid(1)) : std::nullopt;
    return next && sameValue(*next, shown);
}

// Whether the device left its main live registers unanswered in that stretch. For a meter or a
// controller both reads must have failed, as one that went through shows the device was still
// answering. _settle needs this because a cycle without answers can clear a value whose own
// register was not the one that failed.
bool DeviceWatch::_silent(qint64 from, qint64 to) const {
    const SimSetup &setup = _yardstick.setup();
    if (setup.isScanner())
        return _frames.readFailed({Space::holding, 69}, from, to);
    if (setup.isMeter())
        return _frames.readFailed({Space::input, 0}, from, to) && _frames.readFailed({Space::input, 86}, from, to);
    const HardwareProfile &p = hardwareProfileFor(setup.model);
    return _frames.readFailed({Space::holding, p.roomReg}, from, to) &&
           _frames.readFailed({Space::holding, p.coilReg}, from, to);
}

// Passes the check if the cells held matching words together at one moment of the stretch. Failing
// that, a blank or zero value is excused when a read of its cells, or the device as a whole, went
// unanswered; anything else becomes a finding.
void DeviceWatch::_settle(const ValueCheck &check) {
    ++_figures.valuesChecked;
    const auto matches = [&check](const QList<int> &v) { return check.matches(v, check.from, check.to); };
    if (_history.heldWithin(check.cells, check.from, check.to, matches))
        return;
    if (check.excusable) {
        const bool unanswered = std::any_of(check.cells.cbegin(), check.cells.cend(), [&](const Cell &cell) {
            return _frames.readFailed(cell, check.from, check.to);
        });
        if (unanswered || _silent(check.from, check.to)) {
            ++_figures.excused;
            return;
        }
    }
    ++_figures.valuesWrong;
    // Only the first cell's values are listed, even for a value of several words.
    const QString held = check.cells.isEmpty()
                             ? QString()
                             : QStringLiteral(", and %1 held only %2 in it")
                                   .arg(cellsText(check.cells.mid(0, 1)),
                                        numbers(_history.valuesWithin(check.cells.first(), check.from, check.to)));
    const QString scales = _yardstick.setup().isController()
                               ? QStringLiteral(" (scales in force: %1)")
                                     .arg([&] {
                                         QStringList s;
                                         for (const double x : _yardstick.scalesWithin(check.from, check.to))
                                             s.append(QString::number(x));
                                         return s.join(QLatin1Char('/'));
                                     }())
                               : QString();
    _findings.add(Check::values, name(),
                  QStringLiteral("shown %1, which the device did not hold in the %2 s before%3%4%5")
                      .arg(check.what)
                      .arg(double(check.to - check.from) / 1e6, 0, 'f', 3)
                      .arg(held, scales,
                           check.excusable ? QStringLiteral("; every read of the register went through in that time")
                                           : QString()));
}

// Allows a stretch the poll period, the cost of every request logged in it, and gapSlack. With a
// period of 2 s and requests that cost 1.5 s, the limit is 2 + 1.5 + 6 = 9.5 s. Lost replies raise
// the cost, so faults on the wire stretch the limit along with the wait.
void DeviceWatch::_settleGap(const GapCheck &gap) {
    qint64 cost = 0, requests = 0, lost = 0;
    _frames.forEachWithin(gap.from, gap.to, [&](const Exchange &e) {
        ++requests;
        cost += e.costMicros();
        // A request still waiting for its reply counts as lost here, while an exception reply
        // counts as usable.
        if (e.outcome != Exchange::Outcome::answered && e.outcome != Exchange::Outcome::refused)
            ++lost;
    });
    // The period is counted in milliseconds, and everything else here in microseconds.
    const qint64 period = qint64(_service.timings().pollPeriod.count()) * 1000;
    const qint64 limit = period + cost + gapSlack;
    const qint64 length = gap.to - gap.from;
    // Noted whether or not it breaks the limit; the limit and the counts are kept with it so that
    // all four figures speak of the same stretch.
    if (length > _figures.longestGapMicros) {
        _figures.longestGapMicros = length;
        _figures.longestGapLimitMicros = limit;
        _figures.longestGapRequests = requests;
        _figures.longestGapLost = lost;
    }
    if (length > limit)
        _findings.add(Check::cycles, name(),
                      QStringLiteral("no poll cycle brought values for %1 s, more than the %2 s allowed (the %3 s "
                                     "period, %4 requests of which %5 without a usable reply, %6 s of slack)")
                          .arg(double(length) / 1e6, 0, 'f', 1)
                          .arg(double(limit) / 1e6, 0, 'f', 1)
                          .arg(double(period) / 1e6, 0, 'f', 1)
                          .arg(requests)
                          .arg(lost)
                          .arg(double(gapSlack) / 1e6, 0, 'f', 0));
}

// To be called again and again during the run: samples the service's queue, then settles what is
// due. The sample comes first, so the queue figures grow even when a log cannot be read.
void DeviceWatch::tick() {
    const qsizetype queued = _service.queuedJobs();
    _figures.queueMax = std::max(_figures.queueMax, queued);
    _queueSum += double(queued);
    ++_queueSamples;
    _figures.queueMean = _queueSum / double(_queueSamples);

    // Taken before the logs are read. A time taken afterwards could lie past the last line read,
    // and checks would be settled on history that was not yet in hand.
    const qint64 readAt = nowMicros();
    // Without both logs nothing is settled or forgotten, and the checks wait for the next tick.
    if (!_history.readMore() || !_frames.readMore())
        return;
    const qint64 settledUpTo = readAt - historySlack;
    const auto due = [settledUpTo](const auto &check) { return check.to <= settledUpTo; };
    for (const ValueCheck &check : _pending) {
        if (due(check))
            _settle(check);
    }
    // Uses the same test and the same moment as the loop above, so just the checks that were
    // settled are removed.
    std::erase_if(_pending, due);
    for (const GapCheck &gap : _pendingGaps) {
        if (due(gap))
            _settleGap(gap);
    }
    std::erase_if(_pendingGaps, due);
    _writes.settle(settledUpTo);

    // Only what an open check or the next value can still ask about is kept.
    qint64 horizon = std::min({_cycleStart, _lastDataCycle, settledUpTo});
    if (_operationStart)
        horizon = std::min(horizon, *_operationStart);
    for (const ValueCheck &check : _pending)
        horizon = std::min(horizon, check.from);
    for (const GapCheck &gap : _pendingGaps)
        horizon = std::min(horizon, gap.from);
    if (const auto oldest = _writes.oldestOpen())
        horizon = std::min(horizon, *oldest);
    // A setting's value may be asked for back to its last answered read, or the allowed lag.
    _history.forgetBefore(horizon - historySlack - scaleLagMicros);
    _frames.forgetBefore(horizon - historySlack - scaleLagMicros);
}

// After this no signal adds a check. The stretch since the last cycle with values is closed here,
// so a device that fell silent before the end is still judged; _attached keeps a second call from
// adding another.
void DeviceWatch::detach() {
    QObject::disconnect(&_service, nullptr, this, nullptr);
    if (_attached)
        _pendingGaps.push_back({_lastDataCycle, nowMicros()});
    _attached = false;
}

// Settles everything still open without waiting for historySlack, so the simulator must have
// written its last lines before this is called. detach() goes first, or the last stretch is not
// judged and new checks could still be queued.
void DeviceWatch::finish() {
    _history.readMore();
    _frames.readMore();
    for (const ValueCheck &check : _pending)
        _settle(check);
    _pending.clear();
    for (const GapCheck &gap : _pendingGaps)
        _settleGap(gap);
    _pendingGaps.clear();
    // A moment beyond any write, to settle them all; the slack is taken off so that adding
    // landingSlackMicros to it cannot overflow.
    _writes.settle(std::numeric_limits<qint64>::max() - landingSlackMicros);
    // With no such cycle there is only the one stretch that detach() closes, and a short run could
    // keep that within its limit.
    if (_figures.dataCycles == 0)
        _findings.add(Check::cycles, name(), QStringLiteral("no poll cycle brought values"));
}

} // namespace keldra::soak
