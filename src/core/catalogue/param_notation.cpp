/*
 * Breaks each definition line down in stages: one pattern takes off address, code and name, the
 * rest is split at a semicolon into the definition and its alternative, and parseAttributes turns
 * the comma-separated marks of either part into optional fields. The callers then put defaults
 * where a field stayed empty. Option sets have to be parsed first, because definitions look their
 * names up in the map they are given. Rejected text ends in fail, whose exception stops the whole
 * parse, so no partial list comes back.
 */
#include "catalogue/param_notation.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <optional>

namespace keldra {
namespace {

// Both number readers below replace this sign with the ASCII hyphen before they convert.
const QChar minusSign(u'\u2212');

// Units a line may start with. Anything else in first place is an unknown mark, so that a
// misspelt mark can never turn into a unit.
const QStringList &knownUnits() {
    static const QStringList units = {
        QStringLiteral("°C"),    QStringLiteral("Min"),   QStringLiteral("Sec"),  QStringLiteral("Hrs"),
        QStringLiteral("Hours"), QStringLiteral("A"),     QStringLiteral("V"),    QStringLiteral("LPM"),
        QStringLiteral("kW"),    QStringLiteral("kVAr"),  QStringLiteral("kVA"),  QStringLiteral("Hz"),
        QStringLiteral("kWh"),   QStringLiteral("kVArh"), QStringLiteral("kVAh"), QStringLiteral("HH:MM"),
    };
    return units;
}

// Never returns, which is what lets callers dereference an optional right after testing it, with
// no else branch.
[[noreturn]] void fail(QStringView line, const QString &what) {
    throw NotationError(QStringLiteral("in line \"") + line.toString() + QStringLiteral("\": ") + what);
}

// Splits at sep where it is outside quotes, braces and brackets; pieces are trimmed.
QStringList splitTopLevel(QStringView text, QChar sep) {
    QStringList pieces;
    QString current;
    bool quoted = false;
    int depth = 0;
    // Quotes shield brackets as well as separators, and one depth counter serves both bracket
    // kinds. Split at commas, `A, {0 "OFF", 1 "ON"}, [P]` gives three pieces, because the inner
    // comma sits at depth 1.
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('{') || c == QLatin1Char('[')))
            ++depth;
        else if (!quoted && (c == QLatin1Char('}') || c == QLatin1Char(']')))
            --depth;
        if (c == sep && !quoted && depth == 0) {
            pieces.append(current.trimmed());
            current.clear();
            continue;
        }
        current.append(c);
    }
    // Added even when empty, so the result has at least one piece, and a trailing separator leaves
    // an empty one behind. Callers either refuse an empty piece or test for blank text beforehand.
    pieces.append(current.trimmed());
    return pieces;
}

