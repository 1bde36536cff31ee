#pragma once
// A technician at the keyboard during the soak: at random intervals reads every parameter, reads
// one, writes a valid value or switches a coil (writes allowed), on one device, one thing at a time.

#include "soak_watch.h"

#include "base/completion.h"

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <random>

namespace keldra::soak {

struct UserFigures {
    qint64 readAlls = 0;
    qint64 reads = 0;
    qint64 readsAnswered = 0;
    qint64 writes = 0;
    qint64 switches = 0;
    qint64 skipped = 0;          // no acceptable value found for the chosen parameter
    qint64 longestOperationMs = 0;
    QMap<QString, int> failures; // message → count, for refused or failed operations
};

class ScriptedUser {
public:
    ScriptedUser(DeviceWatch &watch, Findings &findings, std::uint64_t seed);

    // Acts until the monotonic time `until` (µs); settles finished() when done.
    QCoro::Task<void> run(qint64 until);
    const std::shared_ptr<Completion> &finished() const { return _finished; }
    const UserFigures &figures() const { return _figures; }

private:
    QCoro::Task<void> _readAll();
    QCoro::Task<void> _readOne();
    QCoro::Task<void> _writeOne();
    QCoro::Task<void> _switchCoil();
    int _below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_random); }
    void _failed(const QString &message) { ++_figures.failures[message]; }

    DeviceWatch &_watch;
    Findings &_findings;
    std::mt19937_64 _random;
    std::shared_ptr<Completion> _finished = Completion::create();
    UserFigures _figures;
};

} // namespace keldra::soak
