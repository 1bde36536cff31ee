/*
 * Turns the signals of Qt's Bluetooth LE classes into scan results, notifications and coroutines
 * that finish or throw. A scan fills _seen and emits the LE devices it meets; connecting builds a
 * Peer from that record and keeps it in _peers until it is dropped. On each connection the order
 * is discoverServices, discoverCharacteristics, then subscribe and write, because the later calls
 * look things up in what the earlier ones fetched. Operations on a device share one pattern: make
 * an Outcome, connect the signals that settle it, start the operation, then wait. Losing the
 * connection discards the service objects, so discovery must be repeated after a reconnection.
 */
#include "qt_ble_central.h"

#include "base/completion.h"
#include "build_identity.h"
#include "link/system_ble_central.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothUuid>
#include <QLowEnergyCharacteristic>
#include <QLowEnergyController>
#include <QLowEnergyDescriptor>
#include <QLowEnergyService>
#include <QMetaEnum>
#include <QUuid>


#include <stdexcept>
#include <utility>

namespace keldra {

namespace {

// The outcome of one stack operation, settled by whichever of its signals comes first.
// Connections made with it as context end with it, so a late signal finds nothing to settle.
class Outcome : public QObject {
    Q_OBJECT
public:
    // Does nothing once settled, so a success that arrives after a failure cannot hide the error.
    void succeed() { _done->settle(); }
    void fail(const QString &message) {
        // The first signal decides. settle() only queues the wake-up, so a disconnect can still
        // arrive between a success and the moment the waiter resumes; it must not turn that
        // success into an error.
        if (!_done->isSettled()) {
            _error = message;
            _done->settle();
        }
    }
    // Errors may have been reported synchronously, before anyone waits: they count too.
    QCoro::Task<void> wait(std::chrono::milliseconds timeout, QString what) {
        const auto done = _done;
        // False means the limit passed with nothing settled. An outcome that is settled already
        // does not suspend here at all.
        if (!co_await done->wait(timeout))
            throw std::runtime_error((what + QStringLiteral(" timed out")).toStdString());
        // A failure settles the Completion just as a success does; only _error tells the two
        // apart.
        if (_error)
            throw std::runtime_error(_error->toStdString());
    }

private:
    std::shared_ptr<Completion> _done = Completion::create();
    std::optional<QString> _error;
};

// Hash keys ignore letter case, so aa:bb:cc:dd:ee:ff and AA:BB:CC:DD:EE:FF find the same entry.
// Signals and messages keep the spelling they were given.
QString key(const QString &address) { return address.toUpper(); }

QString uuidText(const QBluetoothUuid &uuid) { return uuid.toString(QUuid::WithoutBraces); }

QBluetoothUuid uuidFrom(const QString &text) { return QBluetoothUuid(QUuid::fromString(text)); }

template <typename Enum> QString enumName(Enum value) {
    const char *name = QMetaEnum::fromType<Enum>().valueToKey(int(value));
    // valueToKey() gives null for a value the enum does not declare; the message then carries the
    // bare number.
    return name ? QString::fromLatin1(name) : QString::number(int(value));
}

QString errorText(const QString &stackText, const QString &fallback) {
    return stackText.isEmpty() ? fallback : stackText;
}

QString serviceErrorText(QLowEnergyService::ServiceError error) {
    switch (error) {
    case QLowEnergyService::CharacteristicWriteError:
        return QStringLiteral("Bluetooth write failed");
    case QLowEnergyService::DescriptorWriteError:
        return QStringLiteral("Bluetooth subscription failed");
    case QLowEnergyService::OperationError:
        return QStringLiteral("Bluetooth service is not ready");
    // Errors without a wording of their own show the enum's name, as in "Bluetooth service error:
    // CharacteristicReadError".
    default:
        return QStringLiteral("Bluetooth service error: ") + enumName(error);
    }
}

void failOnServiceError(QLowEnergyService *service, Outcome &outcome) {
    QObject::connect(service, &QLowEnergyService::errorOccurred, &outcome,
                     [&outcome](QLowEnergyService::ServiceError error) { outcome.fail(serviceErrorText(error)); });
}

// Without this, a device that goes away in mid-operation would keep the caller waiting for the
// whole limit, 10 s for a discovery or a write.
void failOnDisconnect(QLowEnergyController *controller, Outcome &outcome) {
    QObject::connect(controller, &QLowEnergyController::stateChanged, &outcome,
                     [&outcome](QLowEnergyController::ControllerState state) {
                         if (state == QLowEnergyController::UnconnectedState)
                             outcome.fail(QStringLiteral("Bluetooth device disconnected"));
                     });
}

} // namespace

QtBleCentral::QtBleCentral(QObject *parent) : BleCentral(parent) {}

QtBleCentral::~QtBleCentral() {
    // Nothing can wait here: ask the stack to let go of every device and leave the rest to it.
    for (const auto &peer : std::as_const(_peers)) {
        if (peer->controller) {
            // Cut first: disconnectFromDevice() may report a state change at once, and the handler
            // must not run on an object that is being destroyed.
            peer->controller->disconnect(this);
            peer->controller->disconnectFromDevice();
        }
    }
}

// The agent is made on first need and reused by later scans, so its signals are connected once and
// a device is not reported twice over. As a child it is deleted with this object.
void QtBleCentral::_ensureAgent() {
    if (_agent)
        return;
    _agent = new QBluetoothDeviceDiscoveryAgent(this);
    // Zero: the scan runs until stopScan(); the caller decides how long.
    _agent->setLowEnergyDiscoveryTimeout(0);
    // Connected before start(): a missing adapter is reported from inside start().
    connect(_agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this,
            [this](QBluetoothDeviceDiscoveryAgent::Error error) {
                // Only the first error is kept; those after it are ignored until a scan call has
                // thrown or cleared it.
                if (!_scanError)
                    _scanError =
                        errorText(_agent->errorString(), QStringLiteral("Bluetooth scan failed: ") + enumName(error));
            });
    connect(_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
            [this](const QBluetoothDeviceInfo &info) { _remember(info); });
    connect(_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
            [this](const QBluetoothDeviceInfo &info, QBluetoothDeviceInfo::Fields) { _remember(info); });
}

// Runs for new and for updated devices alike, so one device can cause many scanResult signals in a
// single scan, and its newest report replaces the one in _seen.
void QtBleCentral::_remember(const QBluetoothDeviceInfo &info) {
    // A test of one bit, not of equality: a device that speaks both classic and LE Bluetooth has
    // both bits set and passes.
    if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration))
        return;
    // Some platforms hide the address and identify a device by a UUID instead.
    const QString address = info.address().isNull() ? uuidText(info.deviceUuid()) : info.address().toString();
    _seen.insert(key(address), std::make_shared<QBluetoothDeviceInfo>(info));
    BleScanResult result;
    result.address = address;
    result.name = info.name();
    result.rssi = info.rssi();
    for (const QBluetoothUuid &uuid : info.serviceUuids())
        result.serviceUuids.append(uuid.toString());
    Q_EMIT scanResult(result);
}

