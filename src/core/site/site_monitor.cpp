#include "site/site_monitor.h"

#include "base/atomic_file.h"
#include "base/completion.h"
#include "base/diagnostics.h"
#include "bus/dashboard_alarms.h"
#include "bus/modbus_service.h"

#include <QElapsedTimer>

#include <algorithm>
#include <stdexcept>

namespace keldra {

using namespace std::chrono_literals;

QString slaveStateName(SlaveState state) {
    switch (state) {
    case SlaveState::unknown: return QStringLiteral("not read yet");
    case SlaveState::idle: return QStringLiteral("idle");
    case SlaveState::cooling: return QStringLiteral("cooling");
    case SlaveState::defrost: return QStringLiteral("defrost");
    case SlaveState::alarm: return QStringLiteral("alarm");
    case SlaveState::alarmsUnread: return QStringLiteral("alarms not read");
    case SlaveState::noAnswer: return QStringLiteral("no answer");
    }
    return {};
}

std::optional<double> SlaveOverview::linkQuality() const {
    if (asks <= 0)
        return std::nullopt;
    return double(answers) / asks;
}

QString SlaveOverview::title() const {
    return label.isEmpty() ? QStringLiteral("Slave ") + QString::number(slave) : label;
}

namespace {

// The tile's values from a slave's live state, decoded alike for the active device and the others.
void fillFromLive(SlaveOverview &s) {
    const DashboardData &d = s.live;
    s.alarmCodes = activeAlarmCodes(d);
    if (d.isMeter()) {
        s.mainTemp = d.meter.totalKw();
        s.setpoint.reset();
    } else if (d.isScanner()) {
        s.mainTemp = d.channels.isEmpty() ? std::nullopt : d.channels.first().value();
        s.setpoint.reset();
    } else {
        s.mainTemp = d.roomTemp;
        s.setpoint = d.setpoint;
    }
    if (d.alarmActive || !s.alarmCodes.isEmpty())
        s.state = SlaveState::alarm;
    else if (d.alarmsUnread)
        s.state = SlaveState::alarmsUnread;
    else if (d.defrosting)
        s.state = SlaveState::defrost;
    else if (d.cooling)
        s.state = SlaveState::cooling;
    else
        s.state = SlaveState::idle;
}

int stateRank(SlaveState state) {
    if (state == SlaveState::alarm)
        return 0;
    if (state == SlaveState::noAnswer)
        return 1;
    return 2;
}

std::invalid_argument refusal(const QString &message) { return std::invalid_argument(message.toStdString()); }

} // namespace

SiteMonitor::SiteMonitor(ModbusService &service, const SiteFile *files, SiteTimings timings, QObject *parent)
    : QObject(parent), _service(service), _files(files), _timings(timings) {
    QObject::connect(&_service, &ModbusService::changed, this, [this] { _onServiceChanged(); });
    QObject::connect(&_service, &ModbusService::pollCycleFinished, this, [this] { _onPollFinished(); });
    _onServiceChanged();
}

SiteMonitor::~SiteMonitor() {
    ++_run; // a loop still waiting ends at its next step without touching this object
    // Seen as gone from here on; a loop at rest or waiting for a cycle is woken now and ends at
    // once (a posted wake-up would be lost with a loop that is not run again, and the loop with it).
    _life.reset();
    if (const auto cycleEnd = _cycleEnd)
        cycleEnd->settleNow();
    if (const auto resting = _resting)
        resting->settleNow();
}

// --- The site ----------------------------------------------------------------------------------

QList<SlaveOverview> SiteMonitor::slavesAlarmsFirst() const {
    QList<SlaveOverview> list = _slaves;
    std::stable_sort(list.begin(), list.end(),
                     [](const SlaveOverview &a, const SlaveOverview &b) { return stateRank(a.state) < stateRank(b.state); });
    return list;
}

std::optional<SlaveOverview> SiteMonitor::slave(int address) const {
    for (const SlaveOverview &s : _slaves) {
        if (s.slave == address)
            return s;
    }
    return std::nullopt;
}

int SiteMonitor::alarmCount() const {
    return int(std::count_if(_slaves.cbegin(), _slaves.cend(), [](const SlaveOverview &s) { return s.inAlarm(); }));
}

int SiteMonitor::activeSlave() const { return _service.state() == LinkState::connected ? _service.slaveId() : 0; }

SlaveOverview *SiteMonitor::_find(int address) {
    for (SlaveOverview &s : _slaves) {
        if (s.slave == address)
            return &s;
    }
    return nullptr;
}

void SiteMonitor::_sort() {
    std::sort(_slaves.begin(), _slaves.end(), [](const SlaveOverview &a, const SlaveOverview &b) { return a.slave < b.slave; });
}

void SiteMonitor::addSlave(int address, const QString &label) {
    if (const auto why = siteSlaveRefusal(address))
        throw refusal(*why);
    if (const auto why = siteLabelRefusal(label))
        throw refusal(*why);
    if (_find(address))
        throw refusal(QStringLiteral("Slave %1 is on the site already").arg(address));
    SlaveOverview s;
    s.slave = address;
    s.label = label;
    _slaves.append(s);
    _sort();
    _syncActive();
    _save();
    Q_EMIT changed();
}

void SiteMonitor::setLabel(int address, const QString &label) {
    if (const auto why = siteLabelRefusal(label))
        throw refusal(*why);
    SlaveOverview *s = _find(address);
    if (!s)
        throw refusal(QStringLiteral("Slave %1 is not on the site").arg(address));
    s->label = label;
    _save();
    Q_EMIT slaveChanged(address);
    Q_EMIT changed();
}

void SiteMonitor::removeSlave(int address) {
    if (address == activeSlave())
        throw refusal(QStringLiteral("Slave %1 is the device shown: show another one first").arg(address));
    if (!_find(address))
        throw refusal(QStringLiteral("Slave %1 is not on the site").arg(address));
    _slaves.erase(std::remove_if(_slaves.begin(), _slaves.end(), [address](const SlaveOverview &s) { return s.slave == address; }),
                  _slaves.end());
    _books.remove(address);
    _save();
    Q_EMIT changed();
}

int SiteMonitor::addFound(const QList<BusScanHit> &hits) {
    int added = 0;
    for (const BusScanHit &hit : hits) {
        if (_service.hasLink() && hit.baud != _service.baud())
            continue; // another baud rate is another bus for this connection
        if (siteSlaveRefusal(hit.slave) || _find(hit.slave))
            continue;
        SlaveOverview s;
        s.slave = hit.slave;
        // What the scan learned saves the detection reads.
        if (hit.code && !hit.model.isEmpty()) {
            s.controllerCode = hit.code;
            s.revision = hit.revision;
            s.model = hit.model;
            s.live.setModel(hit.model);
        }
        _slaves.append(s);
        ++added;
    }
    if (added) {
        _sort();
        _syncActive();
        _save();
        Q_EMIT changed();
    }
    return added;
}

int SiteMonitor::addFoundOn(const SerialDeviceInfo &port, const QList<BusScanHit> &hits) {
    const QString key = siteAdapterKey(port);
    if (key == _adapterKey)
        return addFound(hits);
    if (!_files)
        return 0;
    // Another adapter's site: merged into its file, read again when that adapter is connected.
    SiteLoad load = _files->load(key);
    int added = 0;
    for (const BusScanHit &hit : hits) {
        const bool known = std::any_of(load.slaves.cbegin(), load.slaves.cend(),
                                       [&](const SiteSlave &s) { return s.slave == hit.slave; });
        if (known || siteSlaveRefusal(hit.slave))
            continue;
        load.slaves.append({hit.slave, QString()});
        ++added;
    }
    if (added) {
        std::sort(load.slaves.begin(), load.slaves.end(),
                  [](const SiteSlave &a, const SiteSlave &b) { return a.slave < b.slave; });
        _files->save(key, load.slaves);
    }
    return added;
}

void SiteMonitor::_save() {
    if (!_files || _adapterKey.isEmpty())
        return;
    QList<SiteSlave> list;
    for (const SlaveOverview &s : _slaves)
        list.append({s.slave, s.label});
    try {
        _files->save(_adapterKey, list);
        _saveError.clear();
        _loadError.clear();
    } catch (const FileWriteError &e) {
        _saveError = e.message();
        qCWarning(lcLink).noquote() << "site not saved:" << e.message();
    }
}

void SiteMonitor::_loadSite() {
    _slaves.clear();
    _books.clear();
    _loadError.clear();
    if (!_files)
        return;
    const SiteLoad load = _files->load(_adapterKey);
    _loadError = load.error;
    for (const SiteSlave &entry : load.slaves) {
        SlaveOverview s;
        s.slave = entry.slave;
        s.label = entry.label;
        _slaves.append(s);
    }
}

QCoro::Task<bool> SiteMonitor::makeActive(int address) {
    if (const auto why = siteSlaveRefusal(address))
        throw refusal(*why);
    if (_service.state() != LinkState::connected)
        throw refusal(QStringLiteral("Not connected"));
    if (address == _service.slaveId())
        co_return true;
    if (!_find(address))
        addSlave(address);
    _switching = address;
    // The watch stops first, and its request on the wire (if any) ends, so that nothing of the old
    // connection is still asking while the link is closed and opened for the new device.
    if (_loopRunning && _loopEnd) {
        const auto ended = _loopEnd;
        ++_run;
        if (_cycleEnd)
            _cycleEnd->settle();
        co_await ended->wait(_timings.cycleWait);
    }
    // Another slave is another device: the service reconnects, and every value composed for,
    // read from or compared with the old one goes with the old connection.
    const int previous = _service.slaveId();
    co_await _service.applyPortSettings(_service.baud(), _service.parity(), address);
    bool shown = _service.state() == LinkState::connected && _service.slaveId() == address;
    if (shown && !_service.modelDetected()) {
        // Nothing answered there: the pages would show a placeholder model and no values. The
        // slave shown before comes back (a device change again), and the site is watched on.
        co_await _service.applyPortSettings(_service.baud(), _service.parity(), previous);
        shown = false;
    }
    _switching.reset();
    _onServiceChanged();
    co_return shown;
}

void SiteMonitor::setWatching(bool on) {
    if (on == _watching)
        return;
    _watching = on;
    if (!on)
        ++_run;
    _onServiceChanged();
}

// --- Following the service ----------------------------------------------------------------------

void SiteMonitor::_syncActive() {
    const int active = activeSlave();
    for (SlaveOverview &s : _slaves)
        s.active = s.slave == active;
    if (!active)
        return;
    SlaveOverview *s = _find(active);
    if (!s) {
        // The device connected to is always on its site (saved with the next change).
        SlaveOverview added;
        added.slave = active;
        added.active = true;
        _slaves.append(added);
        _sort();
        s = _find(active);
    }
    s->live = _service.dashboard();
    // Until the device has said what it is, the service's model is a placeholder.
    s->model = _service.modelDetected() ? s->live.model : QString();
    s->controllerCode = _service.controllerCode();
    s->revision = _service.softwareRevision();
    if (_cyclesSeen == 0)
        return; // detected, not read yet
    if (_service.missedPolls() >= _timings.missesForNoAnswer) {
        s->state = SlaveState::noAnswer;
        s->alarmCodes.clear();
        s->mainTemp.reset();
        s->setpoint.reset();
    } else if (s->live.lastUpdate) {
        fillFromLive(*s);
        s->lastAnswer = s->live.lastUpdate;
    }
    s->misses = _service.missedPolls();
}

void SiteMonitor::_onServiceChanged() {
    const bool connected = _service.state() == LinkState::connected && _service.device();
    if (!connected) {
        if (_loopRunning)
            ++_run;
        if (_service.state() == LinkState::disconnected && _service.faultTransport())
            _linkLost();
        return;
    }
    if (_service.linkGeneration() != _connection) {
        _connection = _service.linkGeneration();
        _cyclesSeen = 0;
        const QString key = siteAdapterKey(*_service.device());
        if (key != _adapterKey) {
            _adapterKey = key;
            _loadSite();
        }
        _syncActive();
        Q_EMIT changed();
    }
    _startLoop();
}

void SiteMonitor::_linkLost() {
    // Nothing read before the loss is current after it: the values go, their time stays as the
    // last answer, and each slave is not read yet until it answers on the new link (its first
    // silence then has nothing old to keep).
    bool any = false;
    for (SlaveOverview &s : _slaves) {
        if (s.state == SlaveState::unknown && !s.mainTemp && !s.setpoint && s.alarmCodes.isEmpty())
            continue;
        s.state = SlaveState::unknown;
        s.live.clearValues();
        s.alarmCodes.clear();
        s.mainTemp.reset();
        s.setpoint.reset();
        s.misses = 0;
        any = true;
    }
    if (!any)
        return;
    for (const SlaveOverview &s : std::as_const(_slaves))
        Q_EMIT slaveChanged(s.slave);
    Q_EMIT changed();
}

void SiteMonitor::_onPollFinished() {
    if (_service.state() != LinkState::connected)
        return;
    ++_cyclesSeen;
    const int active = _service.slaveId();
    SlaveOverview *s = _find(active);
    const auto before = s ? s->lastAnswer : std::nullopt;
    _syncActive();
    s = _find(active);
    if (s) {
        ++s->asks;
        if (s->live.lastUpdate && s->live.lastUpdate != before)
            ++s->answers;
    }
    if (_cycleEnd)
        _cycleEnd->settle();
    Q_EMIT slaveChanged(active);
    Q_EMIT changed();
}

void SiteMonitor::_startLoop() {
    if (_loopRunning || !_watching || !_service.continuousRead())
        return;
    _loopRunning = true;
    _loopEnd = Completion::create();
    (void)_loop(++_run);
}

QCoro::Task<void> SiteMonitor::_rest(std::chrono::milliseconds duration) {
    // A completion of our own rather than a bare timer: the destructor settles it, so a loop at
    // rest ends with this object instead of waiting on a timer that may never fire.
    _resting = Completion::create();
    const auto rest = _resting;
    co_await rest->wait(duration);
}

QCoro::Task<void> SiteMonitor::_waitForCycleEnd() {
    _cycleEnd = Completion::create();
    const auto wait = _cycleEnd;
    co_await wait->wait(_timings.cycleWait);
}

QCoro::Task<void> SiteMonitor::_loop(int run) {
    // `this` may be gone after any wait: every step first checks that it lives and that its run
    // is still the one.
    const std::weak_ptr<int> life = _life;
    const auto alive = [this, run, life] { return !life.expired() && run == _run; };
    std::optional<int> last; // the slave asked last, in address order
    bool askedThisRound = false;
    QElapsedTimer roundClock; // since the round under way began
    roundClock.start();
    try {
        while (alive()) {
            if (!_service.continuousRead() || _service.state() != LinkState::connected)
                break;
            // The active device's first cycle, and every running one, go first.
            if (_cyclesSeen == 0 || _service.pollBusy()) {
                co_await _waitForCycleEnd();
                continue;
            }
            QList<int> order;
            for (const SlaveOverview &s : _slaves) {
                if (!s.active)
                    order.append(s.slave);
            }
            if (order.isEmpty()) {
                co_await _waitForCycleEnd();
                continue;
            }
            // The next watched slave after the last one asked; past the last, a round has ended.
            auto it = std::upper_bound(order.cbegin(), order.cend(), last.value_or(0));
            if (it == order.cend()) {
                it = order.cbegin();
                if (last) {
                    const bool anyAsked = std::exchange(askedThisRound, false);
                    Q_EMIT roundFinished(++_rounds);
                    if (!alive())
                        break; // ended by a slot of the signal: cleaned up below like any end
                    // The next round waits for its time, in short rests so that a new connection
                    // or a switch of the active device does not wait behind it.
                    const auto every = _timings.roundEvery.value_or(_service.timings().pollPeriod);
                    while (alive() && roundClock.elapsed() < every.count())
                        co_await _rest(std::min(_timings.idle,
                                                std::chrono::milliseconds(every.count() - roundClock.elapsed())));
                    if (!alive())
                        break; // a new run waits for this one to end below
                    roundClock.restart();
                    if (!anyAsked) {
                        // Every slave is backing off: rest instead of spinning, then start the
                        // next round from the first.
                        co_await _rest(_timings.idle);
                        last.reset();
                        continue;
                    }
                }
            }
            const int next = *it;
            last = next;
            const Book &book = _books[next];
            const SlaveOverview *s = _find(next);
            const bool backingOff = s && s->state == SlaveState::noAnswer && book.lastAsk &&
                                    book.lastAsk->msecsTo(QDateTime::currentDateTime()) < _timings.backOff.count();
            if (backingOff)
                continue;
            askedThisRound = true;
            co_await _askOne(next);
        }
    } catch (const std::exception &e) {
        if (!life.expired())
            qCDebug(lcModbus).noquote() << "site watch ended:" << e.what();
    }
    if (life.expired())
        co_return;
    _loopRunning = false;
    if (_loopEnd)
        _loopEnd->settle();
    // A newer run was asked for while this one was ending (a reconnect): start it now, unless a
    // switch of the active device is under way (it starts the watch again when it is done).
    if (run != _run && !_switching)
        _onServiceChanged();
}

QCoro::Task<void> SiteMonitor::_askOne(int address) {
    const std::weak_ptr<int> life = _life;
    const int run = _run;
    const int generation = _service.linkGeneration();
    _books[address].lastAsk = QDateTime::currentDateTime();
    SlaveOverview *s = _find(address);
    if (!s)
        co_return;
    OverviewOutcome outcome;
    bool fresh = false; // a full overview came back
    if (s->model.isEmpty()) {
        const SlaveDetection found = co_await detectSlave(_service, address);
        if (life.expired() || run != _run || generation != _service.linkGeneration())
            co_return;
        outcome = found.outcome;
        s = _find(address);
        if (!s || s->active)
            co_return;
        if (outcome.answered()) {
            s->controllerCode = found.code;
            s->revision = found.revision;
            s->model = found.model;
            s->live = DashboardData();
            s->live.setModel(found.model);
        }
    }
    if (!s->model.isEmpty() && (outcome.answered() || outcome.asks == 0)) {
        DashboardData live = s->live;
        OverviewBook book = _books[address].overview;
        const OverviewOutcome read = co_await readOverview(_service, address, live, book);
        if (life.expired() || run != _run || generation != _service.linkGeneration())
            co_return;
        s = _find(address);
        if (!s || s->active)
            co_return; // removed, or shown in full meanwhile
        outcome.asks += read.asks;
        outcome.answers += read.answers;
        if (read.complete) {
            s->live = live;
            _books[address].overview = book;
        }
        // The detection answered and the overview did not, or only its first blocks did: a miss.
        // What is shown stays the last full answer, with its time.
        fresh = read.complete;
    }
    s->asks += outcome.asks;
    s->answers += outcome.answers;
    if (fresh) {
        s->misses = 0;
        s->lastAnswer = QDateTime::currentDateTime();
        fillFromLive(*s);
    } else if (++s->misses >= _timings.missesForNoAnswer) {
        // Like the dashboard: the first silence keeps what is shown, the second clears it.
        s->state = SlaveState::noAnswer;
        s->live.clearValues();
        s->alarmCodes.clear();
        s->mainTemp.reset();
        s->setpoint.reset();
    }
    Q_EMIT slaveChanged(address);
    Q_EMIT changed();
}

} // namespace keldra
