#include "config/config_file.h"

#include "base/json_nesting.h"
#include "base/number_text.h"

#include <QCryptographicHash>
#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

namespace keldra {

namespace {

using Json = nlohmann::ordered_json;

// The texts users see.
QString notKeldraFile() { return QStringLiteral("Not a Keldra configuration file"); }
QString modifiedFile() {
    return QStringLiteral("This file has been modified since it was exported, so it will not be applied");
}
QString noParameters() { return QStringLiteral("The file contains no parameters"); }
QString noPdfPayload() {
    return QStringLiteral("This PDF has no configuration data in it - is it an export from this app?");
}
QString damagedPdfPayload() { return QStringLiteral("The configuration data in this PDF is damaged"); }
QString notAnExport() { return QStringLiteral("That file is not a configuration export"); }

// A document whose shape no export of ours can have: a number member that is not a number (or
// does not fit), an entry that is not an object, impossible nesting. Each public reader turns it
// into the ConfigFileError its own input calls for (a JSON file, a PDF payload).
struct Malformed {};

// Configuration documents nest three levels deep. The checksum also covers members we do not
// know, but no export nests anywhere near this far; the limit bounds the stack that parsing and
// the recursive writers use, whatever a file holds.
constexpr int maxNesting = maxJsonNesting;

// ---- Writing JSON text ----

void appendString(std::string &out, const std::string &text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case 0x08:
            out += "\\b";
            break;
        case 0x09:
            out += "\\t";
            break;
        case 0x0A:
            out += "\\n";
            break;
        case 0x0C:
            out += "\\f";
            break;
        case 0x0D:
            out += "\\r";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0x0F];
            } else {
                // Everything else, the solidus and every byte of a multi-byte character
                // included, stands as itself.
                out += c;
            }
        }
    }
    out += '"';
}

// Scalars are written the same way in the compact and the pretty form.
void appendScalar(std::string &out, const Json &value) {
    switch (value.type()) {
    case Json::value_t::null:
        out += "null";
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        return;
    case Json::value_t::number_float: {
        // A parsed document never holds NaN or infinities; a snapshot built in memory might,
        // and JSON has no spelling for them.
        const double number = value.get<double>();
        out += std::isfinite(number) ? plainNumberString(number) : std::string("null");
        return;
    }
    case Json::value_t::string:
        appendString(out, value.get_ref<const std::string &>());
        return;
    case Json::value_t::object:
    case Json::value_t::array:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    throw Malformed{};
}

// skipKey leaves out one member of this object (not of nested ones): the checksum is computed
// over the document without its "checksum", and skipping it here spares a deep copy.
void appendCompact(std::string &out, const Json &value, int depth, const char *skipKey = nullptr) {
    if (depth > maxNesting)
        throw Malformed{};
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto &[key, member] : value.items()) {
            if (skipKey && key == skipKey)
                continue;
            if (!first)
                out += ',';
            first = false;
            appendString(out, key);
            out += ':';
            appendCompact(out, member, depth + 1);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const Json &element : value) {
            if (!first)
                out += ',';
            first = false;
            appendCompact(out, element, depth + 1);
        }
        out += ']';
    } else {
        appendScalar(out, value);
    }
}

void appendPretty(std::string &out, const Json &value, int depth) {
    if (depth > maxNesting)
        throw Malformed{};
    const auto newline = [&out](int level) {
        out += '\n';
        out.append(static_cast<std::size_t>(level) * 2, ' ');
    };
    if (value.is_object() || value.is_array()) {
        const bool object = value.is_object();
        if (value.empty()) {
            out += object ? "{}" : "[]";
            return;
        }
        out += object ? '{' : '[';
        bool first = true;
        for (const auto &[key, member] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            newline(depth + 1);
            if (object) {
                appendString(out, key);
                out += ": ";
            }
            appendPretty(out, member, depth + 1);
        }
        newline(depth);
        out += object ? '}' : ']';
    } else {
        appendScalar(out, value);
    }
}

// Parses outside text; nothing for text that is not JSON or nests too deeply.
std::optional<Json> parseOutsideText(const QByteArray &bytes) {
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // Checked before parsing: the parser itself copies a member recursively when its object grows
    // (ordered_json keeps members in a vector whose elements cannot be moved without a copy), so a
    // deeply nested member followed by another one would exhaust the stack inside the parser.
    if (!jsonNestingWithin(text, maxNesting))
        return std::nullopt;
    try {
        // The parser refuses malformed UTF-8 inside strings and any stray byte outside them.
        return Json::parse(text);
    } catch (const Json::exception &) {
        return std::nullopt;
    }
}

