// Configuration files: the document's exact text (the checksum is computed over it), the
// checksum and version rules, both layouts, the PDF payload, scaling and file names, and
// hostile input that must end in a message rather than a crash.
#include "config/config_file.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

using namespace keldra;

namespace keldra {
// foreign is not part of the document text, so two snapshots that differ only there would print
// alike without it. The overload sits in keldra because gtest looks it up in the namespace of the
// type.
void PrintTo(const ConfigSnapshot &snapshot, std::ostream *os) {
    *os << compactJsonText(snapshot.toJson()) << " micros=" << snapshot.timestampMicros
        << " foreign=" << snapshot.foreign;
}
} // namespace keldra

namespace {

using Json = nlohmann::ordered_json;

const QString modified =
    QStringLiteral("This file has been modified since it was exported, so it will not be applied");
const QString notKeldra = QStringLiteral("Not a Keldra configuration file");
const QString noParameters = QStringLiteral("The file contains no parameters");
const QString notAnExport = QStringLiteral("That file is not a configuration export");
const QString noPayload = QStringLiteral("This PDF has no configuration data in it - is it an export from this app?");
const QString damaged = QStringLiteral("The configuration data in this PDF is damaged");
// Stands for no exception at all, so that accepted and refused files go through the same
// comparison.
const QString accepted = QStringLiteral("(accepted)");

QByteArray bytesOf(const std::string &text) { return QByteArray(text.data(), qsizetype(text.size())); }

// Fills the fields that matter for addressing and scaling and leaves the texts to the caller. raw
// is the word as the register holds it, so a negative one-word value is given unsigned: 65531 for
// -5.
ConfigEntry entry(const QString &label, int addr, qint64 raw, ScaleRule scale = ScaleRule::fixed10, int words = 1,
                  bool isCoil = false) {
    ConfigEntry e;
    e.label = label;
    e.addr = addr;
    e.raw = raw;
    e.scale = scale;
    e.words = words;
    e.isCoil = isCoil;
    e.writable = true;
    return e;
}

// Strings with every kind of escape, a value that only a one-word sign fold makes negative, and
// a four-word value that a double would round (2^53 + 1).
ConfigSnapshot goldenSnapshot() {
    ConfigSnapshot s;
    s.model = QStringLiteral("Keldra 4410");
    s.controllerCode = 5002;
    s.deviceVersion = QStringLiteral("—");
    s.timestamp = QDateTime(QDate(2024, 5, 1), QTime(9, 5, 7, 123));
    // QTime stops at milliseconds, so the last three digits live in a field of their own: 123 ms
    // and 456 µs are written as .123456.
    s.timestampMicros = 456;
    s.tempScaling = 0.1;

    ConfigEntry coil = entry(QStringLiteral("cs2"), 2, 1, ScaleRule::fixed10, 1, true);
    coil.parameter = QStringLiteral("Defrost \"manual\"");
    coil.value = QStringLiteral("ON");

    // 65531 is -5 as a signed word, or -0.5 at a temperature step of 0.1. The displayed value is
    // free text and is stored as it stands, control characters included.
    ConfigEntry setpoint = entry(QStringLiteral("sp1"), 0, 65531, ScaleRule::temp);
    setpoint.code = QStringLiteral("r1");
    // The blank after \x01 matters: a hex escape takes in as many hex digits as follow it.
    setpoint.parameter = QStringLiteral("Set\\point\t\x01 °C/min");
    setpoint.value = QStringLiteral("-0.5\b\f\n\r\x1f");
    setpoint.unit = QStringLiteral("°C");

    ConfigEntry energy = entry(QStringLiteral("pv101"), 100, 9007199254740993LL, ScaleRule::fixed10, 4);
    energy.code = QStringLiteral("E1");
    energy.parameter = QStringLiteral("Energy — total 🔥");
    energy.value = QStringLiteral("9007199254740993");
    energy.unit = QStringLiteral("Wh");
    energy.writable = false;

    s.entries = {coil, setpoint, energy};
    return s;
}

const std::string goldenBody =
    R"json({"formatVersion":1,"model":"Keldra 4410","controllerCode":5002,"deviceVersion":"—","timestamp":"2024-05-01T09:05:07.123456","tempScaling":0.1,"entries":[{"label":"cs2","code":"","parameter":"Defrost \"manual\"","addr":2,"raw":1,"value":"ON","unit":"","regType":1,"writable":true,"scale":"fixed10"},{"label":"sp1","code":"r1","parameter":"Set\\point\t\u0001 °C/min","addr":0,"raw":65531,"value":"-0.5\b\f\n\r\u001f","unit":"°C","regType":3,"writable":true,"scale":"temp"},{"label":"pv101","code":"E1","parameter":"Energy — total 🔥","addr":100,"raw":9007199254740993,"value":"9007199254740993","unit":"Wh","regType":3,"writable":false,"scale":"fixed10","words":4}]})json";
// SHA-256 of goldenBody, computed outside this program.
const std::string goldenChecksum = "76087463c2ee1c27166e7f46485fe968de56ba3fbbd94cf16aa2d56261ed95d6";

// Since C++17 the right side of an assignment runs first, so the hash is taken before the new
// member exists. The checksum ends up last, where the exporter puts it too.
Json signedDocument(Json body) {
    body["checksum"] = configChecksum(body).toStdString();
    return body;
}

// Signing the altered body gets it past the checksum, so that a refusal comes from the rule under
// test.
QByteArray signedText(const Json &body) { return bytesOf(compactJsonText(signedDocument(body))); }

// A valid own-layout body with one entry, to be changed by each case.
Json minimalBody() {
    // The spelling 1.0 matters: a checksum case replaces exactly that text by 1 and would find
    // nothing to replace if it were written differently.
    return Json::parse(R"({"formatVersion":1,"model":"RCX 3050","controllerCode":null,"deviceVersion":"12",
        "timestamp":"2024-05-01T09:05:07.000","tempScaling":1.0,
        "entries":[{"label":"sp1","code":"r1","parameter":"Set point","addr":0,"raw":40,"value":"4.0",
                    "unit":"°C","regType":3,"writable":true,"scale":"temp"}]})");
}

// A synthetic PDF: binary bytes of every value around the Keywords entry, as in a real file.
QByteArray pdfAround(const QByteArray &keywords) {
    // The 256 values include NUL and bytes that are not valid UTF-8, so a reader that treats the
    // file as a C string or as text would stop or stumble before it reaches the Keywords entry.
    QByteArray binary;
    for (int b = 0; b < 256; ++b)
        binary += char(b);
    return QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Length 256 >>\nstream\n") + binary +
           "\nendstream\nendobj\n2 0 obj\n<< /Title (Configuration) /Keywords (" + keywords +
           ") >>\nendobj\n3 0 obj\n<< /Length 256 >>\nstream\n" + binary + "\nendstream\nendobj\n%%EOF\n";
}

