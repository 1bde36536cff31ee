/*
 * Plays a technician at one device until a deadline. run() pauses, draws an action by chance and
 * awaits it before going on, telling the watch when it starts and ends. A write or a switch first
 * asks the simulator what the cells hold, picks something else, and leaves a WriteAttempt with the
 * watch: the words held before, the words that would count as landed, the start and end, and the
 * service's report. Random choices come from one seeded generator, and trouble with the simulator
 * itself goes to the findings.
 */
#include "soak_user.h"

#include "soak_product.h"

#include "catalogue/register_metadata.h"

#include <cmath>

namespace keldra::soak {

using namespace std::chrono_literals;

namespace {

// Coils that latch and that the device never switches by itself (Defrost ends on its own).
bool switchable(const CoilDef &coil) {
    return coil.kind == CoilKind::state && !coil.name.contains(QStringLiteral("Defrost"), Qt::CaseInsensitive);
}

// The meter's settings that change nothing on the bus or in its counters (the others reset
// counters, or the slave address, baud rate and parity a real meter would then answer on).
const QSet<QString> meterSettings{QStringLiteral("PAS"), QStringLiteral("CTP"), QStringLiteral("PTS"),
                                  QStringLiteral("PTP"), QStringLiteral("rHS")};

QString wordsText(const QList<int> &words) {
    QStringList texts;
    for (const int w : words)
        texts.append(QString::number(w));
    return texts.join(QLatin1Char('/'));
}

// Compares whole word lists, not single words: {{0, 5}} and {{0, 6}} are disjoint. An empty list
// is disjoint from everything.
bool disjoint(const QList<QList<int>> &a, const QList<QList<int>> &b) {
    return std::none_of(a.cbegin(), a.cend(), [&b](const QList<int> &words) { return b.contains(words); });
}

} // namespace

ScriptedUser::ScriptedUser(DeviceWatch &watch, SimCommand sim, Findings &findings, std::uint64_t seed,
                           qint64 scaleEveryMicros)
    : _watch(watch), _sim(std::move(sim)), _findings(findings), _random(seed), _scaleEvery(scaleEveryMicros) {}

QCoro::Task<void> ScriptedUser::run(qint64 until) {
    const SimSetup &setup = _watch.yardstick().setup();
    // Stays 0, meaning never, when no interval is set or the device has no resolution register;
    // _changeScale relies on that register being there.
    qint64 nextScaleChange = _scaleEvery > 0 && setup.resolutionReg ? nowMicros() + _scaleEvery : 0;
    while (nowMicros() < until) {
        co_await keldra::sleepFor(std::chrono::milliseconds(500 + _below(3500)));
        // The pause of 500 to 3999 ms may run past the end, and then nothing new is begun. An
        // operation already begun is awaited, so run() can end later than `until`.
        if (nowMicros() >= until)
            break;
        if (nextScaleChange > 0 && nowMicros() >= nextScaleChange) {
            _changeScale();
            // Counted from the planned time, not from now, so a late change does not shift the
            // ones after it. The change takes the place of this round's operation.
            nextScaleChange += _scaleEvery;
            continue;
        }
        // Of 100 rolls, 15 read everything, 25 read one parameter, 40 write and 20 switch a coil;
        // on a device that is no controller those last 20 write as well.
        const int roll = _below(100);
        const qint64 started = nowMicros();
        // Both handlers below fall through to operationEnded, so the watch hears of the end of a
        // failed operation too.
        _watch.operationStarted();
        try {
            if (roll < 15)
                co_await _readAll();
            else if (roll < 40)
                co_await _readOne();
            else if (roll < 80 || !setup.isController())
                co_await _writeOne();
            else
                co_await _switchCoil();
        } catch (const ModbusException &e) {
            _failed(e.message());
        } catch (const std::exception &e) {
            // Anything but the bus layer's own error ends a page's action with a message nobody wrote.
            _findings.add(Check::running, _watch.name(), QStringLiteral("an operation ended with an unexpected error: ") +
                                             QString::fromUtf8(e.what()));
        }
        _watch.operationEnded();
        _figures.longestOperationMs = std::max(_figures.longestOperationMs, (nowMicros() - started) / 1000);
    }
    _finished->settle();
}

QCoro::Task<void> ScriptedUser::_readAll() {
    ++_figures.readAlls;
    co_await _watch.service().readAllParams();
}

QCoro::Task<void> ScriptedUser::_readOne() {
    const QList<ParamDef> params = _watch.service().params();
    if (params.isEmpty())
        co_return;
    ++_figures.reads;
    if (co_await _watch.service().readParam(params[_below(int(params.size()))]))
        ++_figures.readsAnswered;
}

// Between tenths and whole degrees the register goes from 1 to 0, and from anything else to 1. If
// the simulator does not answer, this change is left out and the next one comes on schedule.
void ScriptedUser::_changeScale() {
    const int reg = *_watch.yardstick().setup().resolutionReg;
    const auto held = _held({{Space::holding, reg}});
    if (!held)
        return;
    const QList<int> next{held->first() == 1 ? 0 : 1};
    // Set on the device as on its keypad; the controller rescales its stored temperatures.
    if (_setOnDevice({{Space::holding, reg}}, next))
        ++_figures.scaleChanges;
}

// Expects "ok 40" and takes the second word. Every space but coils is asked for as holding, so
// input cells must not be passed. One bad answer gives up the whole list, since callers compare
// all words of a value together.
std::optional<QList<int>> ScriptedUser::_held(const QList<Cell> &cells) {
    QList<int> words;
    for (const Cell &cell : cells) {
        const QString space = cell.space == Space::coil ? QStringLiteral("coil") : QStringLiteral("holding");
        const QString reply = _sim(QStringLiteral("get %1 %2").arg(space).arg(cell.address));
        bool ok = false;
        const int value = reply.section(QLatin1Char(' '), 1, 1).toInt(&ok);
        if (!reply.startsWith(QStringLiteral("ok ")) || !ok) {
            _findings.add(Check::running, _watch.name(), QStringLiteral("the simulator did not say what it holds: ") + reply);
            return std::nullopt;
        }
        words.append(value);
    }
    return words;
}

// Writes the words one by one, so `words` needs an entry for each cell. A refusal ends it at once,
// and words set before it stay set.
bool ScriptedUser::_setOnDevice(const QList<Cell> &cells, const QList<int> &words) {
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const QString address = QString::number(cells[i].address);
        const QString reply = _sim(QStringLiteral("set holding %1 %2").arg(address).arg(words[i]));
        // Set, not pinned: the simulation may go on writing it as before.
        _sim(QStringLiteral("release holding ") + address);
        if (reply != QStringLiteral("ok")) {
            _findings.add(Check::running, _watch.name(), QStringLiteral("the simulator refused a keypad setting: ") + reply);
            return false;
        }
    }
    return true;
}