std::string compactText(const Json &value, const char *skipKey = nullptr) {
    std::string out;
    appendCompact(out, value, 0, skipKey);
    return out;
}

QString checksumOf(const Json &body, const char *skipKey = nullptr) {
    const std::string text = compactText(body, skipKey);
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(text.data(), static_cast<qsizetype>(text.size())), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex());
}

// ---- Reading members ----

const Json &member(const Json &object, const char *key) {
    static const Json missing;
    if (!object.is_object())
        return missing;
    const auto found = object.find(key);
    return found == object.end() ? missing : *found;
}

// Any value as text: a string as itself, missing and null as empty, anything else as its
// compact JSON text (5 stays 5, 5.0 stays 5.0).
QString textOf(const Json &value) {
    if (value.is_null())
        return QString();
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    return QString::fromStdString(compactText(value));
}

// A number truncated to an integer; absent for null (and a missing member). Anything that is
// not a number, or a number beyond 64 bits, is malformed.
std::optional<qint64> integerOf(const Json &value) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            throw Malformed{};
        return static_cast<qint64>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double truncated = std::trunc(value.get<double>());
        // 2^63 is exactly representable; everything below it in magnitude converts safely.
        if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
            throw Malformed{};
        return static_cast<qint64>(truncated);
    }
    throw Malformed{};
}

std::optional<double> realOf(const Json &value) {
    if (value.is_null())
        return std::nullopt;
    if (!value.is_number())
        throw Malformed{};
    return value.get<double>();
}

int intOf(qint64 number) {
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        throw Malformed{};
    return static_cast<int>(number);
}

// "Equals 1" as a number does: 1 and 1.0 both count, the text "1" does not.
bool equalsOne(const Json &value) { return value.is_number() && value.get<double>() == 1.0; }

// ---- Timestamps ----

QDateTime fallbackTimestamp() { return QDateTime(QDate(2000, 1, 1), QTime(0, 0)); }

struct ParsedTime {
    QDateTime time; // local
    int micros = 0; // within the millisecond
};

// ISO 8601: a date alone, or a date and a time joined by "T" or a space; seconds and their
// fraction optional; a zone designator ("Z", "+02:00", "-0530", "+02") makes the time UTC
// before it is turned into local time.
std::optional<ParsedTime> parseTimestamp(const QString &text) {
    // Anchored with \A...\z: "$" would also accept a trailing newline.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "([0-9]{4})-([0-9]{2})-([0-9]{2})"
        "(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?"
        "(?:([Zz])|([+-])([0-9]{2})(?::?([0-9]{2}))?)?)?")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&match](int group) { return match.capturedView(group).toInt(); };

    const QDate date(number(1), number(2), number(3));
    if (!date.isValid())
        return std::nullopt;
    const int hour = number(4);
    const int minute = number(5);
    const int second = number(6);
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Digits beyond the microsecond are dropped.
    const QString fraction = (match.captured(7) + QStringLiteral("000000")).left(6);
    const int microsecond = fraction.toInt();

    const QTime clock(hour, minute, second, microsecond / 1000);
    QDateTime time;
    if (match.hasCaptured(8)) {
        time = QDateTime(date, clock, Qt::UTC).toLocalTime();
    } else if (match.hasCaptured(9)) {
        const int offsetHours = number(10);
        const int offsetMinutes = number(11);
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        const int sign = match.capturedView(9) == u"-" ? -1 : 1;
        time = QDateTime(date, clock, QTimeZone(sign * (offsetHours * 3600 + offsetMinutes * 60))).toLocalTime();
    } else {
        time = QDateTime(date, clock);
    }
    if (!time.isValid())
        return std::nullopt;
    return ParsedTime{time, microsecond % 1000};
}

QString formatTimestamp(const QDateTime &timestamp, int micros) {
    const QDateTime local = (timestamp.isValid() ? timestamp : fallbackTimestamp()).toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    QString text = QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) + QLatin1Char('-') +
                   two(date.month()) + QLatin1Char('-') + two(date.day()) + QLatin1Char('T') + two(time.hour()) +
                   QLatin1Char(':') + two(time.minute()) + QLatin1Char(':') + two(time.second()) + QLatin1Char('.') +
                   QStringLiteral("%1").arg(time.msec(), 3, 10, QLatin1Char('0'));
    if (micros > 0 && micros < 1000)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