QCoro::Task<void> QtBleCentral::initialise() {
    _ensureAgent();
    co_return;
}

// A call during a running scan restarts it.
void QtBleCentral::startScan() {
    _ensureAgent();
    if (_agent->isActive())
        _agent->stop();
    // Cleared after stop() and before start(), so that an error found below belongs to this start
    // and not to the scan before it.
    _scanError.reset();
    _agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    // The exchange empties _scanError as it throws, so stopScan() does not report the same failure
    // a second time.
    if (_scanError)
        throw std::runtime_error(std::exchange(_scanError, std::nullopt)->toStdString());
}

void QtBleCentral::stopScan() {
    if (_agent && _agent->isActive())
        _agent->stop();
    // Checked even when no scan is active, because the error itself may have ended the scan before
    // the caller did.
    if (_scanError)
        throw std::runtime_error(std::exchange(_scanError, std::nullopt)->toStdString());
}

// Gives the existing Peer, connected or not, as long as its controller lives; otherwise builds
// one. The reference holds only while the Peer stays in _peers. _drop() may run during any
// co_await, so the callers do not touch it after waiting.
QtBleCentral::Peer &QtBleCentral::_peer(const QString &address) {
    if (auto found = _peers.value(key(address)); found && found->controller)
        return *found;

    QBluetoothDeviceInfo info;
    if (const auto seen = _seen.value(key(address))) {
        info = *seen;
    } else {
        // A remembered bridge that no scan of this run has reported.
        const QBluetoothAddress parsed(address);
        // Text that does not parse as a Bluetooth address gives a null address and is taken as a
        // device UUID, the other form that _remember() reports.
        info = parsed.isNull() ? QBluetoothDeviceInfo(uuidFrom(address), QString(), 0)
                               : QBluetoothDeviceInfo(parsed, QString(), 0);
        info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    }

    auto peer = std::make_shared<Peer>();
    peer->address = address;
    peer->controller = QLowEnergyController::createCentral(info, this);
    QLowEnergyController *controller = peer->controller;
    if (!controller)
        throw std::runtime_error("Bluetooth LE is not available");
    // The handler below holds this bare pointer. It stays valid because _drop() and the destructor
    // disconnect the handler before the Peer is freed.
    Peer *raw = peer.get();
    connect(controller, &QLowEnergyController::stateChanged, this,
            [this, raw, address](QLowEnergyController::ControllerState state) {
                // The flag makes connectionChanged fire on real changes only: the later states of
                // a live connection do not announce it again, and an attempt that ends unconnected
                // without ever having connected announces nothing.
                if (state == QLowEnergyController::ConnectedState && !raw->connected) {
                    raw->connected = true;
                    Q_EMIT connectionChanged(address, true);
                } else if (state == QLowEnergyController::UnconnectedState && raw->connected) {
                    // The flag and the services are reset before the signal, so a receiver that
                    // calls straight back in is told the device is not connected instead of being
                    // handed an old service object.
                    raw->connected = false;
                    // Service objects die with the connection; a reconnection makes new ones.
                    for (const auto &service : std::as_const(raw->services)) {
                        if (service)
                            service->deleteLater();
                    }
                    raw->services.clear();
                    Q_EMIT connectionChanged(address, false);
                }
            });
    _peers.insert(key(address), peer);
    return *peer;
}

