/*
 * Takes set messages from MQTT, writes the named parameter to a Modbus device and publishes how it
 * ended. handle() parses a message and answers a refusal at once; a command that passes goes into
 * _queue, and _drain() takes the queue from the front, one command at a time. For each command it
 * awaits reach, then carryOut() if a service came back, then publishes the result and awaits
 * release. _queue and _running are the state shared by handle() and _drain(), which is why a
 * message that arrives during a wait only joins the queue.
 */
#include "command_router.h"

#include "bus/modbus_service.h"
#include "bus/write_input.h"

#include <QDateTime>

namespace keldra::mqtt {
namespace {

// The definition a command names: its own code or its alternative's, exactly. Over the network
// no letter case is guessed.
std::optional<ParamDef> definitionFor(const QList<ParamDef> &params, const QString &code) {
    // The first match wins. A match on the alternative's code still returns the definition that
    // contains it; which form applies is settled later by effective(). The copy returned stays
    // valid across the caller's waits.
    for (const ParamDef &def : params) {
        if (def.code == code || (def.alt && def.alt->code == code))
            return def;
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<CommandOutcome> carryOut(ModbusService *service, SetRequest request) {
    // The service may be connected to another slave by now, so the connection alone is not enough:
    // its slave id has to be the one the request names.
    if (!service || service->state() != LinkState::connected || service->identity().slaveId != request.slave)
        co_return CommandOutcome{QStringLiteral("refused"), QStringLiteral("slave %1 is not reachable now").arg(request.slave)};
    const QString model = service->dashboard().model;
    const QList<ParamDef> params = service->params();
    const auto def = definitionFor(params, request.code);
    if (!def)
        co_return CommandOutcome{QStringLiteral("refused"),
                                 QStringLiteral("unknown parameter \"%1\" on %2").arg(request.code, model)};
    // The identity the value is composed for: taken before the reads, so that a device that
    // changes meanwhile (another model detected, a reconnect) refuses the write.
    const DeviceIdentity target = service->identity();
    // Both reads come before effective(), so that the definition and the checks below rest on what
    // the device reports now. A ModbusException from either leaves this function and becomes
    // "refused" in _drain(), since nothing has been written yet.
    co_await readWriteContext(*service, *def);
    co_await service->readParam(*def);
    const ParamDef e = service->effective(*def);
    if (!e.writable)
        co_return CommandOutcome{QStringLiteral("refused"), QStringLiteral("%1: Read-only parameter").arg(e.code)};
    const auto value = valueFromText(e, request.value);
    if (!value)
        co_return CommandOutcome{QStringLiteral("refused"),
                                 QStringLiteral("%1: \"%2\" is not a number%3")
                                     .arg(e.code, request.value,
                                          e.options.empty() ? QString() : QStringLiteral(" nor one of the options"))};
    if (const auto message = service->checkWrite(e, *value))
        co_return CommandOutcome{QStringLiteral("refused"), e.code + QStringLiteral(": ") + *message};

    // From here on a ModbusException means "failed" and no longer "refused": the write has been
    // started.
    std::optional<QString> failure;
    WriteResult result;
    try {
        result = co_await service->writeParam(target, *def, *value);
    } catch (const ModbusException &error) {
        failure = error.message();
    }
    if (failure)
        co_return CommandOutcome{QStringLiteral("failed"), QStringLiteral("Write failed: ") + *failure};
    if (result.verified())
        co_return CommandOutcome{QStringLiteral("verified"),
                                 QStringLiteral("%1 set to %2 (verified)").arg(e.code, service->fmtParam(e, *value))};
    const QString message = e.code + QStringLiteral(": ") + service->unverifiedMessage(e, result);
    if (result.check == WriteCheck::unanswered)
        co_return CommandOutcome{QStringLiteral("not known"), message};
    co_return CommandOutcome{QStringLiteral("not verified"), message};
}

CommandRouter::CommandRouter(QString site, QList<int> slaves, WritePolicy policy, SlaveAccess access,
                             Publish publish, EventSink events)
    : _site(std::move(site)), _slaves(std::move(slaves)), _policy(std::move(policy)), _access(std::move(access)),
      _publish(std::move(publish)), _events(std::move(events)) {}

void CommandRouter::handle(const QString &topic, const QByteArray &payload, bool retained) {
    // Has to stand before the parsing, or an answer of ours could be refused, answered and so come
    // back again.
    if (topic.endsWith(QLatin1String("/result")))
        return; // our own answers, should a filter ever cover them
    const auto parsed = parseSetCommand(_site, _slaves, topic, payload, retained);
    if (const auto *refusal = std::get_if<SetRefusal>(&parsed)) {
        // Without a result topic the refusal is dropped silently. Otherwise the code is taken from
        // the last topic level ("a/b/P1" gives "P1") and the value stays empty, as there is no
        // parsed request to take them from.
        if (refusal->resultTopic)
            _publish(*refusal->resultTopic,
                     resultPayload(topic.section(QLatin1Char('/'), -1), QString(), QStringLiteral("refused"),
                                   refusal->reason, QDateTime::currentDateTimeUtc()),
                     1, false);
        return;
    }
    const SetRequest request = std::get<SetRequest>(parsed);
    const QString result = resultTopic(_site, request.slave, request.code);
    if (!_policy.writes) {
        _result(result, request, {QStringLiteral("refused"), _policy.reason});
        return;
    }
    // The command being carried out has already left _queue, so 16 can wait behind it and the next
    // one is refused.
    if (_queue.size() >= queueRoom) {
        _result(result, request, {QStringLiteral("refused"), QStringLiteral("too many commands are waiting")});
        return;
    }
    _queue.append({result, request});
    // The task is not awaited: it runs on by itself. A second _drain() beside it would mix two
    // commands on one service, hence the test of _running.
    if (!_running)
        _drain();
}

QCoro::Task<void> CommandRouter::_drain() {
    // Nothing is awaited between the last look at the queue and the reset of _running, so no
    // command can slip in between and be left lying. reach and release are awaited outside the try
    // and rely on SlaveAccess's rule that neither throws.
    _running = true;
    while (!_queue.isEmpty()) {
        const auto [topic, request] = _queue.takeFirst();
        CommandOutcome outcome;
        const Reach reach = co_await _access.reach(request.slave);
        if (!reach.service) {
            outcome = {QStringLiteral("refused"), reach.refusal.isEmpty()
                                                      ? QStringLiteral("slave %1 is not reachable now").arg(request.slave)
                                                      : reach.refusal};
        } else {
            try {
                outcome = co_await carryOut(reach.service, request);
            } catch (const ModbusException &error) {
                // A lost link while reading the context: nothing was written (writeParam's own
                // failures are caught inside carryOut).
                outcome = {QStringLiteral("refused"), error.message()};
            } catch (const std::exception &error) {
                // Nothing else is expected; whatever it was, the router goes on with the next
                // command and does not claim to know what the device holds.
                outcome = {QStringLiteral("not known"), QString::fromUtf8(error.what())};
            }
        }
        // Said first: the way back to the polled device may take a detection's time.
        _result(topic, request, outcome);
        // A refused command leaves no event; "failed", "not verified" and "not known" do, because
        // the device was asked to change. The event sink may be empty, the publisher may not.
        if (outcome.outcome != QLatin1String("refused") && _events)
            _events({EventKind::write, request.slave, QDateTime::currentDateTimeUtc(), request.code, outcome.message,
                     request.value, outcome.outcome});
        co_await _access.release(request.slave);
    }
    _running = false;
}

void CommandRouter::_result(const QString &topic, const SetRequest &request, const CommandOutcome &outcome) {
    // QoS 1 and not retained: a retained result would be handed to later subscribers as if it were
    // a fresh answer.
    _publish(topic, resultPayload(request.code, request.value, outcome.outcome, outcome.message, QDateTime::currentDateTimeUtc()),
             1, false);
}

} // namespace keldra::mqtt
