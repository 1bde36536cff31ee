#pragma once
// How the soak asks the bus service to write, and what it hears back. The one place that knows the
// service's write calls and how they report their end: when those change, only this file does.

#include "bus/modbus_service.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace keldra::soak {

struct WriteReport {
    enum class Kind {
        done,        // the service said the device holds the value
        refused,     // the device answered with an exception
        failed,      // anything else the service reported as a failure
        notHeld,     // acknowledged, but the read-back showed another value
        unconfirmed, // the read-back (or the write itself) went unanswered: landed or not, nothing is claimed
    };
    Kind kind = Kind::failed;
    QString message;
};

QString kindName(WriteReport::Kind kind);

// A parameter written as the edit dialog writes it.
QCoro::Task<WriteReport> writeParamReported(ModbusService &service, ParamDef def, double value);
// A coil switched as the switches card switches it.
QCoro::Task<WriteReport> writeCoilReported(ModbusService &service, int coil, bool on);

} // namespace keldra::soak
