/*
 * Interprets raw meter words that the caller supplies, directly or through callbacks: it tries
 * float orders until a frequency looks right, probes for the run-hour counter, and formats the
 * results. isPlausibleRunHour is the shared test: the search accepts a value by it and
 * meterRunHour chooses the output form by it, so a value the search found is shown as a plain
 * number.
 */
#include "catalogue/meter.h"

#include <QStringList>

#include <cmath>

namespace keldra {
namespace {

constexpr double lowestMainsFrequency = 45.0;
constexpr double highestMainsFrequency = 65.0;
// Each is the first of two words, so the candidates overlap: 114 takes words 114 and 115, 115
// takes 115 and 116.
constexpr int runHourAddrs[] = {114, 115};

// Exponent form with two decimals and no padded exponent digits: 1.23e+7, 5.00e-3.
QString exponentText(double x) {
    QString text = QString::number(x, 'e', 2);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e < 0 || e + 2 >= text.size())
        return text;
    const QString mantissa = text.left(e + 2); // up to and including the exponent's sign
    QString digits = text.mid(e + 2);
    // One digit is kept, so 1.50e+00 becomes 1.50e+0 and not a bare sign.
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    return mantissa + digits;
}

} // namespace

int meterDecimals(const ParamDef &def) {
    if (def.space != RegSpace::input || def.encoding == RegEncoding::int64)
        return 0;
    static const QStringList powerFactors = {QStringLiteral("PF1"), QStringLiteral("PF2"), QStringLiteral("PF3"),
                                             QStringLiteral("PFa")};
    return powerFactors.contains(def.code) ? 3 : 2;
}

std::optional<FloatOrder> meterFloatOrderFor(quint16 w0, quint16 w1) {
    // 50 Hz is 0x42480000: the words 0x0000, 0x4248 match in the first order tried, while 0x4248,
    // 0x0000 give a tiny number there and match as big-endian. NaN fails both comparisons and
    // moves on.
    for (const FloatOrder order :
         {FloatOrder::wordSwapped, FloatOrder::bigEndian, FloatOrder::byteSwapped, FloatOrder::reversed}) {
        const double value = decodeFloat32(w0, w1, order);
        if (value >= lowestMainsFrequency && value <= highestMainsFrequency)
            return order;
    }
    return std::nullopt;
}

std::optional<MeterRunHourReading> meterRunHourFrom(const MeterFloatDecode &decode, const MeterWordAt &wordAt) {
    for (const int addr : runHourAddrs) {
        const auto w0 = wordAt(addr);
        const auto w1 = wordAt(addr + 1);
        if (!w0 || !w1)
            continue;
        const double hours = decode(*w0, *w1);
        if (isPlausibleRunHour(hours))
            return MeterRunHourReading{addr, hours};
    }
    return std::nullopt;
}

bool isPlausibleRunHour(double x) {
    if (!std::isfinite(x) || x < 0 || x >= 1'000'000)
        return false;
    // The fraction is read as minutes: 1234.30 gives 30 and passes, 1234.75 gives 75 and fails.
    // Rounding absorbs the binary error of fractions such as .30.
    return std::round((x - std::floor(x)) * 100) <= 59;
}

QString meterRunHour(std::optional<double> x) {
    if (!x)
        return QStringLiteral("--");
    if (isPlausibleRunHour(*x))
        return QString::number(*x, 'f', 2);
    if (std::isnan(*x))
        return QStringLiteral("NaN");
    if (std::isinf(*x))
        return *x > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return exponentText(*x);
}

QString meterWordsHex(const MeterWordAt &wordAt, int addr, int count) {
    QStringList words;
    for (int i = 0; i < count; ++i) {
        const auto word = wordAt(addr + i);
        if (!word)
            return QStringLiteral("--");
        words.append(QStringLiteral("%1").arg(*word, 4, 16, QLatin1Char('0')).toUpper());
    }
    return words.join(QLatin1Char(' '));
}

} // namespace keldra
