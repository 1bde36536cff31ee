#pragma once
// Carries out the set commands that arrive over MQTT: each is read (parseSetCommand), refused when
// the write policy says so, and otherwise written through the service's one write path (the
// definition of the slave's own model, the value checked as it applies now, written to the device
// the value was composed for, done only when read back). Every outcome is published on the
// command's result topic and, once something was asked of a device, as a write event.

#include "gateway_topics.h"
#include "write_policy.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace keldra {
class ModbusService;
}

namespace keldra::mqtt {

// The service made to reach one slave for a command (connected to it and its model detected), or
// nullptr and why not: then nothing is written.
struct Reach {
    ModbusService *service = nullptr;
    QString refusal;
};
// What the gateway hands the router to reach a slave: `reach` may be a device change of the
// service (the slave detected again); `release` is awaited after every command `reach` was asked
// for, whatever came of it, before the next command begins (the gateway goes back to the device it
// polls). Neither throws.
struct SlaveAccess {
    std::function<QCoro::Task<Reach>(int slave)> reach;
    std::function<QCoro::Task<void>(int slave)> release;
};
using Publish = std::function<void(const QString &topic, const QByteArray &payload, int qos, bool retain)>;
using EventSink = std::function<void(const GatewayEvent &event)>;

// How a command ended: "verified", "refused" (nothing sent), "failed" (the device does not hold
// it), "not verified" (written, but the device reports otherwise or could not be read back),
// "not known" (nothing answered: whether it landed is not known).
struct CommandOutcome {
    QString outcome;
    QString message;
};

// One command on its slave's service. Nothing is sent unless the code names a writable definition
// of the connected model and the value passes its check.
QCoro::Task<CommandOutcome> carryOut(ModbusService *service, SetRequest request);

class CommandRouter {
public:
    CommandRouter(QString site, QList<int> slaves, WritePolicy policy, SlaveAccess access, Publish publish,
                  EventSink events);

    // The owner keeps the router until idle(): a command being carried out refers to it.
    // Handles one incoming message; commands are carried out one at a time, in the order they
    // came. A command beyond the queue's room is refused at once.
    void handle(const QString &topic, const QByteArray &payload, bool retained);
    // Every command handed so far has its result published.
    bool idle() const { return !_running && _queue.isEmpty(); }
    // The policy as the connection now reached allows; commands already queued keep theirs.
    void setPolicy(WritePolicy policy) { _policy = std::move(policy); }
    const WritePolicy &policy() const { return _policy; }

    static constexpr int queueRoom = 16;

private:
    QCoro::Task<void> _drain();
    void _result(const QString &topic, const SetRequest &request, const CommandOutcome &outcome);

    QString _site;
    QList<int> _slaves;
    WritePolicy _policy;
    SlaveAccess _access;
    Publish _publish;
    EventSink _events;
    QList<std::pair<QString, SetRequest>> _queue; // result topic, request
    bool _running = false;
};

} // namespace keldra::mqtt
