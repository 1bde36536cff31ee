#include "watch_reconnect.h"

#include "cli_format.h"
#include "device_session.h"

#include "base/completion.h"
#include "bus/modbus_service.h"

#include <memory>

namespace keldra::cli {

QCoro::Task<bool> reopenPort(ModbusService &service, const QString &port, QString model, std::optional<int> code,
                             std::function<bool()> missed) {
    // The same device again, read as the model it was: what is printed and logged stays alike.
    service.setModelOverride(model);
    // A fresh rest per attempt; Ctrl-C ends the one under way.
    auto rest = std::make_shared<std::shared_ptr<ReplySlot<bool>>>();
    const auto stop = onStopRequested([rest] {
        if (*rest)
            (*rest)->complete(true);
    });
    for (;;) {
        *rest = std::make_shared<ReplySlot<bool>>();
        const auto current = *rest;
        if (stopRequested() || co_await current->wait(service.timings().pollPeriod))
            co_return false;
        if (co_await service.retryLastAttempt()) {
            if (stopRequested())
                co_return false; // pressed while the port opened: the watch ends all the same
            break;
        }
        if (stopRequested() || (missed && !missed()))
            co_return false;
    }
    if (const auto now = service.controllerCode(); code && now && *now != *code) {
        printErr(QStringLiteral("The device on %1 now answers with controller code %2, not %3 as when the watch "
                                "began; the watch stops\n")
                     .arg(shown(port))
                     .arg(*now)
                     .arg(*code));
        co_return false;
    }
    co_return true;
}

} // namespace keldra::cli
