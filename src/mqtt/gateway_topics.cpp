/*
 * Builds the topic strings and JSON bodies the gateway exchanges with the broker, and turns an
 * incoming command into a request or a refusal. Nothing here keeps state or sends anything:
 * callers pass in a report, an event or a message and get text or bytes back. The pieces depend on
 * each other by name, since the discovery templates read the very keys that statePayload writes,
 * and parseSetCommand takes apart the levels that setTopic puts together. A key or level changed
 * in one place must be changed in the other.
 */
#include "gateway_topics.h"

#include <QLocale>

#include <nlohmann/json.hpp>

#include <cmath>

namespace keldra::mqtt {
namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString &text) { return text.toStdString(); }

// dump() without an indent gives compact JSON on one line; ordered_json keeps the keys in the
// order they were set.
QByteArray bytes(const Json &json) {
    const std::string text = json.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString base(const QString &site) { return QLatin1String(topicRoot) + QLatin1Char('/') + site; }

// A value at its shown resolution: 4.1, not 4.1000000000000005.
Json number(std::optional<double> value, int decimals) {
    // JSON has no NaN or infinity, so these are published as null, like a value that is not known.
    if (!value || !std::isfinite(*value))
        return nullptr;
    // With one decimal the scale is 10: 4.1000000000000005 becomes 41 after rounding and 4.1 after
    // the division. Decimals outside 0 to 6 are pulled to the nearer end.
    const double scale = std::pow(10.0, std::clamp(decimals, 0, 6));
    return std::round(*value * scale) / scale;
}

// Codes that can stand in an id and in a template's quoted key as they are.
bool isPlainCode(const QString &code) {
    // The characters are limited to ASCII letters, digits, '_' and '-' below, so a quote that
    // would end a template's key early cannot get through.
    if (code.isEmpty() || code.size() > 32)
        return false;
    for (const QChar c : code) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

QString statusTopic(const QString &site) { return base(site) + QStringLiteral("/status"); }
QString stateTopic(const QString &site, int slave) { return base(site) + QStringLiteral("/%1/state").arg(slave); }
QString eventTopic(const QString &site, int slave) { return base(site) + QStringLiteral("/%1/event").arg(slave); }
QString setTopic(const QString &site, int slave, const QString &code) {
    return base(site) + QStringLiteral("/%1/set/").arg(slave) + code;
}
QString resultTopic(const QString &site, int slave, const QString &code) {
    return setTopic(site, slave, code) + QStringLiteral("/result");
}
// Each '+' stands for exactly one level. A result topic has one level more, so the gateway's own
// results do not match this filter and do not come back as commands.
QString setFilter(const QString &site) { return base(site) + QStringLiteral("/+/set/+"); }

// '/' would split the text into two levels, while '+' and '#' are wildcards that MQTT forbids in a
// topic published to. parseSetCommand relies on this before it builds a result topic from a
// received code. Spaces are allowed.
bool isTopicLevel(const QString &text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c == QLatin1Char('+') || c == QLatin1Char('#') || c == QLatin1Char('/') || c.unicode() < 0x20 ||
            c.unicode() == 0x7F || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    }
    return true;
}

// The conversion comes first so that a local time also ends in Z; an invalid time gives an empty
// text.
QString isoTime(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs); }

QByteArray statePayload(const SlaveReport &report) {
    Json json = Json::object();
    json["slave"] = report.slave;
    if (!report.label.isEmpty())
        json["label"] = utf8(report.label);
    json["model"] = utf8(report.model);
    json["online"] = report.online;
    json["time"] = utf8(isoTime(report.time));
    Json values = Json::object();
    for (const Reading &r : report.values) {
        Json v = Json::object();
        v["name"] = utf8(r.name);
        v["value"] = number(r.value, r.decimals);
        if (!r.unit.isEmpty())
            v["unit"] = utf8(r.unit);
        // The code is the key, so of two readings with the same code the later one replaces the
        // earlier.
        values[utf8(r.code)] = std::move(v);
    }
    json["values"] = std::move(values);
    Json alarms = Json::array();
    for (const AlarmItem &a : report.alarms)
        alarms.push_back({{"code", utf8(a.code)}, {"text", utf8(a.text)}});
    // An empty list is published only when the alarms are known. Alarms that were seen are listed
    // even if alarmsKnown is false.
    if (report.alarmsKnown || !report.alarms.isEmpty())
        json["alarms"] = std::move(alarms);
    else
        json["alarms"] = nullptr;
    Json relays = Json::object();
    for (const RelayState &r : report.relays)
        relays[utf8(r.name)] = r.on;
    json["relays"] = std::move(relays);
    return bytes(json);
}

