/*
 * Turns values into the JSON and plain text that commands print. Numbers are cleaned of binary
 * noise first, and missing values become null in JSON or dashes in text. Outside text passes
 * through shown() before it reaches alignedTable(), because the table measures and pads its cells
 * exactly as given and escapes nothing itself. The functions keep no state, so they can be called
 * in any order.
 */
#include "cli_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace keldra::cli {

Json number(double value) {
    if (!std::isfinite(value))
        return nullptr;
    const auto single = static_cast<float>(value);
    // Equality after the round trip means the value fits a float exactly. to_chars then gives the
    // shortest text that names this float, and reading it back as a double turns
    // 230.10000610351562 into 230.1.
    if (std::isfinite(single) && static_cast<double>(single) == value) {
        char text[32];
        const auto [end, error] = std::to_chars(text, text + sizeof text, single);
        if (error == std::errc())
            return std::strtod(std::string(text, end).c_str(), nullptr);
    }
    // Other values are rounded to nine decimals: 0.30000000000000004 becomes 300000000 / 1e9 =
    // 0.3. Below 1e6 the scaled value stays under 1e15, where a double still holds every whole
    // number; larger values are passed on unrounded.
    if (std::fabs(value) < 1e6)
        return std::round(value * 1e9) / 1e9;
    return value;
}

Json number(std::optional<double> value) { return value ? number(*value) : Json(nullptr); }
Json integer(std::optional<int> value) { return value ? Json(*value) : Json(nullptr); }
Json text(const std::optional<QString> &value) { return value ? Json(utf8(*value)) : Json(nullptr); }

QString prettyJson(const Json &json) { return QString::fromStdString(json.dump(2)) + QLatin1Char('\n'); }
QString jsonLine(const Json &json) { return QString::fromStdString(json.dump()) + QLatin1Char('\n'); }

namespace {

bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

} // namespace

QString shown(const QString &text) {
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!isControl(u))
            out += c;
        else if (u == u'\t')
            out += QStringLiteral("\\t");
        else if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\r')
            out += QStringLiteral("\\r");
        else
            out += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return out;
}

QStringList shown(const QStringList &texts) {
    QStringList out;
    out.reserve(texts.size());
    for (const QString &text : texts)
        out.append(shown(text));
    return out;
}

QString orDashes(std::optional<int> value) { return value ? QString::number(*value) : QStringLiteral("--"); }

QString onOff(bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); }

QString fixed(double value, int decimals) {
    const double factor = std::pow(10.0, decimals);
    // Rounding happens here, before formatting: 0.125 with two decimals is 12.5, then 13, then
    // "0.13". A small negative such as -0.04 with one decimal rounds to minus zero, which the test
    // below replaces so that "0.0" is printed and not "-0.0".
    const double rounded = std::round(value * factor) / factor;
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', decimals);
}

QString alignedTable(const QList<QStringList> &rows) {
    QList<qsizetype> widths;
    for (const QStringList &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    QString out;
    for (const QStringList &row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out += line + QLatin1Char('\n');
    }
    return out;
}

bool stderrIsTerminal() {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr));
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

} // namespace keldra::cli
