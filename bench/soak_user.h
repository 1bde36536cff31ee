#pragma once
// A technician at the keyboard during the soak: at random intervals reads every parameter, reads
// one, writes a valid value that the device does not hold yet (multi-word values too) or switches
// a coil to the state it is not in, on one device, one thing at a time. Now and then someone at the
// device changes a setting on its keypad and the technician then writes the value the program
// still shows; and on a schedule the controller is switched between tenths and whole degrees.

#include "soak_watch.h"

#include "base/completion.h"

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>

namespace keldra::soak {

// One line to the simulated device's control socket and its answer ("ok …" or "error: …").
using SimCommand = std::function<QString(const QString &)>;

struct UserFigures {
    qint64 readAlls = 0;
    qint64 reads = 0;
    qint64 readsAnswered = 0;
    qint64 writes = 0;
    qint64 multiWordWrites = 0;
    qint64 keypadWrites = 0; // the value shown written back after the device was changed at its keypad
    qint64 switches = 0;
    qint64 scaleChanges = 0;
    qint64 skipped = 0; // no acceptable new value found for the chosen parameter
    qint64 longestOperationMs = 0;
    QMap<QString, int> failures; // message → count, for refused or failed operations
};

class ScriptedUser {
public:
    // scaleEveryMicros: how often a controller's resolution is switched (0: never).
    ScriptedUser(DeviceWatch &watch, SimCommand sim, Findings &findings, std::uint64_t seed, qint64 scaleEveryMicros);

    // Acts until the monotonic time `until` (µs); settles finished() when done.
    QCoro::Task<void> run(qint64 until);
    const std::shared_ptr<Completion> &finished() const { return _finished; }
    const UserFigures &figures() const { return _figures; }

private:
    QCoro::Task<void> _readAll();
    QCoro::Task<void> _readOne();
    QCoro::Task<void> _writeOne();
    QCoro::Task<void> _switchCoil();
    void _changeScale();
    // Whether the scripted user writes this definition at all.
    bool _writes(const ParamDef &def) const;
    // A value the edit dialog lets through for the effective definition that `accept` likes.
    std::optional<double> _pickValue(const ParamDef &e, const std::function<bool(double)> &accept);
    // What the simulated device holds in those cells, read through its control socket.
    std::optional<QList<int>> _held(const QList<Cell> &cells);
    // Puts the words into the device as a person at its keypad would.
    bool _setOnDevice(const QList<Cell> &cells, const QList<int> &words);
    int _below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_random); }
    void _failed(const QString &message) { ++_figures.failures[message]; }

    DeviceWatch &_watch;
    SimCommand _sim;
    Findings &_findings;
    std::mt19937_64 _random;
    qint64 _scaleEvery;
    std::shared_ptr<Completion> _finished = Completion::create();
    UserFigures _figures;
};

} // namespace keldra::soak