// ---- Reading documents ----

void verifyChecksum(const Json &object) {
    const QString stored = textOf(member(object, "checksum"));
    if (stored.isEmpty() || stored != checksumOf(object, "checksum"))
        throw ConfigFileError(modifiedFile());
}

ConfigEntry entryFrom(const Json &object) {
    if (!object.is_object())
        throw Malformed{};
    ConfigEntry entry;
    entry.label = textOf(member(object, "label"));
    entry.code = textOf(member(object, "code"));
    entry.parameter = textOf(member(object, "parameter"));
    entry.value = textOf(member(object, "value"));
    const auto addr = integerOf(member(object, "addr"));
    const auto raw = integerOf(member(object, "raw"));
    if (!addr || !raw)
        throw Malformed{};
    entry.addr = intOf(*addr);
    entry.raw = *raw;
    entry.unit = unitLabel(textOf(member(object, "unit")));
    entry.isCoil = equalsOne(member(object, "regType"));
    entry.writable = member(object, "writable").is_boolean() && member(object, "writable").get<bool>();
    entry.scale = scaleRuleNamed(textOf(member(object, "scale")));
    // Writes go out with this many registers; a width that no register has must not reach them.
    const qint64 words = integerOf(member(object, "words")).value_or(1);
    if (words != 1 && words != 2 && words != 4)
        throw Malformed{};
    entry.words = static_cast<int>(words);
    return entry;
}

} // namespace

ConfigFileError::ConfigFileError(QString message) : _message(std::move(message)), _utf8(_message.toUtf8()) {}

// ---- Free functions ----

std::string compactJsonText(const nlohmann::ordered_json &value) {
    try {
        return compactText(value);
    } catch (const Malformed &) {
        throw ConfigFileError(notAnExport());
    }
}

std::string prettyJsonText(const nlohmann::ordered_json &value) {
    std::string out;
    try {
        appendPretty(out, value, 0);
    } catch (const Malformed &) {
        throw ConfigFileError(notAnExport());
    }
    return out;
}

QString configChecksum(const nlohmann::ordered_json &body) {
    try {
        return checksumOf(body);
    } catch (const Malformed &) {
        throw ConfigFileError(notAnExport());
    }
}

QString unitLabel(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QStringLiteral("none"), Qt::CaseInsensitive) == 0)
        return QString();
    return trimmed;
}

ScaleRule scaleRuleNamed(const QString &name) {
    for (const ScaleRule rule : {ScaleRule::temp, ScaleRule::fixed01, ScaleRule::fixed10}) {
        if (name == scaleRuleName(rule))
            return rule;
    }
    return ScaleRule::fixed10;
}

// ---- ConfigEntry ----

nlohmann::ordered_json ConfigEntry::toJson() const {
    Json object = Json::object();
    object["label"] = label.toStdString();
    object["code"] = code.toStdString();
    object["parameter"] = parameter.toStdString();
    object["addr"] = static_cast<std::int64_t>(addr);
    object["raw"] = static_cast<std::int64_t>(raw);
    object["value"] = value.toStdString();
    object["unit"] = unit.toStdString();
    object["regType"] = isCoil ? 1 : 3;
    object["writable"] = writable;
    object["scale"] = scaleRuleName(scale).toStdString();
    if (words != 1)
        object["words"] = words;
    return object;
}

ConfigEntry ConfigEntry::fromJson(const nlohmann::ordered_json &object) {
    try {
        return entryFrom(object);
    } catch (const Malformed &) {
        throw ConfigFileError(notAnExport());
    }
}

namespace {

double scaleFactor(ScaleRule scale, double tempScaling) {
    switch (scale) {
    case ScaleRule::temp:
        return tempScaling;
    case ScaleRule::fixed01:
        return 0.1;
    case ScaleRule::fixed10:
        break;
    }
    return 1.0;
}

} // namespace

double ConfigEntry::engineeringValue(double tempScaling) const {
    if (isCoil)
        return static_cast<double>(raw);
    qint64 counts = raw;
    if (words == 1 && counts > 32767)
        counts -= 65536;
    return static_cast<double>(counts) * scaleFactor(scale, tempScaling);
}

