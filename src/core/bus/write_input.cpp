#include "bus/write_input.h"

#include "bus/modbus_service.h"

#include <QLocale>

#include <cmath>

namespace keldra {

std::optional<double> valueFromText(const ParamDef &e, const QString &text) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double number = c.toDouble(text, &ok);
    if (ok && std::isfinite(number))
        return number;
    for (const auto &[key, label] : e.options) {
        if (label.trimmed().compare(text, Qt::CaseInsensitive) == 0)
            return key;
    }
    return std::nullopt;
}

QCoro::Task<void> readWriteContext(ModbusService &service, ParamDef def) {
    QStringList codes;
    if (def.alt)
        codes.append(def.alt->gate);
    for (const auto &dep : {def.minDep, def.maxDep}) {
        if (!dep)
            continue;
        codes.append(dep->param);
        if (dep->gate)
            codes.append(*dep->gate);
    }
    codes.removeDuplicates();
    const QList<ParamDef> params = service.params();
    for (const QString &code : codes) {
        // Gates and limits name their parameter by its own code, exactly.
        for (const ParamDef &other : params) {
            if (other.code != code)
                continue;
            if (other.registerKey() != def.registerKey())
                co_await service.readParam(other);
            break;
        }
    }
}

} // namespace keldra