// Catches ConfigFileError alone. Another exception type escapes and fails the test, which is how
// hostile input is shown to end in a proper message.
QString messageOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const ConfigFileError &e) {
        EXPECT_STREQ(e.what(), e.message().toUtf8().constData());
        return e.message();
    }
    return accepted;
}

QString importMessage(const QByteArray &jsonText) {
    return messageOf([&] { ConfigSnapshot::fromJsonBytes(jsonText); });
}

QString pdfMessage(const QByteArray &pdf) {
    return messageOf([&] { ConfigSnapshot::fromPdfBytes(pdf); });
}

// ---- The exact text ----

TEST(ConfigText, compactDocumentIsByteExact) {
    const ConfigSnapshot snapshot = goldenSnapshot();
    // The expected text is goldenBody with its closing brace taken off, then the checksum as the
    // last member and a new brace.
    const std::string expected = goldenBody.substr(0, goldenBody.size() - 1) + R"(,"checksum":")" + goldenChecksum +
                                 R"("})";
    EXPECT_EQ(compactJsonText(snapshot.toJson()), expected);
    EXPECT_EQ(configChecksum(Json::parse(goldenBody)).toStdString(), goldenChecksum);
    // The payload is plain Base64 of the compact document, checksum included. pdfKeywords only
    // puts the two markers around it.
    EXPECT_EQ(QByteArray::fromBase64(snapshot.encodePayload().toLatin1()), bytesOf(expected));
    EXPECT_EQ(snapshot.pdfKeywords(), QStringLiteral("RUZAZ_B64_START:") + snapshot.encodePayload() +
                                          QStringLiteral(":RUZAZ_B64_END"));
}

// Whatever a file holds is written back as it was read: integers exact beyond 2^53, reals in
// their shortest form with the exponent only at the extremes, every escape as documented.
TEST(ConfigText, reEncodingKeepsNumbersAndStrings) {
    const std::string source = R"json({"big":9007199254740993,"max":18446744073709551615,
        "min":-9223372036854775808,
        "reals":[0.1,1e21,1E-7,-0.0,100.0,1e5,123456.789,1e-6,2.5e-8,1e20,-1.5E+300],
        "s":"q\"b\\s\/\b\f\n\r\t\u0001\u001f\u007f é — \ud83d\udd25 🔥",
        "empty":[],"none":{},"n":null,"t":true,"f":false,"nested":[[1,[2.0]],{"k":{"k":"v"}}]})json";
    const std::string expected =
        "{\"big\":9007199254740993,\"max\":18446744073709551615,\"min\":-9223372036854775808,"
        "\"reals\":[0.1,1e+21,1e-7,-0.0,100.0,100000.0,123456.789,0.000001,2.5e-8,100000000000000000000.0,-1.5e+300],"
        "\"s\":\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é — 🔥 🔥\","
        "\"empty\":[],\"none\":{},\"n\":null,\"t\":true,\"f\":false,\"nested\":[[1,[2.0]],{\"k\":{\"k\":\"v\"}}]}";
    EXPECT_EQ(compactJsonText(Json::parse(source)), expected);
}

TEST(ConfigText, prettyExportLayout) {
    ConfigSnapshot s;
    s.model = QStringLiteral("EMT-610");
    s.timestamp = QDateTime(QDate(2024, 5, 1), QTime(9, 5, 7));
    s.tempScaling = 1.0;
    ConfigEntry voltage = entry(QStringLiteral("in1"), 0, 2301, ScaleRule::fixed01);
    voltage.code = QStringLiteral("U1");
    voltage.parameter = QStringLiteral("Voltage L1");
    voltage.value = QStringLiteral("230.1");
    voltage.unit = QStringLiteral("V");
    voltage.writable = false;
    s.entries = {voltage};

    // An unset controllerCode is written as null and an unset deviceVersion as empty text; neither
    // member is dropped. Without microseconds the time has three decimals instead of six. The file
    // ends at the closing brace, with no line break after it.
    const QByteArray expected = R"({
  "formatVersion": 1,
  "model": "EMT-610",
  "controllerCode": null,
  "deviceVersion": "",
  "timestamp": "2024-05-01T09:05:07.000",
  "tempScaling": 1.0,
  "entries": [
    {
      "label": "in1",
      "code": "U1",
      "parameter": "Voltage L1",
      "addr": 0,
      "raw": 2301,
      "value": "230.1",
      "unit": "V",
      "regType": 3,
      "writable": false,
      "scale": "fixed01"
    }
  ],
  "checksum": "b8a8fca6984c5ea661c0b1f4d1b648a674f3d543476735eed725ab203a1be06b"
})";
    EXPECT_EQ(s.toPrettyJson(), expected);
    // Empty lists and objects stay on one line, while a list with content puts each element on a
    // line of its own.
    EXPECT_EQ(prettyJsonText(Json::parse(R"({"a":[],"b":{},"c":[1,{"d":"\n"}]})")),
              "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": \"\\n\"\n    }\n  ]\n}");
}

// ---- Round trips ----

struct RoundTripCase {
    const char *name;
    // Edits the golden snapshot before it is exported, so a case states only what differs from it.
    std::function<void(ConfigSnapshot &)> change;
};

void PrintTo(const RoundTripCase &c, std::ostream *os) { *os << c.name; }

class ConfigRoundTrip : public ::testing::TestWithParam<RoundTripCase> {
protected:
    ConfigSnapshot original() const {
        ConfigSnapshot s = goldenSnapshot();
        GetParam().change(s);
        return s;
    }
};

TEST_P(ConfigRoundTrip, jsonFileReproducesEveryField) {
    const ConfigSnapshot s = original();
    const ConfigSnapshot back = ConfigSnapshot::fromJsonBytes(s.toPrettyJson());
    EXPECT_EQ(back, s);
    // The microseconds and the text are compared apart from the snapshots themselves, so a field
    // that the equality operator left out would still show.
    EXPECT_EQ(back.timestampMicros, s.timestampMicros);
    EXPECT_EQ(compactJsonText(back.toJson()), compactJsonText(s.toJson()));
}

