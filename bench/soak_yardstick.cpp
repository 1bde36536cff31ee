#include "soak_yardstick.h"

#include "soak_decode.h"

#include <cmath>

namespace keldra::soak {

namespace {

void addOnce(QList<double> &list, double v) {
    if (!list.contains(v))
        list.append(v);
}

// "PV3" -> (3, "PV"): a scanner channel's register, by the code's last digit.
std::optional<std::pair<int, QString>> channelOf(const QString &code) {
    if (code.size() < 2)
        return std::nullopt;
    const int n = code.back().digitValue();
    if (n < 1 || n > 8)
        return std::nullopt;
    return std::pair{n, code.left(code.size() - 1)};
}

// Adding 0.5 and flooring alone would take -2.5 to -2; working on the negated value gives
// -floor(3.0) = -3, the mirror of 2.5 to 3.
double roundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

} // namespace

QList<int> Yardstick::_settingWithin(const QList<Cell> &cells, qint64 from, qint64 to) const {
    // Only the first cell's history is read. The other cells just widen the search for the last
    // answer, so they must hold the same value as the first.
    const qint64 since = _frames.lastAnswerBefore(cells, from).value_or(from - scaleLagMicros);
    return _history.valuesWithin(cells.first(), since, to);
}

QList<double> Yardstick::scalesWithin(qint64 from, qint64 to) const {
    if (!_setup.isController() || !_setup.resolutionReg)
        return {0.1};
    // The setting and the live register the controller reports it in hold the same value.
    const QList<Cell> cells{{Space::holding, *_setup.resolutionReg},
                            {Space::holding, hardwareProfileFor(_setup.model).resolutionReg}};
    QList<double> scales;
    // Only the value 1 means whole degrees; any other value counts as tenths.
    for (const int v : _settingWithin(cells, from, to))
        addOnce(scales, v == 1 ? 1.0 : 0.1);
    return scales;
}

QList<double> Yardstick::_stepsOf(const ParamDef &def, qint64 from, qint64 to) const {
    QList<ScaleRule> rules{def.scale};
    if (def.alt)
        rules.append(def.alt->scale);
    // The simulated controller keeps its settings in the resolution it reports (it rewrites them
    // when the resolution changes); only a model that keeps its readouts in tenths shows those in
    // tenths while it reports whole degrees. Allowing tenths for every setting would let a program
    // that writes ten times the value, and shows it back in tenths, pass.
    bool readoutInTenths = false;
    if (_setup.isController() && _setup.tenthsReadouts()) {
        const HardwareProfile &p = hardwareProfileFor(_setup.model);
        readoutInTenths = def.space == RegSpace::holding &&
                          (def.addr == p.setpointReadoutReg || def.addr == p.logHighReg || def.addr == p.logLowReg);
    }
    QList<double> steps;
    for (const double scale : scalesWithin(from, to)) {
        for (const ScaleRule rule : rules) {
            addOnce(steps, stepOf(rule, scale));
            if (readoutInTenths && rule == ScaleRule::temp && scale == 1.0)
                addOnce(steps, 0.1);
        }
    }
    return steps;
}

QList<double> Yardstick::_divisorsOf(const ParamDef &def, qint64 from, qint64 to) const {
    if (!_setup.isScanner())
        return {1.0};
    const auto channel = channelOf(def.code);
    if (!channel)
        return {1.0};
    // Only these codes follow their channel's decimal point; other channel codes keep a divisor of
    // 1, apart from the two handled below.
    static const QSet<QString> processGroup{QStringLiteral("PV"),  QStringLiteral("A1S"), QStringLiteral("A2S"),
                                            QStringLiteral("A1H"), QStringLiteral("A2H"), QStringLiteral("LL"),
                                            QStringLiteral("HL")};
    const QString &base = channel->second;
    if (base == QStringLiteral("DCL") || base == QStringLiteral("DCH"))
        return {1000.0};
    if (!processGroup.contains(base))
        return {1.0};
    // The decimal point: the resolution register, unless the input type fixes it (the universal
    // scanner's RTD 0.1 has one decimal, its RTD 1 and thermocouples none, in °C or °F).
    const bool universal = _setup.model == QStringLiteral("KD-SCU-08");
    const int n = channel->first;
    QList<double> divisors;
    // Channel 1 has its input type at register 5 and its resolution at 21, channel 8 at 12 and 28.
    // Each type is paired with each resolution seen in the stretch.
    for (const int type : _settingWithin({{Space::holding, 5 + n - 1}}, from, to)) {
        // Types from 256 up are matched without that offset: 259 is treated as sensor 3.
        const int sensor = type >= 256 ? type - 256 : type;
        for (const int res : _settingWithin({{Space::holding, 21 + n - 1}}, from, to)) {
            int r = res;
            if (universal && sensor == 0)
                r = 1;
            else if (universal && sensor >= 1 && sensor <= 9)
                r = 0;
            addOnce(divisors, r == 1 ? 10.0 : r == 2 ? 100.0 : r == 3 ? 1000.0 : 1.0);
        }
    }
    return divisors;
}

QList<double> Yardstick::displaysOf(const ParamDef &def, int raw, qint64 from, qint64 to) const {
    QList<double> out;
    // Multi-word values go through displayOfWords instead.
    if (def.words() != 1)
        return out;
    for (const double step : _stepsOf(def, from, to)) {
        for (const double divisor : _divisorsOf(def, from, to))
            addOnce(out, signed16(raw) * step / divisor);
    }
    return out;
}

std::optional<double> Yardstick::displayOfWords(const ParamDef &def, const QList<int> &words) const {
    // Guards the indexing below; surplus words are ignored.
    if (words.size() < def.words())
        return std::nullopt;
    switch (def.encoding) {
    case RegEncoding::u16:
        return std::nullopt; // depends on the scale: displaysOf
    case RegEncoding::floatInverse:
        return floatFromWords(quint16(words[0]), quint16(words[1]), _setup.floatOrder);
    case RegEncoding::uint32:
        return double(uint32FromWords(quint16(words[0]), quint16(words[1])));
    case RegEncoding::int64:
        return double(int64FromWords({quint16(words[0]), quint16(words[1]), quint16(words[2]), quint16(words[3])}));
    }
    return std::nullopt;
}

QList<QList<int>> Yardstick::wordsFor(const ParamDef &def, double value, qint64 from, qint64 to) const {
    QList<QList<int>> out;
    const auto add = [&out](const QList<int> &words) {
        if (!out.contains(words))
            out.append(words);
    };
    switch (def.encoding) {
    case RegEncoding::u16:
        for (const double step : _stepsOf(def, from, to)) {
            // For example, -5 with step 0.1 and divisor 1 becomes -50, and the mask turns that
            // into the register word 65486.
            for (const double divisor : _divisorsOf(def, from, to))
                add({int(qint64(roundHalfAway(value * divisor / step)) & 0xFFFF)});
        }
        break;
    case RegEncoding::uint32: {
        // High word first: 120000 becomes 1 and 54464, as 1 * 65536 + 54464 = 120000.
        const auto raw = quint32(qint64(roundHalfAway(value)));
        add({int(raw >> 16), int(raw & 0xFFFF)});
        break;
    }
    case RegEncoding::floatInverse:
    case RegEncoding::int64:
        break; // not written by the soak
    }
    return out;
}

} // namespace keldra::soak
