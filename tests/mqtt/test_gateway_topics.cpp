// Topics and payloads as a broker's subscribers see them: the state, events, results, Home
// Assistant discovery, and how a set command is read and refused.
#include "gateway_topics.h"
#include "write_policy.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace keldra::mqtt;
using Json = nlohmann::ordered_json;

namespace {

// Json is the ordered variant of nlohmann's type, so keys stay in the order they were written and
// the dump() comparisons below check the order of the fields as well as their values.
Json parsed(const QByteArray &payload) { return Json::parse(payload.toStdString()); }

// One report that brings together the cases the payloads must tell apart: a reading that needs
// rounding, a whole number, a value that is missing, and a code with a slash in it and no unit.
// Each call builds a fresh report, so a test may change its own copy without touching the others.
SlaveReport cold() {
    SlaveReport r;
    r.slave = 3;
    r.label = QStringLiteral("Freezer 3");
    r.model = QStringLiteral("Keldra 4410");
    r.online = true;
    r.time = QDateTime::fromString(QStringLiteral("2026-03-01T10:15:02.120Z"), Qt::ISODateWithMs);
    // The 1 after the unit goes with one decimal in the state: -18.2999999 must come out as -18.3,
    // and the text comparison would show any digits left over.
    r.values = {{QStringLiteral("room"), QStringLiteral("Room"), -18.2999999, QStringLiteral("°C"), 1, true, false},
                {QStringLiteral("SP"), QStringLiteral("Set point"), -20, QStringLiteral("°C"), 1, false, true},
                {QStringLiteral("coil"), QStringLiteral("Coil"), std::nullopt, QStringLiteral("°C"), 1, true, false},
                {QStringLiteral("r/x"), QStringLiteral("Odd code"), 1, QString(), 0, false, false}};
    r.alarms = {{QStringLiteral("HA"), QStringLiteral("High temperature")}};
    r.relays = {{QStringLiteral("compressor"), true}, {QStringLiteral("defrost"), false}};
    return r;
}

} // namespace

// The topics are an agreement with subscribers outside this program, so they are compared as whole
// strings and not by their parts.
TEST(GatewayTopics, theTopicsOfASite) {
    const QString site = QStringLiteral("east");
    EXPECT_EQ(statusTopic(site), QStringLiteral("keldra/east/status"));
    EXPECT_EQ(stateTopic(site, 3), QStringLiteral("keldra/east/3/state"));
    EXPECT_EQ(eventTopic(site, 3), QStringLiteral("keldra/east/3/event"));
    EXPECT_EQ(setTopic(site, 3, QStringLiteral("SP")), QStringLiteral("keldra/east/3/set/SP"));
    EXPECT_EQ(resultTopic(site, 3, QStringLiteral("SP")), QStringLiteral("keldra/east/3/set/SP/result"));
    // A + matches exactly one level. The filter therefore takes in keldra/east/3/set/SP but not
    // keldra/east/3/set/SP/result, which is one level deeper, so a subscriber to commands is not
    // sent the results as well.
    EXPECT_EQ(setFilter(site), QStringLiteral("keldra/east/+/set/+"));
}