std::optional<double> parseNumber(QString text) {
    text.replace(minusSign, QLatin1Char('-'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> parseInt(QString text) {
    text.replace(minusSign, QLatin1Char('-'));
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QList<int> parseIntList(QStringView line, const QString &text) {
    QList<int> values;
    // Empty text arrives here as one empty piece and is refused, so `{}` after a gate is an error
    // and not an empty list.
    for (const QString &piece : splitTopLevel(text, QLatin1Char(','))) {
        const auto value = parseInt(piece);
        if (!value)
            fail(line, QStringLiteral("\"%1\" is not a whole number").arg(piece));
        values.append(*value);
    }
    return values;
}

// Entries `0 "OFF", 1 "ON"` (without the braces).
OptionMap parseOptionEntries(QStringView line, const QString &text) {
    // A label may hold commas, since the split respects quotes, but not a quote, since there is no
    // escape for one.
    static const QRegularExpression entryPattern(QStringLiteral("^([−-]?\\d+) \"([^\"]*)\"$"));
    OptionMap::Map options;
    for (const QString &entry : splitTopLevel(text, QLatin1Char(','))) {
        const auto match = entryPattern.match(entry);
        if (!match.hasMatch())
            fail(line, QStringLiteral("option \"%1\" is not a number followed by a quoted label").arg(entry));
        const auto key = parseInt(match.captured(1));
        // The pattern sets no limit on the digits, so the conversion can still fail: 3000000000
        // fits no int.
        if (!key)
            fail(line, QStringLiteral("option key \"%1\" is out of range").arg(match.captured(1)));
        if (match.captured(2).isEmpty())
            fail(line, QStringLiteral("option %1 has no label").arg(*key));
        // emplace leaves an existing key alone and reports false. Keys are compared as numbers, so
        // 1 and 01 count as the same option.
        if (!options.emplace(*key, match.captured(2)).second)
            fail(line, QStringLiteral("option %1 is given twice").arg(*key));
    }
    if (options.empty())
        fail(line, QStringLiteral("empty option list"));
    return OptionMap(std::move(options));
}

// The attributes shared by a definition and its alternative.
struct Attributes {
    // An empty optional means that the mark was not given. That is how a repeat is noticed, and it
    // leaves the choice of default to the caller. readOnly needs no third state, as there is no
    // mark for its opposite.
    std::optional<QString> unit;
    std::optional<ScaleRule> scale;
    std::optional<std::pair<double, double>> range;
    std::optional<bool> isFloat;
    bool readOnly = false;
    std::optional<std::pair<RegSpace, RegEncoding>> storage;
    std::optional<Dep> minDep;
    std::optional<Dep> maxDep;
    std::optional<OptionMap> options;
    std::optional<QString> category;
};

// Each mark goes to the first form that fits it, and the last branch refuses whatever is left. On
// return the range is set, which both callers rely on when they dereference it without a test.
// With forAlternative, the marks that AltDef does not take over are refused: storage,
// dependencies, category and read-only.
Attributes parseAttributes(QStringView line, const QString &text, const OptionSets &sets, bool forAlternative) {
    // The separator is the single character …, not three dots. The number part is loose and would
    // match 1.2.3, so parseNumber has the final word on both ends.
    static const QRegularExpression rangePattern(
        QStringLiteral("^([−-]?[0-9.]+(?:e[+−-]?\\d+)?)…([−-]?[0-9.]+(?:e[+−-]?\\d+)?)$"));
    static const QRegularExpression storagePattern(QStringLiteral("^(holding|input) (u16|floatInverse|uint32|int64)$"));
    static const QRegularExpression depPattern(
        QStringLiteral("^(min|max) = (\\S+) ([+−-]) ([0-9.]+)(?: while (\\S+) ∈ \\{([^}]*)\\})?$"));
    static const QRegularExpression elsePattern(QStringLiteral("^else ([−-]?[0-9.]+)$"));
    static const QRegularExpression setPattern(QStringLiteral("^S\\d+$"));

    Attributes attrs;
    const auto once = [&](bool alreadySet, const QString &mark) {
        if (alreadySet)
            fail(line, QStringLiteral("\"%1\" repeats an attribute given before").arg(mark));
    };
    const auto notInAlternative = [&](const QString &mark) {
        if (forAlternative)
            fail(line, QStringLiteral("\"%1\" is not allowed in an alternative").arg(mark));
    };

    const QStringList marks = text.trimmed().isEmpty() ? QStringList() : splitTopLevel(text, QLatin1Char(','));
    // Points at the dependency read by the mark just before, and is null after any other mark, so
    // that an else binds to its direct neighbour alone. The target lies inside attrs, which stays
    // in place for the whole loop.
    std::optional<Dep> *lastDep = nullptr;
    for (qsizetype i = 0; i < marks.size(); ++i) {
        const QString &mark = marks[i];
        std::optional<Dep> *depHere = nullptr;
        QRegularExpressionMatch match;
        if (mark.isEmpty()) {
            fail(line, QStringLiteral("empty attribute"));
        } else if (i == 0 && knownUnits().contains(mark)) {
            // Needs no repeat check, because a unit counts in first place only. The same word
            // further on matches no form and ends as an unknown mark.
            attrs.unit = mark;
        } else if (mark == QStringLiteral("temp") || mark == QStringLiteral("×0.1")) {
            once(attrs.scale.has_value(), mark);
            attrs.scale = mark == QStringLiteral("temp") ? ScaleRule::temp : ScaleRule::fixed01;
        } else if ((match = rangePattern.match(mark)).hasMatch()) {
            once(attrs.range.has_value(), mark);
            const auto lo = parseNumber(match.captured(1));
            const auto hi = parseNumber(match.captured(2));
            if (!lo || !hi)
                fail(line, QStringLiteral("bad range \"%1\"").arg(mark));
            // Equal ends pass, so a range holding a single value is legal.
            if (*lo > *hi)
                fail(line, QStringLiteral("range \"%1\" has min above max").arg(mark));
            attrs.range = std::make_pair(*lo, *hi);
        } else if (mark == QStringLiteral("float") || mark == QStringLiteral("not float")) {
            once(attrs.isFloat.has_value(), mark);
            attrs.isFloat = mark == QStringLiteral("float");
        } else if (mark == QStringLiteral("read-only")) {
            notInAlternative(mark);
            once(attrs.readOnly, mark);
            attrs.readOnly = true;
        } else if ((match = storagePattern.match(mark)).hasMatch()) {
            notInAlternative(mark);
            once(attrs.storage.has_value(), mark);
            const RegSpace space = match.captured(1) == QStringLiteral("input") ? RegSpace::input : RegSpace::holding;
            const QString enc = match.captured(2);
            // The pattern lets just four encoding names through, so the last arm can stand for u16
            // without a test.
            const RegEncoding encoding = enc == QStringLiteral("floatInverse") ? RegEncoding::floatInverse
                                         : enc == QStringLiteral("uint32")     ? RegEncoding::uint32
                                         : enc == QStringLiteral("int64")      ? RegEncoding::int64
                                                                               : RegEncoding::u16;
            attrs.storage = std::make_pair(space, encoding);
        } else if ((match = depPattern.match(mark)).hasMatch()) {
            notInAlternative(mark);
            // Each limit has its own slot, so a line may carry one min and one max dependency, but
            // not two of the same.
            std::optional<Dep> &slot = match.captured(1) == QStringLiteral("min") ? attrs.minDep : attrs.maxDep;
            once(slot.has_value(), mark);
            Dep dep;
            dep.param = match.captured(2);
            const auto amount = parseNumber(match.captured(4));
            if (!amount)
                fail(line, QStringLiteral("bad offset in \"%1\"").arg(mark));
            // `max = C-OS − 1` gives the parameter C-OS and a delta of -1. The amount itself has
            // no sign in the pattern, and either minus character falls into the second arm.
            dep.delta = match.captured(3) == QStringLiteral("+") ? *amount : -*amount;
            // The group is empty when there is no while part. The values must then stay unread, as
            // parseIntList would refuse the empty text.
            if (!match.captured(5).isEmpty()) {
                dep.gate = match.captured(5);
                dep.gateValues = parseIntList(line, match.captured(6));
            }
            slot = dep;
            depHere = &slot;
        } else if ((match = elsePattern.match(mark)).hasMatch()) {
            // In `min = St7 + 1 while St1 ∈ {1, 2}, else −10` the pointer leads to the min slot,
            // whose gate is set. Without a gate a dependency is active at all times and its
            // fallback would have no use, so an else there is refused.
            if (!lastDep || !(*lastDep)->gate)
                fail(line, QStringLiteral("\"%1\" must follow a gated dependency").arg(mark));
            once((*lastDep)->fallback.has_value(), mark);
            (*lastDep)->fallback = parseNumber(match.captured(1));
            if (!(*lastDep)->fallback)
                fail(line, QStringLiteral("bad fallback in \"%1\"").arg(mark));
        } else if (mark.startsWith(QLatin1Char('{')) && mark.endsWith(QLatin1Char('}'))) {
            // A written-out list and a named set fill the same field, so a line that gives both is
            // refused as a repeat.
            once(attrs.options.has_value(), mark);
            attrs.options = parseOptionEntries(line, mark.mid(1, mark.size() - 2));
        } else if (setPattern.match(mark).hasMatch()) {
            once(attrs.options.has_value(), mark);
            const auto it = sets.find(mark);
            // The set has to be in the map already; a name is not resolved later.
            if (it == sets.end())
                fail(line, QStringLiteral("unknown option set %1").arg(mark));
            attrs.options = it->second;
        } else if (mark.startsWith(QLatin1Char('[')) && mark.endsWith(QLatin1Char(']'))) {
            notInAlternative(mark);
            once(attrs.category.has_value(), mark);
            attrs.category = mark.mid(1, mark.size() - 2).trimmed();
            if (attrs.category->isEmpty())
                fail(line, QStringLiteral("empty category"));
        } else {
            fail(line, QStringLiteral("unknown mark \"%1\"").arg(mark));
        }
        lastDep = depHere;
    }
    // The range is the one attribute without a default.
    if (!attrs.range)
        fail(line, QStringLiteral("no range min…max"));
    return attrs;
}

bool defaultIsFloat(ScaleRule scale) { return scale != ScaleRule::fixed10; }

AltDef parseAlternative(QStringView line, const QString &text, const OptionSets &sets) {
    static const QRegularExpression altPattern(
        QStringLiteral("^alt while (\\S+) ∈ \\{([^}]*)\\}: (\\S+) \"([^\"]*)\"(?: (.*))?$"));
    const auto match = altPattern.match(text);
    if (!match.hasMatch())
        fail(line, QStringLiteral("alternative \"%1\" is not `alt while G ∈ {…}: CODE \"Name\" marks`").arg(text));
    // The marks group is empty when nothing follows the name, and the missing range is then
    // reported from inside this call.
    const Attributes attrs = parseAttributes(line, match.captured(5), sets, true);
    AltDef alt;
    alt.gate = match.captured(1);
    alt.gateValues = parseIntList(line, match.captured(2));
    alt.code = match.captured(3);
    alt.name = match.captured(4);
    alt.scale = attrs.scale.value_or(ScaleRule::fixed10);
    // Has to follow the scale, from which the default is derived: no scale mark means fixed10 and
    // not float, while `temp` alone means float.
    alt.isFloat = attrs.isFloat.value_or(defaultIsFloat(alt.scale));
    alt.unit = attrs.unit.value_or(QStringLiteral("None"));
    alt.min = attrs.range->first;
    alt.max = attrs.range->second;
    alt.options = attrs.options.value_or(OptionMap());
    if (alt.gateValues.isEmpty())
        fail(line, QStringLiteral("alternative without gate values"));
    return alt;
}

} // namespace

OptionSets parseOptionSets(QStringView text) {
    static const QRegularExpression setLine(QStringLiteral("^(S\\d+): (.+)$"));
    OptionSets sets;
    for (const QStringView raw : text.split(QLatin1Char('\n'))) {
        const QStringView line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const auto match = setLine.match(line);
        if (!match.hasMatch())
            fail(line, QStringLiteral("an option set line reads `S1: 0 \"Label\", 1 \"Label\"`"));
        // The first set under a name is never overwritten; a second one is an error even if its
        // entries are equal.
        if (!sets.emplace(match.captured(1), parseOptionEntries(line, match.captured(2))).second)
            fail(line, QStringLiteral("option set %1 is given twice").arg(match.captured(1)));
    }
    return sets;
}

ParamDef parseParamLine(QStringView line, const OptionSets &sets) {
    // A code may contain blanks: its group stretches up to the first quoted text that is followed
    // by a colon and a blank.
    static const QRegularExpression head(QStringLiteral("^(\\d+) (.+?) \"([^\"]*)\": (.*)$"));
    const auto match = head.match(line);
    if (!match.hasMatch())
        fail(line, QStringLiteral("a definition reads `ADDR CODE \"Name\": marks`"));

    ParamDef def;
    bool ok = false;
    def.addr = match.captured(1).toInt(&ok);
    // The pattern admits digits only, so a negative address cannot get here, and ok turns false
    // for a number too long for an int.
    if (!ok || def.addr > 65535)
        fail(line, QStringLiteral("address out of 0…65535"));
    def.code = match.captured(2).trimmed();
    // The code group can run across an earlier quoted text that has no colon after it, and a quote
    // inside the code gives that away.
    if (def.code.isEmpty() || def.code.contains(QLatin1Char('"')))
        fail(line, QStringLiteral("bad code"));
    def.name = match.captured(3);

    // A semicolon inside an option label is protected by its quotes and does not start an
    // alternative.
    const QStringList parts = splitTopLevel(match.captured(4), QLatin1Char(';'));
    if (parts.size() > 2)
        fail(line, QStringLiteral("more than one alternative"));
    // parts[0] exists even for a line with no marks, because the split gives at least one piece.
    const Attributes attrs = parseAttributes(line, parts[0], sets, false);
    def.scale = attrs.scale.value_or(ScaleRule::fixed10);
    def.isFloat = attrs.isFloat.value_or(defaultIsFloat(def.scale));
    def.unit = attrs.unit.value_or(QStringLiteral("None"));
    def.min = attrs.range->first;
    def.max = attrs.range->second;
    // Without a storage mark the space and encoding stay as ParamDef initialises them. This has to
    // come before writable is worked out, which depends on the space.
    if (attrs.storage) {
        def.space = attrs.storage->first;
        def.encoding = attrs.storage->second;
    }
    // An input register cannot be written whatever the line says.
    def.writable = !attrs.readOnly && def.space == RegSpace::holding;
    if (def.space == RegSpace::input && !attrs.readOnly)
        fail(line, QStringLiteral("an input register must be marked read-only"));
    def.minDep = attrs.minDep;
    def.maxDep = attrs.maxDep;
    def.options = attrs.options.value_or(OptionMap());
    def.category = attrs.category.value_or(QString());
    // The alternative is parsed from its own marks alone and takes over nothing from the first
    // part: without a unit mark its unit is "None", whatever the definition's unit is.
    if (parts.size() == 2)
        def.alt = parseAlternative(line, parts[1], sets);
    return def;
}

// Addresses are not compared between lines, so two lines for the same address give two
// definitions.
QList<ParamDef> parseParamLines(QStringView text, const OptionSets &sets) {
    QList<ParamDef> defs;
    for (const QStringView raw : text.split(QLatin1Char('\n'))) {
        const QStringView line = raw.trimmed();
        if (!line.isEmpty())
            defs.append(parseParamLine(line, sets));
    }
    return defs;
}

} // namespace keldra