QtBleCentral::Peer &QtBleCentral::_connectedPeer(const QString &address) {
    const auto found = _peers.value(key(address));
    if (!found || !found->controller || !found->connected)
        throw std::runtime_error(
            (QStringLiteral("Bluetooth device ") + address + QStringLiteral(" is not connected")).toStdString());
    return *found;
}

// Gives the one service object kept per service and connection, making it on first use. The
// controller knows a service only after discoverServices(), so an earlier call ends in "not
// found".
QLowEnergyService *QtBleCentral::_service(Peer &peer, const QString &service) {
    // Parsing and printing again gives one spelling per UUID: with or without braces, in capitals
    // or not, the same service has the same key.
    const QString name = QUuid::fromString(service).toString(QUuid::WithoutBraces);
    if (QLowEnergyService *existing = peer.services.value(name))
        return existing;
    QLowEnergyService *created = peer.controller->createServiceObject(uuidFrom(service), peer.controller);
    if (!created)
        throw std::runtime_error(
            (QStringLiteral("Bluetooth service ") + service + QStringLiteral(" not found")).toStdString());
    // The handler takes a copy of the address, not the Peer, since the service object may outlive
    // the Peer until its deferred deletion runs.
    const QString address = peer.address;
    // Connected once per object. Together with the lookup above this keeps one incoming value from
    // being emitted as several notifications.
    connect(created, &QLowEnergyService::characteristicChanged, this,
            [this, address](const QLowEnergyCharacteristic &characteristic, const QByteArray &value) {
                Q_EMIT notification(address, uuidText(characteristic.uuid()), value);
            });
    peer.services.insert(name, created);
    return created;
}

void QtBleCentral::_drop(const QString &address) {
    // take() removes the entry but hands over the Peer, which therefore lives until this function
    // returns. An address that is not known is no error.
    const auto peer = _peers.take(key(address));
    if (!peer)
        return;
    for (const auto &service : std::as_const(peer->services)) {
        if (service)
            service->deleteLater();
    }
    if (peer->controller) {
        // Ends the state handler that points into this Peer. Only connections to this object are
        // cut; those of an Outcome still being waited for remain.
        peer->controller->disconnect(this);
        peer->controller->deleteLater();
    }
}

QCoro::Task<void> QtBleCentral::connectDevice(QString address) {
    Peer &peer = _peer(address);
    // Connecting twice is harmless: the second call returns at once and emits nothing.
    if (peer.connected)
        co_return;
    // The controller can be deleted while this coroutine is suspended, so it is held by a pointer
    // that turns null, and tested before use after the wait.
    QPointer<QLowEnergyController> controller = peer.controller;
    Outcome outcome;
    connect(controller, &QLowEnergyController::connected, &outcome, &Outcome::succeed);
    connect(controller, &QLowEnergyController::errorOccurred, &outcome,
            [&outcome, controller](QLowEnergyController::Error error) {
                outcome.fail(errorText(controller ? controller->errorString() : QString(),
                                       QStringLiteral("Bluetooth connection failed: ") + enumName(error)));
            });
    controller->connectToDevice();
    try {
        co_await outcome.wait(connectTimeout, QStringLiteral("Connecting to ") + address);
    } catch (const std::exception &) {
        // A failed attempt leaves nothing behind; the next one starts from a fresh controller.
        if (controller)
            controller->disconnectFromDevice();
        _drop(address);
        throw;
    }
}