QString eventKindName(EventKind kind) {
    switch (kind) {
    case EventKind::alarmRaised:
        return QStringLiteral("alarm raised");
    case EventKind::alarmCleared:
        return QStringLiteral("alarm cleared");
    case EventKind::linkLost:
        return QStringLiteral("link lost");
    case EventKind::linkBack:
        return QStringLiteral("link back");
    case EventKind::write:
        return QStringLiteral("write");
    }
    // Reached only by a number outside the enumeration. A new kind needs its own case, or its
    // events go out with an empty name.
    return {};
}

QByteArray eventPayload(const GatewayEvent &event) {
    Json json = Json::object();
    json["event"] = utf8(eventKindName(event.kind));
    json["slave"] = event.slave;
    json["time"] = utf8(isoTime(event.time));
    if (!event.code.isEmpty())
        json["code"] = utf8(event.code);
    if (!event.text.isEmpty())
        json["text"] = utf8(event.text);
    // Both keys are present in every write event, even when empty, whereas code and text above are
    // left out when empty.
    if (event.kind == EventKind::write) {
        json["value"] = utf8(event.value);
        json["outcome"] = utf8(event.outcome);
    }
    return bytes(json);
}

QList<DiscoveryMessage> discoveryMessages(const QString &prefix, const QString &site, const SlaveReport &report) {
    QList<DiscoveryMessage> out;
    // For site "plant" and slave 3 this is keldra_plant_3, the stem of every id and discovery
    // topic below. Changing its form would make Home Assistant see new devices and entities.
    const QString node = QStringLiteral("keldra_%1_%2").arg(site).arg(report.slave);
    const QString state = stateTopic(site, report.slave);
    const QString name = report.label.isEmpty() ? QStringLiteral("%1 slave %2").arg(report.model).arg(report.slave)
                                                : report.label;
    Json device = Json::object();
    device["identifiers"] = Json::array({utf8(node)});
    device["name"] = utf8(name);
    device["model"] = utf8(report.model);
    device["manufacturer"] = "Keldra";
    device["via_device"] = utf8(QStringLiteral("keldra_%1").arg(site));
    // Both must hold: the gateway runs (its last will says offline otherwise) and it reaches the slave.
    Json availability = Json::array();
    availability.push_back({{"topic", utf8(statusTopic(site))}});
    availability.push_back({{"topic", utf8(state)}, {"value_template", "{{ 'online' if value_json.online else 'offline' }}"}});

    // Fills in what all entities of the slave share. They read the same state topic, and each
    // picks its part of the body with its own template. The device block is repeated in each
    // configuration because each is a message of its own; equal identifiers join them into one
    // device.
    auto common = [&](Json &config, const QString &objectId, const QString &entityName) {
        config["name"] = utf8(entityName);
        config["unique_id"] = utf8(node + QLatin1Char('_') + objectId);
        config["object_id"] = utf8(node + QLatin1Char('_') + objectId);
        config["state_topic"] = utf8(state);
        config["availability"] = availability;
        config["availability_mode"] = "all";
        config["device"] = device;
    };

    for (const Reading &r : report.values) {
        if (!isPlainCode(r.code))
            continue; // it could not stand in an id or a template's key unescaped: not offered
        Json config = Json::object();
        common(config, r.code, r.name);
        // Brackets, not dots: in a Jinja template value_json.values would find the dictionary's
        // own values method before the key.
        config["value_template"] = utf8(QStringLiteral("{{ value_json['values']['%1']['value'] }}").arg(r.code));
        if (!r.unit.isEmpty())
            config["unit_of_measurement"] = utf8(r.unit);
        // A set point counts as a temperature here even if its temperature flag is not set; other
        // readings, such as a percentage, get neither class.
        if (r.temperature || r.setPoint) {
            config["device_class"] = "temperature";
            config["state_class"] = "measurement";
        }
        // The same 0 to 6 range as in number(), so the display shows as many decimals as the state
        // was rounded to.
        config["suggested_display_precision"] = std::clamp(r.decimals, 0, 6);
        out.append({prefix + QStringLiteral("/sensor/%1_%2/config").arg(node, r.code), bytes(config)});
    }
    Json alarm = Json::object();
    common(alarm, QStringLiteral("alarm"), QStringLiteral("Alarm"));
    alarm["device_class"] = "problem";
    // Alarms not read ("alarms": null) are unknown, not off.
    alarm["value_template"] =
        "{{ 'None' if value_json.alarms is none else ('ON' if value_json.alarms | length > 0 else 'OFF') }}";
    alarm["json_attributes_topic"] = utf8(state);
    alarm["json_attributes_template"] = "{{ {'alarms': value_json.alarms} | tojson }}";
    // Added whatever the readings are, so the returned list is never empty.
    out.append({prefix + QStringLiteral("/binary_sensor/%1_alarm/config").arg(node), bytes(alarm)});
    return out;
}