// Comparing the whole dumped text also fixes how numbers are written: -20 has to be sent as a
// floating-point number, because an integer would dump as -20 and not as -20.0. A missing value
// keeps its entry and unit with a null, while an empty unit leaves the key out altogether.
TEST(GatewayTopics, theStateCarriesValuesAtTheirResolutionWithUnitsAlarmsRelaysAndTime) {
    const Json state = parsed(statePayload(cold()));
    EXPECT_EQ(state.dump(),
              R"j({"slave":3,"label":"Freezer 3","model":"Keldra 4410","online":true,"time":"2026-03-01T10:15:02.120Z",)j"
              R"j("values":{"room":{"name":"Room","value":-18.3,"unit":"°C"},"SP":{"name":"Set point","value":-20.0,"unit":"°C"},)j"
              R"j("coil":{"name":"Coil","value":null,"unit":"°C"},"r/x":{"name":"Odd code","value":1.0}},)j"
              R"j("alarms":[{"code":"HA","text":"High temperature"}],"relays":{"compressor":true,"defrost":false}})j");

    // An alarm word that could not be read: no alarm seen is not "no alarms"; one seen still is one.
    SlaveReport unread = cold();
    // The flag alone does not turn the list into null: while HA is still in it, the array is sent
    // unchanged.
    unread.alarmsKnown = false;
    EXPECT_EQ(parsed(statePayload(unread))["alarms"].dump(), R"j([{"code":"HA","text":"High temperature"}])j");
    // With no alarm listed the flag decides: false gives null, true gives an empty array. The
    // alarm template in the discovery test relies on that difference, reading null as None and an
    // empty array as OFF.
    unread.alarms.clear();
    EXPECT_TRUE(parsed(statePayload(unread))["alarms"].is_null());
    unread.alarmsKnown = true;
    EXPECT_EQ(parsed(statePayload(unread))["alarms"].dump(), "[]");
}

// The time in the payload is the one handed in with the event, not the moment of sending. Fields
// left empty are omitted, so a lost link carries just its kind, slave and time, while a write adds
// the value, as a string, and the outcome.
TEST(GatewayTopics, eventsSayWhatHappenedAndWhenItHappened) {
    const QDateTime at = QDateTime::fromString(QStringLiteral("2026-03-01T10:15:02.000Z"), Qt::ISODateWithMs);
    EXPECT_EQ(parsed(eventPayload({EventKind::alarmRaised, 3, at, QStringLiteral("HA"), QStringLiteral("High temperature"), {}, {}})).dump(),
              R"j({"event":"alarm raised","slave":3,"time":"2026-03-01T10:15:02.000Z","code":"HA","text":"High temperature"})j");
    EXPECT_EQ(parsed(eventPayload({EventKind::linkLost, 4, at, {}, {}, {}, {}})).dump(),
              R"j({"event":"link lost","slave":4,"time":"2026-03-01T10:15:02.000Z"})j");
    EXPECT_EQ(parsed(eventPayload({EventKind::write, 3, at, QStringLiteral("SP"), QStringLiteral("SP set to -19.0°C (verified)"),
                                   QStringLiteral("-19"), QStringLiteral("verified")}))
                  .dump(),
              R"j({"event":"write","slave":3,"time":"2026-03-01T10:15:02.000Z","code":"SP","text":"SP set to -19.0°C (verified)",)j"
              R"j("value":"-19","outcome":"verified"})j");
}

