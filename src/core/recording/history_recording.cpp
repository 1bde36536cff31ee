#include "recording/history_recording.h"

#include "bus/dashboard_alarms.h"
#include "config/config_notices.h"
#include "config/config_service.h"
#include "recording/live_samples.h"
#include "site/site_file.h"
#include "site/site_monitor.h"

#include <algorithm>

namespace keldra {

namespace {

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

// An alarm or a lost link: its start, or (with an end) the event that ends the open one.
HistoryEvent period(HistoryEvent::Kind kind, int slave, qint64 start, std::optional<qint64> end, const QString &code = {},
                    const QString &text = {}) {
    HistoryEvent e;
    e.kind = kind;
    e.slave = slave;
    e.time = start;
    e.end = end;
    e.code = code;
    e.text = text;
    return e;
}

} // namespace

HistoryRecording::HistoryRecording(ModbusService &service, HistoryRecorder &recorder, QString origin, QObject *parent)
    : QObject(parent), _service(service), _recorder(recorder), _origin(std::move(origin)) {
    connect(&_service, &ModbusService::changed, this, [this] { _onServiceChanged(); });
    connect(&_service, &ModbusService::pollCycleFinished, this, [this] { _onPollFinished(); });
    connect(&_service, &ModbusService::written, this, [this](const WriteNote &note) { _onWritten(note); });
    ConfigNotices &notices = ConfigNotices::of(_service);
    connect(&notices, &ConfigNotices::captured, this,
            [this](const DeviceIdentity &device, int values) { _onCaptured(device, values); });
    connect(&notices, &ConfigNotices::applied, this,
            [this](const DeviceIdentity &device, const ApplyReport &report) { _onApplied(device, report); });
    _onServiceChanged();
}

HistoryRecording::~HistoryRecording() { closeAll(now()); }

void HistoryRecording::watchSite(SiteMonitor &monitor) {
    SiteMonitor *watched = &monitor;
    connect(watched, &SiteMonitor::slaveChanged, this, [this, watched](int address) { _onSlaveChanged(watched, address); });
}

void HistoryRecording::_event(HistoryEvent event) {
    if (event.site.isEmpty())
        event.site = _site;
    _recorder.record(std::move(event));
}

// --- Following the service ------------------------------------------------------------------------

void HistoryRecording::_onServiceChanged() {
    const bool connected = _service.state() == LinkState::connected && _service.device();
    const int generation = _service.linkGeneration();
    if (_connected && (!connected || generation != _generation)) {
        // What was open is ended where sight of it was lost. A link lost by a fault is a lost link
        // of every slave on it, until each answers again; a disconnect asked for is none.
        const qint64 t = now();
        closeAll(t);
        _activeUpdate.reset();
        if (!connected && _service.faultTransport()) {
            for (auto it = _slaves.begin(); it != _slaves.end(); ++it) {
                it->lostSince = t;
                _event(period(HistoryEvent::Kind::linkLost, it.key(), t, std::nullopt, {}, _service.status()));
            }
        }
    }
    if (connected && (!_connected || generation != _generation)) {
        const QString site = siteAdapterKey(*_service.device());
        if (site != _site) {
            // Another adapter is another site: nothing of the old one is followed any more.
            closeAll(now());
            _slaves.clear();
            _site = site;
        }
    }
    _connected = connected;
    _generation = generation;
}

void HistoryRecording::_onPollFinished() {
    _onServiceChanged();
    if (!_connected)
        return;
    const DashboardData &d = _service.dashboard();
    const int slave = _service.slaveId();
    if (d.lastUpdate && d.lastUpdate != _activeUpdate) {
        _activeUpdate = d.lastUpdate;
        _answered(slave, d, d.lastUpdate->toMSecsSinceEpoch());
    } else {
        _missed(slave, d, now(), _service.missedPolls() >= 2);
    }
}

void HistoryRecording::_onSlaveChanged(SiteMonitor *monitor, int address) {
    if (!_connected)
        return;
    const auto s = monitor->slave(address);
    // The active device is recorded from the service's own cycles.
    if (!s || s->active || address == _service.slaveId())
        return;
    Slave &t = _slaves[address];
    if (s->asks == t.asks)
        return; // its label changed, nothing was read
    t.asks = s->asks;
    const bool answered = s->lastAnswer && s->lastAnswer != t.lastAnswer;
    t.lastAnswer = s->lastAnswer;
    if (answered)
        _answered(address, s->live, s->lastAnswer->toMSecsSinceEpoch());
    else
        _missed(address, s->live, now(), s->state == SlaveState::noAnswer);
}

// --- Samples, alarms and lost links ---------------------------------------------------------------

void HistoryRecording::_answered(int slave, const DashboardData &live, qint64 time) {
    Slave &t = _slaves[slave];
    t.firstMiss.reset();
    if (t.lostSince) {
        _event(period(HistoryEvent::Kind::linkLost, slave, *t.lostSince, std::max(time, *t.lostSince)));
        t.lostSince.reset();
    }
    const QStringList codes = activeAlarmCodes(live);
    const AlarmNameMap names = alarmRowsForModel(live);
    // An alarm word not read ends no alarm.
    for (auto it = t.alarms.begin(); !live.alarmsUnread && it != t.alarms.end();) {
        if (codes.contains(it.key())) {
            ++it;
            continue;
        }
        _event(period(HistoryEvent::Kind::alarm, slave, it->start, std::max(time, it->start), it.key(), it->name));
        it = t.alarms.erase(it);
    }
    for (const QString &code : codes) {
        if (t.alarms.contains(code))
            continue;
        const Alarm alarm{time, names.name(code).value_or(code)};
        t.alarms.insert(code, alarm);
        _event(period(HistoryEvent::Kind::alarm, slave, time, std::nullopt, code, alarm.name));
    }
    if (live.model.isEmpty() || time <= t.lastTime)
        return; // not detected yet; or the same read seen twice (a slave made active or no longer)
    HistorySample sample = historySample(_site, slave, live, time, true);
    t.lastKey = sample.key;
    t.lastTime = time;
    _recorder.record(std::move(sample));
}

void HistoryRecording::_missed(int slave, const DashboardData &live, qint64 time, bool noAnswer) {
    Slave &t = _slaves[slave];
    if (!t.firstMiss)
        t.firstMiss = time;
    if (noAnswer && !t.lostSince) {
        // Lost from its first silence on; its alarms are not known from then either.
        t.lostSince = *t.firstMiss;
        _closeAlarms(slave, t, *t.lostSince);
        _event(period(HistoryEvent::Kind::linkLost, slave, *t.lostSince, std::nullopt, {}, QStringLiteral("No answer")));
    }
    if (time <= t.lastTime)
        return;
    // A silence goes into the series of the last answer: the live state it leaves behind (values
    // cleared, a scanner's resolutions forgotten) is not another series.
    HistoryKey key;
    if (t.lastKey && t.lastKey->model == live.model)
        key = *t.lastKey;
    else if (!live.model.isEmpty())
        key = historySample(_site, slave, live, time, false).key;
    else
        return;
    HistorySample sample{key, time, QList<double>(key.channels.size(), missingValue())};
    t.lastTime = time;
    _recorder.record(std::move(sample));
}

void HistoryRecording::_closeAlarms(int slave, Slave &s, qint64 end) {
    for (auto it = s.alarms.cbegin(); it != s.alarms.cend(); ++it) {
        HistoryEvent e = period(HistoryEvent::Kind::alarm, slave, it->start, std::max(end, it->start), it.key(), it->name);
        e.endUnseen = true; // not read clear: sight of it was lost
        _event(std::move(e));
    }
    s.alarms.clear();
}

void HistoryRecording::closeAll(qint64 time) {
    for (auto it = _slaves.begin(); it != _slaves.end(); ++it) {
        _closeAlarms(it.key(), *it, time);
        if (it->lostSince) {
            HistoryEvent e = period(HistoryEvent::Kind::linkLost, it.key(), *it->lostSince, std::max(time, *it->lostSince));
            e.endUnseen = true; // no answer ended it: the link was closed or recording stopped
            _event(std::move(e));
        }
        it->lostSince.reset();
        it->firstMiss.reset();
    }
}

// --- Writes, captures and applies ------------------------------------------------------------------

void HistoryRecording::_onWritten(const WriteNote &note) {
    HistoryEvent e;
    e.kind = HistoryEvent::Kind::write;
    e.slave = note.target.slaveId;
    e.time = now();
    e.code = note.code;
    e.text = note.message.isEmpty() ? note.name : note.name + QStringLiteral(" — ") + note.message;
    e.oldValue = note.oldText;
    e.newValue = note.newText;
    e.verified = note.check == WriteCheck::verified;
    e.origin = _origin;
    _event(std::move(e));
}

void HistoryRecording::_onCaptured(const DeviceIdentity &device, int values) {
    HistoryEvent e;
    e.kind = HistoryEvent::Kind::capture;
    e.slave = device.slaveId;
    e.time = now();
    e.text = QStringLiteral("Configuration of the %1 captured (%2 values)").arg(device.model).arg(values);
    e.origin = _origin;
    _event(std::move(e));
}

void HistoryRecording::_onApplied(const DeviceIdentity &device, const ApplyReport &report) {
    HistoryEvent e;
    e.kind = HistoryEvent::Kind::apply;
    e.slave = device.slaveId;
    e.time = now();
    e.text = QStringLiteral("Configuration applied: ") + report.summary();
    e.verified = report.allWritten();
    e.origin = _origin;
    _event(std::move(e));
}

} // namespace keldra
