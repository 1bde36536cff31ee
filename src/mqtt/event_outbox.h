#pragma once
// The gateway's events on their way to the broker, kept in the history database until the broker
// has acknowledged them: a broker away for minutes, or a gateway restarted meanwhile, loses none,
// and they are published in the order they happened, each with its own time.
//
// Why a queue of its own and not the history's event table: that table holds periods (an alarm's
// start and end are one row, its end written into it later), so "raised" and "cleared" have no
// order there to publish from; and the recorder commits about once a second and may be turned off.
// The queue (table outbox) and how far each site's queue was acknowledged (table outbox_mark) live
// in the same file, written through a connection of their own, only on the background worker: the
// loop never waits on the disk. A message is published only once it is on the disk, and the mark
// moves on only once the broker acknowledged (QoS 1); a message published again after a restart
// (sent, not yet acknowledged when the gateway stopped) is the at-least-once of QoS 1.

#include "gateway_topics.h"

#include "base/completion.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace keldra {
class HistoryDb;
}

namespace keldra::mqtt {

class MqttClient;

class EventOutbox : public QObject {
    Q_OBJECT
public:
    // path: the history database; site: whose queue (one per gateway). The client must outlive this.
    EventOutbox(QString path, QString site, MqttClient &client, QObject *parent = nullptr);
    ~EventOutbox() override;

    // Begins writing and publishing (what an earlier run left unpublished goes first).
    void start();
    // Queues an event: on the disk first, then to the broker.
    void add(const GatewayEvent &event);
    // Writes what is waiting and publishes what it can within the limit, then stops.
    QCoro::Task<void> stop(std::chrono::milliseconds limit);

    // Events acknowledged by the broker in this run.
    int acknowledged() const { return _acknowledged; }
    // The last failure of the database ("" while it works); said once per failure by the owner.
    QString error() const { return _error; }

signals:
    void errorChanged();

private:
    struct Store;
    QCoro::Task<void> _pump();
    void _setError(const QString &error);

    QString _path;
    QString _site;
    MqttClient &_client;
    std::shared_ptr<Store> _store; // touched only by jobs on the background worker, one at a time
    QList<GatewayEvent> _toWrite;
    std::shared_ptr<Completion> _wake = Completion::create();
    std::shared_ptr<Completion> _ended; // settled when the pump has returned
    bool _running = false;
    bool _stopping = false;
    QDeadlineTimer _deadline; // of the stop
    int _acknowledged = 0;
    QString _error;
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};

} // namespace keldra::mqtt
