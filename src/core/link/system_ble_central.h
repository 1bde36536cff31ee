#pragma once
// The operating system's Bluetooth LE stack, behind the central interface. Its implementation
// (and the Bluetooth and network libraries it needs) is a module loaded on the first operation,
// so a start that never touches Bluetooth never loads them. Signals of the loaded central are
// this object's signals.

#include "link/ble_central.h"

#include <QStringList>

#include <memory>

namespace keldra {

// The Bluetooth module's entry, `BleCentral *keldra_ble_central()`: a new central, owned by the
// caller. Called only once the module has answered this build's identity (base/modules).
inline constexpr char bleModuleEntryName[] = "keldra_ble_central";

// Where the Bluetooth module is looked for, in order.
QStringList bleModuleCandidates();

class SystemBleCentral final : public BleCentral {
    Q_OBJECT
public:
    explicit SystemBleCentral(QStringList candidates = bleModuleCandidates(), QObject *parent = nullptr);
    ~SystemBleCentral() override;

    // Each operation loads the module first; one that cannot be loaded throws std::runtime_error
    // "Bluetooth is not available: <why>" (and is tried again by the next operation).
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
    BleCentral &_stack();

    QStringList _candidates;
    std::unique_ptr<BleCentral> _loaded;
};

} // namespace keldra