std::variant<SetRequest, SetRefusal> parseSetCommand(const QString &site, const QList<int> &slaves, const QString &topic,
                                                     const QByteArray &payload, bool retained) {
    const QString prefix = base(site) + QLatin1Char('/');
    // The trailing slash in the prefix keeps site "plant" from accepting topics of "plant2".
    if (!topic.startsWith(prefix))
        return SetRefusal{QStringLiteral("not a command of this site"), std::nullopt};
    const QStringList levels = topic.mid(prefix.size()).split(QLatin1Char('/'));
    // keldra/plant/3/set/room leaves "3", "set" and "room". Up to the check of the slave number
    // and code, a refusal carries no result topic, as there is no sound one to answer on.
    if (levels.size() != 3 || levels[1] != QLatin1String("set"))
        return SetRefusal{QStringLiteral("not a command topic (keldra/SITE/SLAVE/set/CODE)"), std::nullopt};
    bool ok = false;
    const int slave = levels[0].toInt(&ok, 10);
    // "03" or "+3" would be another spelling of a topic nobody answers on: only the plain number.
    if (!ok || QString::number(slave) != levels[0] || !isTopicLevel(levels[2]))
        return SetRefusal{QStringLiteral("not a command topic (keldra/SITE/SLAVE/set/CODE)"), std::nullopt};
    const QString code = levels[2];
    const QString result = resultTopic(site, slave, code);
    if (!slaves.contains(slave))
        return SetRefusal{QStringLiteral("slave %1 is not watched by this gateway").arg(slave), result};
    if (retained)
        return SetRefusal{QStringLiteral("a retained command is not carried out: the broker would hand it out again "
                                         "at every reconnect"),
                          result};
    // Counted in bytes before decoding and trimming, so surrounding blanks count and a "°" counts
    // as two.
    if (payload.size() > maxCommandPayload)
        return SetRefusal{QStringLiteral("the value is longer than %1 bytes").arg(maxCommandPayload), result};
    const QString value = QString::fromUtf8(payload).trimmed();
    // Decoding puts U+FFFD in place of invalid bytes, so encoding again shows the damage: a lone
    // FF comes back as EF BF BD and differs.
    if (value.toUtf8() != payload.trimmed())
        return SetRefusal{QStringLiteral("the value is not UTF-8 text"), result};
    if (value.isEmpty())
        return SetRefusal{QStringLiteral("the value is empty"), result};
    // Line ends at the edges are already trimmed: "5\n" passes as "5", but "5\n6" is refused.
    // Format characters, such as a zero-width joiner, are invisible and would make two values look
    // alike.
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format)
            return SetRefusal{QStringLiteral("the value holds control characters"), result};
    }
    return SetRequest{slave, code, value};
}

QByteArray resultPayload(const QString &code, const QString &value, const QString &outcome, const QString &message,
                         const QDateTime &time) {
    Json json = Json::object();
    json["code"] = utf8(code);
    json["value"] = utf8(value);
    json["outcome"] = utf8(outcome);
    json["message"] = utf8(message);
    json["time"] = utf8(isoTime(time));
    return bytes(json);
}

} // namespace keldra::mqtt
