/*
 * Follows the simulator's history file and answers what a cell held at a moment or over a stretch
 * of time. readMore turns each line into an entry of (time, value) in the queue of its cell, a
 * value being in force until the next entry, and forgetBefore trims the queues at the front. The
 * look-ups rely on each queue being in time order, which is the order of the lines in the file.
 * They know only what the last readMore brought in, so it has to run before a question about
 * recent moments.
 */
#include "soak_history.h"

#include <algorithm>
#include <ctime>
#include <set>

namespace keldra::soak {

qint64 nowMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

bool DeviceHistory::readMore() {
    if (!_file.isOpen()) {
        _file.setFileName(_path);
        if (!_file.open(QIODevice::ReadOnly))
            return false;
    }
    _partial += _file.readAll();
    qsizetype start = 0;
    for (qsizetype end = _partial.indexOf('\n'); end >= 0; end = _partial.indexOf('\n', start)) {
        const QList<QByteArray> fields = _partial.mid(start, end - start).split(' ');
        start = end + 1;
        // Four fields with single spaces between them: time in µs, space, address, value. "5000000
        // holding 12 40" makes holding register 12 hold 40 from 5 s on; a line of another shape is
        // passed over.
        if (fields.size() != 4)
            continue;
        Cell cell;
        if (fields[1] == "holding")
            cell.space = Space::holding;
        else if (fields[1] == "input")
            cell.space = Space::input;
        else if (fields[1] == "coil")
            cell.space = Space::coil;
        else
            continue;
        cell.address = fields[2].toInt();
        const qint64 micros = fields[0].toLongLong();
        _cells[keyOf(cell)].emplace_back(micros, fields[3].toInt());
        _readUpTo = std::max(_readUpTo, micros);
    }
    // What follows the last newline is a line still being written; the next call appends the rest
    // to it.
    _partial.remove(0, start);
    return true;
}

void DeviceHistory::forgetBefore(qint64 before) {
    // With changes at 10, 20 and 30, forgetting before 25 drops 10 and keeps 20, so valueAt(25)
    // still finds its answer.
    for (Changes &changes : _cells) {
        // Keep the last change at or before the moment: it says what the cell held then.
        while (changes.size() > 1 && changes[1].first <= before)
            changes.pop_front();
    }
}

qint64 DeviceHistory::changesKept() const {
    qint64 count = 0;
    for (const Changes &changes : _cells)
        count += qint64(changes.size());
    return count;
}

const DeviceHistory::Changes *DeviceHistory::changesOf(const Cell &cell) const {
    const auto it = _cells.constFind(keyOf(cell));
    return it == _cells.constEnd() ? nullptr : &*it;
}

std::optional<int> DeviceHistory::valueAt(const Cell &cell, qint64 micros) const {
    const Changes *changes = changesOf(cell);
    if (!changes || changes->empty() || changes->front().first > micros)
        return std::nullopt;
    // Finds the first change later than the moment; the one before it is in force, and a change
    // exactly at the moment already counts. The check above makes sure that there is one before.
    const auto after = std::upper_bound(changes->begin(), changes->end(), micros,
                                        [](qint64 t, const std::pair<qint64, int> &c) { return t < c.first; });
    return std::prev(after)->second;
}

// Values stand still between changes, so trying the start and each change covers every combination
// the cells held. With no cells at all, `matches` is asked once, with an empty list.
bool DeviceHistory::heldWithin(const QList<Cell> &cells, qint64 from, qint64 to,
                               const std::function<bool(const QList<int> &)> &matches) const {
    // Every moment at which one of the cells changed, and the start of the window.
    std::set<qint64> moments{from};
    for (const Cell &cell : cells) {
        const Changes *changes = changesOf(cell);
        if (!changes)
            return false;
        for (const auto &[micros, value] : *changes) {
            if (micros > from && micros <= to)
                moments.insert(micros);
        }
    }
    for (const qint64 moment : moments) {
        QList<int> values;
        for (const Cell &cell : cells) {
            const auto value = valueAt(cell, moment);
            // A cell whose value is not known yet at this moment leaves the list short, and the
            // moment is not offered to `matches`.
            if (!value)
                break;
            values.append(*value);
        }
        if (values.size() == cells.size() && matches(values))
            return true;
    }
    return false;
}

QList<int> DeviceHistory::valuesWithin(const Cell &cell, qint64 from, qint64 to) const {
    QList<int> values;
    const auto add = [&values](int v) {
        if (!values.contains(v))
            values.append(v);
    };
    if (const auto first = valueAt(cell, from))
        add(*first);
    if (const Changes *changes = changesOf(cell)) {
        for (const auto &[micros, value] : *changes) {
            if (micros > from && micros <= to)
                add(value);
        }
    }
    return values;
}

} // namespace keldra::soak
