#pragma once
// What configuration work on a service's devices has finished (a capture, an apply), told to
// whoever keeps a record of it (the history). One per service, kept beside it as its child: every
// ConfigService the pages and the command line make for that service tells the same listeners.

#include "bus/modbus_service.h"

#include <QObject>

namespace keldra {

struct ApplyReport;

class ConfigNotices : public QObject {
    Q_OBJECT
public:
    // The service's notices, made on first use.
    static ConfigNotices &of(ModbusService &service);

Q_SIGNALS:
    // A whole configuration was read from the device (`values` parameters and switches).
    void captured(const keldra::DeviceIdentity &device, int values);
    // An apply has ended, whatever each line did.
    void applied(const keldra::DeviceIdentity &device, const keldra::ApplyReport &report);

private:
    explicit ConfigNotices(ModbusService &service) : QObject(&service) {}
};

} // namespace keldra
