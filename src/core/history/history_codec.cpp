/*
 * Packs samples and minute summaries into byte strings and reads them back, and folds raw samples
 * into those summaries. Numbers become scaled integers, then differences from the previous present
 * value of the same channel, then variable-length integers, so bytes can only be read from the
 * start and in the order they were written. The encoders and decoders share no header or version
 * mark: the caller must supply the same start time and the same channels in the same order on both
 * sides. Decoded raw rows have the shape MinuteFolder::add takes, and the minutes it yields are
 * what encodeFolds packs.
 */
#include "history/history_codec.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace keldra::history {
namespace {

constexpr std::array<double, 10> powers{1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Decimals outside 0 to 9 are clamped rather than rejected, which keeps the table index in range.
double power(int decimals) { return powers[static_cast<size_t>(std::clamp(decimals, 0, 9))]; }

// Interleaves signs so that small changes either way stay small unsigned numbers: 0, -1, 1, -2
// become 0, 1, 2, 3. Without it a drop of 1 would take ten bytes as a varint.
quint64 zigzag(qint64 value) {
    return (static_cast<quint64>(value) << 1) ^ static_cast<quint64>(value >> 63);
}
qint64 unzigzag(quint64 value) { return static_cast<qint64>(value >> 1) ^ -static_cast<qint64>(value & 1); }

// Seven bits per byte, lowest first, with the top bit set while more follow: 300 is written as
// 0xAC 0x02.
void putVarint(QByteArray &out, quint64 value) {
    while (value >= 0x80) {
        out.append(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.append(static_cast<char>(value));
}

// Reads variable-length integers from a run; once anything is wrong it stays wrong.
class Reader {
public:
    explicit Reader(const QByteArray &bytes)
        : _at(reinterpret_cast<const uchar *>(bytes.constData())), _end(_at + bytes.size()) {}
    bool atEnd() const { return _at == _end; }
    bool ok() const { return _ok; }
    // Fails when the run ends inside a number or a tenth byte still asks for more. The 0 returned
    // then reads as a missing value in takeToken, so decoders can finish a row and test ok() once.
    quint64 next() {
        quint64 value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (_at == _end) {
                _ok = false;
                return 0;
            }
            const uchar byte = *_at++;
            value |= static_cast<quint64>(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value;
        }
        _ok = false;
        return 0;
    }

private:
    const uchar *_at;
    const uchar *_end;
    bool _ok = true;
};

// A value as its change from the one before, 0 for a missing one.
void putToken(QByteArray &out, bool present, qint64 value, qint64 &previous) {
    if (!present) {
        out.append('\0');
        return;
    }
    // The added 1 keeps token 0 free for a missing value: 223 after 224 is a change of -1, zigzag
    // 1, token 2. A missing value leaves `previous` alone, so the next present one is measured
    // from the last present one.
    putVarint(out, zigzag(value - previous) + 1);
    previous = value;
}

bool takeToken(Reader &in, qint64 &value, qint64 &previous) {
    const quint64 token = in.next();
    if (token == 0)
        return false;
    previous += unzigzag(token - 1);
    value = previous;
    return true;
}

} // namespace

qint64 scaled(double value, int decimals) { return std::llround(value * power(decimals)); }
double unscaled(qint64 value, int decimals) { return static_cast<double>(value) / power(decimals); }

RawChunk::RawChunk(QList<HistoryChannel> channels, qint64 firstTime)
    : _channels(std::move(channels)), _first(firstTime), _last(firstTime), _previous(_channels.size(), 0) {}

// append() does not check these limits itself, so ask here first. With a first time of 0, a sample
// at 59999 fits and one at 60000 needs a new chunk.
bool RawChunk::accepts(qint64 time) const {
    return _count < maxSamples && time >= _last && time - _first < maxSpan;
}

void RawChunk::append(qint64 time, const QList<double> &values) {
    putVarint(_bytes, zigzag(time - _last));
    _last = time;
    for (qsizetype i = 0; i < _channels.size(); ++i) {
        // A list shorter than the channels counts as missing at its end, so each row still holds
        // one token per channel, as decodeRaw expects. Infinite or NaN values must not reach
        // llround, whose result for them is unspecified.
        const double value = i < values.size() ? values[i] : missingValue();
        const bool present = !isMissing(value) && std::isfinite(value);
        putToken(_bytes, present, present ? scaled(value, _channels[i].decimals) : 0, _previous[i]);
    }
    ++_count;
}

bool decodeRaw(const QByteArray &bytes, qint64 firstTime, int channels, const RawVisitor &visit) {
    Reader in(bytes);
    QList<qint64> previous(channels, 0);
    QList<qint64> values(channels, 0);
    std::unique_ptr<bool[]> present(new bool[static_cast<size_t>(std::max(channels, 1))]);
    qint64 time = firstTime;
    while (!in.atEnd()) {
        time += unzigzag(in.next());
        for (int i = 0; i < channels; ++i)
            present[static_cast<size_t>(i)] = takeToken(in, values[i], previous[i]);
        // Tested before the visit, so a row cut off halfway is never handed on.
        if (!in.ok())
            return false;
        visit(time, values.constData(), present.get());
    }
    return true;
}

QByteArray encodeFolds(const QList<FoldedMinute> &minutes, qint64 hourStart, const QList<HistoryChannel> &channels) {
    QByteArray out;
    const qsizetype n = channels.size();
    QList<qint64> pMin(n, 0), pMean(n, 0), pMax(n, 0);
    for (const FoldedMinute &minute : minutes) {
        putVarint(out, static_cast<quint64>((minute.start - hourStart) / 60000));
        putVarint(out, static_cast<quint64>(minute.samples));
        for (qsizetype i = 0; i < n; ++i) {
            const bool present = minute.present.value(i);
            if (channels[i].kind == HistoryChannel::Kind::word) {
                putToken(out, present, minute.max.value(i), pMax[i]);
                continue;
            }
            // The token of the minimum speaks for all three numbers: mean and maximum follow only
            // when it is present, and so go without the added 1.
            putToken(out, present, minute.min.value(i), pMin[i]);
            if (present) {
                putVarint(out, zigzag(minute.mean[i] - pMean[i]));
                putVarint(out, zigzag(minute.max[i] - pMax[i]));
                pMean[i] = minute.mean[i];
                pMax[i] = minute.max[i];
            }
        }
    }
    return out;
}

bool decodeFolds(const QByteArray &bytes, qint64 hourStart, const QList<HistoryChannel> &channels,
                 const std::function<void(const FoldedMinute &)> &visit) {
    Reader in(bytes);
    const qsizetype n = channels.size();
    QList<qint64> pMin(n, 0), pMean(n, 0), pMax(n, 0);
    // One object is reused for all visits, and a missing channel keeps numbers from an earlier
    // minute. Visitors must check `present` and copy what they want to keep.
    FoldedMinute minute;
    minute.present.resize(n);
    minute.min.resize(n);
    minute.mean.resize(n);
    minute.max.resize(n);
    while (!in.atEnd()) {
        minute.start = hourStart + static_cast<qint64>(in.next()) * 60000;
        minute.samples = static_cast<int>(in.next());
        for (qsizetype i = 0; i < n; ++i) {
            if (channels[i].kind == HistoryChannel::Kind::word) {
                minute.present[i] = takeToken(in, minute.max[i], pMax[i]);
                minute.min[i] = minute.mean[i] = minute.max[i];
                continue;
            }
            minute.present[i] = takeToken(in, minute.min[i], pMin[i]);
            if (minute.present[i]) {
                pMean[i] += unzigzag(in.next());
                pMax[i] += unzigzag(in.next());
                minute.mean[i] = pMean[i];
                minute.max[i] = pMax[i];
            }
        }
        if (!in.ok())
            return false;
        visit(minute);
    }
    return true;
}

MinuteFolder::MinuteFolder(QList<HistoryChannel> channels)
    : _channels(std::move(channels)), _counts(_channels.size(), 0), _min(_channels.size(), 0),
      _max(_channels.size(), 0), _sum(_channels.size(), 0) {}

void MinuteFolder::add(qint64 time, const qint64 *values, const bool *present) {
    // Rounds down to the whole minute: 125000 gives 120000. The idle value -1 is no multiple of
    // 60000, so the first sample always opens a minute.
    const qint64 minute = time - ((time % 60000) + 60000) % 60000;
    if (minute != _minute) {
        _close();
        _minute = minute;
    }
    // Counted even when all channels are missing, so such a minute is still recorded.
    ++_samples;
    for (qsizetype i = 0; i < _channels.size(); ++i) {
        if (!present[i])
            continue;
        const qint64 v = values[i];
        if (_channels[i].kind == HistoryChannel::Kind::word) {
            // The first value of a minute must overwrite, because _close() resets only the counts
            // and `_max` still holds the previous minute's bits.
            _max[i] = _counts[i] ? (_max[i] | v) : v;
        } else if (_counts[i] == 0) {
            _min[i] = _max[i] = v;
            _sum[i] = v;
        } else {
            _min[i] = std::min(_min[i], v);
            _max[i] = std::max(_max[i], v);
            _sum[i] += v;
        }
        ++_counts[i];
    }
}

void MinuteFolder::_close() {
    if (_minute < 0 || _samples == 0)
        return;
    FoldedMinute done;
    done.start = _minute;
    done.samples = _samples;
    const qsizetype n = _channels.size();
    done.present.resize(n);
    done.min.resize(n);
    done.mean.resize(n);
    done.max.resize(n);
    for (qsizetype i = 0; i < n; ++i) {
        done.present[i] = _counts[i] > 0;
        if (!done.present[i])
            continue;
        if (_channels[i].kind == HistoryChannel::Kind::word) {
            done.min[i] = done.mean[i] = done.max[i] = _max[i];
        } else {
            done.min[i] = _min[i];
            done.max[i] = _max[i];
            // Ten times the sum gives the mean its extra decimal: 224, 225 and 225 sum to 674, and
            // 6740 / 3 rounds to 2247, meaning 22.47 for a channel with one decimal.
            done.mean[i] = std::llround(static_cast<double>(_sum[i]) * 10.0 / _counts[i]);
        }
        _counts[i] = 0;
    }
    _samples = 0;
    _done.append(std::move(done));
}

// Also closes the minute in progress. Samples added later for that same minute start a second fold
// with the same start time, so call this on a minute boundary or at the end of the input.
QList<FoldedMinute> MinuteFolder::take() {
    _close();
    _minute = -1;
    return std::exchange(_done, {});
}

} // namespace keldra::history