TEST(GatewayTopics, discoveryOffersEachValueAndTheAlarmUnderTheSlavesDevice) {
    const QList<DiscoveryMessage> messages = discoveryMessages(QStringLiteral("homeassistant"), QStringLiteral("east"), cold());
    QStringList topics;
    for (const DiscoveryMessage &m : messages)
        topics.append(m.topic);
    // The odd code cannot stand in an id or a template: not offered.
    EXPECT_EQ(topics, (QStringList{QStringLiteral("homeassistant/sensor/keldra_east_3_room/config"),
                                   QStringLiteral("homeassistant/sensor/keldra_east_3_SP/config"),
                                   QStringLiteral("homeassistant/sensor/keldra_east_3_coil/config"),
                                   QStringLiteral("homeassistant/binary_sensor/keldra_east_3_alarm/config")}));
    // The positions follow from the topic list just checked: 1 is the SP sensor and 3 is the
    // alarm, which comes after the values.
    const Json sp = parsed(messages[1].payload);
    EXPECT_EQ(sp["unique_id"], "keldra_east_3_SP");
    EXPECT_EQ(sp["state_topic"], "keldra/east/3/state");
    // The template walks the JSON that statePayload() builds: values, then the code, then value.
    // Renaming or moving a key there breaks each entity that reads it, so the two must change
    // together.
    EXPECT_EQ(sp["value_template"], "{{ value_json['values']['SP']['value'] }}");
    EXPECT_EQ(sp["unit_of_measurement"], "°C");
    EXPECT_EQ(sp["device_class"], "temperature");
    // Two sources with mode "all": an entity counts as available only while both the gateway's
    // status and the slave's own state say so. A gateway that is up does not make an offline slave
    // look available.
    EXPECT_EQ(sp["availability"][0]["topic"], "keldra/east/status");
    EXPECT_EQ(sp["availability"][1]["topic"], "keldra/east/3/state");
    EXPECT_EQ(sp["availability_mode"], "all");
    EXPECT_EQ(sp["device"]["identifiers"][0], "keldra_east_3");
    EXPECT_EQ(sp["device"]["name"], "Freezer 3");
    EXPECT_EQ(sp["device"]["model"], "Keldra 4410");
    const Json alarm = parsed(messages[3].payload);
    EXPECT_EQ(alarm["unique_id"], "keldra_east_3_alarm");
    EXPECT_EQ(alarm["device_class"], "problem");
    // The test for none has to come first, since taking the length of none is an error in the
    // template. One alarm gives length 1 and ON; an empty array gives 0 and OFF.
    EXPECT_EQ(alarm["value_template"],
              "{{ 'None' if value_json.alarms is none else ('ON' if value_json.alarms | length > 0 else 'OFF') }}");
    // Each entity's id is its own: the same slave under another site is another device.
    const QList<DiscoveryMessage> other = discoveryMessages(QStringLiteral("homeassistant"), QStringLiteral("west"), cold());
    EXPECT_NE(parsed(other[1].payload)["unique_id"], sp["unique_id"]);
}

TEST(GatewayTopics, aSetCommandIsReadStrictlyAndEveryRefusalSaysWhy) {
    // Slave 2 is left out on purpose, between two watched ones, so a check against a range instead
    // of the list would let it through.
    const QList<int> slaves{1, 3};
    struct Case {
        const char *topic;
        QByteArray payload;
        bool retained;
        const char *outcome; // "ok" or the start of the reason
        const char *result;  // where the refusal is told; "" for nowhere
    };
    // The rows sit at the edges of the rules: 64 bytes pass and 65 do not, spaces alone count as
    // empty, and 03 is refused although it would read as the number 3. A refusal for this site
    // with a well-formed topic names a result topic; a malformed topic or another site's gets no
    // answer.
    const Case cases[] = {
        {"keldra/east/3/set/SP", " -19.5 ", false, "ok", ""},
        {"keldra/east/3/set/dFT", "Hot Gas", false, "ok", ""},
        {"keldra/east/2/set/SP", "4", false, "slave 2 is not watched", "keldra/east/2/set/SP/result"},
        {"keldra/east/3/set/SP", "4", true, "a retained command is not carried out", "keldra/east/3/set/SP/result"},
        {"keldra/east/3/set/SP", "", false, "the value is empty", "keldra/east/3/set/SP/result"},
        {"keldra/east/3/set/SP", "   ", false, "the value is empty", "keldra/east/3/set/SP/result"},
        {"keldra/east/3/set/SP", QByteArray(64, '1'), false, "ok", ""},
        {"keldra/east/3/set/SP", QByteArray(65, '1'), false, "the value is longer than 64 bytes", "keldra/east/3/set/SP/result"},
        {"keldra/east/3/set/SP", "4\n5", false, "the value holds control characters", "keldra/east/3/set/SP/result"},
        {"keldra/east/3/set/SP", "\xff", false, "the value is not UTF-8", "keldra/east/3/set/SP/result"},
        {"keldra/east/03/set/SP", "4", false, "not a command topic", ""},
        {"keldra/east/x/set/SP", "4", false, "not a command topic", ""},
        {"keldra/east/3/get/SP", "4", false, "not a command topic", ""},
        {"keldra/east/3/set/SP/result", "4", false, "not a command topic", ""},
        {"keldra/west/3/set/SP", "4", false, "not a command of this site", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.topic + std::string(" ") + c.payload.toStdString());
        const auto parsedCommand = parseSetCommand(QStringLiteral("east"), slaves, QString::fromUtf8(c.topic), c.payload, c.retained);
        if (QLatin1String(c.outcome) == QLatin1String("ok")) {
            // The streamed message is evaluated only when the assertion fails, so
            // std::get<SetRefusal> does not throw on an accepted command.
            ASSERT_TRUE(std::holds_alternative<SetRequest>(parsedCommand)) << std::get<SetRefusal>(parsedCommand).reason.toStdString();
            const SetRequest &r = std::get<SetRequest>(parsedCommand);
            EXPECT_EQ(r.slave, 3);
            // Only the ends are trimmed: " -19.5 " becomes "-19.5", while "Hot Gas" keeps its
            // inner space.
            EXPECT_EQ(r.value, QString::fromUtf8(c.payload).trimmed());
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<SetRefusal>(parsedCommand));
        const SetRefusal &refusal = std::get<SetRefusal>(parsedCommand);
        EXPECT_TRUE(refusal.reason.startsWith(QLatin1String(c.outcome))) << refusal.reason.toStdString();
        // A refusal without a result topic becomes an empty string here, to match the "" in the
        // table.
        EXPECT_EQ(refusal.resultTopic.value_or(QString()), QString::fromUtf8(c.result));
    }
}

