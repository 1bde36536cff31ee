#include "serve_gateway.h"

#include "cli_format.h"
#include "device_session.h"

#include "command_router.h"
#include "event_outbox.h"
#include "gateway_credentials.h"
#include "gateway_topics.h"
#include "mqtt_client.h"
#include "slave_report.h"
#include "write_policy.h"

#include "base/completion.h"
#include "bus/modbus_service.h"
#include "history/history_db.h"
#include "history/history_recorder.h"
#include "recording/history_recording.h"
#include "site/site_file.h"
#include "site/site_monitor.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>

#include <memory>

namespace keldra::cli {
namespace {

using namespace std::chrono_literals;

// A state that has not changed is published again this often, so a consumer sees it is current.
constexpr qint64 stateRefreshMs = 5 * 60 * 1000;

// One line per happening on stderr, which the journal keeps as it is; nothing secret goes here.
void say(const QString &line) { printErr(shown(line) + QLatin1Char('\n')); }

QString eventLine(const mqtt::GatewayEvent &e) {
    QString line = QStringLiteral("slave %1: %2").arg(e.slave).arg(mqtt::eventKindName(e.kind));
    if (!e.code.isEmpty())
        line += QLatin1Char(' ') + e.code;
    if (!e.text.isEmpty())
        line += QStringLiteral(" (") + e.text + QLatin1Char(')');
    if (!e.outcome.isEmpty())
        line += QStringLiteral(": ") + e.outcome;
    return line;
}

enum class End { stopped, busLost };

SiteTimings siteTimings(const mqtt::GatewayConfig &config) {
    SiteTimings t;
    t.backOff = std::chrono::seconds(config.silentRetry);
    return t;
}

class Gateway {
public:
    Gateway(DeviceSession &session, const mqtt::GatewayConfig &config, std::optional<mqtt::Credentials> credentials)
        : _session(session), _service(session.service()), _config(config),
          _monitor(_service, nullptr, siteTimings(config)) {
        mqtt::MqttOptions options;
        options.host = config.broker;
        options.port = config.brokerPort;
        options.clientId = config.clientId;
        options.keepAlive = config.keepAlive;
        options.credentials = std::move(credentials);
        options.tlsCa = config.tlsCa;
        options.tlsCert = config.tlsCert;
        options.tlsKey = config.tlsKey;
        options.statusTopic = mqtt::statusTopic(config.site);
        _client = std::make_unique<mqtt::MqttClient>(options);
        if (config.history) {
            _recorder = std::make_unique<HistoryRecorder>(HistoryRecorder::Options{});
            _recording = std::make_unique<HistoryRecording>(_service, *_recorder, QStringLiteral("gateway"));
            _recording->watchSite(_monitor);
            QObject::connect(_recorder.get(), &HistoryRecorder::statusChanged, _recorder.get(), [this] {
                if (_recorder->status().state != HistoryStatus::State::recording)
                    say(QStringLiteral("history: ") + _recorder->status().message);
            });
        }
        _outbox = std::make_unique<mqtt::EventOutbox>(_recorder ? _recorder->path() : HistoryDb::defaultPath(),
                                                      config.site, *_client);
        QObject::connect(_outbox.get(), &mqtt::EventOutbox::errorChanged, _outbox.get(), [this] {
            if (!_outbox->error().isEmpty())
                say(QStringLiteral("event queue: ") + _outbox->error() + QStringLiteral(" (events kept in memory)"));
        });
        _router = std::make_unique<mqtt::CommandRouter>(
            config.site, config.slaves,
            mqtt::WritePolicy{false, QStringLiteral("writes are off: the broker has not been reached yet")},
            [this](int slave) { return _serviceFor(slave); },
            [this](const QString &topic, const QByteArray &payload, int qos, bool retain) {
                _client->publish(topic, payload, qos, retain);
            },
            [this](const mqtt::GatewayEvent &event) { _event(event); });
        _router->setUnreachableReason([this](int slave) {
            if (_service.state() == LinkState::connected && slave != _service.slaveId())
                return QStringLiteral("slave %1 is watched by overview reads only: commands are carried out for slave "
                                      "%2, the gateway's polled device (the first of its slaves)")
                    .arg(slave)
                    .arg(_service.slaveId());
            return QStringLiteral("slave %1 is not reachable now").arg(slave);
        });
        _client->subscribe(mqtt::setFilter(config.site), 1);
        _client->setMessageHandler([this](const mqtt::MqttMessage &m) { _router->handle(m.topic, m.payload, m.retained); });
        QObject::connect(_client.get(), &mqtt::MqttClient::connectionChanged, _client.get(),
                         [this](bool up) { _brokerChanged(up); });
        QObject::connect(&_monitor, &SiteMonitor::slaveChanged, &_monitor, [this](int slave) { _slaveChanged(slave); });
        QObject::connect(&_service, &ModbusService::changed, &_monitor, [this] {
            if (!_away && _service.state() == LinkState::disconnected && _service.faultTransport())
                _finish(End::busLost);
        });
    }

