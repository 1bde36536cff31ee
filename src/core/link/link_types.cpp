/*
 * Builds the records that describe a port or a bridge and gives link failures a fixed text. Each
 * factory fills either the path or the Bluetooth address and leaves the other empty, and
 * transport() and SerialLink::open() choose the route from that.
 */
#include "link/link_types.h"

#include "link/ble_central.h"

namespace keldra {

const char *LinkError::what() const noexcept {
    switch (_failure) {
    case LinkFailure::permissionDenied: return "permission denied";
    case LinkFailure::permissionUnavailable: return "permission unavailable";
    // Leaves the switch for the shared return, which also covers a value outside the enum.
    case LinkFailure::openFailed: break;
    }
    return "open failed";
}

SerialDeviceInfo::SerialDeviceInfo(QString id, QString name, QString description, std::optional<QString> path,
                                   std::optional<QString> bleAddress)
    : _id(std::move(id)), _name(std::move(name)), _description(std::move(description)), _path(std::move(path)),
      _bleAddress(std::move(bleAddress)) {}

SerialDeviceInfo SerialDeviceInfo::desktop(const QString &path, const QString &description) {
    return {QStringLiteral("port:") + path, path, description.isEmpty() ? QStringLiteral("Serial port") : description,
            path, std::nullopt};
}

SerialDeviceInfo SerialDeviceInfo::winBluetooth(const BleScanResult &result) {
    return {QStringLiteral("ble:") + result.address, result.name.isEmpty() ? result.address : result.name,
            QStringLiteral("BLE bridge · %1 dBm · %2").arg(result.rssi).arg(result.address), std::nullopt,
            result.address};
}

// Gives the same id as winBluetooth() for the same address, but a description without signal
// strength, so match the two by id and not with operator==.
SerialDeviceInfo SerialDeviceInfo::knownWinBluetooth(const QString &address, const QString &name) {
    return {QStringLiteral("ble:") + address, name.isEmpty() ? address : name,
            QStringLiteral("BLE bridge · ") + address, std::nullopt, address};
}

} // namespace keldra
