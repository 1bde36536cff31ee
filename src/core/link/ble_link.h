#pragma once
// The Bluetooth LE bridge link: RS-485 bytes carried over one GATT service (a write
// characteristic towards the bus, a notify or indicate characteristic from it).

#include "link/serial_link.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace keldra {

class BleCentral;

// Connects to the bridge at `address`, picks its bridge service and subscribes.
// Nothing (after disconnecting again) when no service has both a writable and a
// notifying characteristic; connect and discovery errors propagate.
QCoro::Task<std::unique_ptr<SerialLink>> openBleLink(BleCentral &central, QString address);

// Lower case without braces, the form in which advertised service UUIDs are compared.
QString normalisedBleUuid(const QString &uuid);

// True for the service UUIDs that mark a device as one of our bridges.
bool isBridgeServiceUuid(const QString &uuid);

} // namespace keldra
