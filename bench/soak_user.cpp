#include "soak_user.h"

#include "catalogue/register_metadata.h"

#include <cmath>

namespace keldra::soak {

using namespace std::chrono_literals;

namespace {

// Coils that latch and that the device never switches by itself (Defrost ends on its own).
bool switchable(const CoilDef &coil) {
    return coil.kind == CoilKind::state && !coil.name.contains(QStringLiteral("Defrost"), Qt::CaseInsensitive);
}

} // namespace

ScriptedUser::ScriptedUser(DeviceWatch &watch, Findings &findings, std::uint64_t seed)
    : _watch(watch), _findings(findings), _random(seed) {}

QCoro::Task<void> ScriptedUser::run(qint64 until) {
    ModbusService &service = _watch.service();
    const bool controller = !service.dashboard().isScanner() && !service.dashboard().isMeter();
    const bool meter = service.dashboard().isMeter();
    while (nowMicros() < until) {
        co_await keldra::sleepFor(std::chrono::milliseconds(500 + _below(3500)));
        if (nowMicros() >= until)
            break;
        const int roll = _below(100);
        const qint64 started = nowMicros();
        _watch.operationStarted();
        try {
            // The meter's writable registers clear its counters: it is only read.
            if (roll < 15)
                co_await _readAll();
            else if (roll < 45 || meter)
                co_await _readOne();
            else if (roll < 80 || !controller)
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

QCoro::Task<void> ScriptedUser::_writeOne() {
    ModbusService &service = _watch.service();
    const QSet<int> resolution = service.resolutionAddrs();
    QList<ParamDef> candidates;
    for (const ParamDef &def : service.params()) {
        if (def.writable && def.space == RegSpace::holding && def.words() == 1 && !resolution.contains(def.addr))
            candidates.append(def);
    }
    if (candidates.isEmpty())
        co_return;
    const ParamDef def = candidates[_below(int(candidates.size()))];
    const ParamDef e = service.effective(def);
    // A value the edit dialog would let through: an option, or a whole number of the shown step.
    std::optional<double> value;
    for (int attempt = 0; attempt < 5 && !value; ++attempt) {
        double candidate = 0;
        if (!e.options.empty()) {
            auto it = e.options.begin();
            std::advance(it, _below(int(e.options.size())));
            candidate = it->first;
        } else {
            const double step = std::pow(10.0, -service.decimalsFor(e));
            const double lo = std::ceil(e.min / step - 1e-9), hi = std::floor(e.max / step + 1e-9);
            if (hi < lo || hi - lo > 1e6)
                break;
            candidate = (lo + _below(int(hi - lo) + 1)) * step;
        }
        if (!service.validateEntry(e, candidate))
            value = candidate;
    }
    if (!value) {
        ++_figures.skipped;
        co_return;
    }
    ++_figures.writes;
    const int raw = int(service.rawOf(e, *value) & 0xFFFF);
    const QString what = QStringLiteral("write of %1 = %2 (holding %3 = %4)").arg(e.code).arg(*value).arg(e.addr).arg(raw);
    try {
        co_await service.writeParam(service.identity(), def, *value);
    } catch (const ModbusException &) {
        _watch.writeReportedFailed();
        throw;
    }
    _watch.writeReportedDone({Space::holding, def.addr}, raw, nowMicros(), what);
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
    const bool on = _below(2) == 1;
    ++_figures.switches;
    const QString what = QStringLiteral("switch of coil %1 (%2) %3").arg(coil.addr).arg(coil.name, on ? QStringLiteral("on") : QStringLiteral("off"));
    try {
        co_await service.writeCoil(service.identity(), coil.addr, on);
    } catch (const ModbusException &) {
        _watch.writeReportedFailed();
        throw;
    }
    _watch.writeReportedDone({Space::coil, coil.addr}, on ? 1 : 0, nowMicros(), what);
}

} // namespace keldra::soak
