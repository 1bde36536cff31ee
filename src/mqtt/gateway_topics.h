#pragma once
// The gateway's topics and payloads, as pure functions: what a slave's state, an event, the
// gateway's status, a command's result and the Home Assistant discovery configurations look like
// on the broker, and how an incoming command topic is read.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace keldra::mqtt {

inline constexpr char topicRoot[] = "keldra";
inline constexpr char statusOnline[] = "online";
inline constexpr char statusOffline[] = "offline";
// A command's value is a number or an option's label: anything longer is not one.
inline constexpr qsizetype maxCommandPayload = 64;

// "keldra/<site>/status": "online" while the gateway runs, "offline" as its last will.
QString statusTopic(const QString &site);
QString stateTopic(const QString &site, int slave);
QString eventTopic(const QString &site, int slave);
// "keldra/<site>/<slave>/set/<code>" and "…/set/<code>/result".
QString setTopic(const QString &site, int slave, const QString &code);
QString resultTopic(const QString &site, int slave, const QString &code);
// What the gateway subscribes to: every slave's commands of the site.
QString setFilter(const QString &site);

// Whether a text can be one level of a topic: not empty, no '+', '#', '/', no control character.
bool isTopicLevel(const QString &text);

// One value of a slave as the state shows it.
struct Reading {
    QString code;  // the parameter's code, or a fixed key (room, coil, probe1 ...)
    QString name;  // what a person calls it
    std::optional<double> value; // none: not known now (a broken probe, not yet read)
    QString unit;  // "°C", "%", "" for none
    int decimals = 1;
    bool temperature = false;
    bool setPoint = false;
};

struct AlarmItem {
    QString code;
    QString text;
};

struct RelayState {
    QString name;
    bool on = false;
};

// A slave as the gateway last saw it: the body of its retained state.
struct SlaveReport {
    int slave = 0;
    QString label;
    QString model;
    bool online = false;
    QDateTime time; // of the poll the values come from
    QList<Reading> values;
    QList<AlarmItem> alarms;
    // False when an alarm word could not be read and none was seen: "alarms": null, not an empty
    // list, which a consumer would take for "no alarms".
    bool alarmsKnown = true;
    QList<RelayState> relays;
};

QByteArray statePayload(const SlaveReport &report);

enum class EventKind { alarmRaised, alarmCleared, linkLost, linkBack, write };

struct GatewayEvent {
    EventKind kind = EventKind::alarmRaised;
    int slave = 0;
    QDateTime time;    // when it happened (an event published late keeps it)
    QString code;      // alarm: its code; write: the parameter's
    QString text;      // alarm: its text; write: the outcome's message
    QString value;     // write: the value asked for
    QString outcome;   // write: verified, refused, failed, differs, not known
};

QString eventKindName(EventKind kind);
QByteArray eventPayload(const GatewayEvent &event);

// A retained message of the discovery prefix: the topic and its configuration.
struct DiscoveryMessage {
    QString topic;
    QByteArray payload;
};

// One sensor per value of the report (temperatures with their device class), the set point as a
// sensor too, and one binary sensor "alarm", all under the slave's device; available while the
// gateway's status is online and the slave's state says online. Ids are made of site, slave and
// code; a code that cannot be part of an id is escaped.
QList<DiscoveryMessage> discoveryMessages(const QString &prefix, const QString &site, const SlaveReport &report);

// An incoming command, read from its topic and payload.
struct SetRequest {
    int slave = 0;
    QString code;
    QString value; // trimmed text: a number or an option's label
};

// Why a command is refused before it reaches a device; resultTopic is where to say so, when the
// topic named a slave and a code clearly enough to have one.
struct SetRefusal {
    QString reason;
    std::optional<QString> resultTopic;
};

// Reads "keldra/<site>/<slave>/set/<code>" with its payload. A command that arrives marked retained
// is refused: the broker hands a retained message out again, so marked, to every new subscription
// (each reconnect of the gateway), and each would be a write nobody asked for then. (Over MQTT
// 3.1.1 a retained command published while the gateway is subscribed arrives unmarked, once.)
// slaves: those the gateway watches; a command for another is refused.
std::variant<SetRequest, SetRefusal> parseSetCommand(const QString &site, const QList<int> &slaves, const QString &topic,
                                                     const QByteArray &payload, bool retained);

// The body of a command's result: {"code", "value", "outcome", "message", "time"}.
QByteArray resultPayload(const QString &code, const QString &value, const QString &outcome, const QString &message,
                         const QDateTime &time);

// ISO 8601 in UTC with milliseconds: "2026-03-01T10:15:02.120Z".
QString isoTime(const QDateTime &time);

} // namespace keldra::mqtt
