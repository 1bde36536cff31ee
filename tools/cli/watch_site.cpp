#include "watch_site.h"

#include "cli_format.h"

#include "bus/modbus_service.h"
#include "history/history_recorder.h"
#include "recording/history_recording.h"
#include "site/site_monitor.h"

#include <QScopeGuard>
#include <QTimer>

#include <memory>

namespace keldra::cli {
namespace {

QString when(const std::optional<QDateTime> &t) {
    return t ? t->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) : QString();
}

QString valueText(const ModbusService &service, const SlaveOverview &s, std::optional<double> value) {
    if (!value)
        return QStringLiteral("--");
    if (s.live.isMeter())
        return fixed(*value, 2) + QStringLiteral(" kW");
    if (s.live.isScanner() && !s.live.channels.isEmpty())
        return shown(s.live.channels.first().reading()) + QLatin1Char(' ') + shown(s.live.channels.first().unit());
    return shown(service.fmtTemp(value));
}

QStringList roundRow(const ModbusService &service, const SlaveOverview &s) {
    const bool silent = s.state == SlaveState::noAnswer;
    return {QString::number(s.slave),
            shown(s.title()),
            s.model.isEmpty() ? QStringLiteral("—") : shown(s.model),
            silent ? QString() : valueText(service, s, s.mainTemp),
            silent ? QString() : valueText(service, s, s.setpoint),
            slaveStateName(s.state),
            s.alarmCodes.isEmpty() ? QStringLiteral("none") : shown(s.alarmCodes).join(QStringLiteral(", "))};
}

Json roundJson(int round, const SlaveOverview &s) {
    Json o = Json::object();
    o["round"] = round;
    o["time"] = utf8(when(QDateTime::currentDateTime()));
    o["slave"] = s.slave;
    o["label"] = utf8(s.label);
    o["model"] = s.model.isEmpty() ? Json(nullptr) : Json(utf8(s.model));
    o["active"] = s.active;
    o["state"] = utf8(slaveStateName(s.state));
    o["mainValue"] = number(s.mainTemp);
    o["setpoint"] = number(s.setpoint);
    Json alarms = Json::array();
    for (const QString &code : s.alarmCodes)
        alarms.push_back(utf8(code));
    o["activeAlarms"] = alarms;
    o["lastAnswer"] = s.lastAnswer ? Json(utf8(when(s.lastAnswer))) : Json(nullptr);
    o["answers"] = s.answers;
    o["asks"] = s.asks;
    return o;
}

} // namespace

int runSiteWatch(DeviceCommand &device, SiteWatchOptions options, std::optional<CsvLog> &log,
                 HistoryRecorder *recorder) {
    device.setSlave(options.slaves.first());
    return device.runUnopened([&](DeviceSession &session) -> QCoro::Task<int> {
        ModbusService &service = session.service();
        // The labels of the adapter's site, read only: watching changes no site.
        const SiteFile files;
        const SiteLoad site = files.load(siteAdapterKey(deviceForPort(device.options().port)));
        if (!site.error.isEmpty())
            printErr(shown(site.error) + QLatin1Char('\n'));
        SiteMonitor monitor(service, nullptr);
        const std::unique_ptr<HistoryRecording> recording =
            recorder ? std::make_unique<HistoryRecording>(service, *recorder, QStringLiteral("cli")) : nullptr;
        if (recording)
            recording->watchSite(monitor);
        auto end = std::make_shared<ReplySlot<int>>();
        int printed = 0;
        bool silent = false;
        const auto printRound = [&] {
            if (end->isComplete() || service.state() != LinkState::connected)
                return;
            ++printed;
            QList<QStringList> rows;
            QString text = QStringLiteral("Round %1 · %2\n")
                               .arg(printed)
                               .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            for (const int address : options.slaves) {
                const auto s = monitor.slave(address);
                if (!s)
                    continue;
                silent = silent || s->state == SlaveState::noAnswer;
                if (options.json)
                    printOut(jsonLine(roundJson(printed, *s)));
                const QStringList row = roundRow(service, *s);
                text += QStringLiteral("  %1  %2  %3  %4  set %5  %6  alarms: %7\n")
                            .arg(row[0], 3)
                            .arg(row[1], -16)
                            .arg(row[2], -10)
                            .arg(row[3].isEmpty() ? QStringLiteral("--") : row[3], 9)
                            .arg(row[4].isEmpty() ? QStringLiteral("--") : row[4], -9)
                            .arg(row[5], -9)
                            .arg(row[6]);
                rows.append(QStringList{when(QDateTime::currentDateTime()), QString::number(printed)} + row);
            }
            if (!options.json)
                printOut(text + QLatin1Char('\n'));
            if (outputFailure()) {
                QTimer::singleShot(0, &service, [slot = end] { slot->complete(exitFailed); });
                return;
            }
            QString error;
            if (log && !log->writeRows({QStringLiteral("time"), QStringLiteral("round"), QStringLiteral("slave"),
                                        QStringLiteral("label"), QStringLiteral("model"), QStringLiteral("main"),
                                        QStringLiteral("setpoint"), QStringLiteral("state"), QStringLiteral("alarms")},
                                       rows, error)) {
                printErr(shown(error) + QStringLiteral("; the watch stops\n"));
                QTimer::singleShot(0, &service, [slot = end] { slot->complete(exitFailed); });
                return;
            }
            if (options.rounds && printed >= *options.rounds)
                QTimer::singleShot(0, &service, [slot = end, &silent] { slot->complete(silent ? exitFailed : exitOk); });
        };
        // A round of the monitor; with one slave only, each cycle of it is a round.
        const auto rounds = QObject::connect(&monitor, &SiteMonitor::roundFinished, &service, [&](int) { printRound(); });
        const auto cycles = QObject::connect(&service, &ModbusService::pollCycleFinished, &service, [&] {
            if (options.slaves.size() == 1)
                printRound();
        });
        const auto lost = QObject::connect(&service, &ModbusService::changed, &service, [&] {
            if (service.state() == LinkState::disconnected && service.faultTransport())
                QTimer::singleShot(0, &service, [slot = end] { slot->complete(exitFailed); });
        });
        const auto stop = onStopRequested([&end, &silent] { end->complete(silent ? exitFailed : exitOk); });
        const auto unhook = qScopeGuard([&] {
            QObject::disconnect(rounds);
            QObject::disconnect(cycles);
            QObject::disconnect(lost);
        });
        if (!co_await device.open(session, Polling::continuous))
            co_return exitFailed;
        for (const int address : options.slaves) {
            QString label;
            for (const SiteSlave &entry : site.slaves) {
                if (entry.slave == address)
                    label = entry.label;
            }
            if (monitor.slave(address))
                monitor.setLabel(address, label);
            else
                monitor.addSlave(address, label);
        }
        co_await end->wait(std::chrono::milliseconds(-1));
        if (service.state() == LinkState::disconnected && service.faultTransport())
            printErr(shown(service.status()) + QLatin1Char('\n'));
        co_return end->value();
    });
}

} // namespace keldra::cli