QCoro::Task<void> QtBleCentral::disconnectDevice(QString address) {
    // A shared copy, not a reference: the Peer must survive the wait even if something else drops
    // it meanwhile.
    const auto peer = _peers.value(key(address));
    if (!peer)
        co_return;
    QPointer<QLowEnergyController> controller = peer->controller;
    if (controller && controller->state() != QLowEnergyController::UnconnectedState) {
        Outcome outcome;
        // Either signal may come first; the other then finds the outcome settled and changes
        // nothing.
        connect(controller, &QLowEnergyController::disconnected, &outcome, &Outcome::succeed);
        connect(controller, &QLowEnergyController::stateChanged, &outcome,
                [&outcome](QLowEnergyController::ControllerState state) {
                    if (state == QLowEnergyController::UnconnectedState)
                        outcome.succeed();
                });
        controller->disconnectFromDevice();
        try {
            co_await outcome.wait(disconnectTimeout, QStringLiteral("Disconnecting from ") + address);
        } catch (const std::exception &) {
            // The device is forgotten even when it did not confirm within 5 s, so a later
            // connectDevice() starts with a new controller.
            _drop(address);
            throw;
        }
    }
    _drop(address);
}

QCoro::Task<QStringList> QtBleCentral::discoverServices(QString address) {
    QPointer<QLowEnergyController> controller = _connectedPeer(address).controller;
    // In DiscoveredState the controller still has its list, and the call answers from it without
    // asking the device again.
    if (controller->state() != QLowEnergyController::DiscoveredState) {
        Outcome outcome;
        connect(controller, &QLowEnergyController::discoveryFinished, &outcome, &Outcome::succeed);
        connect(controller, &QLowEnergyController::errorOccurred, &outcome,
                [&outcome, controller](QLowEnergyController::Error error) {
                    outcome.fail(errorText(controller ? controller->errorString() : QString(),
                                           QStringLiteral("Bluetooth service discovery failed: ") + enumName(error)));
                });
        failOnDisconnect(controller, outcome);
        controller->discoverServices();
        co_await outcome.wait(discoveryTimeout, QStringLiteral("Service discovery"));
    }
    // The wait may have ended well and the controller still be gone by the time this resumes.
    if (!controller)
        throw std::runtime_error("Bluetooth device disconnected");
    QStringList services;
    for (const QBluetoothUuid &uuid : controller->services())
        services.append(uuidText(uuid));
    co_return services;
}

// Fetches the service's details on the first call and answers from the service object afterwards.
// This is also what fills in the characteristics that subscribing and writing look up.
QCoro::Task<QList<BleCharacteristic>> QtBleCentral::discoverCharacteristics(QString address, QString service) {
    Peer &peer = _connectedPeer(address);
    QPointer<QLowEnergyService> object = _service(peer, service);
    if (object->state() != QLowEnergyService::RemoteServiceDiscovered) {
        Outcome outcome;
        connect(object, &QLowEnergyService::stateChanged, &outcome, [&outcome](QLowEnergyService::ServiceState state) {
            if (state == QLowEnergyService::RemoteServiceDiscovered)
                outcome.succeed();
        });
        failOnServiceError(object, outcome);
        failOnDisconnect(peer.controller, outcome);
        // In any other state the request is not sent again: if an earlier call has already started
        // the discovery, this one just waits for the same state change.
        if (object->state() == QLowEnergyService::RemoteService)
            object->discoverDetails();
        co_await outcome.wait(discoveryTimeout, QStringLiteral("Characteristic discovery"));
    }
    if (!object)
        throw std::runtime_error("Bluetooth device disconnected");
    QList<BleCharacteristic> characteristics;
    for (const QLowEnergyCharacteristic &c : object->characteristics()) {
        const auto properties = c.properties();
        BleCharacteristic entry;
        entry.uuid = uuidText(c.uuid());
        // The flags are independent; one characteristic may offer both kinds of write, or both
        // notify and indicate.
        entry.write = properties.testFlag(QLowEnergyCharacteristic::Write);
        entry.writeWithoutResponse = properties.testFlag(QLowEnergyCharacteristic::WriteNoResponse);
        entry.notify = properties.testFlag(QLowEnergyCharacteristic::Notify);
        entry.indicate = properties.testFlag(QLowEnergyCharacteristic::Indicate);
        characteristics.append(entry);
    }
    co_return characteristics;
}

