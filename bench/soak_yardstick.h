#pragma once
// What a value shown or written must be: worked out from what the soak told the simulator to be
// (its scale, its float order, its input shift) and from the simulator's register history, with
// the soak's own decoding. Never from what the program detected.

#include "soak_frames.h"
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

// After the simulator's scale (or a scanner channel's setting) changed, the program shows the old
// one until its next read of the register has gone through: the value it last got on the wire
// counts too. How far back the soak keeps the wire and the history for that, and how far it looks
// when the log holds no answer (at the very start).
constexpr qint64 scaleLagMicros = 60 * 1000000LL;

class Yardstick {
public:
    Yardstick(SimSetup setup, const DeviceHistory &history, const FrameLog &frames)
        : _setup(std::move(setup)), _history(history), _frames(frames) {}

    const SimSetup &setup() const { return _setup; }

    // The controller's temperature steps (0.1 or 1.0) the program may rightly use from `from` to
    // `to`: what the simulator held from the last answered read of its resolution register before
    // `from` until `to`; 0.1 for the scanners and the meter.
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
    // The values of a setting the program may rightly go by from `from` to `to`: those the device
    // held from its last answered read of them before `from` (or the allowed lag) until `to`.
    QList<int> _settingWithin(const QList<Cell> &cells, qint64 from, qint64 to) const;

    SimSetup _setup;
    const DeviceHistory &_history;
    const FrameLog &_frames;
};

} // namespace keldra::soak
