#pragma once
// The soak's view of the wire: keldra-sim's frame log, read as it grows. Each request is paired
// with what became of it (not heard, its reply withheld, damaged, late, or whole and in time), so
// the judge knows
// which registers gave no answer and which faults a stretch of time held. Kept for the last few
// minutes only, like the register history.

#include "soak_history.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace keldra::soak {

struct Exchange {
    enum class Outcome {
        waiting, // no reply logged yet
        answered, // a whole reply with a good CRC that fits the request, within the time limit
        refused,  // a whole exception reply
        lost,     // not heard, or its reply withheld, damaged, garbled by noise or too late
    };
    qint64 seq = 0;
    qint64 at = 0; // the request's arrival, µs
    int function = 0;
    int address = 0; // first register or coil on the wire, from 0
    int count = 1;   // registers or coils read; 1 for a write
    int value = 0;   // the value written (functions 5 and 6)
    Outcome outcome = Outcome::waiting;
    qint64 replyAt = 0;
    QList<quint16> words; // the words of an answered register read

    bool isWrite() const { return function == 5 || function == 6; }
    // Whether the request reads (or writes) that cell; input registers by map address.
    bool covers(const Cell &cell, int inputShift) const;
    // How long the master can have waited on this exchange: the reply's delay, or the time limit
    // and what follows it when the reply never came in a usable form.
    qint64 costMicros() const;
};

class FrameLog {
public:
    FrameLog(QString path, int slave, int inputShift) : _path(std::move(path)), _slave(slave), _inputShift(inputShift) {}

    bool readMore();
    void forgetBefore(qint64 before);
    qint64 exchangesKept() const { return qint64(_exchanges.size()); }
    int inputShift() const { return _inputShift; }

    // Every exchange whose request arrived from `from` to `to`, oldest first.
    void forEachWithin(qint64 from, qint64 to, const std::function<void(const Exchange &)> &visit) const;
    // Whether a read of the cell ended without a usable answer in that stretch. A read is a run of
    // identical requests one after the other on the wire (the first attempt and its repeats); it
    // failed when the last of them got no usable answer. A read of the same register by someone
    // else that went through does not make up for it.
    bool readFailed(const Cell &cell, qint64 from, qint64 to) const;
    // The last moment at or before `at` when a read of one of the cells was answered (as far back
    // as the log is kept).
    std::optional<qint64> lastAnswerBefore(const QList<Cell> &cells, qint64 at) const;

private:
    void _onRequest(qint64 micros, const QByteArray &frame);
    void _onReply(qint64 micros, const QByteArray &frame, bool dropped);
    Exchange *_bySeq(qint64 seq);

    QString _path;
    int _slave;
    int _inputShift;
    QFile _file;
    QByteArray _partial;
    std::deque<Exchange> _exchanges;
    std::deque<qint64> _waiting; // seqs of requests without a reply yet, oldest first
    qint64 _nextSeq = 0;
};

} // namespace keldra::soak
