#pragma once
// A Bluetooth LE central that plays a script: the devices it knows with their services and
// characteristics, the scan results it reports, failures to raise. It records every call
// and lets a test push notifications and connection events at any moment.

#include "link/ble_central.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace keldra::test {

class ScriptedBleCentral final : public BleCentral {
    Q_OBJECT
public:
    struct Service {
        QString uuid;
        QList<BleCharacteristic> characteristics;
    };
    struct Write {
        QString address;
        QString service;
        QString characteristic;
        QByteArray bytes;
    };
    enum class Op {
        initialise,
        startScan,
        stopScan,
        connect,
        disconnect,
        discoverServices,
        discoverCharacteristics,
        subscribe,
        unsubscribe,
        write
    };

    using BleCentral::BleCentral;

    // Script.
    void addDevice(const QString &address, QList<Service> services);
    // Reported one by one, each from the event loop, while a scan runs.
    void setScanResults(QList<BleScanResult> results) { _scanResults = std::move(results); }
    // Every later call of `op` throws std::runtime_error(message), until cleared.
    void failOn(Op op, const QString &message) { _failures.insert(op, message); }
    void clearFailure(Op op) { _failures.remove(op); }
    // Each asynchronous operation first waits this long, so that events can arrive meanwhile.
    void setLatency(std::chrono::milliseconds latency) { _latency = latency; }
    // Runs after a call is recorded and before it returns or fails: a place to inject events.
    void onCall(std::function<void(const QString &call)> hook) { _hook = std::move(hook); }

    // Injection.
    void notify(const QString &address, const QString &characteristic, const QByteArray &payload);
    void setConnected(const QString &address, bool connected);

    // Record: one line per call, such as "connect AA" or "subscribe AA svc chr".
    const QStringList &calls() const { return _calls; }
    const QList<Write> &writes() const { return _writes; }
    bool isScanning() const { return _scanning; }
    bool isConnected(const QString &address) const { return _connected.contains(address); }
    int initialiseCount() const { return _initialiseCount; }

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

private:
    void _record(Op op, const QString &call);
    QCoro::Task<void> _act(Op op, QString call);
    const QList<Service> &_services(const QString &address) const;

    QHash<QString, QList<Service>> _devices;
    QList<BleScanResult> _scanResults;
    QMap<Op, QString> _failures;
    std::chrono::milliseconds _latency{0};
    std::function<void(const QString &)> _hook;
    QStringList _calls;
    QList<Write> _writes;
    QStringList _connected;
    bool _scanning = false;
    int _initialiseCount = 0;
    int _scanGeneration = 0;
};

} // namespace keldra::test
