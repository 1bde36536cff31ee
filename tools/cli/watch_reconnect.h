#pragma once
// `keldra watch --reconnect`: after a lost link, the port is tried again once per poll period,
// the device read as the model it was, until it opens or the watch is stopped. One device and a
// whole site come back alike.

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <optional>

namespace keldra {
class ModbusService;
}

namespace keldra::cli {

// model and code: what the device was when the watch began (code unset when it gave none).
// missed is called after every attempt that did not open the port; it returns false to end the
// watch there (a row that could not be written). True when the same device answers again; false
// when stopped, when missed said so, or when another device answers there (said on stderr).
QCoro::Task<bool> reopenPort(ModbusService &service, const QString &port, QString model, std::optional<int> code,
                             std::function<bool()> missed = {});

} // namespace keldra::cli
