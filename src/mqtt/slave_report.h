#pragma once
// What the gateway publishes of a slave of the site: its retained state, made from the site
// monitor's overview of it, and the events found by comparing one overview with the one before
// (an alarm raised or cleared, the link lost or back).

#include "gateway_topics.h"

#include "site/site_monitor.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace keldra::mqtt {

// The state of a slave as its last overview (or the active device's cycle) left it. A slave
// counts as online once it answered and until it is shown as not answering.
SlaveReport slaveReport(const SlaveOverview &overview);

// The same state without its time: what tells a change worth publishing from a repeat.
QByteArray stateSignature(const SlaveReport &report);

// Keeps what each slave was last seen as and turns the next overview into events, in the order
// they happened to it (a link back before the alarms read in that answer).
class SlaveTracker {
public:
    QList<GatewayEvent> update(const SlaveOverview &overview, const QDateTime &now);
    // The whole bus is gone: every slave seen answering is lost now (each once).
    QList<GatewayEvent> busLost(const QDateTime &now);

private:
    struct Seen {
        bool online = false;
        bool everSeen = false;
        QSet<QString> alarms;
        QHash<QString, QString> alarmTexts;
    };
    QHash<int, Seen> _seen;
};

} // namespace keldra::mqtt
