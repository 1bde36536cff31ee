#pragma once
// The Bluetooth LE central on Qt Bluetooth, the Bluetooth module (keldra-ble.so) that
// SystemBleCentral loads on first use. Every wait is bounded: a bridge that stops
// answering turns into an error the page can show, never into a hung connection page.
//
// Scan failures: one reported while start() runs (no adapter, adapter off) is thrown by
// startScan(); one reported while the scan runs is thrown by the stopScan() that ends it.

#include "link/ble_central.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QBluetoothDeviceDiscoveryAgent;
class QBluetoothDeviceInfo;
class QLowEnergyController;
class QLowEnergyService;

namespace keldra {

class QtBleCentral final : public BleCentral {
    Q_OBJECT
public:
    explicit QtBleCentral(QObject *parent = nullptr);
    ~QtBleCentral() override;

    QCoro::Task<void> initialise() override;
    void startScan() override;
    void stopScan() override;
    QCoro::Task<void> connectDevice(QString address) override;
    QCoro::Task<void> disconnectDevice(QString address) override;
    QCoro::Task<QStringList> discoverServices(QString address) override;
    QCoro::Task<QList<BleCharacteristic>> discoverCharacteristics(QString address, QString service) override;
    QCoro::Task<void> subscribe(QString address, QString service, QString characteristic) override;
    QCoro::Task<void> unsubscribe(QString address, QString service, QString characteristic) override;
    QCoro::Task<void> write(QString address, QString service, QString characteristic, QByteArray bytes) override;

    static constexpr std::chrono::milliseconds connectTimeout{15000};
    static constexpr std::chrono::milliseconds discoveryTimeout{10000};
    static constexpr std::chrono::milliseconds operationTimeout{10000};
    static constexpr std::chrono::milliseconds disconnectTimeout{5000};

private:
    // One connected (or connecting) device: its controller and the service objects made for it.
    struct Peer {
        QString address;
        QPointer<QLowEnergyController> controller;
        QHash<QString, QPointer<QLowEnergyService>> services;
        bool connected = false;
    };

    void _ensureAgent();
    void _remember(const QBluetoothDeviceInfo &info);
    Peer &_peer(const QString &address);
    Peer &_connectedPeer(const QString &address);
    QLowEnergyService *_service(Peer &peer, const QString &service);
    void _drop(const QString &address);
    QCoro::Task<void> _writeNotificationConfig(QString address, QString service, QString characteristic, bool enable);

    QBluetoothDeviceDiscoveryAgent *_agent = nullptr;
    std::optional<QString> _scanError;
    // The devices seen by scans, so that a connection uses what the stack reported about them.
    QHash<QString, std::shared_ptr<QBluetoothDeviceInfo>> _seen;
    QHash<QString, std::shared_ptr<Peer>> _peers;
};

} // namespace keldra
