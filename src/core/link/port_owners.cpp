/*
 * Grants a port to one user at a time through a table keyed by port. claim() throws when the key
 * is present; otherwise it inserts it and returns a Claim that takes it out again on release. The
 * table has no lock.
 */
#include "link/port_owners.h"

#include <QFileInfo>

namespace keldra {

// Resetting the pointer makes a second call do nothing, so a late destructor cannot remove a key
// that someone else has claimed since.
void PortOwners::Claim::release() {
    if (const auto table = _table.lock())
        table->remove(_key);
    _table.reset();
}

PortOwners::Claim PortOwners::claim(const SerialDeviceInfo &device, PortUse use) {
    const QString key = keyOf(device);
    if (const auto held = _table->constFind(key); held != _table->constEnd())
        throw PortInUse(refusal(device, *held, use));
    _table->insert(key, use);
    return Claim(_table, key);
}

std::optional<PortUse> PortOwners::holder(const SerialDeviceInfo &device) const {
    const auto held = _table->constFind(keyOf(device));
    if (held == _table->constEnd())
        return std::nullopt;
    return *held;
}

QString PortOwners::refusal(const SerialDeviceInfo &device, PortUse held, PortUse wanted) {
    const QString &name = device.name();
    if (held == PortUse::connection)
        return wanted == PortUse::busScan ? QStringLiteral("Disconnect first: the search opens %1 itself.").arg(name)
                                          : QStringLiteral("%1 is already connected.").arg(name);
    return wanted == PortUse::connection
               ? QStringLiteral("Stop the search first: it is using %1.").arg(name)
               : QStringLiteral("A search is already using %1.").arg(name);
}

QString PortOwners::keyOf(const SerialDeviceInfo &device) {
    if (const auto &address = device.bleAddress())
        return QStringLiteral("ble:") + address->toUpper();
    const QString path = device.path().value_or(device.id());
    // Empty when the path does not exist, as with an unplugged adapter; the path as given then
    // serves as the key.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return QStringLiteral("port:") + (canonical.isEmpty() ? path : canonical);
}

} // namespace keldra