// Consent comes first: without allowWrites neither TLS nor a local broker helps. With it, one of
// three things is enough: TLS, a broker on this machine, or allowPlain, which accepts a connection
// in the clear and says so in the reason.
TEST(WritePolicy, writesNeedConsentAndAConnectionNobodyCanReadOnTheWay) {
    struct Case {
        bool allowWrites, allowPlain, tls;
        const char *broker;
        bool writes;
        const char *reason;
    };
    // The refused hosts are near misses: an address just past the 127 block, a longer name that
    // merely begins with localhost, and an IPv4-mapped IPv6 address that is not loopback. Matching
    // on a prefix or on the mapped form alone would wrongly turn writes on.
    const Case cases[] = {
        {false, false, true, "10.0.0.5", false, "writes are off: the configuration does not allow them"},
        {false, false, false, "127.0.0.1", false, "writes are off: the configuration does not allow them"},
        {true, false, true, "10.0.0.5", true, "writes are on: allowed by the configuration, over TLS"},
        {true, false, false, "127.0.0.1", true, "writes are on: allowed by the configuration, the broker is on this machine"},
        {true, false, false, "127.8.9.1", true, "writes are on: allowed by the configuration, the broker is on this machine"},
        {true, false, false, "::1", true, "writes are on"},
        {true, false, false, "[::1]", true, "writes are on"},
        {true, false, false, "::ffff:127.0.0.1", true, "writes are on"},
        {true, false, false, "localhost", true, "writes are on"},
        {true, false, false, "10.0.0.5", false, "writes are off: the broker 10.0.0.5 is reached without TLS"},
        {true, false, false, "128.0.0.1", false, "writes are off"},
        {true, false, false, "localhost.example.com", false, "writes are off"},
        {true, false, false, "::ffff:10.0.0.5", false, "writes are off"},
        {true, true, false, "10.0.0.5", true, "writes are on without TLS: the broker 10.0.0.5 is reached in the clear"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.broker);
        const WritePolicy p = writePolicy({c.allowWrites, c.allowPlain, c.tls, QString::fromLatin1(c.broker)});
        EXPECT_EQ(p.writes, c.writes);
        // Only the start is compared, so a row may give as much of the reason as matters to it.
        EXPECT_TRUE(p.reason.startsWith(QLatin1String(c.reason))) << p.reason.toStdString();
    }
}
