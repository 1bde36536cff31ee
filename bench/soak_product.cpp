/*
 * Awaits one write on the service and folds its three possible ends, a thrown ModbusException, a
 * verified result or an unverified one, into a WriteReport. Parameters and coils take the same
 * path, and the exception and read-back mappings are shared so both are judged alike. A
 * ModbusException never leaves these coroutines; other exceptions do.
 */
#include "soak_product.h"

namespace keldra::soak {

namespace {

// Acknowledged but not read back, or not answered at all: the service claims neither outcome.
bool unconfirmed(WriteCheck check) { return check == WriteCheck::unread || check == WriteCheck::unanswered; }

WriteReport reportOf(const ModbusException &e) {
    return {e.fault() == ModbusFault::refused ? WriteReport::Kind::refused : WriteReport::Kind::failed, e.message()};
}

} // namespace

QString kindName(WriteReport::Kind kind) {
    switch (kind) {
    case WriteReport::Kind::done:
        return QStringLiteral("done");
    case WriteReport::Kind::refused:
        return QStringLiteral("refused");
    case WriteReport::Kind::failed:
        return QStringLiteral("failed");
    case WriteReport::Kind::notHeld:
        return QStringLiteral("not held");
    case WriteReport::Kind::unconfirmed:
        return QStringLiteral("unconfirmed");
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new kind lacks a case.
    return {};
}

// The definition is taken by value so it survives suspension in the coroutine frame; the service
// is a reference and must outlive the task.
QCoro::Task<WriteReport> writeParamReported(ModbusService &service, ParamDef def, double value) {
    WriteResult result;
    try {
        result = co_await service.writeParam(service.identity(), def, value);
    } catch (const ModbusException &e) {
        co_return reportOf(e);
    }
    if (result.verified())
        co_return WriteReport{WriteReport::Kind::done, {}};
    const QString message = service.unverifiedMessage(service.effective(def), result);
    co_return WriteReport{unconfirmed(result.check) ? WriteReport::Kind::unconfirmed : WriteReport::Kind::notHeld,
                          message};
}

QCoro::Task<WriteReport> writeCoilReported(ModbusService &service, int coil, bool on) {
    CoilResult result;
    try {
        result = co_await service.writeCoil(service.identity(), coil, on);
    } catch (const ModbusException &e) {
        co_return reportOf(e);
    }
    if (result.verified())
        co_return WriteReport{WriteReport::Kind::done, {}};
    // Needed only for the message; a number not listed leaves the default CoilDef.
    CoilDef def;
    for (const CoilDef &c : service.coils()) {
        if (c.addr == coil)
            def = c;
    }
    co_return WriteReport{unconfirmed(result.check) ? WriteReport::Kind::unconfirmed : WriteReport::Kind::notHeld,
                          service.unverifiedMessage(def, result)};
}

} // namespace keldra::soak