// Follows an import from a PDF to its end: the markers are found among binary bytes, the Base64 is
// undone, and the document then passes the same rules as a JSON file.
TEST_P(ConfigRoundTrip, pdfPayloadReproducesEveryField) {
    const ConfigSnapshot s = original();
    EXPECT_EQ(ConfigSnapshot::fromPdfBytes(pdfAround(s.pdfKeywords().toLatin1())), s);
}

INSTANTIATE_TEST_SUITE_P(
    Snapshots, ConfigRoundTrip,
    ::testing::Values(
        RoundTripCase{"goldenWithWords4AndNegativeWord", [](ConfigSnapshot &) {}},
        RoundTripCase{"nullCodeAndScaling",
                      [](ConfigSnapshot &s) {
                          s.controllerCode.reset();
                          s.tempScaling.reset();
                          s.timestampMicros = 0;
                      }},
        RoundTripCase{"emptyTextsAndTwoWords",
                      [](ConfigSnapshot &s) {
                          s.model.clear();
                          s.deviceVersion.clear();
                          s.entries[2].words = 2;
                          // 2^32 - 1 is the largest unsigned value of two words. It must not be
                          // folded to -1 as a one-word value would be.
                          s.entries[2].raw = 4294967295LL;
                          s.entries[1].raw = 32768; // most negative one-word value
                      }},
        RoundTripCase{"extremeRawsAndWholeScaling",
                      [](ConfigSnapshot &s) {
                          s.tempScaling = 1.0;
                          // This code and the raw value below it are the two ends of the signed
                          // 64-bit range, and a detour through double would round the upper one.
                          // The appended entry holds a plain -1, because four-word values are
                          // signed numbers and not unsigned words.
                          s.controllerCode = std::numeric_limits<qint64>::min();
                          s.entries[2].raw = std::numeric_limits<qint64>::max();
                          s.entries.append(entry(QStringLiteral("pv7"), 6, -1, ScaleRule::fixed10, 4));
                      }},
        RoundTripCase{"startOfYearMidnight", [](ConfigSnapshot &s) {
                          s.timestamp = QDateTime(QDate(2025, 1, 1), QTime(0, 0));
                          // One microsecond after midnight has zero milliseconds, so the leading
                          // zeros of .000001 must survive writing and reading.
                          s.timestampMicros = 1;
                      }}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// ---- Checksum ----

struct ChecksumCase {
    const char *name;
    // Receives its own copy of the document, so edits do not reach the next case. It returns bytes
    // and not JSON because some cases change only the spelling of the text.
    std::function<QByteArray(Json)> fileFrom; // from the exported document
    QString message;
};

void PrintTo(const ChecksumCase &c, std::ostream *os) { *os << c.name; }

// The document with one member's key or position changed, everything else in place.
Json rebuilt(const Json &object, const std::function<void(Json &, const std::string &, const Json &)> &add) {
    // ordered_json keeps members in insertion order, so rebuilding from the front lets add rename
    // or swap a member in place. Erasing and inserting again would move it to the end.
    Json out = Json::object();
    for (const auto &[key, value] : object.items())
        add(out, key, value);
    return out;
}

class ConfigChecksum : public ::testing::TestWithParam<ChecksumCase> {};

// What gets hashed is the compact re-encoding of the parsed members without the checksum, not the
// bytes of the file. Indentation, number spelling and the place of the checksum may therefore
// differ, but the values, the names, the order and the set of the other members may not.
TEST_P(ConfigChecksum, verifiesWhatWasExported) {
    const Json exported = goldenSnapshot().toJson();
    EXPECT_EQ(importMessage(GetParam().fileFrom(exported)), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigChecksum,
    ::testing::Values(
        ChecksumCase{"compactText", [](Json d) { return bytesOf(compactJsonText(d)); }, accepted},
        ChecksumCase{"reIndentedByAnotherWriter", [](Json d) { return bytesOf(d.dump(4)); }, accepted},
        ChecksumCase{"checksumMovedToFront",
                     [](Json d) {
                         Json moved = Json::object();
                         moved["checksum"] = d["checksum"];
                         for (const auto &[key, value] : d.items())
                             if (key != "checksum")
                                 moved[key] = value;
                         return bytesOf(moved.dump(2));
                     },
                     accepted},
        // Same value, other spelling: the reader re-encodes it the same way.
        ChecksumCase{"realSpelledWithExponent",
                     [](Json d) {
                         // Replaced in the finished text, since a change made through Json would
                         // be written in the standard form again.
                         QByteArray text = bytesOf(compactJsonText(d));
                         text.replace(R"("tempScaling":0.1)", R"("tempScaling":1e-1)");
                         return text;
                     },
                     accepted},
        // 1.0 and 1 are different texts, so an integer where a real stood is a change.
        ChecksumCase{"realWrittenAsInteger",
                     [](Json) {
                         // Uses minimalBody instead of the exported document, because a scaling of
                         // 0.1 has no integer spelling.
                         QByteArray text = signedText(minimalBody());
                         text.replace(R"("tempScaling":1.0)", R"("tempScaling":1)");
                         return text;
                     },
                     modified},
        ChecksumCase{"valueEdited",
                     [](Json d) {
                         d["entries"][1]["raw"] = 65530;
                         return bytesOf(d.dump(2));
                     },
                     modified},
        ChecksumCase{"keyRenamed",
                     [](Json d) {
                         d["entries"][1] = rebuilt(d["entries"][1], [](Json &o, const std::string &k, const Json &v) {
                             o[k == "unit" ? std::string("units") : k] = v;
                         });
                         return bytesOf(d.dump(2));
                     },
                     modified},
        ChecksumCase{"twoMembersSwapped",
                     [](Json d) {
                         // At the place of each of the two members the other one is inserted, so
                         // only the order changes and the values stay with their names.
                         return bytesOf(rebuilt(d, [&d](Json &o, const std::string &k, const Json &v) {
                                            if (k == "model")
                                                o["controllerCode"] = d["controllerCode"];
                                            else if (k == "controllerCode")
                                                o["model"] = d["model"];
                                            else
                                                o[k] = v;
                                        }).dump(2));
                     },
                     modified},
        ChecksumCase{"memberAdded",
                     [](Json d) {
                         d["note"] = "x";
                         return bytesOf(d.dump(2));
                     },
                     modified},
        ChecksumCase{"upperCase",
                     [](Json d) {
                         // The digest is compared as text, so the same hexadecimal number in
                         // capitals does not match.
                         d["checksum"] = QString::fromStdString(d["checksum"].get<std::string>()).toUpper().toStdString();
                         return bytesOf(d.dump(2));
                     },
                     modified},
        ChecksumCase{"missing",
                     [](Json d) {
                         // A file without a checksum is refused as modified, so deleting the
                         // member does not switch the check off. An empty or null checksum gets
                         // the same answer.
                         d.erase("checksum");
                         return bytesOf(d.dump(2));
                     },
                     modified},
        ChecksumCase{"empty",
                     [](Json d) {
                         d["checksum"] = "";
                         return bytesOf(d.dump(2));
                     },
                     modified},
        ChecksumCase{"notText",
                     [](Json d) {
                         d["checksum"] = nullptr;
                         return bytesOf(d.dump(2));
                     },
                     modified}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// ---- Refusals of the own layout and of hostile files ----

struct RefusalCase {
    const char *name;
    QByteArray file;
    QString message;
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class ConfigRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ConfigRefusal, givesTheMessage) { EXPECT_EQ(importMessage(GetParam().file), GetParam().message); }

// Assigning an existing key replaces its value in place, while a new key such as words goes to the
// end. The result carries no checksum, so callers sign it.
Json withEntryMember(const char *key, const Json &value) {
    Json body = minimalBody();
    body["entries"][0][key] = value;
    return body;
}

Json withMember(const char *key, const Json &value) {
    Json body = minimalBody();
    body[key] = value;
    return body;
}

// Valid JSON whose only problem is its depth, which a recursive parser would pay for in stack
// space.
QByteArray nested(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

// Cases about entries and members are signed, so that the checksum is not what refuses them. Some
// numbers lie just past a limit: 4294967296 is 2^32 and does not fit an int address, and
// 9223372036854775808 is 2^63, one more than the largest signed 64-bit raw value. Text is refused
// where a number is due, even if it spells one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigRefusal,
    ::testing::Values(
        // Version before checksum: a newer file is named as such even though nothing verifies.
        RefusalCase{"version2", R"({"formatVersion":2,"checksum":"x"})",
                    QStringLiteral("Configuration format v2, this app reads v1")},
        RefusalCase{"versionHuge", R"({"formatVersion":18446744073709551615})",
                    QStringLiteral("Configuration format v18446744073709551615, this app reads v1")},
        RefusalCase{"versionAsText", signedText(withMember("formatVersion", "1")), notKeldra},
        RefusalCase{"versionAsReal", signedText(withMember("formatVersion", 1.0)), notKeldra},
        RefusalCase{"versionAsBoolean", signedText(withMember("formatVersion", true)), notKeldra},
        RefusalCase{"emptyObject", "{}", notKeldra},
        RefusalCase{"entriesEmpty", signedText(withMember("entries", Json::array())), noParameters},
        RefusalCase{"entriesNotAList", signedText(withMember("entries", Json::object())), noParameters},
        RefusalCase{"entriesMissing",
                    [] {
                        Json body = minimalBody();
                        body.erase("entries");
                        return signedText(body);
                    }(),
                    noParameters},
        // Members read as numbers that are not numbers, or do not fit.
        RefusalCase{"entryNotAnObject", signedText(withMember("entries", Json::array({5}))), notAnExport},
        RefusalCase{"addrAsText", signedText(withEntryMember("addr", "0")), notAnExport},
        RefusalCase{"addrBeyondInt", signedText(withEntryMember("addr", 4294967296LL)), notAnExport},
        RefusalCase{"rawMissing",
                    [] {
                        // A missing raw refuses the whole file here, while the foreign layout
                        // skips such an element and reads on.
                        Json body = minimalBody();
                        body["entries"][0].erase("raw");
                        return signedText(body);
                    }(),
                    notAnExport},
        RefusalCase{"rawNull", signedText(withEntryMember("raw", nullptr)), notAnExport},
        RefusalCase{"rawHugeReal", signedText(withEntryMember("raw", 1e300)), notAnExport},
        RefusalCase{"rawBeyondInt64", signedText(withEntryMember("raw", 9223372036854775808ULL)), notAnExport},
        RefusalCase{"wordsThree", signedText(withEntryMember("words", 3)), notAnExport},
        RefusalCase{"wordsAsText", signedText(withEntryMember("words", "2")), notAnExport},
        RefusalCase{"codeAsText", signedText(withMember("controllerCode", "5002")), notAnExport},
        RefusalCase{"scalingAsText", signedText(withMember("tempScaling", "0.1")), notAnExport},
        RefusalCase{"scalingZero", signedText(withMember("tempScaling", 0.0)), notAnExport},
        RefusalCase{"scalingNegative", signedText(withMember("tempScaling", -0.1)), notAnExport},
        // Not a JSON object at all.
        RefusalCase{"notJson", "formatVersion: 1", notAnExport},
        RefusalCase{"emptyFile", "", notAnExport},
        RefusalCase{"truncated", signedText(minimalBody()).chopped(10), notAnExport},
        RefusalCase{"topLevelArray", "[1,2]", notAnExport},
        RefusalCase{"invalidUtf8", "{\"formatVersion\":1,\"model\":\"\xC3\x28\"}", notAnExport},
        RefusalCase{"overlongUtf8", "{\"model\":\"\xC0\xAF\"}", notAnExport},
        RefusalCase{"loneSurrogate", R"({"model":"\ud800"})", notAnExport},
        RefusalCase{"numberOverflow", R"({"formatVersion":1,"tempScaling":1e400})", notAnExport},
        RefusalCase{"deepNestingAlone", nested(100000), notAnExport},
        RefusalCase{"deepNestingInMember",
                    "{\"formatVersion\":1,\"extra\":" + nested(100000) + ",\"checksum\":\"x\"}", notAnExport},
        RefusalCase{"deepNestingInForeignLabel",
                    "{\"parameters\":[{\"addr\":1,\"raw\":2,\"label\":" + nested(5000) + "}]}", notAnExport}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// A document handed over already parsed can nest arbitrarily; the writers stop long before the
// stack would.
TEST(ConfigText, refusesDeepNestingInMemory) {
    // Each pass wraps the value in one more list, which makes 200 levels around the number 1.
    Json deep = 1;
    for (int level = 0; level < 200; ++level)
        deep = Json::array({deep});
    Json document = minimalBody();
    document["extra"] = deep;
    // This checksum cannot match, so getting notAnExport and not modified shows that depth is
    // judged first.
    document["checksum"] = "x";
    EXPECT_EQ(messageOf([&] { compactJsonText(deep); }), notAnExport);
    EXPECT_EQ(messageOf([&] { ConfigSnapshot::fromJson(document); }), notAnExport);
}

// Shows how far the reader bends. Numbers are cut toward zero, so 5002.9 gives 5002 and -3.7 gives
// -3. A text member accepts a number, as 7 becomes the text 7, and null or a missing member gives
// an empty text. An unknown scale falls back to fixed10, and the unit None becomes empty.
TEST(ConfigRead, readsMembersTheDocumentedWay) {
    Json body = minimalBody();
    body["controllerCode"] = 5002.9;
    body["tempScaling"] = 1; // an integer is still a number
    body.erase("model");
    body["deviceVersion"] = 12;
    // This refers into the entries list. The push_back further down may move the elements, so e
    // must not be used after it.
    Json &e = body["entries"][0];
    e["unit"] = " None ";
    e["scale"] = "percent";
    e["addr"] = 5.9;
    e["raw"] = -3.7;
    // The real 1.0 still means a coil, whereas the text 1 in the second entry does not.
    e["regType"] = 1.0;
    // The number 1 does not count as the JSON value true, so this entry ends up read-only.
    e["writable"] = 1;
    e["label"] = nullptr;
    e["code"] = 7;
    e.erase("value");
    // Copied after the edits, so the second entry shares the odd addr, raw and label and differs
    // only in the members set below.
    Json second = body["entries"][0];
    second["unit"] = "  bar ";
    second["scale"] = "fixed01";
    // null counts as missing and gives one word, while a text or the number 3 is refused.
    second["words"] = nullptr;
    second["writable"] = true;
    second["regType"] = "1";
    body["entries"].push_back(second);

    const ConfigSnapshot s = ConfigSnapshot::fromJson(signedDocument(body));
    EXPECT_EQ(s.model, QString());
    EXPECT_EQ(s.controllerCode, 5002);
    EXPECT_EQ(s.deviceVersion, QStringLiteral("12"));
    EXPECT_EQ(s.tempScaling, 1.0);
    EXPECT_FALSE(s.foreign);
    ASSERT_EQ(s.entries.size(), 2);
    const ConfigEntry &first = s.entries[0];
    EXPECT_EQ(first.unit, QString());
    EXPECT_EQ(first.scale, ScaleRule::fixed10);
    EXPECT_EQ(first.addr, 5);
    EXPECT_EQ(first.raw, -3);
    EXPECT_TRUE(first.isCoil);
    EXPECT_FALSE(first.writable);
    EXPECT_EQ(first.label, QString());
    EXPECT_EQ(first.code, QStringLiteral("7"));
    EXPECT_EQ(first.value, QString());
    EXPECT_EQ(first.words, 1);
    EXPECT_EQ(s.entries[1].unit, QStringLiteral("bar"));
    EXPECT_EQ(s.entries[1].scale, ScaleRule::fixed01);
    EXPECT_EQ(s.entries[1].words, 1);
    EXPECT_TRUE(s.entries[1].writable);
    EXPECT_FALSE(s.entries[1].isCoil);
}

// ---- Timestamps ----

struct TimestampCase {
    const char *text;
    QDateTime expected; // compared as instants
    int micros;
};

void PrintTo(const TimestampCase &c, std::ostream *os) { *os << c.text; }

class ConfigTimestamp : public ::testing::TestWithParam<TimestampCase> {};

// An unreadable time is no reason to refuse the file: it gives the fallback and zero microseconds.
// The body is signed with the odd text in it, so the checksum still holds.
TEST_P(ConfigTimestamp, parsesOrFallsBack) {
    const ConfigSnapshot s = ConfigSnapshot::fromJson(signedDocument(withMember("timestamp", GetParam().text)));
    EXPECT_EQ(s.timestamp, GetParam().expected) << s.timestamp.toString(Qt::ISODateWithMs).toStdString();
    EXPECT_EQ(s.timestampMicros, GetParam().micros);
}

// Midnight on 1 January 2000 in local time, a valid date that takes the place of an unreadable
// one.
const QDateTime fallback(QDate(2000, 1, 1), QTime(0, 0));

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigTimestamp,
    ::testing::Values(
        TimestampCase{"2024-05-01T09:05:07.123456", QDateTime(QDate(2024, 5, 1), QTime(9, 5, 7, 123)), 456},
        TimestampCase{"2024-05-01T09:05:07.1", QDateTime(QDate(2024, 5, 1), QTime(9, 5, 7, 100)), 0},
        TimestampCase{"2024-05-01T09:05:07,1234569", QDateTime(QDate(2024, 5, 1), QTime(9, 5, 7, 123)), 456},
        TimestampCase{"2024-05-01", QDateTime(QDate(2024, 5, 1), QTime(0, 0)), 0},
        TimestampCase{"2024-05-01 09:05", QDateTime(QDate(2024, 5, 1), QTime(9, 5)), 0},
        TimestampCase{"2024-05-01T09:05:07Z", QDateTime(QDate(2024, 5, 1), QTime(9, 5, 7), Qt::UTC), 0},
        TimestampCase{"2024-05-01T09:05:07.5+02:00", QDateTime(QDate(2024, 5, 1), QTime(7, 5, 7, 500), Qt::UTC), 0},
        TimestampCase{"2024-05-01T09:05:07-0530", QDateTime(QDate(2024, 5, 1), QTime(14, 35, 7), Qt::UTC), 0},
        TimestampCase{"2024-05-01T23:30:00.000001+14", QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC), 1},
        TimestampCase{"yesterday", fallback, 0}, TimestampCase{"2024-13-01", fallback, 0},
        TimestampCase{"2024-02-30T10:00", fallback, 0}, TimestampCase{"2024-05-01T24:00:00", fallback, 0},
        TimestampCase{"2024-05-01T09:05:07+25:00", fallback, 0}, TimestampCase{"", fallback, 0},
        TimestampCase{"2024-05-01T09:05:07.123456 trailing", fallback, 0},
        TimestampCase{"2024-05-01\n", fallback, 0}));

TEST(ConfigTimestampMember, missingOrNotTextFallsBack) {
    Json body = minimalBody();
    body.erase("timestamp");
    EXPECT_EQ(ConfigSnapshot::fromJson(signedDocument(body)).timestamp, fallback);
    EXPECT_EQ(ConfigSnapshot::fromJson(signedDocument(withMember("timestamp", 20240501))).timestamp, fallback);
}

// ---- The foreign layout ----

TEST(ConfigForeign, readsRawRegisterCounts) {
    // This layout needs neither a formatVersion nor a checksum. Of the seven elements three
    // survive: those that lack a usable addr or raw, or are not objects, are skipped without an
    // error.
    const auto s = ConfigSnapshot::fromJsonBytes(R"({
        "controllerCode": 5002,
        "softwareRevision": 17,
        "parameters": [
            {"addr": 1, "raw": 40, "regType": 3, "varType": 1, "label": "sp1", "parameter": "r1"},
            {"addr": 5, "raw": 1, "regType": 1, "varType": 0, "label": "cs5", "parameter": "Defrost"},
            {"addr": 8, "raw": 65531.0, "regType": 4, "varType": 2, "label": 9, "parameter": null},
            {"addr": 2, "label": "no raw"},
            {"addr": null, "raw": 3, "label": "null addr"},
            "not an object",
            7
        ]})");
    EXPECT_TRUE(s.foreign);
    EXPECT_EQ(s.model, QString());
    EXPECT_EQ(s.controllerCode, 5002);
    EXPECT_EQ(s.deviceVersion, QStringLiteral("17"));
    EXPECT_FALSE(s.tempScaling.has_value());
    // The input has no timestamp, so the time of the import is used, and the 5 seconds allow for a
    // slow run.
    EXPECT_LE(qAbs(s.timestamp.secsTo(QDateTime::currentDateTime())), 5);
    ASSERT_EQ(s.entries.size(), 3);

    const ConfigEntry &reg = s.entries[0];
    EXPECT_EQ(reg.addr, 0); // registers count from 1 in this layout
    EXPECT_EQ(reg.raw, 40);
    EXPECT_FALSE(reg.isCoil);
    EXPECT_TRUE(reg.writable);
    EXPECT_EQ(reg.label, QStringLiteral("sp1"));
    EXPECT_EQ(reg.code, QStringLiteral("r1"));
    // The one parameter member fills both code and parameter, which is why the null in the third
    // element leaves code empty.
    EXPECT_EQ(reg.parameter, QStringLiteral("r1"));
    EXPECT_EQ(reg.value, QStringLiteral("40"));
    EXPECT_EQ(reg.unit, QString());
    EXPECT_EQ(reg.scale, ScaleRule::fixed10);
    EXPECT_EQ(reg.words, 1);

    const ConfigEntry &coil = s.entries[1];
    EXPECT_EQ(coil.addr, 5); // coils do not
    EXPECT_TRUE(coil.isCoil);
    EXPECT_TRUE(coil.writable);

    const ConfigEntry &readOnly = s.entries[2];
    // Register type 4 counts from 1 as well, so addr 8 becomes 7. The raw value 65531.0 arrives as
    // a real and is taken as the integer.
    EXPECT_EQ(readOnly.addr, 7);
    EXPECT_EQ(readOnly.raw, 65531);
    EXPECT_FALSE(readOnly.writable);
    EXPECT_EQ(readOnly.label, QStringLiteral("9"));
    EXPECT_EQ(readOnly.code, QString());
}

TEST(ConfigForeign, acceptsNullVersionAndMissingHeader) {
    // A null formatVersion counts as none, so the file can still be of the foreign layout. The
    // text 1 in the next test does not pass as none.
    const auto s = ConfigSnapshot::fromJsonBytes(R"({"formatVersion":null,"parameters":[{"addr":3,"raw":7}]})");
    EXPECT_TRUE(s.foreign);
    EXPECT_FALSE(s.controllerCode.has_value());
    EXPECT_EQ(s.deviceVersion, QString());
    ASSERT_EQ(s.entries.size(), 1);
    EXPECT_EQ(s.entries[0].addr, 2);
    // With no regType or varType nothing says that the register can be written, so the entry stays
    // read-only.
    EXPECT_FALSE(s.entries[0].writable);
}

TEST(ConfigForeign, refusesWhatIsNotThatLayout) {
    // notKeldra is given when the layout is not recognised or no element is left of it, and
    // notAnExport when a member has the wrong type or is out of range. A missing addr therefore
    // skips one element, while the text 1 as addr refuses the whole file.
    const std::pair<QByteArray, QString> cases[] = {
        {R"({"parameters":[{"addr":1},{"raw":2},"x"]})", notKeldra}, // every element skipped
        {R"({"parameters":[]})", notKeldra},
        {R"({"parameters":{"addr":1,"raw":2}})", notKeldra},
        {R"({"formatVersion":"1","parameters":[{"addr":1,"raw":2}]})", notKeldra},
        {R"({"parameters":[{"addr":"1","raw":2}]})", notAnExport},
        {R"({"controllerCode":"5002","parameters":[{"addr":1,"raw":2}]})", notAnExport},
        {R"({"parameters":[{"addr":-2147483648,"raw":2}]})", notAnExport}, // minus 1 leaves int range
        // The smallest 64-bit number: subtracting first would overflow (the sanitizer run's case).
        {R"({"parameters":[{"addr":-9223372036854775808,"raw":2}]})", notAnExport},
        {R"({"parameters":[{"addr":9223372036854775807,"raw":2}]})", notAnExport},
    };
    for (const auto &[text, message] : cases)
        EXPECT_EQ(importMessage(text), message) << text.toStdString();
}

// ---- PDF payload ----

TEST(ConfigPdf, findsThePayloadAmongBinaryBytes) {
    const ConfigSnapshot s = goldenSnapshot();
    const QByteArray payload = s.encodePayload().toLatin1();
    // White space around the payload is trimmed; the first end marker after the start counts.
    const QByteArray pdf = pdfAround("RUZAZ_B64_START: \n" + payload + "\t :RUZAZ_B64_END") + ":RUZAZ_B64_END";
    EXPECT_EQ(ConfigSnapshot::fromPdfBytes(pdf), s);
}

TEST(ConfigPdf, refusesMissingOrDamagedPayload) {
    const QByteArray payload = goldenSnapshot().encodePayload().toLatin1();
    const auto b64 = [](const QByteArray &text) { return text.toBase64(); };
    Json edited = goldenSnapshot().toJson();
    // The old checksum stays in place, so the payload decodes well and fails only later, as
    // modified.
    edited["entries"][1]["raw"] = 0;
    Json future = goldenSnapshot().toJson();
    future["formatVersion"] = 3;
    Json wrongKind = minimalBody();
    // The case signs this body, so the member check is what refuses it. Inside a PDF that is
    // reported as damaged, where a JSON file gives notAnExport.
    wrongKind["entries"][0]["addr"] = "0";

    // Dropping one character leaves a length that is not a multiple of four, while dropping four
    // leaves well-formed Base64 of a document cut short. Both count as damaged. A line break
    // inside the payload is refused too, unlike white space around it.
    const std::pair<QByteArray, QString> cases[] = {
        {pdfAround(""), noPayload},
        {pdfAround("RUZAZ_B64_START:" + payload), noPayload},
        {pdfAround(payload + ":RUZAZ_B64_END"), noPayload},
        {pdfAround(":RUZAZ_B64_END RUZAZ_B64_START:" + payload), noPayload}, // end marker only before the start
        {pdfAround("RUZAZ_B64_START::RUZAZ_B64_END"), damaged},
        {pdfAround("RUZAZ_B64_START:" + payload.chopped(1) + ":RUZAZ_B64_END"), damaged},
        {pdfAround("RUZAZ_B64_START:" + payload.chopped(4) + ":RUZAZ_B64_END"), damaged},
        {pdfAround("RUZAZ_B64_START:" + payload.left(40) + "*" + payload.mid(41) + ":RUZAZ_B64_END"), damaged},
        {pdfAround("RUZAZ_B64_START:" + payload.left(40) + "\n" + payload.mid(40) + ":RUZAZ_B64_END"), damaged},
        {pdfAround("RUZAZ_B64_START:" + b64("not json") + ":RUZAZ_B64_END"), damaged},
        {pdfAround("RUZAZ_B64_START:" + b64("[1,2,3]") + ":RUZAZ_B64_END"), damaged},
        {pdfAround("RUZAZ_B64_START:" + b64("{\"model\":\"\xFF\xFE\"}") + ":RUZAZ_B64_END"), damaged},
        {pdfAround("RUZAZ_B64_START:" + b64(nested(100000)) + ":RUZAZ_B64_END"), damaged},
        {pdfAround("RUZAZ_B64_START:" + b64(signedText(wrongKind)) + ":RUZAZ_B64_END"), damaged},
        // A well-formed payload goes through the document's own rules.
        {pdfAround("RUZAZ_B64_START:" + b64(bytesOf(compactJsonText(edited))) + ":RUZAZ_B64_END"), modified},
        {pdfAround("RUZAZ_B64_START:" + b64(bytesOf(compactJsonText(future))) + ":RUZAZ_B64_END"),
         QStringLiteral("Configuration format v3, this app reads v1")},
        {pdfAround("RUZAZ_B64_START:" + b64("{}") + ":RUZAZ_B64_END"), notKeldra},
    };
    for (const auto &[pdf, message] : cases)
        EXPECT_EQ(pdfMessage(pdf), message) << pdf.mid(pdf.indexOf("/Keywords"), 120).toStdString();
}

// ---- Scaling ----

struct ScalingCase {
    const char *name;
    ConfigEntry entry;
    double tempScaling;
    double engineering;
    // The number to write, or nullopt when the value does not fit the register and must not be
    // written.
    std::optional<qint64> raw;
};

void PrintTo(const ScalingCase &c, std::ostream *os) { *os << c.name; }

class ConfigRawFor : public ::testing::TestWithParam<ScalingCase> {};

TEST_P(ConfigRawFor, convertsOrRefuses) {
    EXPECT_EQ(GetParam().entry.rawFor(GetParam().engineering, GetParam().tempScaling), GetParam().raw);
}

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

ConfigEntry word(ScaleRule scale, int words = 1) { return entry(QStringLiteral("x"), 0, 0, scale, words); }
// The temp rule is there to be ignored: at a step of 0.1, a switch value of 0.5 must give 1 and
// not 5.
ConfigEntry coil() { return entry(QStringLiteral("cs1"), 1, 0, ScaleRule::temp, 1, true); }

// The value is divided by the step, rounded, held against the range and, for one word, folded to
// unsigned: -0.5 rounds away from zero to -1 and becomes 65535. 4000.0 at a step of 0.1 is 40000,
// past 32767, so it is refused although 4000 itself would fit. The four-word case uses 2^53, which
// a double holds exactly. A switch is on from 0.5. A step of 0 or NaN is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigRawFor,
    ::testing::Values(
        ScalingCase{"halfAwayFromZeroNegative", word(ScaleRule::fixed10), 0.1, -0.5, 65535},
        ScalingCase{"halfAwayFromZeroPositive", word(ScaleRule::fixed10), 0.1, 0.5, 1},
        ScalingCase{"negativeWord", word(ScaleRule::fixed10), 0.1, -5.0, 65531},
        ScalingCase{"tempTenths", word(ScaleRule::temp), 0.1, 4.0, 40},
        ScalingCase{"tempWhole", word(ScaleRule::temp), 1.0, 4.0, 4},
        ScalingCase{"fixed01", word(ScaleRule::fixed01), 1.0, -0.1, 65535},
        ScalingCase{"mostNegativeWord", word(ScaleRule::fixed10), 1.0, -32768.0, 32768},
        // A one-word register holds a signed value: anything past it would be written wrapped.
        ScalingCase{"pastSignedWord", word(ScaleRule::fixed10), 1.0, 32768.0, std::nullopt},
        ScalingCase{"belowSignedWord", word(ScaleRule::fixed10), 1.0, -32769.0, std::nullopt},
        ScalingCase{"rescaledPastWord", word(ScaleRule::temp), 0.1, 4000.0, std::nullopt},
        ScalingCase{"twoWords", word(ScaleRule::fixed10, 2), 1.0, 40000.0, 40000},
        ScalingCase{"twoWordsTooLarge", word(ScaleRule::fixed10, 2), 1.0, 5e9, std::nullopt},
        ScalingCase{"fourWords", word(ScaleRule::fixed10, 4), 1.0, 9007199254740992.0, 9007199254740992LL},
        ScalingCase{"fourWordsNegative", word(ScaleRule::fixed10, 4), 1.0, -1.0, -1},
        ScalingCase{"fourWordsTooLarge", word(ScaleRule::fixed10, 4), 1.0, 1e19, std::nullopt},
        ScalingCase{"notANumber", word(ScaleRule::fixed10), 1.0, notANumber, std::nullopt},
        ScalingCase{"infinite", word(ScaleRule::fixed10, 4), 1.0, infinity, std::nullopt},
        ScalingCase{"zeroScaling", word(ScaleRule::temp), 0.0, 4.0, std::nullopt},
        ScalingCase{"nanScaling", word(ScaleRule::temp), notANumber, 4.0, std::nullopt},
        ScalingCase{"switchIgnoresScaling", coil(), 0.1, 0.5, 1},
        ScalingCase{"switchOff", coil(), 0.1, 0.4, 0}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// The opposite direction of rawFor: the word is first taken as signed and then multiplied by the
// step. 65535 is -1 and gives -0.1 under fixed01, and 40 gives 4.0 or 40.0 depending on the
// device's temperature step.
TEST(ConfigScaling, engineeringValues) {
    EXPECT_DOUBLE_EQ(entry(QStringLiteral("x"), 0, 65535, ScaleRule::fixed01).engineeringValue(1.0), -0.1);
    EXPECT_DOUBLE_EQ(entry(QStringLiteral("x"), 0, 40, ScaleRule::temp).engineeringValue(0.1), 4.0);
    EXPECT_DOUBLE_EQ(entry(QStringLiteral("x"), 0, 40, ScaleRule::temp).engineeringValue(1.0), 40.0);
    EXPECT_DOUBLE_EQ(entry(QStringLiteral("x"), 0, 32768, ScaleRule::fixed10).engineeringValue(1.0), -32768.0);
    // Only one-word registers are signed words.
    EXPECT_DOUBLE_EQ(entry(QStringLiteral("x"), 0, 40000, ScaleRule::fixed10, 2).engineeringValue(1.0), 40000.0);
    EXPECT_DOUBLE_EQ(entry(QStringLiteral("x"), 0, 40000, ScaleRule::fixed01, 4).engineeringValue(1.0), 4000.0);
    // A switch is its raw state whatever its scale says.
    EXPECT_DOUBLE_EQ(entry(QStringLiteral("cs1"), 1, 1, ScaleRule::temp, 1, true).engineeringValue(0.1), 1.0);
}

// Every one-word raw value survives the trip to engineering units and back.
TEST(ConfigScaling, everyWordRoundTrips) {
    // Words from 32768 up stand for negative values and must come back as the same unsigned word,
    // so the loop crosses the point where the sign changes.
    for (const auto &[scale, tempScaling] : {std::pair{ScaleRule::temp, 0.1}, std::pair{ScaleRule::temp, 1.0},
                                             std::pair{ScaleRule::fixed01, 1.0}, std::pair{ScaleRule::fixed10, 1.0}}) {
        ConfigEntry e = word(scale);
        for (qint64 raw = 0; raw <= 65535; ++raw) {
            e.raw = raw;
            // ASSERT stops at the first mismatch, where EXPECT could print up to 65536 failures
            // for one rule.
            ASSERT_EQ(e.rawFor(e.engineeringValue(tempScaling), tempScaling), raw)
                << "scale " << scaleRuleName(scale).toStdString() << " step " << tempScaling;
        }
    }
}

// ---- Names ----

TEST(ConfigNames, fileSafeModel) {
    // ASCII letters, digits and the hyphen stay and the rest goes, so path separators, dots and
    // drive colons cannot reach a file name. The underscore goes as well; fileStem puts it between
    // its parts.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Keldra 4410"), QStringLiteral("Keldra4410")},
        {QStringLiteral("KD-SCU-08"), QStringLiteral("KD-SCU-08")},
        {QStringLiteral("RCX 1800T"), QStringLiteral("RCX1800T")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("etcpasswd")},
        {QStringLiteral("C:\\Temp\\x_y.z"), QStringLiteral("CTempxyz")},
        {QStringLiteral("Ünï—cöde 7/8 🔥"), QStringLiteral("ncde78")},
        {QString(), QString()},
    };
    for (const auto &[model, safe] : cases)
        EXPECT_EQ(ConfigSnapshot::fileSafeModel(model), safe);
}

TEST(ConfigNames, fileStem) {
    struct Case {
        QString model;
        std::optional<qint64> code;
        QDateTime time;
        bool comparison;
        QString stem;
    };
    const QDateTime may1(QDate(2024, 5, 1), QTime(9, 5, 7, 999));
    // A part without content is left out together with its underscore, and a model of blanks
    // counts as empty. A code of 0 is a value and stays. The 999 ms are dropped and do not round
    // the second up. The year is not padded, so 987 gives 9871231.
    const Case cases[] = {
        {QStringLiteral("Keldra 4410"), 5002, may1, false, QStringLiteral("ZOVIZIRU_Keldra4410_5002_20240501_090507")},
        {QStringLiteral("Keldra 4410"), 5002, may1, true,
         QStringLiteral("ZOVIZIRU_COMPARE_Keldra4410_5002_20240501_090507")},
        {QString(), std::nullopt, may1, false, QStringLiteral("ZOVIZIRU_20240501_090507")},
        {QStringLiteral("  "), 0, may1, false, QStringLiteral("ZOVIZIRU_0_20240501_090507")},
        {QStringLiteral("EMT-610"), -3, QDateTime(QDate(987, 12, 31), QTime(23, 59, 59)), false,
         QStringLiteral("ZOVIZIRU_EMT-610_-3_9871231_235959")},
    };
    for (const Case &c : cases) {
        ConfigSnapshot s;
        s.model = c.model;
        s.controllerCode = c.code;
        s.timestamp = c.time;
        EXPECT_EQ(s.fileStem(c.comparison), c.stem);
    }
}

TEST(ConfigNames, unitLabelAndScaleRuleNamed) {
    // Blanks are trimmed at both ends, and then none in any mix of capitals means no unit. A word
    // that merely contains it, such as nones, is kept.
    const std::pair<QString, QString> units[] = {
        {QStringLiteral(" None "), QString()},   {QStringLiteral("NONE"), QString()},
        {QStringLiteral("nOnE\t"), QString()},   {QStringLiteral("°C"), QStringLiteral("°C")},
        {QStringLiteral(" bar\n"), QStringLiteral("bar")}, {QStringLiteral("nones"), QStringLiteral("nones")},
        {QStringLiteral("no ne"), QStringLiteral("no ne")}, {QString(), QString()},
    };
    for (const auto &[text, label] : units)
        EXPECT_EQ(unitLabel(text), label) << text.toStdString();

    // Names have to match exactly, so a capital letter or a leading blank makes a name unknown.
    // Unknown names give fixed10, under which the number is used without a factor.
    const std::pair<QString, ScaleRule> rules[] = {
        {QStringLiteral("temp"), ScaleRule::temp},       {QStringLiteral("fixed01"), ScaleRule::fixed01},
        {QStringLiteral("fixed10"), ScaleRule::fixed10}, {QStringLiteral("percent"), ScaleRule::fixed10},
        {QStringLiteral("Temp"), ScaleRule::fixed10},    {QStringLiteral(" temp"), ScaleRule::fixed10},
        {QString(), ScaleRule::fixed10},
    };
    for (const auto &[name, rule] : rules)
        EXPECT_EQ(scaleRuleNamed(name), rule) << name.toStdString();
}

} // namespace
