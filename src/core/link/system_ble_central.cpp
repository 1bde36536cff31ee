#include "link/system_ble_central.h"

#include "base/modules.h"

#include <stdexcept>

namespace keldra {

QStringList bleModuleCandidates() {
    return moduleCandidates(QStringLiteral(KELDRA_BLE_MODULE_NAME), QStringLiteral(KELDRA_BLE_MODULE_FROM_BINDIR));
}

SystemBleCentral::SystemBleCentral(QStringList candidates, QObject *parent)
    : BleCentral(parent), _candidates(std::move(candidates)) {}

SystemBleCentral::~SystemBleCentral() {
    // What the stack reports while it is torn down no longer has anyone to reach.
    if (_loaded)
        _loaded->disconnect(this);
}

BleCentral &SystemBleCentral::_stack() {
    if (_loaded)
        return *_loaded;
    QStringList reasons;
    BleCentral *central =
        loadModule<BleCentral>(_candidates, bleModuleEntryName, QStringLiteral("Bluetooth module"), reasons);
    if (!central)
        throw std::runtime_error((QStringLiteral("Bluetooth is not available: ") + reasons.join(QStringLiteral("; "))).toStdString());
    _loaded.reset(central);
    // By name: the module carries its own copy of the interface's meta-object, so its signals are
    // looked up on the object itself.
    connect(_loaded.get(), SIGNAL(scanResult(keldra::BleScanResult)), this, SIGNAL(scanResult(keldra::BleScanResult)));
    connect(_loaded.get(), SIGNAL(notification(QString, QString, QByteArray)), this,
            SIGNAL(notification(QString, QString, QByteArray)));
    connect(_loaded.get(), SIGNAL(connectionChanged(QString, bool)), this, SIGNAL(connectionChanged(QString, bool)));
    return *_loaded;
}

QCoro::Task<void> SystemBleCentral::initialise() {
    BleCentral &stack = _stack();
    co_await stack.initialise();
}

void SystemBleCentral::startScan() { _stack().startScan(); }

void SystemBleCentral::stopScan() {
    // A scan never started has nothing to stop, and no reason to load the stack.
    if (_loaded)
        _loaded->stopScan();
}

QCoro::Task<void> SystemBleCentral::connectDevice(QString address) {
    BleCentral &stack = _stack();
    co_await stack.connectDevice(address);
}

QCoro::Task<void> SystemBleCentral::disconnectDevice(QString address) {
    // Nothing can be connected before the stack is loaded.
    if (!_loaded)
        co_return;
    co_await _loaded->disconnectDevice(address);
}

QCoro::Task<QStringList> SystemBleCentral::discoverServices(QString address) {
    BleCentral &stack = _stack();
    co_return co_await stack.discoverServices(address);
}

QCoro::Task<QList<BleCharacteristic>> SystemBleCentral::discoverCharacteristics(QString address, QString service) {
    BleCentral &stack = _stack();
    co_return co_await stack.discoverCharacteristics(address, service);
}

QCoro::Task<void> SystemBleCentral::subscribe(QString address, QString service, QString characteristic) {
    BleCentral &stack = _stack();
    co_await stack.subscribe(address, service, characteristic);
}

QCoro::Task<void> SystemBleCentral::unsubscribe(QString address, QString service, QString characteristic) {
    BleCentral &stack = _stack();
    co_await stack.unsubscribe(address, service, characteristic);
}

QCoro::Task<void> SystemBleCentral::write(QString address, QString service, QString characteristic,
                                          QByteArray bytes) {
    BleCentral &stack = _stack();
    co_await stack.write(address, service, characteristic, bytes);
}

} // namespace keldra
