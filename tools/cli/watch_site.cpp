#include "watch_site.h"

#include "cli_format.h"
#include "watch_reconnect.h"

#include "base/completion.h"
#include "bus/modbus_service.h"
#include "history/history_recorder.h"
#include "recording/history_recording.h"
#include "site/site_monitor.h"

#include <QScopeGuard>
#include <QTimer>

#include <functional>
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

// What a round says of every slave while the link is lost: nothing of it was read, so nothing of
// what was read before is shown as if it were current.
const QString linkLost = QStringLiteral("link lost");

QStringList roundRow(const ModbusService &service, const SlaveOverview &s, bool lost) {
    const bool unread = lost || s.state == SlaveState::noAnswer;
    QString alarms;
    if (!lost && s.state != SlaveState::alarmsUnread)
        alarms = s.alarmCodes.isEmpty() ? QStringLiteral("none") : shown(s.alarmCodes).join(QStringLiteral(", "));
    return {QString::number(s.slave),
            shown(s.title()),
            s.model.isEmpty() ? QStringLiteral("—") : shown(s.model),
            unread ? QString() : valueText(service, s, s.mainTemp),
            unread ? QString() : valueText(service, s, s.setpoint),
            lost ? linkLost : slaveStateName(s.state),
            alarms};
}

Json roundJson(int round, const SlaveOverview &s, bool lost) {
    Json o = Json::object();
    o["round"] = round;
    o["time"] = utf8(when(QDateTime::currentDateTime()));
    o["slave"] = s.slave;
    o["label"] = utf8(s.label);
    o["model"] = s.model.isEmpty() ? Json(nullptr) : Json(utf8(s.model));
    o["active"] = s.active;
    o["state"] = utf8(lost ? linkLost : slaveStateName(s.state));
    o["mainValue"] = lost ? Json(nullptr) : number(s.mainTemp);
    o["setpoint"] = lost ? Json(nullptr) : number(s.setpoint);
    if (lost || s.state == SlaveState::alarmsUnread) {
        o["activeAlarms"] = nullptr; // not known, which is not none
    } else {
        Json alarms = Json::array();
        for (const QString &code : s.alarmCodes)
            alarms.push_back(utf8(code));
        o["activeAlarms"] = alarms;
    }
    o["lastAnswer"] = s.lastAnswer ? Json(utf8(when(s.lastAnswer))) : Json(nullptr);
    o["answers"] = s.answers;
    o["asks"] = s.asks;
    return o;
}

enum class End { allRounds, stopped, lost, failed };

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
        // What ends the current stretch of watching; a fresh one after each reconnect.
        auto end = std::make_shared<ReplySlot<End>>();
        // Completed outside the signal that decides it: the round that emits is still on the stack.
        const auto finish = [&service, &end](End why) {
            QTimer::singleShot(0, &service, [slot = end, why] { slot->complete(why); });
        };
        int printed = 0;
        bool silent = false;
        bool away = false; // from a lost link until it is back
        // One round on the output and in the log; false when the watch ends with it.
        const auto deliver = [&](const QString &text, const QList<QStringList> &rows) {
            if (!options.json)
                printOut(text + QLatin1Char('\n'));
            if (outputFailure()) {
                finish(End::failed);
                return false;
            }
            QString error;
            if (log && !log->writeRows({QStringLiteral("time"), QStringLiteral("round"), QStringLiteral("slave"),
                                        QStringLiteral("label"), QStringLiteral("model"), QStringLiteral("main"),
                                        QStringLiteral("setpoint"), QStringLiteral("state"), QStringLiteral("alarms")},
                                       rows, error)) {
                printErr(shown(error) + QStringLiteral("; the watch stops\n"));
                finish(End::failed);
                return false;
            }
            if (options.rounds && printed >= *options.rounds) {
                finish(End::allRounds);
                return false;
            }
            return true;
        };
        const auto stamp = [] { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
        const auto printRound = [&] {
            if (end->isComplete() || service.state() != LinkState::connected)
                return;
            ++printed;
            QList<QStringList> rows;
            QString text = QStringLiteral("Round %1 · %2\n").arg(printed).arg(stamp());
            for (const int address : options.slaves) {
                const auto s = monitor.slave(address);
                if (!s)
                    continue;
                silent = silent || s->state == SlaveState::noAnswer;
                if (options.json)
                    printOut(jsonLine(roundJson(printed, *s, false)));
                const QStringList row = roundRow(service, *s, false);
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
            deliver(text, rows);
        };
        // A round while the link is lost: one line for the whole site, a row per slave.
        const auto printLostRound = [&] {
            ++printed;
            QList<QStringList> rows;
            QStringList unread;
            for (const int address : options.slaves) {
                const auto s = monitor.slave(address);
                if (!s)
                    continue;
                unread << QString::number(address);
                if (options.json)
                    printOut(jsonLine(roundJson(printed, *s, true)));
                rows.append(QStringList{when(QDateTime::currentDateTime()), QString::number(printed)} +
                            roundRow(service, *s, true));
            }
            return deliver(QStringLiteral("Round %1 · %2 · link lost, slaves %3 not read\n")
                               .arg(printed)
                               .arg(stamp(), unread.join(QStringLiteral(", "))),
                           rows);
        };
        // A round of the monitor; with one slave only, each cycle of it is a round.
        const auto rounds = QObject::connect(&monitor, &SiteMonitor::roundFinished, &service, [&](int) { printRound(); });
        const auto cycles = QObject::connect(&service, &ModbusService::pollCycleFinished, &service, [&] {
            if (options.slaves.size() == 1)
                printRound();
        });
        const auto lossWatch = QObject::connect(&service, &ModbusService::changed, &service, [&] {
            if (!away && service.state() == LinkState::disconnected && service.faultTransport())
                finish(End::lost);
        });
        const auto stop = onStopRequested([&end] { end->complete(End::stopped); });
        // The handlers refer to this frame: they must be gone before the session closes, whatever ends it.
        const auto unhook = qScopeGuard([&] {
            QObject::disconnect(rounds);
            QObject::disconnect(cycles);
            QObject::disconnect(lossWatch);
        });
        // Every slave of the list on the monitor, with its label from the site.
        const auto placeSlaves = [&] {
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
        };
        if (!co_await device.open(session, Polling::continuous))
            co_return exitFailed;
        const QString model = service.dashboard().model;
        const std::optional<int> code = service.controllerCode();
        placeSlaves();
        bool lost = false;
        for (;;) {
            co_await end->wait(std::chrono::milliseconds(-1));
            switch (end->value()) {
            case End::allRounds:
            case End::stopped:
                co_return silent || lost ? exitFailed : exitOk;
            case End::failed: // said where it failed
                co_return exitFailed;
            case End::lost:
                break;
            }
            lost = true;
            away = true;
            printErr(shown(service.status()) + QLatin1Char('\n'));
            if (!options.reconnect)
                co_return exitFailed;
            // The first round of the loss at once, then one per attempt to open the port again.
            if (!printLostRound())
                co_return exitFailed;
            const std::function<bool()> missed = printLostRound;
            const bool back = co_await reopenPort(service, device.options().port, model, code, missed);
            if (!back)
                co_return exitFailed;
            end = std::make_shared<ReplySlot<End>>();
            away = false;
            printErr(shown(QStringLiteral("Reconnected — %1 (slave %2)").arg(model).arg(service.slaveId())) +
                     QLatin1Char('\n'));
            // The monitor keeps its site across the reconnect; a slave it let go of is added back.
            placeSlaves();
        }
    });
}

} // namespace keldra::cli
