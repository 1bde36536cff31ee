/*
 * Turns the JSON text of a controller pack into a ControllerPack, or throws a PackError whose
 * message says what was wrong. Text passes a UTF-8 check, a nesting check and the parser before
 * fromJson looks at the schema version, the model and the pack version, and then at the parameters
 * one by one. Small readers return nothing for a value of the wrong kind, and their callers decide
 * whether that refuses the pack or falls back to a default. The set of used register keys is the
 * only state that passes from one parameter to the next. A single refused parameter refuses the
 * whole pack.
 */
#include "catalogue/controller_packs.h"

#include "base/json_nesting.h"
#include "base/number_text.h"

#include <QSet>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace keldra {
namespace {

using Json = nlohmann::ordered_json;

// Because this never returns, the code after a failed check may dereference the optional it has
// just tested.
[[noreturn]] void refuse(const QString &message) { throw PackError(message); }

// One lasting null lets member() return a reference even when there is nothing in the object to
// refer to.
const Json &nullJson() {
    static const Json null;
    return null;
}

// The member's value, or null when the object has no such member.
const Json &member(const Json &object, const char *key) {
    // On a value that is not an object find() gives end(), so the result is null and not an
    // exception. The reference otherwise points into the object and lives no longer than it does.
    const auto found = object.find(key);
    return found == object.end() ? nullJson() : *found;
}

// A member counts as given when it is there and not null, as the file format's defaults expect.
bool given(const Json &object, const char *key) { return !member(object, key).is_null(); }

// JSON integers only: 5 is one, 5.0 is not. Nothing for values that no qint64 holds.
std::optional<qint64> integerOf(const Json &value) {
    // Unsigned has to be tested first, because is_number_integer() is true for unsigned numbers
    // too and 9223372036854775808 would then turn negative in the conversion.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<int> intOf(const Json &value) {
    const auto wide = integerOf(value);
    // Values outside int are dropped here, so the cast below cannot change the number.
    if (!wide || *wide < std::numeric_limits<int>::min() || *wide > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*wide);
}

// "Any value, converted to text": strings as they are, anything else as JSON prints it.
QString textOf(const Json &value) { return jsonValueText(value); }

QString textMember(const Json &object, const char *key, const QString &fallback) {
    // Only a missing or null member takes the fallback. An empty string counts as given and stays
    // empty, and a number such as 12 becomes "12".
    return given(object, key) ? textOf(member(object, key)) : fallback;
}

// Lenient on purpose of its callers' defaults: a value that is no array gives an empty list, and
// unfit elements are skipped, so [1, "2", 3.0, 4] gives 1 and 4.
QList<int> integerElements(const Json &value) {
    QList<int> list;
    if (!value.is_array())
        return list;
    for (const Json &element : value) {
        if (const auto i = intOf(element))
            list.append(*i);
    }
    return list;
}

// The names must match exactly, case included. For an unknown one paramFrom refuses the pack,
// while altFrom only drops the alternative.
std::optional<ScaleRule> scaleNamed(const Json &value) {
    if (!value.is_string())
        return std::nullopt;
    const std::string &name = value.get_ref<const std::string &>();
    if (name == "temp")
        return ScaleRule::temp;
    if (name == "fixed_0.1")
        return ScaleRule::fixed01;
    if (name == "fixed_1.0")
        return ScaleRule::fixed10;
    return std::nullopt;
}

std::optional<RegSpace> spaceNamed(const Json &value) {
    if (!value.is_string())
        return std::nullopt;
    const std::string &name = value.get_ref<const std::string &>();
    if (name == "holding")
        return RegSpace::holding;
    if (name == "input")
        return RegSpace::input;
    return std::nullopt;
}

std::optional<RegEncoding> encodingNamed(const Json &value) {
    if (!value.is_string())
        return std::nullopt;
    const std::string &name = value.get_ref<const std::string &>();
    if (name == "u16")
        return RegEncoding::u16;
    if (name == "float_inverse")
        return RegEncoding::floatInverse;
    if (name == "uint32")
        return RegEncoding::uint32;
    if (name == "int64")
        return RegEncoding::int64;
    return std::nullopt;
}

bool isText(const Json &value, const char *text) {
    return value.is_string() && value.get_ref<const std::string &>() == text;
}

// A number member that may be missing (nothing) but must not be of another type.
std::optional<double> numberMember(const Json &object, const char *key, const QString &what) {
    const Json &value = member(object, key);
    if (value.is_null())
        return std::nullopt;
    // Integers and fractions both pass, but a number in quotes such as "5" is refused and not
    // converted.
    if (!value.is_number())
        refuse(what + QStringLiteral(" is not a number: ") + textOf(value));
    return value.get<double>();
}

// Decimal integers only ("7", "-2"); the key text must hold nothing else.
std::optional<int> decimalKey(const std::string &key) {
    std::string_view digits = key;
    if (!digits.empty() && digits.front() == '-')
        digits.remove_prefix(1);
    // Ten digits are enough for any int and few enough that stoll below cannot overflow and throw.
    // "9999999999" gets past this test and is stopped by the int range check; "-" alone has no
    // digits left and ends here.
    if (digits.empty() || digits.size() > 10)
        return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    const long long value = std::stoll(key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

// A value that is not an object means no options. The limits are passed in because every key must
// be a value the parameter can take: with 0..2, an option "3" refuses the pack.
OptionMap optionsFrom(const Json &value, const QString &code, double min, double max) {
    OptionMap::Map options;
    if (!value.is_object())
        return OptionMap();
    for (const auto &[key, labelValue] : value.items()) {
        const QString keyText = QString::fromStdString(key);
        const auto number = decimalKey(key);
        if (!number)
            refuse(code + QStringLiteral(": option key ") + keyText);
        const QString label = labelValue.is_null() ? QString() : textOf(labelValue).trimmed();
        if (label.isEmpty())
            refuse(code + QStringLiteral(": option ") + keyText + QStringLiteral(" has no label"));
        if (*number < min || *number > max)
            refuse(code + QStringLiteral(": option ") + keyText + QStringLiteral(" is outside ") +
                   plainNumberText(min) + QStringLiteral("..") + plainNumberText(max));
        // Keys are stored as numbers, so "7" and "07" are the same option and the later one
        // replaces the earlier.
        options[*number] = label;
    }
    return OptionMap(std::move(options));
}

// A missing object or unknown scale gives no alternative, but a min or max that is present and not
// a number still refuses the pack. When they are missing, both limits are 0.
std::optional<AltDef> altFrom(const Json &value, const QString &code) {
    if (!value.is_object())
        return std::nullopt;
    // Without a known scale the alternative cannot be shown correctly; the parameter keeps one meaning.
    const auto scale = scaleNamed(member(value, "scale"));
    if (!scale)
        return std::nullopt;
    AltDef alt;
    alt.scale = *scale;
    alt.gate = textMember(value, "gate", QString());
    alt.gateValues = integerElements(member(value, "gate_values"));
    alt.code = textMember(value, "short", QString());
    alt.name = textMember(value, "name", alt.code);
    alt.isFloat = isText(member(value, "type"), "float");
    alt.unit = textMember(value, "unit", noUnit.toString());
    alt.min = numberMember(value, "min", code + QStringLiteral(": alt min")).value_or(0.0);
    alt.max = numberMember(value, "max", code + QStringLiteral(": alt max")).value_or(0.0);
    return alt;
}

// The limit is the member name, "min" or "max". Both param and delta are needed: {"param": "St7",
// "delta": 1} gives a dependency on St7 with delta 1, and with either one missing there is none.
std::optional<Dep> depFrom(const Json &dyn, const char *limit, const QString &code) {
    const Json &value = member(dyn, limit);
    if (!value.is_object())
        return std::nullopt;
    const QString what = code + QStringLiteral(": dyn ") + QString::fromLatin1(limit) + QStringLiteral(" delta");
    const auto delta = numberMember(value, "delta", what);
    const QString param = textMember(value, "param", QString());
    if (!delta || param.isEmpty())
        return std::nullopt;
    Dep dep;
    dep.param = param;
    dep.delta = *delta;
    return dep;
}

// The order matters: the address and code come first because later messages name them, space and
// encoding precede the register key, and min and max precede the options that are checked against
// them.
ParamDef paramFrom(const Json &element, QSet<qint64> &usedKeys) {
    if (!element.is_object())
        refuse(QStringLiteral("parameter is not an object"));

    const Json &addrValue = member(element, "addr");
    const auto addr = intOf(addrValue);
    if (!addr || *addr < 0 || *addr > 65535)
        refuse(QStringLiteral("bad addr ") + textOf(addrValue));

    ParamDef def;
    def.addr = *addr;
    def.code = textMember(element, "short", QString()).trimmed();
    const QString &code = def.code;

    if (given(element, "space")) {
        const auto space = spaceNamed(member(element, "space"));
        if (!space)
            refuse(code + QStringLiteral(": unknown space ") + textOf(member(element, "space")));
        def.space = *space;
    }
    if (given(element, "enc")) {
        const auto encoding = encodingNamed(member(element, "enc"));
        if (!encoding)
            refuse(code + QStringLiteral(": unknown encoding ") + textOf(member(element, "enc")));
        def.encoding = *encoding;
    }

    // The key is taken only now, when address, space and encoding have their final values; taken
    // earlier, it would describe the defaults and not the register the pack means.
    const qint64 key = def.registerKey();
    if (usedKeys.contains(key))
        refuse(QStringLiteral("duplicate addr ") + QString::number(def.addr));
    usedKeys.insert(key);

    if (code.isEmpty())
        refuse(QStringLiteral("parameter at ") + QString::number(def.addr) + QStringLiteral(" has no code"));

    const auto scale = scaleNamed(member(element, "scale"));
    if (!scale)
        refuse(code + QStringLiteral(": unknown scale ") + textOf(member(element, "scale")));
    def.scale = *scale;

    // Only the exact text "R" makes a parameter read-only; a missing rw leaves it writable. An
    // input register must therefore state "R", or the next check refuses it.
    def.writable = !isText(member(element, "rw"), "R");
    if (def.space == RegSpace::input && def.writable)
        refuse(code + QStringLiteral(": an input register cannot be writable"));

    const auto min = numberMember(element, "min", code + QStringLiteral(": min"));
    const auto max = numberMember(element, "max", code + QStringLiteral(": max"));
    // This tests whether the limits are there, not their value, so 0 is a valid limit. Equal
    // limits pass the next check as well.
    if (!min || !max)
        refuse(code + QStringLiteral(": missing min/max"));
    if (*max < *min)
        refuse(code + QStringLiteral(": min ") + plainNumberText(*min) + QStringLiteral(" above max ") +
               plainNumberText(*max));
    def.min = *min;
    def.max = *max;

    def.options = optionsFrom(member(element, "options"), code, def.min, def.max);

    def.name = textMember(element, "name", code);
    def.isFloat = isText(member(element, "type"), "float");
    def.unit = textMember(element, "unit", noUnit.toString());
    def.alt = altFrom(member(element, "alt"), code);
    const Json &dyn = member(element, "dyn");
    // A dyn that is not an object is ignored, and the fixed limits then stand alone.
    if (dyn.is_object()) {
        def.minDep = depFrom(dyn, "min", code);
        def.maxDep = depFrom(dyn, "max", code);
    }
    const Json &category = member(element, "category");
    if (!category.is_null()) {
        if (!category.is_string())
            refuse(code + QStringLiteral(": category is not text: ") + textOf(category));
        def.category = textOf(category).trimmed();
    }
    // A value that ran past the last register would be read, or written word by word, at
    // addresses that wrap to the start of the map.
    if (def.addr + def.words() - 1 > 65535)
        refuse(code + QStringLiteral(": registers run past address 65535"));
    // The check above counts all words of the value: one of two words may start at 65534, but at
    // 65535 it would need address 65536.
    return def;
}

} // namespace

// The bytes are made from the member because the parameter has been moved from by then. Members
// are initialised in the order of their declaration, so _message has to be declared before _utf8.
PackError::PackError(QString message) : _message(std::move(message)), _utf8(_message.toUtf8()) {}

QString jsonValueText(const nlohmann::ordered_json &value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Indent -1 prints everything on one line. With the replace handler, invalid UTF-8 becomes a
    // replacement character; the default handler would throw while a refusal message is being
    // built.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

ControllerPack ControllerPack::fromJson(const nlohmann::ordered_json &object) {
    if (!object.is_object())
        refuse(QStringLiteral("pack is not a JSON object"));

    const Json &schema = member(object, "schemaVersion");
    const auto schemaValue = integerOf(schema);
    if (!schemaValue)
        refuse(QStringLiteral("schemaVersion missing"));
    // The version must be equal, so packs with a lower schema version are refused like those with
    // a higher one.
    if (*schemaValue != schemaVersion)
        refuse(QStringLiteral("pack schema v") + textOf(schema) + QStringLiteral(", this app understands v") +
               QString::number(schemaVersion));

    ControllerPack pack;
    pack.model = textMember(object, "model", QString()).trimmed();
    if (pack.model.isEmpty())
        refuse(QStringLiteral("model missing"));

    // Zero, negative numbers, 1.0 and "1" are all refused; the value is kept in 64 bits.
    const auto version = integerOf(member(object, "version"));
    if (!version || *version < 1)
        refuse(QStringLiteral("version must be a positive int"));
    pack.version = *version;

    const Json &parameters = member(object, "parameters");
    if (!parameters.is_array() || parameters.empty())
        refuse(QStringLiteral("no parameters"));

    // The set lives for one pack, so two packs may use the same registers but two parameters of
    // one pack may not.
    QSet<qint64> usedKeys;
    for (const Json &element : parameters)
        pack.params.append(paramFrom(element, usedKeys));

    // These come after the model check because display name and slug fall back to the model, which
    // is known to be non-empty here.
    pack.displayName = textMember(object, "displayName", pack.model);
    pack.slug = textMember(object, "slug", pack.model);
    pack.detectCodes = integerElements(member(object, "detectCodes"));
    return pack;
}

bool isValidUtf8(const QByteArray &bytes) {
    // Stateless makes a sequence cut off at the end of the bytes an error; otherwise the decoder
    // would wait for the rest in a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes); // decoding is what sets hasError()
    Q_UNUSED(decoded)
    return !decoder.hasError();
}

nlohmann::ordered_json parseJsonText(const QByteArray &utf8) {
    // The view copies nothing and carries the length, so a zero byte does not end the text early.
    const std::string_view text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // Packs come from the network: a deeply nested one would exhaust the stack inside the parser.
    if (!jsonNestingWithin(text))
        refuse(QStringLiteral("invalid JSON: nested more than %1 levels deep").arg(maxJsonNesting));
    try {
        return Json::parse(text);
    } catch (const Json::exception &e) {
        // Every refusal of the parser, a number too large for a double (out_of_range) as well as
        // a syntax error, is a file that is not acceptable: callers expect a PackError.
        // The library's own prefix ("[json.exception.parse_error.101] ") means nothing to a user.
        std::string_view detail = e.what();
        // The prefix is cut only if the message starts with '[' and contains "] "; otherwise it is
        // shown whole.
        if (const auto end = detail.find("] "); !detail.empty() && detail.front() == '[' && end != detail.npos)
            detail.remove_prefix(end + 2);
        refuse(QStringLiteral("invalid JSON: ") +
               QString::fromUtf8(detail.data(), static_cast<qsizetype>(detail.size())));
    }
}

ControllerPack ControllerPack::fromJsonText(const QByteArray &utf8) {
    // Checking the encoding first gives bad bytes a message of their own in place of a parser
    // error.
    if (!isValidUtf8(utf8))
        refuse(QStringLiteral("not valid UTF-8"));
    const Json document = parseJsonText(utf8);
    // fromJson makes the same test for callers that bring a parsed value; here the message speaks
    // of the text.
    if (!document.is_object())
        refuse(QStringLiteral("not a JSON object"));
    return fromJson(document);
}

} // namespace keldra
