#pragma once
// The soak's view of what a simulated device held: keldra-sim's register history file, read as
// it grows, kept for the last few minutes only so that a long run holds no more than a short one.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace keldra::soak {

enum class Space { holding, input, coil };

// One register or coil: input registers by map address, coils by number from 1.
struct Cell {
    Space space = Space::holding;
    int address = 0;
    bool operator==(const Cell &) const = default;
};

// Monotonic microseconds (CLOCK_MONOTONIC), the clock of the history and the frame log.
qint64 nowMicros();

class DeviceHistory {
public:
    explicit DeviceHistory(QString path) : _path(std::move(path)) {}

    // Reads what was appended since the last call; false when the file cannot be read.
    bool readMore();
    // Forgets changes older than `before`, keeping each cell's value at that moment.
    void forgetBefore(qint64 before);
    // The last time the file told of; every change up to it has been read.
    qint64 readUpTo() const { return _readUpTo; }
    qint64 changesKept() const;

    // The value the cell held at that moment, if the history reaches back that far.
    std::optional<int> valueAt(const Cell &cell, qint64 micros) const;
    // True when at some moment from `from` to `to` the cells held values that `matches` accepts
    // together (the cells change in one step when the device writes them together).
    bool heldWithin(const QList<Cell> &cells, qint64 from, qint64 to,
                    const std::function<bool(const QList<int> &)> &matches) const;
    // The distinct values of one cell from `from` to `to`, oldest first, for a report.
    QList<int> valuesWithin(const Cell &cell, qint64 from, qint64 to) const;

private:
    using Changes = std::deque<std::pair<qint64, int>>; // time, value from then on
    static int keyOf(const Cell &cell) { return int(cell.space) << 17 | cell.address; }
    const Changes *changesOf(const Cell &cell) const;

    QString _path;
    QFile _file;
    QByteArray _partial; // a line not yet finished
    QHash<int, Changes> _cells;
    qint64 _readUpTo = 0;
};

} // namespace keldra::soak
