#include "link/ble_link.h"

#include "link/ble_central.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include "base/completion.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace keldra {

namespace {

// A central is initialised once; the mark lives on the object so that a new central
// (a test's fake, a restarted stack) starts afresh.
constexpr const char *initialisedMark = "keldraBleInitialised";

QCoro::Task<void> ensureInitialised(BleCentral &central) {
    if (central.property(initialisedMark).toBool())
        co_return;
    co_await central.initialise();
    central.setProperty(initialisedMark, true);
}

// Stacks report the same address in either case; characteristic UUIDs with or without braces.
bool sameAddress(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
bool sameUuid(const QString &a, const QString &b) { return normalisedBleUuid(a) == normalisedBleUuid(b); }

struct BridgeService {
    QString service;
    QString writeCharacteristic;
    QString notifyCharacteristic;
};

class BleBridgeLink final : public SerialLink {
public:
    BleBridgeLink(BleCentral &central, QString address, BridgeService chosen)
        : _central(&central), _address(std::move(address)), _chosen(std::move(chosen)) {}

    QCoro::Task<void> write(QByteArray bytes) override {
        if (_closed || !_central)
            throw std::runtime_error("link is closed");
        // Always with response: the bridge acknowledges each frame before the next is sent.
        co_await _central->write(_address, _chosen.service, _chosen.writeCharacteristic, std::move(bytes));
    }

    QCoro::Task<void> close() override {
        if (_closed)
            co_return;
        _closed = true;
        disconnect(_notifications);
        disconnect(_connectionEvents);
        if (_central) {
            try {
                co_await _central->unsubscribe(_address, _chosen.service, _chosen.notifyCharacteristic);
            } catch (const std::exception &) {
                // The bridge may already be gone; releasing it is all that matters now.
            }
        }
        if (_central) {
            try {
                co_await _central->disconnectDevice(_address);
            } catch (const std::exception &) {
            }
        }
        endInput();
    }

    // The bridge keeps its own RS-485 settings.
    QCoro::Task<void> setParameters(int, int, int) override { co_return; }

    bool isClosed() const override { return _closed; }

private:
    friend QCoro::Task<std::unique_ptr<SerialLink>> keldra::openBleLink(BleCentral &, QString);

    // Hooks the central's events before subscribing, so that a notification sent as soon as the
    // subscription is in place is not missed.
    QCoro::Task<void> _start() {
        _notifications =
            connect(_central.data(), &BleCentral::notification, this,
                    [this](const QString &address, const QString &characteristic, const QByteArray &payload) {
                        if (!_closed && sameAddress(address, _address) &&
                            sameUuid(characteristic, _chosen.notifyCharacteristic))
                            deliverChunk(payload);
                    });
        _connectionEvents = connect(_central.data(), &BleCentral::connectionChanged, this,
                                    [this](const QString &address, bool connected) {
                                        if (connected || _closed || _lost || !sameAddress(address, _address))
                                            return;
                                        // The link is gone for good; one error says so.
                                        _lost = true;
                                        deliverError(QStringLiteral("BLE disconnected"));
                                    });
        co_await _central->subscribe(_address, _chosen.service, _chosen.notifyCharacteristic);
    }

    QPointer<BleCentral> _central;
    QString _address;
    BridgeService _chosen;
    QMetaObject::Connection _notifications;
    QMetaObject::Connection _connectionEvents;
    bool _closed = false;
    bool _lost = false;
};

// The first service, in the order reported, that has both a writable and a notifying characteristic.
QCoro::Task<std::optional<BridgeService>> chooseBridgeService(BleCentral &central, const QString &address) {
    const QStringList services = co_await central.discoverServices(address);
    for (const QString &service : services) {
        const QList<BleCharacteristic> characteristics = co_await central.discoverCharacteristics(address, service);
        std::optional<QString> writable;
        std::optional<QString> notifying;
        for (const BleCharacteristic &c : characteristics) {
            if (!writable && (c.write || c.writeWithoutResponse))
                writable = c.uuid;
            if (!notifying && (c.notify || c.indicate))
                notifying = c.uuid;
        }
        if (writable && notifying)
            co_return BridgeService{service, *writable, *notifying};
    }
    co_return std::nullopt;
}

// Best effort: the caller is already reporting a failure or a refusal.
QCoro::Task<void> disconnectQuietly(BleCentral &central, const QString &address) {
    try {
        co_await central.disconnectDevice(address);
    } catch (const std::exception &) {
    }
}

} // namespace

QString normalisedBleUuid(const QString &uuid) {
    QString text = uuid.toLower();
    text.remove(QLatin1Char('{'));
    text.remove(QLatin1Char('}'));
    return text;
}

bool isBridgeServiceUuid(const QString &uuid) {
    const QString text = normalisedBleUuid(uuid);
    return text == QLatin1String("6e400001-b5a3-f393-e0a9-e50e24dcca9e") ||
           text == QLatin1String("12345678-1234-1234-1234-1234567890ab");
}

QCoro::Task<std::unique_ptr<SerialLink>> openBleLink(BleCentral &central, QString address) {
    co_await ensureInitialised(central);
    co_await central.connectDevice(address);

    // From here on the device is connected: every way out that yields no link disconnects it.
    std::exception_ptr failure;
    std::optional<BridgeService> chosen;
    try {
        chosen = co_await chooseBridgeService(central, address);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure || !chosen) {
        co_await disconnectQuietly(central, address);
        if (failure)
            std::rethrow_exception(failure);
        co_return std::unique_ptr<SerialLink>{};
    }

    auto link = std::make_unique<BleBridgeLink>(central, address, std::move(*chosen));
    try {
        co_await link->_start();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await disconnectQuietly(central, address);
        std::rethrow_exception(failure);
    }
    co_return link;
}

QCoro::Task<QList<SerialDeviceInfo>> SerialLink::scanBle(BleCentral &ble, std::chrono::milliseconds duration) {
    co_await ensureInitialised(ble);

    QStringList firstSeen;
    QHash<QString, BleScanResult> latest;
    // Results are collected only while this object lives: leaving the scan by any path stops listening.
    QObject listener;
    connect(&ble, &BleCentral::scanResult, &listener, [&firstSeen, &latest](const BleScanResult &result) {
        bool bridge = false;
        for (const QString &uuid : result.serviceUuids)
            bridge = bridge || isBridgeServiceUuid(uuid);
        if (!bridge)
            return;
        if (!latest.contains(result.address))
            firstSeen.append(result.address);
        latest.insert(result.address, result);
    });

    ble.startScan();
    co_await keldra::sleepFor(duration);
    ble.stopScan();
    QObject::disconnect(&ble, nullptr, &listener, nullptr);

    QList<SerialDeviceInfo> found;
    found.reserve(firstSeen.size());
    for (const QString &address : std::as_const(firstSeen))
        found.append(SerialDeviceInfo::winBluetooth(latest.value(address)));
    co_return found;
}

} // namespace keldra
