#pragma once
// How samples are packed: a year of one-minute folds and a month of samples every three seconds
// must fit in a few tens of megabytes per controller. Rows of one sample each would cost their key
// and row overhead per poll, so a row holds a run of samples of one series (raw: up to a minute or
// 64 samples) or the folded minutes of one hour. Inside, values are integers at the channel's
// resolution, each written as the change from the one before as a variable-length integer: a
// temperature that did not move costs one byte.

#include "history/history_types.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>

namespace keldra::history {

// A value at its channel's resolution (22.4 with one decimal: 224) and back.
qint64 scaled(double value, int decimals);
double unscaled(qint64 value, int decimals);

// A run of raw samples of one series, being filled.
class RawChunk {
public:
    static constexpr qint64 maxSpan = 60000; // ms
    static constexpr int maxSamples = 64;

    RawChunk(QList<HistoryChannel> channels, qint64 firstTime);
    // Whether a sample at this time still belongs in this run.
    bool accepts(qint64 time) const;
    void append(qint64 time, const QList<double> &values);

    qint64 firstTime() const { return _first; }
    qint64 lastTime() const { return _last; }
    int count() const { return _count; }
    const QByteArray &bytes() const { return _bytes; }

private:
    QList<HistoryChannel> _channels;
    qint64 _first;
    qint64 _last;
    int _count = 0;
    QList<qint64> _previous;
    QByteArray _bytes;
};

// Each sample of a run in order: its time and, per channel, the scaled value (present[i] false for
// a missing one). Returns false when the bytes are damaged (what came before was still visited).
using RawVisitor = std::function<void(qint64 time, const qint64 *values, const bool *present)>;
bool decodeRaw(const QByteArray &bytes, qint64 firstTime, int channels, const RawVisitor &visit);

// One folded minute of one series. A value channel keeps its least, mean (one decimal more than the
// channel) and greatest value; a word keeps the bits seen set (in `max`; min and mean hold it too).
struct FoldedMinute {
    qint64 start = 0; // ms, a whole minute
    int samples = 0;
    QList<bool> present;
    QList<qint64> min, mean, max;
};

// The minutes of one hour, packed in order; decodeFolds returns false for damaged bytes.
QByteArray encodeFolds(const QList<FoldedMinute> &minutes, qint64 hourStart, const QList<HistoryChannel> &channels);
bool decodeFolds(const QByteArray &bytes, qint64 hourStart, const QList<HistoryChannel> &channels,
                 const std::function<void(const FoldedMinute &)> &visit);

// Folds samples minute by minute: feed them in time order, take the minutes.
class MinuteFolder {
public:
    explicit MinuteFolder(QList<HistoryChannel> channels);
    void add(qint64 time, const qint64 *values, const bool *present);
    QList<FoldedMinute> take();

private:
    void _close();
    QList<HistoryChannel> _channels;
    QList<FoldedMinute> _done;
    qint64 _minute = -1;
    int _samples = 0;
    QList<int> _counts;
    QList<qint64> _min, _max, _sum;
};

} // namespace keldra::history
