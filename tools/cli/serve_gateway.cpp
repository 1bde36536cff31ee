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
#include <utility>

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
            mqtt::SlaveAccess{[this](int slave) { return _reach(slave); }, [this](int slave) { return _release(slave); }},
            [this](const QString &topic, const QByteArray &payload, int qos, bool retain) {
                _client->publish(topic, payload, qos, retain);
            },
            [this](const mqtt::GatewayEvent &event) { _event(event); });
        // The polled device that did not come back after a command is asked again (_askAgain).
        _backTimer.setSingleShot(true);
        QObject::connect(&_backTimer, &QTimer::timeout, &_monitor, [this] { (void)_retryPolled(); });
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
                // Lost while on another slave for a command: the link came back to that one.
                if (_service.slaveId() != _polled())
                    _askAgain(0ms);
            }
        }
        say(QStringLiteral("stopping"));
        co_return exitOk;
    }

    // Bounded: what is queued goes to the disk, the broker hears "offline", the history is committed.
    QCoro::Task<void> shutDown() {
        _stopping = true;
        _backTimer.stop();
        // A command under way ends with its read-back (no new device change is begun now).
        for (int i = 0; i < 100 && !_router->idle(); ++i)
            co_await sleepFor(100ms);
        if (_retrying)
            co_await _retrying->wait(10s);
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
    int _polled() const { return _config.slaves.first(); }

    // The service writes only to the device it is connected to: a command for another slave is
    // carried out on a device change to it (detected again; a silent one leaves the service where
    // it was), and _release goes back to the polled slave afterwards.
    QCoro::Task<mqtt::Reach> _reach(int slave) {
        if (_away || _stopping || _service.state() != LinkState::connected)
            co_return mqtt::Reach{nullptr, QStringLiteral("slave %1 is not reachable now").arg(slave)};
        if (_service.slaveId() == slave && _service.modelDetected())
            co_return mqtt::Reach{&_service, {}};
        _backTimer.stop(); // the switch back follows this command anyway
        bool free = true;
        if (_retrying)
            free = co_await _retrying->wait(60s);
        if (!free)
            co_return mqtt::Reach{nullptr, QStringLiteral("slave %1 is not reachable now: the gateway is still "
                                                          "connecting to slave %2").arg(slave).arg(_polled())};
        if (_away || _service.state() != LinkState::connected)
            co_return mqtt::Reach{nullptr, QStringLiteral("slave %1 is not reachable now").arg(slave)};
        say(QStringLiteral("slave %1: connecting to it for a command").arg(slave));
        _moved = true;
        bool shown = false;
        try {
            shown = co_await _monitor.makeActive(slave);
        } catch (const std::exception &e) {
            say(QStringLiteral("slave %1: not connected for the command: %2").arg(slave).arg(QString::fromUtf8(e.what())));
        }
        if (!shown || _service.state() != LinkState::connected || _service.slaveId() != slave ||
            !_service.modelDetected())
            co_return mqtt::Reach{nullptr, QStringLiteral("slave %1 did not answer its detection: nothing was written")
                                               .arg(slave)};
        co_return mqtt::Reach{&_service, {}};
    }

    QCoro::Task<void> _release(int slave) {
        const bool moved = std::exchange(_moved, false);
        if (_stopping)
            co_return;
        if (_service.slaveId() == _polled()) {
            // A slave that did not answer its detection leaves the service where it was.
            if (moved)
                say(QStringLiteral("slave %1: the polled device again").arg(_polled()));
            co_return;
        }
        if (slave == _polled()) {
            // It was just asked and did not answer: asked again after the back-off, not now.
            _askAgain();
            co_return;
        }
        co_await _backToPolled();
    }

    // A device change back to the polled slave; when it does not answer (or the bus is away), the
    // service stays where it is, every slave is still watched, and it is asked again after the
    // back-off until it answers.
    QCoro::Task<void> _backToPolled() {
        bool back = false;
        if (!_away && _service.state() == LinkState::connected) {
            try {
                back = co_await _monitor.makeActive(_polled());
            } catch (const std::exception &e) {
                say(QStringLiteral("slave %1: not connected again: %2").arg(_polled()).arg(QString::fromUtf8(e.what())));
            }
        }
        if (_stopping)
            co_return;
        if (back && _service.slaveId() == _polled()) {
            say(QStringLiteral("slave %1: the polled device again").arg(_polled()));
            co_return;
        }
        if (!_away)
            say(QStringLiteral("slave %1 did not answer on the way back: the gateway stays on slave %2 and tries again "
                               "in %3 s")
                    .arg(_polled())
                    .arg(_service.slaveId())
                    .arg(_config.silentRetry));
        _askAgain();
    }

    // Every silent-retry seconds, as a silent slave is; each start says when (a start without one
    // would keep the last, 0 after the bus came back).
    void _askAgain(std::chrono::milliseconds after = -1ms) {
        _backTimer.start(after < 0ms ? std::chrono::milliseconds(std::chrono::seconds(_config.silentRetry)) : after);
    }

    // From the timer: only between commands (a command goes back itself when it ends).
    QCoro::Task<void> _retryPolled() {
        if (_stopping || _away || _service.slaveId() == _polled())
            co_return;
        if (!_router->idle()) {
            _askAgain();
            co_return;
        }
        const auto done = Completion::create();
        _retrying = done;
        co_await _backToPolled();
        done->settle();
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
    QTimer _backTimer;
    bool _away = false;
    bool _stopping = false;
    bool _moved = false; // the command under way made a device change
    std::shared_ptr<Completion> _retrying; // settled when the timer's switch back has ended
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
