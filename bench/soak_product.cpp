#include "soak_product.h"

namespace keldra::soak {

namespace {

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
    }
    return {};
}

QCoro::Task<WriteReport> writeParamReported(ModbusService &service, ParamDef def, double value) {
    try {
        co_await service.writeParam(std::move(def), value);
    } catch (const ModbusException &e) {
        co_return reportOf(e);
    }
    co_return WriteReport{WriteReport::Kind::done, {}};
}

QCoro::Task<WriteReport> writeCoilReported(ModbusService &service, int coil, bool on) {
    try {
        co_await service.writeCoil(coil, on);
    } catch (const ModbusException &e) {
        co_return reportOf(e);
    }
    co_return WriteReport{WriteReport::Kind::done, {}};
}

} // namespace keldra::soak
