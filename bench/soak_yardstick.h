#pragma once
// What a value shown or written must be: worked out from what the soak told the simulator to be
// (its scale, its float order, its input shift) and from the simulator's register history, with
// the soak's own decoding. Never from what the program detected.

#include "soak_history.h"

#include "catalogue/register_metadata.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace keldra::soak {

// What the soak told keldra-sim to be.
struct SimSetup {
    QString model;
    // Controllers: the setting register through which the soak switches the controller between
    // tenths (0) and whole degrees (1).
    std::optional<int> resolutionReg;
    // Meter: the float order and the input shift of --float-order and --input-shift.
    FloatOrder floatOrder = FloatOrder::wordSwapped;
    int inputShift = 0;

    bool isMeter() const { return model == QStringLiteral("EMT-610"); }
    bool isScanner() const { return model.startsWith(QStringLiteral("KD-SC")); }
    bool isController() const { return !isMeter() && !isScanner(); }
    // "Keldra 4410" keeps its set point readout and logged extremes in tenths.
    bool tenthsReadouts() const { return model == QStringLiteral("Keldra 4410"); }
};

// After the simulator's scale changed, the program may show the old one until its next read of
// the resolution register has gone through; this long is allowed for that.
constexpr qint64 scaleLagMicros = 60 * 1000000LL;

class Yardstick {
public:
    Yardstick(SimSetup setup, const DeviceHistory &history) : _setup(std::move(setup)), _history(history) {}

    const SimSetup &setup() const { return _setup; }

    // The controller's temperature steps (0.1 or 1.0) that the simulator held from `from` (less
    // the allowed lag) to `to`; 0.1 for the scanners and the meter.
    QList<double> scalesWithin(qint64 from, qint64 to) const;

    // The display values a single-word register's raw word may show as, for the definition and
    // the scales and scanner channel settings of that stretch. Empty when the soak cannot say.
    QList<double> displaysOf(const ParamDef &def, int raw, qint64 from, qint64 to) const;
    // The display value of a multi-word register's words (first word first).
    std::optional<double> displayOfWords(const ParamDef &def, const QList<int> &words) const;
    // The raw words a display value is written as: one list per scale or channel setting of that
    // stretch. Empty when the soak does not write such a definition.
    QList<QList<int>> wordsFor(const ParamDef &def, double value, qint64 from, qint64 to) const;

private:
    // The steps of a single-word definition in that stretch (main and alternative meaning, tenths
    // of a degree while whole degrees are reported), and the scanner divisors.
    QList<double> _stepsOf(const ParamDef &def, qint64 from, qint64 to) const;
    QList<double> _divisorsOf(const ParamDef &def, qint64 from, qint64 to) const;

    SimSetup _setup;
    const DeviceHistory &_history;
};

} // namespace keldra::soak