    QCoro::Task<int> run() {
        const auto stop = onStopRequested([this] { _end->complete(End::stopped); });
        say(QStringLiteral("site %1: %2 slave(s) on %3, broker %4 port %5%6")
                .arg(_config.site)
                .arg(_config.slaves.size())
                .arg(_config.port, _config.broker)
                .arg(_config.brokerPort)
                .arg(_config.tls() ? QStringLiteral(" with TLS") : QString()));
        _client->start();
        _outbox->start();
        DeviceOptions options;
        options.port = _config.port;
        options.baud = _config.baud;
        options.parity = _config.parity;
        options.slave = _config.slaves.first();
        options.allowWrites = true; // the service's read-only switch follows the write policy below
        _service.setReadOnly(true);
        bool up = co_await _session.open(options, Polling::continuous);
        _service.setReadOnly(!_router->policy().writes);
        if (up)
            _watchSlaves();
        else
            _busGone();
        for (;;) {
            if (up) {
                if (stopRequested())
                    break;
                co_await _end->wait(-1ms);
                const End why = _end->value();
                _end = std::make_shared<ReplySlot<End>>();
                if (why == End::stopped)
                    break;
                say(QStringLiteral("bus lost: ") + _service.status());
                _busGone();
            }
            // Tried again every poll period, as `keldra watch --reconnect` does, until back or
            // stopped (nothing else completes the slot while the bus is away).
            if (stopRequested() || co_await _end->wait(_service.timings().pollPeriod))
                break;
            up = co_await _service.retryLastAttempt();
            if (up) {
                _away = false;
                say(QStringLiteral("bus back: ") + _service.status());
                _watchSlaves();
            }
        }
        say(QStringLiteral("stopping"));
        co_return exitOk;
    }

    // Bounded: what is queued goes to the disk, the broker hears "offline", the history is committed.
    QCoro::Task<void> shutDown() {
        _stopping = true;
        if (_recording)
            _recording->closeAll(QDateTime::currentMSecsSinceEpoch());
        co_await _outbox->stop(3s);
        co_await _client->stop(3s);
        co_await _session.close();
        if (_recorder)
            co_await _recorder->flush(3s);
        say(QStringLiteral("stopped"));
    }

private:
    ModbusService *_serviceFor(int slave) {
        if (_service.state() != LinkState::connected || _service.slaveId() != slave || _service.dashboard().model.isEmpty())
            return nullptr;
        return &_service;
    }

    void _finish(End why) {
        // Outside the signal that decides it: the service's change is still on the stack.
        QTimer::singleShot(0, &_monitor, [slot = _end, why] { slot->complete(why); });
    }

    // The configuration's slaves, labelled by the configuration or else by the adapter's site.
    void _watchSlaves() {
        const SiteFile files;
        const SiteLoad site = files.load(siteAdapterKey(deviceForPort(_config.port)));
        for (const int address : _config.slaves) {
            QString label = _config.labels.value(address);
            for (const SiteSlave &entry : site.slaves) {
                if (label.isEmpty() && entry.slave == address)
                    label = entry.label;
            }
            if (_monitor.slave(address))
                _monitor.setLabel(address, label);
            else
                _monitor.addSlave(address, label);
        }
    }

    void _busGone() {
        _away = true;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const mqtt::GatewayEvent &event : _tracker.busLost(now))
            _event(event);
        for (const int address : _config.slaves) {
            mqtt::SlaveReport report;
            if (const auto known = _reports.constFind(address); known != _reports.cend())
                report = *known;
            report.slave = address;
            report.label = _config.labels.value(address, report.label);
            report.online = false;
            report.alarms.clear();
            report.relays.clear();
            for (mqtt::Reading &r : report.values)
                r.value.reset();
            _publishState(report, true);
        }
    }

