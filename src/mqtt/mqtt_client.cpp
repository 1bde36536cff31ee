#include "mqtt_client.h"

#include "base/background.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>

Q_LOGGING_CATEGORY(lcMqtt, "keldra.mqtt", QtInfoMsg)

namespace keldra::mqtt {
namespace {

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString errorText(int rc) {
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// A client key with a pass phrase is refused instead of being asked for on a terminal that a
// service does not have.
int noPassPhrase(char *, int, int, void *) { return 0; }

QByteArray fileName(const QString &path) { return path.isEmpty() ? QByteArray() : QFile::encodeName(path); }
const char *orNull(const QByteArray &text) { return text.isEmpty() ? nullptr : text.constData(); }

} // namespace

MqttClient::MqttClient(MqttOptions options, QObject *parent) : QObject(parent), _options(std::move(options)) {
    initLibrary();
    const QByteArray id = _options.clientId.toUtf8();
    // A clean session: commands sent while the gateway was away are not kept for it, where they
    // would arrive minutes late as writes nobody is watching.
    _mosq = Handle(mosquitto_new(id.constData(), true, this), [](::mosquitto *m) { mosquitto_destroy(m); });
    if (!_mosq)
        throw GatewayError(QStringLiteral("the MQTT library could not make a client: %1").arg(errorText(MOSQ_ERR_ERRNO)));
    ::mosquitto *m = _mosq.get();
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(m, &MqttClient::onDisconnect);
    mosquitto_publish_callback_set(m, &MqttClient::onPublish);
    mosquitto_message_callback_set(m, &MqttClient::onMessage);
    // The library's own log is not forwarded: it is not ours to vouch for what it holds.

    if (_options.credentials) {
        const QByteArray user = _options.credentials->user.toUtf8();
        const int rc = mosquitto_username_pw_set(m, user.constData(), _options.credentials->password.constData());
        if (rc != MOSQ_ERR_SUCCESS)
            throw GatewayError(QStringLiteral("the user name and password were refused: %1").arg(errorText(rc)));
    }
    if (!_options.tlsCa.isEmpty()) {
        const QByteArray ca = fileName(_options.tlsCa), cert = fileName(_options.tlsCert), key = fileName(_options.tlsKey);
        int rc = mosquitto_tls_set(m, ca.constData(), nullptr, orNull(cert), orNull(key), &noPassPhrase);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(m, 1 /* verify the broker */, "tlsv1.2", nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            throw GatewayError(QStringLiteral("TLS cannot be set up with %1: %2").arg(_options.tlsCa, errorText(rc)));
    }
    if (!_options.statusTopic.isEmpty()) {
        const QByteArray topic = _options.statusTopic.toUtf8();
        const int rc = mosquitto_will_set(m, topic.constData(), int(qstrlen(statusOffline)), statusOffline, 1, true);
        if (rc != MOSQ_ERR_SUCCESS)
            throw GatewayError(QStringLiteral("the last will cannot be set: %1").arg(errorText(rc)));
    }

    _misc.setInterval(1000);
    connect(&_misc, &QTimer::timeout, this, [this] { _afterStep(mosquitto_loop_misc(_mosq.get())); });
    _retry.setSingleShot(true);
    connect(&_retry, &QTimer::timeout, this, [this] { _connect(); });
}

MqttClient::~MqttClient() {
    _stopping = true;
    _unwatchSocket();
    if (!_connecting) {
        // No will on a deliberate end; stop() said "offline" when it was called.
        mosquitto_disconnect(_mosq.get());
    }
    // While the worker still connects, it holds the library handle until it returns; the handle
    // knows nothing of this object any more.
    if (!_connecting)
        mosquitto_user_data_set(_mosq.get(), nullptr);
}

void MqttClient::start() {
    if (_started)
        return;
    _started = true;
    _pause = _options.retryFirst;
    _connect();
}

QCoro::Task<void> MqttClient::_connect() {
    if (_stopping || _connecting || _connected)
        co_return;
    QPointer<MqttClient> self(this);
    _connecting = true;
    _connectDone = Completion::create();
    const auto done = _connectDone;
    _misc.stop();
    _unwatchSocket();
    const Handle handle = _mosq;
    const QByteArray host = _options.host.toUtf8();
    const int port = _options.port, keepAlive = _options.keepAlive;
    const bool first = !_everConnected;
    qCDebug(lcMqtt).noquote() << "connecting to" << _options.host << "port" << port << (_options.tlsCa.isEmpty() ? "" : "with TLS");
    // The work is a named local: g++ 12 destroys a temporary that holds a copy of the handle
    // twice when it stands in the awaited call itself.
    std::function<int()> work = [handle, host, port, keepAlive, first] {
        // The blocking forms: the asynchronous ones are for the library's own thread. The wait is
        // the worker's; the socket is non-blocking once connected.
        return first ? mosquitto_connect(handle.get(), host.constData(), port, keepAlive)
                     : mosquitto_reconnect(handle.get());
    };
    int rc = MOSQ_ERR_UNKNOWN;
    try {
        rc = co_await runInBackground<int>(std::move(work), std::chrono::seconds(90));
    } catch (const std::exception &) {
        rc = MOSQ_ERR_UNKNOWN;
    }
    done->settle();
    if (!self)
        co_return;
    _connecting = false;
    _everConnected = _everConnected || rc == MOSQ_ERR_SUCCESS;
    // What waited for the worker goes to the library now, connected or not (it keeps QoS 1
    // messages until a connect), ahead of anything published after.
    const QList<Pending> held = std::exchange(_held, {});
    for (const Pending &message : held)
        _hand(message);
    if (_stopping)
        co_return;
    if (rc != MOSQ_ERR_SUCCESS) {
        _lost(QStringLiteral("cannot reach %1 port %2: %3").arg(_options.host).arg(port).arg(errorText(rc)));
        co_return;
    }
    _watchSocket();
    _misc.start();
}

void MqttClient::_watchSocket() {
    _unwatchSocket();
    _fd = mosquitto_socket(_mosq.get());
    if (_fd < 0)
        return;
    _read = new QSocketNotifier(_fd, QSocketNotifier::Read, this);
    connect(_read, &QSocketNotifier::activated, this, [this] { _afterStep(mosquitto_loop_read(_mosq.get(), 64)); });
    _write = new QSocketNotifier(_fd, QSocketNotifier::Write, this);
    connect(_write, &QSocketNotifier::activated, this, [this] { _afterStep(mosquitto_loop_write(_mosq.get(), 64)); });
    _write->setEnabled(mosquitto_want_write(_mosq.get()));
}

void MqttClient::_unwatchSocket() {
    for (QSocketNotifier **n : {&_read, &_write}) {
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->deleteLater();
            *n = nullptr;
        }
    }
    _fd = -1;
}

// After each step of the library: a closed or replaced socket is no longer watched (the loop must
// not poll a closed descriptor), and writing is watched only while there is something to write.
void MqttClient::_afterStep(int rc) {
    if (_connecting)
        return;
    const int fd = mosquitto_socket(_mosq.get());
    if (fd != _fd) {
        _unwatchSocket();
        if (fd >= 0)
            _watchSocket();
    }
    if (_write)
        _write->setEnabled(mosquitto_want_write(_mosq.get()));
    if (rc != MOSQ_ERR_SUCCESS && fd < 0 && !_stopping && !_retry.isActive() && !_connecting)
        _lost(errorText(rc));
}

void MqttClient::_lost(const QString &why) {
    // Told twice for one loss (by the step that saw it and by the library's callback): once is enough.
    if (!_connected && (_retry.isActive() || _connecting))
        return;
    const bool was = _connected;
    _connected = false;
    // The broker's own answer says more than the closed connection that follows it.
    if (!_refused.isEmpty())
        _lastError = std::exchange(_refused, QString());
    else if (!why.isEmpty())
        _lastError = why;
    _unwatchSocket();
    _misc.stop();
    // The library drops QoS 0 messages it had not sent; QoS 1 ones it sends again after a connect.
    for (auto it = _ticketOfMid.begin(); it != _ticketOfMid.end();) {
        if (it->second == 0) {
            _deliveries.remove(it->first);
            it = _ticketOfMid.erase(it);
        } else {
            ++it;
        }
    }
    if (_up->isSettled())
        _up = Completion::create();
    if (was) {
        qCWarning(lcMqtt).noquote() << "connection to" << _options.host << "lost:" << _lastError;
        emit connectionChanged(false);
    } else {
        qCWarning(lcMqtt).noquote() << "connect to" << _options.host << "failed:" << _lastError;
    }
    _scheduleRetry();
}

void MqttClient::_scheduleRetry() {
    if (_stopping || _retry.isActive() || _connecting)
        return;
    _retry.start(_pause);
    _pause = std::min(_pause * 2, _options.retryLast);
}

QCoro::Task<void> MqttClient::stop(std::chrono::milliseconds limit) {
    QPointer<MqttClient> self(this);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    _retry.stop();
    if (_connecting && _connectDone) {
        const auto done = _connectDone;
        co_await done->wait(limit);
        if (!self)
            co_return;
    }
    if (_connected && !_options.statusTopic.isEmpty()) {
        const quint64 ticket = publish(_options.statusTopic, QByteArray(statusOffline), 1, true);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        co_await delivered(ticket, std::max(left, std::chrono::milliseconds(0)));
        if (!self)
            co_return;
    }
    _stopping = true;
    _misc.stop();
    if (!_connecting) {
        mosquitto_disconnect(_mosq.get());
        // The DISCONNECT packet goes out now, not on a notifier that is about to be dropped.
        mosquitto_loop_write(_mosq.get(), 1);
    }
    _unwatchSocket();
    const bool was = _connected;
    _connected = false;
    if (was)
        emit connectionChanged(false);
}

QCoro::Task<bool> MqttClient::waitConnected(std::chrono::milliseconds limit) {
    if (_connected)
        co_return true;
    const auto up = _up;
    co_return co_await up->wait(limit);
}

QString MqttClient::peerAddress() const {
    if (_fd < 0)
        return {};
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(_fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&address)->sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(&address)->sin6_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

quint64 MqttClient::publish(const QString &topic, const QByteArray &payload, int qos, bool retain) {
    Pending message{topic, payload, qos, retain, _nextTicket++};
    if (_connecting) {
        if (qos == 0)
            return 0;
        _held.append(message);
        _deliveries.insert(message.ticket, Completion::create());
        return message.ticket;
    }
    return _hand(message);
}

quint64 MqttClient::_hand(const Pending &message) {
    const QByteArray topic = message.topic.toUtf8();
    int mid = 0;
    const int rc = mosquitto_publish(_mosq.get(), &mid, topic.constData(), int(message.payload.size()),
                                     message.payload.constData(), message.qos, message.retain);
    const bool queued = rc == MOSQ_ERR_SUCCESS || (rc == MOSQ_ERR_NO_CONN && message.qos > 0);
    if (!queued) {
        qCDebug(lcMqtt).noquote() << "not published on" << message.topic << ":" << errorText(rc);
        if (auto it = _deliveries.find(message.ticket); it != _deliveries.end())
            _deliveries.erase(it); // a held message the library refused: its waiter times out
        return 0;
    }
    if (!_deliveries.contains(message.ticket))
        _deliveries.insert(message.ticket, Completion::create());
    _ticketOfMid.insert(mid, {message.ticket, message.qos});
    if (_write)
        _write->setEnabled(mosquitto_want_write(_mosq.get()));
    return message.ticket;
}

QCoro::Task<bool> MqttClient::delivered(quint64 ticket, std::chrono::milliseconds limit) {
    if (ticket == 0)
        co_return false;
    const auto it = _deliveries.constFind(ticket);
    if (it == _deliveries.cend())
        co_return ticket < _nextTicket; // delivered already
    const auto done = *it;
    co_return co_await done->wait(limit);
}

void MqttClient::subscribe(const QString &filter, int qos) {
    _subscriptions.append({filter, qos});
    if (_connected) {
        const QByteArray f = filter.toUtf8();
        mosquitto_subscribe(_mosq.get(), nullptr, f.constData(), qos);
        if (_write)
            _write->setEnabled(mosquitto_want_write(_mosq.get()));
    }
}

void MqttClient::onConnect(::mosquitto *m, void *data, int rc) {
    auto *self = static_cast<MqttClient *>(data);
    if (!self)
        return;
    if (rc != 0) {
        // The broker refused (a bad password, a client id it does not take): it closes next.
        self->_refused = QStringLiteral("the broker refused the connection: %1").arg(QString::fromUtf8(mosquitto_connack_string(rc)));
        return;
    }
    self->_connected = true;
    self->_connections += 1;
    self->_lastError.clear();
    self->_pause = self->_options.retryFirst;
    qCInfo(lcMqtt).noquote() << "connected to" << self->_options.host << "port" << self->_options.port;
    if (!self->_options.statusTopic.isEmpty()) {
        const QByteArray topic = self->_options.statusTopic.toUtf8();
        mosquitto_publish(m, nullptr, topic.constData(), int(qstrlen(statusOnline)), statusOnline, 1, true);
    }
    for (const auto &[filter, qos] : self->_subscriptions) {
        const QByteArray f = filter.toUtf8();
        mosquitto_subscribe(m, nullptr, f.constData(), qos);
    }
    self->_up->settle();
    // Told from the loop, not from inside the library's step.
    QMetaObject::invokeMethod(self, [self] { if (self->_connected) emit self->connectionChanged(true); }, Qt::QueuedConnection);
}

void MqttClient::onDisconnect(::mosquitto *, void *data, int rc) {
    auto *self = static_cast<MqttClient *>(data);
    if (!self || self->_stopping)
        return;
    // Inside the library's step: the socket is looked at again once it returns (_afterStep).
    const QString why = rc == 0 ? QStringLiteral("disconnected") : errorText(rc);
    QPointer<MqttClient> guard(self);
    QMetaObject::invokeMethod(self, [guard, why] { if (guard && !guard->_stopping) guard->_lost(why); }, Qt::QueuedConnection);
}

void MqttClient::onPublish(::mosquitto *, void *data, int mid) {
    auto *self = static_cast<MqttClient *>(data);
    if (!self)
        return;
    const auto it = self->_ticketOfMid.find(mid);
    if (it == self->_ticketOfMid.end())
        return;
    const quint64 ticket = it->first;
    self->_ticketOfMid.erase(it);
    if (auto done = self->_deliveries.take(ticket))
        done->settle();
}

void MqttClient::onMessage(::mosquitto *, void *data, const ::mosquitto_message *message) {
    auto *self = static_cast<MqttClient *>(data);
    if (!self || !self->_handler || !message || !message->topic)
        return;
    MqttMessage copy{QString::fromUtf8(message->topic),
                     QByteArray(static_cast<const char *>(message->payload), message->payloadlen), message->qos,
                     message->retain};
    // Handled from the loop, once the library's step is over: a handler may publish or stop.
    QPointer<MqttClient> guard(self);
    QMetaObject::invokeMethod(self, [guard, copy] { if (guard && guard->_handler) guard->_handler(copy); }, Qt::QueuedConnection);
}

} // namespace keldra::mqtt
