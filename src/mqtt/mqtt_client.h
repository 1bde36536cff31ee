#pragma once
// An MQTT client on libmosquitto, driven from the Qt event loop with no thread of its own: socket
// notifiers call the library's read and write steps, a timer its keep-alive step. Only the connect
// (name resolution, the socket's set-up) runs on the background worker, since the system's
// resolver blocks; the loop leaves the library alone meanwhile. It connects with a last will
// ("offline", retained, on the status topic), says "online" retained on every connect, renews its
// subscriptions, and reconnects with a growing pause until stopped.

#include "gateway_credentials.h"
#include "gateway_topics.h"

#include "base/completion.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;

namespace keldra::mqtt {

struct MqttOptions {
    QString host;
    int port = 1883;
    QString clientId;
    int keepAlive = 30; // seconds
    std::optional<Credentials> credentials;
    QString tlsCa, tlsCert, tlsKey; // a CA file turns TLS on; a certificate needs its key
    QString statusTopic;            // the will "offline" and the "online" of every connect; empty: none
    std::chrono::milliseconds retryFirst{1000}; // the pause after a failed or lost connection ...
    std::chrono::milliseconds retryLast{60000}; // ... doubling up to this
};

struct MqttMessage {
    QString topic;
    QByteArray payload;
    int qos = 0;
    bool retained = false;
};

class MqttClient : public QObject {
    Q_OBJECT
public:
    // Throws GatewayError when the library refuses the options (a TLS file it cannot use).
    explicit MqttClient(MqttOptions options, QObject *parent = nullptr);
    ~MqttClient() override;
    MqttClient(const MqttClient &) = delete;
    MqttClient &operator=(const MqttClient &) = delete;

    // Begins connecting; from then on it reconnects by itself until stop().
    void start();
    // Says "offline" on the status topic (a clean disconnect sends no will) and disconnects, within
    // the limit. The client can be destroyed after it.
    QCoro::Task<void> stop(std::chrono::milliseconds limit = std::chrono::seconds(5));

    bool isConnected() const { return _connected; }
    // True once connected (at once when it is), false when the limit passed first.
    QCoro::Task<bool> waitConnected(std::chrono::milliseconds limit);
    // Successful connections so far.
    int connections() const { return _connections; }
    // The last reason a connection failed or ended ("" after a good connect).
    QString lastError() const { return _lastError; }
    // The numeric address of the broker as reached, while connected.
    QString peerAddress() const;

    // Queues a message. QoS 1 is kept by the library while disconnected and sent after the next
    // connect; QoS 0 is dropped while disconnected. A ticket for delivered(), or 0 when refused.
    quint64 publish(const QString &topic, const QByteArray &payload, int qos, bool retain);
    // QoS 1: true once the broker acknowledged the message; false when the limit passed first.
    // QoS 0 has no acknowledgement: true once the library wrote it. One dropped with a lost
    // connection leaves a waiter to its limit, but asked about after the drop it counts as
    // delivered: wait on QoS 1 where it matters.
    QCoro::Task<bool> delivered(quint64 ticket, std::chrono::milliseconds limit);

    // A filter to subscribe to now and after every connect.
    void subscribe(const QString &filter, int qos);
    // Called from the loop for every message that arrives.
    void setMessageHandler(std::function<void(const MqttMessage &)> handler) { _handler = std::move(handler); }

signals:
    void connectionChanged(bool connected);

private:
    using Handle = std::shared_ptr<::mosquitto>;
    struct Pending {
        QString topic;
        QByteArray payload;
        int qos = 0;
        bool retain = false;
        quint64 ticket = 0;
    };

    QCoro::Task<void> _connect();
    void _scheduleRetry();
    void _watchSocket();
    void _unwatchSocket();
    void _afterStep(int rc);
    void _lost(const QString &why);
    quint64 _hand(const Pending &message);
    std::shared_ptr<Completion> _delivery(quint64 ticket);

    static void onConnect(::mosquitto *, void *self, int rc);
    static void onDisconnect(::mosquitto *, void *self, int rc);
    static void onPublish(::mosquitto *, void *self, int mid);
    static void onMessage(::mosquitto *, void *self, const ::mosquitto_message *message);

    MqttOptions _options;
    Handle _mosq;
    QSocketNotifier *_read = nullptr;
    QSocketNotifier *_write = nullptr;
    int _fd = -1;
    QTimer _misc;  // keep-alive and retries of the library
    QTimer _retry; // the next connect
    std::chrono::milliseconds _pause{0};
    bool _started = false;
    bool _stopping = false;
    bool _connecting = false; // the background worker holds the library
    bool _connected = false;
    bool _everConnected = false; // the first connect uses connect, later ones reconnect
    int _connections = 0;
    QString _lastError;
    QString _refused; // the broker's answer to a refused connect, until the connection closes
    std::shared_ptr<Completion> _up = Completion::create();
    std::shared_ptr<Completion> _connectDone; // settled when a background connect returns
    QList<QPair<QString, int>> _subscriptions;
    QList<Pending> _held; // QoS 1 messages published while the worker held the library
    quint64 _nextTicket = 1;
    QHash<int, QPair<quint64, int>> _ticketOfMid; // the library's message id: our ticket, its QoS
    QHash<quint64, std::shared_ptr<Completion>> _deliveries;
    std::function<void(const MqttMessage &)> _handler;
};

} // namespace keldra::mqtt
