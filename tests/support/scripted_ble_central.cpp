/*
 * Plays a Bluetooth LE central from memory, with devices, scan results and failures scripted by
 * the test. The coroutine operations go through _act, which waits out the set latency and hands
 * over to _record; there the call is logged, the hook runs and a scripted failure is thrown. What
 * an operation does after that step happens only on success, so a failed connect leaves the
 * connected list alone. startScan and stopScan call _record directly, with no latency.
 */
#include "scripted_ble_central.h"

#include <QTimer>

#include "base/completion.h"

#include <stdexcept>

namespace keldra::test {

void ScriptedBleCentral::addDevice(const QString &address, QList<Service> services) {
    _devices.insert(address, std::move(services));
}

void ScriptedBleCentral::notify(const QString &address, const QString &characteristic, const QByteArray &payload) {
    Q_EMIT notification(address, characteristic, payload);
}

// Removing first keeps an address in the list at most once. The signal goes out even if the state
// was already the same, whereas connectDevice and disconnectDevice emit nothing.
void ScriptedBleCentral::setConnected(const QString &address, bool connected) {
    _connected.removeAll(address);
    if (connected)
        _connected.append(address);
    Q_EMIT connectionChanged(address, connected);
}

// A failing call is still logged, and a failure set or cleared by the hook counts for this same
// call. Failures are not used up: the operation keeps failing while its entry stays.
void ScriptedBleCentral::_record(Op op, const QString &call) {
    _calls.append(call);
    if (_hook)
        _hook(call);
    if (_failures.contains(op))
        throw std::runtime_error(_failures.value(op).toStdString());
}

QCoro::Task<void> ScriptedBleCentral::_act(Op op, QString call) {
    if (_latency.count() > 0)
        co_await keldra::sleepFor(_latency);
    _record(op, call);
}

// The reference points into _devices, so it must not be kept across a change to that table.
const QList<ScriptedBleCentral::Service> &ScriptedBleCentral::_services(const QString &address) const {
    const auto found = _devices.constFind(address);
    if (found == _devices.constEnd())
        throw std::runtime_error("device not found");
    return *found;
}

QCoro::Task<void> ScriptedBleCentral::initialise() {
    // Counts attempts, including those that then fail.
    ++_initialiseCount;
    co_await _act(Op::initialise, QStringLiteral("initialise"));
}

void ScriptedBleCentral::startScan() {
    _record(Op::startScan, QStringLiteral("startScan"));
    _scanning = true;
    // Results still queued from an earlier scan carry the old number. If scan 1 is stopped and
    // scan 2 starts before they fire, _scanning is true again and only the number holds them back.
    const int generation = ++_scanGeneration;
    // One result per turn of the event loop, as a stack reports them.
    for (qsizetype i = 0; i < _scanResults.size(); ++i) {
        QTimer::singleShot(0, this, [this, generation, result = _scanResults.at(i)] {
            if (_scanning && generation == _scanGeneration)
                Q_EMIT scanResult(result);
        });
    }
}

void ScriptedBleCentral::stopScan() {
    // Cleared before _record, so scanning ends even when stopScan is scripted to fail.
    _scanning = false;
    _record(Op::stopScan, QStringLiteral("stopScan"));
}

QCoro::Task<void> ScriptedBleCentral::connectDevice(QString address) {
    co_await _act(Op::connect, QStringLiteral("connect ") + address);
    // Called only for its exception: an unknown address fails here, after the call was logged.
    _services(address);
    if (!_connected.contains(address))
        _connected.append(address);
}

QCoro::Task<void> ScriptedBleCentral::disconnectDevice(QString address) {
    co_await _act(Op::disconnect, QStringLiteral("disconnect ") + address);
    _connected.removeAll(address);
}

QCoro::Task<QStringList> ScriptedBleCentral::discoverServices(QString address) {
    co_await _act(Op::discoverServices, QStringLiteral("services ") + address);
    QStringList uuids;
    for (const Service &s : _services(address))
        uuids.append(s.uuid);
    co_return uuids;
}

QCoro::Task<QList<BleCharacteristic>> ScriptedBleCentral::discoverCharacteristics(QString address, QString service) {
    co_await _act(Op::discoverCharacteristics, QStringLiteral("characteristics %1 %2").arg(address, service));
    for (const Service &s : _services(address)) {
        if (s.uuid == service)
            co_return s.characteristics;
    }
    throw std::runtime_error("service not found");
}

QCoro::Task<void> ScriptedBleCentral::subscribe(QString address, QString service, QString characteristic) {
    // Subscriptions are logged but not tracked: notify() emits whether or not anyone subscribed.
    co_await _act(Op::subscribe, QStringLiteral("subscribe %1 %2 %3").arg(address, service, characteristic));
}

QCoro::Task<void> ScriptedBleCentral::unsubscribe(QString address, QString service, QString characteristic) {
    co_await _act(Op::unsubscribe, QStringLiteral("unsubscribe %1 %2 %3").arg(address, service, characteristic));
}

QCoro::Task<void> ScriptedBleCentral::write(QString address, QString service, QString characteristic,
                                            QByteArray bytes) {
    // The payload is logged as lower-case hex: bytes 01 AF end the entry as "01af".
    co_await _act(
        Op::write,
        QStringLiteral("write %1 %2 %3 %4").arg(address, service, characteristic, QString::fromLatin1(bytes.toHex())));
    // Reached only on success, so _writes leaves out failed writes that the call log does show.
    _writes.append({address, service, characteristic, bytes});
}

} // namespace keldra::test
