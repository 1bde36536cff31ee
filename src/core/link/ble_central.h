#pragma once
// The Bluetooth LE central operations the program needs, behind an interface of our own:
// one implementation drives the operating system's stack, a scripted one serves the tests.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace keldra {

struct BleScanResult {
    QString address;
    QString name;
    int rssi = 0;
    QStringList serviceUuids;
};

struct BleCharacteristic {
    QString uuid;
    bool write = false;
    bool writeWithoutResponse = false;
    bool notify = false;
    bool indicate = false;
};

class BleCentral : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Operations that fail throw std::runtime_error with the stack's message.
    virtual QCoro::Task<void> initialise() = 0;
    virtual void startScan() = 0;
    virtual void stopScan() = 0;
    virtual QCoro::Task<void> connectDevice(QString address) = 0;
    virtual QCoro::Task<void> disconnectDevice(QString address) = 0;
    virtual QCoro::Task<QStringList> discoverServices(QString address) = 0;
    virtual QCoro::Task<QList<BleCharacteristic>> discoverCharacteristics(QString address, QString service) = 0;
    virtual QCoro::Task<void> subscribe(QString address, QString service, QString characteristic) = 0;
    virtual QCoro::Task<void> unsubscribe(QString address, QString service, QString characteristic) = 0;
    // Write with response.
    virtual QCoro::Task<void> write(QString address, QString service, QString characteristic, QByteArray bytes) = 0;

Q_SIGNALS:
    void scanResult(const keldra::BleScanResult &result);
    void notification(const QString &address, const QString &characteristic, const QByteArray &payload);
    void connectionChanged(const QString &address, bool connected);
};

} // namespace keldra
