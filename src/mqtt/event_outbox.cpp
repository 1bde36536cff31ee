#include "event_outbox.h"

#include "mqtt_client.h"

#include "base/background.h"
#include "history/history_db.h"

#include <QLoggingCategory>

#include <utility>

namespace keldra::mqtt {

Q_LOGGING_CATEGORY(lcOutbox, "keldra.mqtt.outbox", QtInfoMsg)

namespace {

using Message = HistoryDb::OutboxMessage;

// One batch read from the queue: at most this many messages in flight at once.
constexpr int batchSize = 64;
// How long one wait for an acknowledgement lasts, and how many such waits while connected make a
// batch count as lost by the library (it is then published again from the queue).
constexpr auto ackWait = std::chrono::seconds(5);
constexpr int ackTries = 6;

struct Step {
    bool written = false; // the batch handed in is on the disk
    qint64 mark = 0;
    QList<Message> rows;  // what waits for the broker, oldest first
    QString error;
};

} // namespace

struct EventOutbox::Store {
    QString path;
    QString site;
    std::unique_ptr<HistoryDb> db;
    HistoryDb &open() {
        if (!db)
            db = std::make_unique<HistoryDb>(path, HistoryDb::Mode::readWrite, 2000);
        return *db;
    }
};

EventOutbox::EventOutbox(QString path, QString site, MqttClient &client, QObject *parent)
    : QObject(parent), _path(std::move(path)), _site(std::move(site)), _client(client),
      _store(std::make_shared<Store>()) {
    _store->path = _path;
    _store->site = _site;
}

EventOutbox::~EventOutbox() {
    // A job still on the worker keeps the store; the pump, should it still wait, finds this gone.
    _wake->settle();
}

void EventOutbox::start() {
    if (_running)
        return;
    _running = true;
    _ended = Completion::create();
    _pump();
}

void EventOutbox::add(const GatewayEvent &event) {
    _toWrite.append(event);
    _wake->settle();
}

QCoro::Task<void> EventOutbox::stop(std::chrono::milliseconds limit) {
    if (!_running)
        co_return;
    _stopping = true;
    _deadline = QDeadlineTimer(limit);
    _wake->settle();
    const auto ended = _ended;
    co_await ended->wait(limit + std::chrono::seconds(2));
}

void EventOutbox::_setError(const QString &error) {
    if (error == _error)
        return;
    _error = error;
    emit errorChanged();
}

QCoro::Task<void> EventOutbox::_pump() {
    const std::weak_ptr<int> alive = _life;
    const auto ended = _ended;
    const auto store = _store;
    for (;;) {
        _wake = Completion::create();
        QList<Message> batch;
        for (const GatewayEvent &event : std::as_const(_toWrite))
            batch.append({0, _site, event.time.toMSecsSinceEpoch(), eventTopic(_site, event.slave), eventPayload(event)});
        const QList<GatewayEvent> taken = std::exchange(_toWrite, {});

        // The job is a named local: g++ 12 destroys a lambda made inside a co_await expression twice.
        std::function<Step()> job = [store, batch] {
            Step s;
            HistoryDb &db = store->open();
            if (!batch.isEmpty()) {
                db.begin();
                try {
                    for (const Message &m : batch)
                        db.addOutbox(m);
                    db.commit();
                } catch (...) {
                    db.rollback();
                    throw;
                }
            }
            s.written = true;
            try {
                s.mark = db.outboxMark(store->site);
                s.rows = db.outboxAfter(store->site, s.mark, batchSize);
            } catch (const HistoryError &e) {
                s.error = e.message(); // written all the same: read again on the next pass
            }
            return s;
        };
        Step step;
        try {
            step = co_await runInBackground<Step>(std::move(job));
        } catch (const HistoryError &e) {
            step.error = e.message();
        } catch (const std::exception &e) {
            step.error = QString::fromUtf8(e.what());
        }
        if (alive.expired())
            co_return;
        if (!step.written) {
            // Kept in memory, ahead of anything newer, until the disk takes them.
            _toWrite = taken + _toWrite;
            _setError(step.error);
            if (_stopping && _deadline.hasExpired())
                break;
            const auto wake = _wake;
            co_await wake->wait(std::chrono::seconds(_stopping ? 1 : 5));
            if (alive.expired())
                co_return;
            continue;
        }
        _setError(step.error);
        if (_stopping && _deadline.hasExpired() && _toWrite.isEmpty())
            break; // on the disk: the next run publishes them
        if (step.rows.isEmpty()) {
            if (_stopping && _toWrite.isEmpty())
                break;
            const auto wake = _wake;
            co_await wake->wait(std::chrono::seconds(60));
            if (alive.expired())
                co_return;
            continue;
        }
        if (!_client.isConnected()) {
            if (_stopping && (_deadline.hasExpired() || _toWrite.isEmpty()))
                break;
            // New events go on to the disk meanwhile; the queue is read again once connected.
            const auto wake = _wake;
            co_await wake->wait(std::chrono::milliseconds(500));
            if (alive.expired())
                co_return;
            continue;
        }

        QList<std::pair<qint64, quint64>> sent; // queue id, ticket
        for (const Message &m : std::as_const(step.rows)) {
            const quint64 ticket = _client.publish(m.topic, m.payload, 1, false);
            if (ticket == 0)
                break;
            sent.append({m.id, ticket});
        }
        qint64 upto = step.mark;
        bool givenUp = false;
        for (const auto &[id, ticket] : std::as_const(sent)) {
            int tries = 0;
            bool acked = false;
            while (!acked) {
                acked = co_await _client.delivered(ticket, ackWait);
                if (alive.expired())
                    co_return;
                if (acked)
                    break;
                if (_stopping && _deadline.hasExpired())
                    break;
                // Held by the library while disconnected and sent after the next connect; only a
                // batch unanswered on a live connection is published again.
                if (_client.isConnected() && ++tries >= ackTries)
                    break;
            }
            if (!acked) {
                givenUp = true;
                break;
            }
            upto = id;
            ++_acknowledged;
        }
        if (upto > step.mark) {
            std::function<bool()> mark = [store, upto] {
                store->open().setOutboxMark(store->site, upto);
                return true;
            };
            try {
                co_await runInBackground<bool>(std::move(mark));
            } catch (const std::exception &e) {
                // The mark stays behind: those messages go out again later, never lost.
                if (!alive.expired())
                    _setError(QString::fromUtf8(e.what()));
            }
            if (alive.expired())
                co_return;
        }
        if (givenUp && _stopping && _deadline.hasExpired())
            break;
        if (givenUp)
            qCInfo(lcOutbox) << "events not acknowledged on a live connection: published again";
    }
    _running = false;
    ended->settle();
}

} // namespace keldra::mqtt