    void _slaveChanged(int address) {
        if (_away || _stopping)
            return;
        const auto overview = _monitor.slave(address);
        if (!overview || !_config.slaves.contains(address) || overview->state == SlaveState::unknown)
            return; // not asked yet: nothing to say of it
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const mqtt::GatewayEvent &event : _tracker.update(*overview, now))
            _event(event);
        mqtt::SlaveReport report = mqtt::slaveReport(*overview);
        if (report.label.isEmpty())
            report.label = _config.labels.value(address);
        if (!report.model.isEmpty() && _discovered.value(address) != report.model && _client->isConnected()) {
            for (const mqtt::DiscoveryMessage &m : mqtt::discoveryMessages(_config.discoveryPrefix, _config.site, report))
                _client->publish(m.topic, m.payload, 1, true);
            _discovered.insert(address, report.model);
        }
        _publishState(report, false);
    }

    void _publishState(const mqtt::SlaveReport &report, bool always) {
        const QByteArray signature = mqtt::stateSignature(report);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        Published &last = _published[report.slave];
        _reports.insert(report.slave, report);
        if (!always && last.signature == signature && now - last.at < stateRefreshMs)
            return;
        mqtt::SlaveReport stamped = report;
        if (!stamped.time.isValid())
            stamped.time = QDateTime::currentDateTimeUtc();
        // QoS 0: a state lost while the broker is away is replaced by the next one, published on connect.
        if (_client->isConnected() && _client->publish(mqtt::stateTopic(_config.site, report.slave),
                                                       mqtt::statePayload(stamped), 0, true) != 0)
            last = {signature, now};
    }

    void _event(const mqtt::GatewayEvent &event) {
        say(eventLine(event));
        _outbox->add(event);
    }

    void _brokerChanged(bool up) {
        if (!up) {
            if (!_stopping)
                say(QStringLiteral("broker connection lost: ") + _client->lastError());
            return;
        }
        const QString peer = _client->peerAddress();
        say(QStringLiteral("broker connected (%1)").arg(peer.isEmpty() ? _config.broker : peer));
        // Decided on the address reached, not on the name configured.
        const mqtt::WritePolicy policy = mqtt::writePolicy(
            {_config.allowWrites, _config.allowPlainWrites, _config.tls(), peer.isEmpty() ? _config.broker : peer});
        if (policy.reason != _router->policy().reason || policy.writes != _router->policy().writes)
            say(policy.reason);
        _router->setPolicy(policy);
        _service.setReadOnly(!policy.writes);
        // A broker that restarted has lost what was retained: everything again.
        _discovered.clear();
        _published.clear();
        const QList<mqtt::SlaveReport> reports = _reports.values();
        for (const mqtt::SlaveReport &report : reports) {
            if (!report.model.isEmpty()) {
                for (const mqtt::DiscoveryMessage &m :
                     mqtt::discoveryMessages(_config.discoveryPrefix, _config.site, report))
                    _client->publish(m.topic, m.payload, 1, true);
                _discovered.insert(report.slave, report.model);
            }
            _publishState(report, true);
        }
    }

    struct Published {
        QByteArray signature;
        qint64 at = 0;
    };

    DeviceSession &_session;
    ModbusService &_service;
    const mqtt::GatewayConfig &_config;
    SiteMonitor _monitor;
    std::unique_ptr<HistoryRecorder> _recorder;
    std::unique_ptr<HistoryRecording> _recording;
    std::unique_ptr<mqtt::MqttClient> _client;
    std::unique_ptr<mqtt::EventOutbox> _outbox;
    std::unique_ptr<mqtt::CommandRouter> _router;
    mqtt::SlaveTracker _tracker;
    QHash<int, mqtt::SlaveReport> _reports; // the last state of each slave
    QHash<int, Published> _published;
    QHash<int, QString> _discovered; // the model each slave's discovery was published for
    std::shared_ptr<ReplySlot<End>> _end = std::make_shared<ReplySlot<End>>();
    bool _away = false;
    bool _stopping = false;
};

} // namespace

int runGateway(const Command &command, ControllerRegistry &registry, const mqtt::GatewayConfig &config) {
    std::optional<mqtt::Credentials> credentials;
    try {
        if (!config.credentials.isEmpty())
            credentials = mqtt::readCredentials(config.credentials);
    } catch (const mqtt::GatewayError &e) {
        say(e.message());
        return exitFailed;
    }
    DeviceSession session(registry);
    std::unique_ptr<Gateway> gateway;
    try {
        gateway = std::make_unique<Gateway>(session, config, std::move(credentials));
    } catch (const mqtt::GatewayError &e) {
        say(e.message());
        return exitFailed;
    }
    return runOnLoop(
        command, [&] { return gateway->run(); }, [&] { return gateway->shutDown(); });
}

} // namespace keldra::cli