std::optional<qint64> ConfigEntry::rawFor(double engineering, double tempScaling) const {
    double counts = engineering;
    if (!isCoil) {
        const double factor = scaleFactor(scale, tempScaling);
        if (!std::isfinite(factor) || factor == 0.0)
            return std::nullopt;
        counts = engineering / factor;
    }
    counts = std::round(counts); // halves away from zero
    if (!std::isfinite(counts))
        return std::nullopt;
    if (!isCoil && words == 1) {
        if (counts < -32768.0 || counts > 32767.0)
            return std::nullopt;
        return static_cast<qint64>(counts) & 0xFFFF;
    }
    if (!isCoil && words == 2) {
        if (counts < -2147483648.0 || counts > 4294967295.0)
            return std::nullopt;
        return static_cast<qint64>(counts);
    }
    if (!(counts >= -9223372036854775808.0 && counts < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<qint64>(counts);
}

// ---- ConfigSnapshot ----

nlohmann::ordered_json ConfigSnapshot::_body() const {
    Json object = Json::object();
    object["formatVersion"] = formatVersion;
    object["model"] = model.toStdString();
    object["controllerCode"] = controllerCode ? Json(static_cast<std::int64_t>(*controllerCode)) : Json(nullptr);
    object["deviceVersion"] = deviceVersion.toStdString();
    object["timestamp"] = formatTimestamp(timestamp, timestampMicros).toStdString();
    object["tempScaling"] = tempScaling && std::isfinite(*tempScaling) ? Json(*tempScaling) : Json(nullptr);
    Json list = Json::array();
    for (const ConfigEntry &entry : entries)
        list.push_back(entry.toJson());
    object["entries"] = std::move(list);
    return object;
}

nlohmann::ordered_json ConfigSnapshot::toJson() const {
    Json object = _body();
    object["checksum"] = configChecksum(object).toStdString();
    return object;
}

QByteArray ConfigSnapshot::toPrettyJson() const {
    const std::string text = prettyJsonText(toJson());
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QString ConfigSnapshot::encodePayload() const {
    const std::string text = compactJsonText(toJson());
    return QString::fromLatin1(QByteArray(text.data(), static_cast<qsizetype>(text.size())).toBase64());
}

QString ConfigSnapshot::pdfKeywords() const {
    return QLatin1String(pdfPayloadStart) + encodePayload() + QLatin1String(pdfPayloadEnd);
}

QString ConfigSnapshot::fileSafeModel(const QString &model) {
    QString safe;
    for (const QChar c : model) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-')
            safe += c;
    }
    return safe;
}

QString ConfigSnapshot::fileStem(bool comparison) const {
    QStringList parts{QStringLiteral("ZOVIZIRU")};
    if (comparison)
        parts << QStringLiteral("COMPARE");
    if (const QString safeModel = fileSafeModel(model); !safeModel.isEmpty())
        parts << safeModel;
    if (controllerCode)
        parts << QString::number(*controllerCode);
    const QDateTime local = (timestamp.isValid() ? timestamp : fallbackTimestamp()).toLocalTime();
    const QDate date = local.date();
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    parts << QString::number(date.year()) + two(date.month()) + two(date.day()) + QLatin1Char('_') +
                 local.time().toString(QStringLiteral("HHmmss"));
    return parts.join(QLatin1Char('_'));
}

std::optional<ConfigSnapshot> ConfigSnapshot::_tryForeign(const nlohmann::ordered_json &object) {
    if (!object.is_object() || !member(object, "formatVersion").is_null())
        return std::nullopt;
    const Json &parameters = member(object, "parameters");
    if (!parameters.is_array() || parameters.empty())
        return std::nullopt;

    ConfigSnapshot snapshot;
    for (const Json &element : parameters) {
        if (!element.is_object())
            continue;
        const auto addr = integerOf(member(element, "addr"));
        const auto raw = integerOf(member(element, "raw"));
        if (!addr || !raw)
            continue;
        ConfigEntry entry;
        entry.isCoil = equalsOne(member(element, "regType"));
        entry.label = textOf(member(element, "label"));
        entry.code = textOf(member(element, "parameter"));
        entry.parameter = entry.code;
        // Registers are counted from 1 in this layout, coils are not. The range is checked before
        // anything is subtracted.
        const int counted = intOf(*addr);
        if (!entry.isCoil && counted == std::numeric_limits<int>::min())
            throw Malformed{};
        entry.addr = entry.isCoil ? counted : counted - 1;
        entry.writable = entry.isCoil || equalsOne(member(element, "varType"));
        entry.raw = *raw;
        // The layout carries no display texts; the raw count is the only honest value to show,
        // and no unit, since the count is not in engineering units.
        entry.value = QString::number(*raw);
        entry.scale = ScaleRule::fixed10;
        entry.words = 1;
        snapshot.entries.append(entry);
    }
    if (snapshot.entries.isEmpty())
        return std::nullopt;

    snapshot.controllerCode = integerOf(member(object, "controllerCode"));
    snapshot.deviceVersion = textOf(member(object, "softwareRevision"));
    snapshot.timestamp = QDateTime::currentDateTime();
    snapshot.foreign = true;
    return snapshot;
}

namespace {

using ForeignReader = std::optional<ConfigSnapshot> (*)(const Json &);

// fromJson without the translation of Malformed, so that each caller can name its own input.
ConfigSnapshot readDocument(const Json &object, ForeignReader tryForeign) {
    const Json &version = member(object, "formatVersion");
    if (!version.is_number_integer()) {
        if (auto foreign = tryForeign(object))
            return std::move(*foreign);
        throw ConfigFileError(notKeldraFile());
    }
    if (version.is_number_unsigned() ? version.get<std::uint64_t>() != 1u : version.get<std::int64_t>() != 1) {
        throw ConfigFileError(QStringLiteral("Configuration format v") + textOf(version) +
                              QStringLiteral(", this app reads v") + QString::number(ConfigSnapshot::formatVersion));
    }
    verifyChecksum(object);

    const Json &entries = member(object, "entries");
    if (!entries.is_array() || entries.empty())
        throw ConfigFileError(noParameters());

    ConfigSnapshot snapshot;
    snapshot.model = textOf(member(object, "model"));
    snapshot.controllerCode = integerOf(member(object, "controllerCode"));
    snapshot.deviceVersion = textOf(member(object, "deviceVersion"));
    if (const auto parsed = parseTimestamp(textOf(member(object, "timestamp")))) {
        snapshot.timestamp = parsed->time;
        snapshot.timestampMicros = parsed->micros;
    } else {
        snapshot.timestamp = fallbackTimestamp();
        snapshot.timestampMicros = 0;
    }
    snapshot.tempScaling = realOf(member(object, "tempScaling"));
    // Temperature entries are converted through this factor when scalings differ; zero or a
    // negative factor would turn every file temperature into a wrong value to write.
    if (snapshot.tempScaling && !(*snapshot.tempScaling > 0.0))
        throw Malformed{};
    snapshot.foreign = false;
    for (const Json &element : entries)
        snapshot.entries.append(entryFrom(element));
    return snapshot;
}

} // namespace

ConfigSnapshot ConfigSnapshot::fromJson(const nlohmann::ordered_json &object) {
    try {
        return readDocument(object, &ConfigSnapshot::_tryForeign);
    } catch (const Malformed &) {
        throw ConfigFileError(notAnExport());
    }
}

ConfigSnapshot ConfigSnapshot::fromJsonBytes(const QByteArray &bytes) {
    const std::optional<Json> document = parseOutsideText(bytes);
    if (!document || !document->is_object())
        throw ConfigFileError(notAnExport());
    return fromJson(*document);
}

ConfigSnapshot ConfigSnapshot::fromPdfBytes(const QByteArray &bytes) {
    // Marker search on the raw bytes is the same as on their ISO 8859-1 text.
    const qsizetype start = bytes.indexOf(pdfPayloadStart);
    const qsizetype end = start < 0 ? -1 : bytes.indexOf(pdfPayloadEnd, start + 1);
    if (start < 0 || end < 0)
        throw ConfigFileError(noPdfPayload());

    const qsizetype from = start + qsizetype(sizeof pdfPayloadStart - 1);
    const QByteArray payload =
        end > from ? QString::fromLatin1(bytes.mid(from, end - from)).trimmed().toLatin1() : QByteArray();
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    // Qt accepts a missing "=" padding; the payload is always written padded, so text whose
    // length is not a multiple of four has lost its tail.
    if (!decoded || payload.isEmpty() || payload.size() % 4 != 0)
        throw ConfigFileError(damagedPdfPayload());

    const std::optional<Json> document = parseOutsideText(decoded.decoded);
    if (!document || !document->is_object())
        throw ConfigFileError(damagedPdfPayload());
    try {
        return readDocument(*document, &ConfigSnapshot::_tryForeign);
    } catch (const Malformed &) {
        throw ConfigFileError(damagedPdfPayload());
    }
}

} // namespace keldra