bool ScriptedUser::_writes(const ParamDef &def) const {
    ModbusService &service = _watch.service();
    const SimSetup &setup = _watch.yardstick().setup();
    if (!def.writable || def.space != RegSpace::holding || def.encoding == RegEncoding::floatInverse ||
        def.encoding == RegEncoding::int64)
        return false;
    if (setup.isMeter())
        return meterSettings.contains(def.code);
    // The resolution is switched by the soak itself, on its own schedule.
    return def.addr != setup.resolutionReg && !service.resolutionAddrs().contains(def.addr);
}

// Draws at most twelve candidates; none means that the service's validation or `accept` turned
// them all down, or that the range cannot be drawn from.
std::optional<double> ScriptedUser::_pickValue(const ParamDef &e, const std::function<bool(double)> &accept) {
    ModbusService &service = _watch.service();
    for (int attempt = 0; attempt < 12; ++attempt) {
        double candidate = 0;
        if (!e.options.empty()) {
            auto it = e.options.begin();
            std::advance(it, _below(int(e.options.size())));
            candidate = it->first;
        } else {
            // Draws whole steps so that the value has no more decimals than the parameter. With
            // one decimal and a range of -5 to 10, lo is -50 and hi is 100; a draw of 73 gives 23
            // steps, or 2.3. The 1e-9 makes up for floating-point error: 0.3 / 0.1 comes out just
            // under 3 and would otherwise round down to 2.
            const double step = std::pow(10.0, -service.decimalsFor(e));
            const double lo = std::ceil(e.min / step - 1e-9), hi = std::floor(e.max / step + 1e-9);
            // No step lies in the range, or there are over two million; the bound also keeps the
            // count well inside an int.
            if (hi < lo || hi - lo > 2e6)
                return std::nullopt;
            candidate = (lo + _below(int(hi - lo) + 1)) * step;
        }
        if (!service.validateEntry(e, candidate) && accept(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Picks a parameter, learns from the simulator what it holds, chooses a value whose landing can be
// seen, and records the write for judging. Each early return leaves no attempt behind.
QCoro::Task<void> ScriptedUser::_writeOne() {
    ModbusService &service = _watch.service();
    const Yardstick &yardstick = _watch.yardstick();
    QList<ParamDef> single, multi;
    for (const ParamDef &def : service.params()) {
        if (_writes(def))
            (def.words() > 1 ? multi : single).append(def);
    }
    // Where both kinds exist, multi-word values get 40 of 100 writes however few of them there
    // are.
    const bool wantMulti = !multi.isEmpty() && (single.isEmpty() || _below(100) < 40);
    const QList<ParamDef> &pool = wantMulti ? multi : single;
    if (pool.isEmpty())
        co_return;
    const ParamDef def = pool[_below(int(pool.size()))];
    const ParamDef e = service.effective(def);
    if (!e.writable) {
        ++_figures.skipped;
        co_return;
    }
    QList<Cell> cells;
    for (int i = 0; i < def.words(); ++i)
        cells.append({Space::holding, def.addr + i});
    std::optional<QList<int>> before = _held(cells);
    if (!before)
        co_return;
    const qint64 now = nowMicros();
    // Every way the value may be written (the scale may just have changed): the definition with
    // both its meanings, not what the service made of it.
    const auto wordsOf = [&](double v) { return yardstick.wordsFor(def, v, now, now); };
    // A value that could be written as the words already held, under either scale, is not new: its
    // landing would look the same as no write at all.
    const auto isNew = [&](double v) {
        const QList<QList<int>> words = wordsOf(v);
        return !words.isEmpty() && !words.contains(*before);
    };

    // Someone at the device changes the setting; the program still shows the old value, and that
    // is what the technician writes back. Skipping it as "already held" would leave the keypad's.
    std::optional<double> value;
    bool keypad = false;
    // _writes lets only holding registers through, so the plain address is the key into
    // paramValues.
    const int key = def.addr;
    if (_below(100) < 30 && service.paramValues().contains(key)) {
        const double shown = service.paramValues().value(key);
        if (std::isfinite(shown) && !service.validateEntry(e, shown) && !wordsOf(shown).isEmpty()) {
            if (isNew(shown)) {
                value = shown; // the device already holds something else
                // Otherwise the keypad gets a value that differs from the words held and from
                // every form of the shown one. Then writing the shown value back must change the
                // device, and a skipped write cannot pass for a landed one.
                keypad = true;
            } else if (const auto other = _pickValue(e, [&](double v) { return isNew(v) && disjoint(wordsOf(v), wordsOf(shown)); })) {
                const QList<int> words = wordsOf(*other).first();
                if (_setOnDevice(cells, words)) {
                    // The keypad's words are now what the device holds before the write, so the
                    // attempt must start from them.
                    before = words;
                    value = shown;
                    keypad = true;
                }
            }
        }
    }
    if (!value)
        value = _pickValue(e, isNew);
    if (!value) {
        ++_figures.skipped;
        co_return;
    }
    ++_figures.writes;
    _figures.multiWordWrites += def.words() > 1;
    _figures.keypadWrites += keypad;

    WriteAttempt attempt;
    attempt.what = QStringLiteral("%1write of %2 = %3 (holding %4%5, held %6)")
                       .arg(keypad ? QStringLiteral("keypad ") : QString(), def.code)
                       .arg(*value)
                       .arg(def.addr)
                       .arg(def.words() > 1 ? QStringLiteral("-%1").arg(def.addr + def.words() - 1) : QString(),
                            wordsText(*before));
    attempt.cells = cells;
    attempt.before = *before;
    // The attempt is judged after this coroutine has ended, so the definition and the value are
    // copied. The yardstick is held by reference and has to outlive the attempt.
    attempt.expected = [&yardstick, def, v = *value](qint64 from, qint64 to) { return yardstick.wordsFor(def, v, from, to); };
    // Taken after the look at the device and the keypad change, so that the attempt's time holds
    // the write alone.
    attempt.start = nowMicros();
    attempt.report = co_await writeParamReported(service, def, *value);
    attempt.end = nowMicros();
    if (attempt.report.kind != WriteReport::Kind::done)
        _failed(attempt.report.message);
    _watch.writes().add(std::move(attempt));
}

QCoro::Task<void> ScriptedUser::_switchCoil() {
    ModbusService &service = _watch.service();
    QList<CoilDef> coils;
    for (const CoilDef &coil : service.coils()) {
        if (switchable(coil))
            coils.append(coil);
    }
    if (coils.isEmpty())
        co_return;
    const CoilDef coil = coils[_below(int(coils.size()))];
    const Cell cell{Space::coil, coil.addr};
    const auto before = _held({cell});
    if (!before)
        co_return;
    const bool on = before->first() == 0; // to the state it is not in
    ++_figures.switches;
    WriteAttempt attempt;
    attempt.what = QStringLiteral("switch of coil %1 (%2) %3").arg(coil.addr).arg(coil.name, on ? QStringLiteral("on") : QStringLiteral("off"));
    attempt.cells = {cell};
    attempt.before = *before;
    // A coil has no scale, so the time asked about makes no difference.
    attempt.expected = [on](qint64, qint64) { return QList<QList<int>>{{on ? 1 : 0}}; };
    attempt.start = nowMicros();
    attempt.report = co_await writeCoilReported(service, coil.addr, on);
    attempt.end = nowMicros();
    if (attempt.report.kind != WriteReport::Kind::done)
        _failed(attempt.report.message);
    _watch.writes().add(std::move(attempt));
}

} // namespace keldra::soak