// Switches notifications by writing the characteristic's configuration descriptor, and returns
// once the write is confirmed. The strings come by value so that they live in the coroutine,
// whatever happens to the caller's.
QCoro::Task<void> QtBleCentral::_writeNotificationConfig(QString address, QString service, QString characteristic,
                                                         bool enable) {
    Peer &peer = _connectedPeer(address);
    QLowEnergyService *object = _service(peer, service);
    const QLowEnergyCharacteristic target = object->characteristic(uuidFrom(characteristic));
    // Also the result when discoverCharacteristics() has not run on this connection: the service
    // object then has no characteristics yet.
    if (!target.isValid())
        throw std::runtime_error(
            (QStringLiteral("Bluetooth characteristic ") + characteristic + QStringLiteral(" not found"))
                .toStdString());
    const QLowEnergyDescriptor config =
        target.descriptor(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration);
    if (!config.isValid())
        throw std::runtime_error(
            (QStringLiteral("Bluetooth characteristic ") + characteristic + QStringLiteral(" cannot notify"))
                .toStdString());
    QByteArray value = QLowEnergyCharacteristic::CCCDDisable;
    if (enable) {
        // Notify wins when both are offered; a characteristic with only Indicate gets the
        // indication value. Disabling writes the same value for either kind.
        value = target.properties().testFlag(QLowEnergyCharacteristic::Notify)
                    ? QLowEnergyCharacteristic::CCCDEnableNotification
                    : QLowEnergyCharacteristic::CCCDEnableIndication;
    }
    Outcome outcome;
    connect(object, &QLowEnergyService::descriptorWritten, &outcome,
            [&outcome](const QLowEnergyDescriptor &written, const QByteArray &) {
                if (written.uuid() == QBluetoothUuid(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration))
                    outcome.succeed();
            });
    failOnServiceError(object, outcome);
    failOnDisconnect(peer.controller, outcome);
    object->writeDescriptor(config, value);
    co_await outcome.wait(operationTimeout, enable ? QStringLiteral("Subscribing") : QStringLiteral("Unsubscribing"));
}

QCoro::Task<void> QtBleCentral::subscribe(QString address, QString service, QString characteristic) {
    co_await _writeNotificationConfig(std::move(address), std::move(service), std::move(characteristic), true);
}

QCoro::Task<void> QtBleCentral::unsubscribe(QString address, QString service, QString characteristic) {
    co_await _writeNotificationConfig(std::move(address), std::move(service), std::move(characteristic), false);
}

// Returns when the device has acknowledged the bytes, and throws if it refuses, disconnects or
// stays silent for 10 s.
QCoro::Task<void> QtBleCentral::write(QString address, QString service, QString characteristic, QByteArray bytes) {
    Peer &peer = _connectedPeer(address);
    QLowEnergyService *object = _service(peer, service);
    const QLowEnergyCharacteristic target = object->characteristic(uuidFrom(characteristic));
    if (!target.isValid())
        throw std::runtime_error(
            (QStringLiteral("Bluetooth characteristic ") + characteristic + QStringLiteral(" not found"))
                .toStdString());
    Outcome outcome;
    connect(object, &QLowEnergyService::characteristicWritten, &outcome,
            [&outcome, uuid = target.uuid()](const QLowEnergyCharacteristic &written, const QByteArray &) {
                // The signal covers the whole service, so the confirmation of a write to another
                // characteristic must not settle this one.
                if (written.uuid() == uuid)
                    outcome.succeed();
            });
    failOnServiceError(object, outcome);
    failOnDisconnect(peer.controller, outcome);
    // The mode matters to the wait: characteristicWritten is emitted only for writes with a
    // response, and without one this would end in a time-out.
    object->writeCharacteristic(target, bytes, QLowEnergyService::WriteWithResponse);
    co_await outcome.wait(operationTimeout, QStringLiteral("Bluetooth write"));
}

} // namespace keldra

#include "qt_ble_central.moc"

// The build this module belongs to: the program calls nothing of a module that answers another.
extern "C" __attribute__((visibility("default"))) const char keldra_module_build[] = KELDRA_BUILD_ID;

// C linkage gives the function a plain name that can be looked up in the loaded module. The object
// has no parent, so the caller owns it.
extern "C" __attribute__((visibility("default"))) keldra::BleCentral *keldra_ble_central() {
    return new keldra::QtBleCentral;
}
