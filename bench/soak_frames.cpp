#include "soak_frames.h"

#include "soak_decode.h"

#include <algorithm>

namespace keldra::soak {

namespace {

// A reply later than this after its request may have missed the master's time limit (700 ms for
// reads, 1800 ms for writes); it is not counted as an answer the master surely had.
constexpr qint64 readAnswerLimit = 600000;
constexpr qint64 writeAnswerLimit = 1500000;
// What an exchange without a usable reply can cost the master: the time limit, the grace wait
// and the pause before the next attempt.
constexpr qint64 lostReadCost = 1500000;
constexpr qint64 lostWriteCost = 2500000;
// No reply comes this long after its request: the request went unanswered.
constexpr qint64 replyHorizon = 3000000;

quint8 byteAt(const QByteArray &bytes, qsizetype i) { return quint8(bytes.at(i)); }

bool crcGood(const QByteArray &frame) {
    if (frame.size() < 4)
        return false;
    const quint16 crc = crc16(frame.left(frame.size() - 2));
    return byteAt(frame, frame.size() - 2) == (crc & 0xFF) && byteAt(frame, frame.size() - 1) == (crc >> 8);
}

int wordAt(const QByteArray &bytes, qsizetype i) { return byteAt(bytes, i) << 8 | byteAt(bytes, i + 1); }

} // namespace

bool Exchange::covers(const Cell &cell, int inputShift) const {
    switch (cell.space) {
    case Space::holding:
        if (function == 3)
            return cell.address >= address && cell.address < address + count;
        return function == 6 && cell.address == address;
    case Space::input: {
        const int wire = cell.address + inputShift;
        return function == 4 && wire >= address && wire < address + count;
    }
    case Space::coil:
        if (function == 1)
            return cell.address - 1 >= address && cell.address - 1 < address + count;
        return function == 5 && cell.address - 1 == address;
    }
    return false;
}

qint64 Exchange::costMicros() const {
    if (outcome == Outcome::answered || outcome == Outcome::refused)
        return replyAt - at + 50000;
    return isWrite() ? lostWriteCost : lostReadCost;
}

bool FrameLog::readMore() {
    if (!_file.isOpen()) {
        _file.setFileName(_path);
        if (!_file.open(QIODevice::ReadOnly))
            return false;
    }
    _partial += _file.readAll();
    qsizetype start = 0;
    for (qsizetype end = _partial.indexOf('\n'); end >= 0; end = _partial.indexOf('\n', start)) {
        const QByteArray line = _partial.mid(start, end - start);
        start = end + 1;
        const qsizetype firstSpace = line.indexOf(' ');
        const qsizetype secondSpace = line.indexOf(' ', firstSpace + 1);
        if (firstSpace < 0 || secondSpace < 0)
            continue;
        const qint64 micros = line.left(firstSpace).toLongLong();
        const QByteArray tag = line.mid(firstSpace + 1, secondSpace - firstSpace - 1);
        const QByteArray frame = QByteArray::fromHex(line.mid(secondSpace + 1));
        if (tag == "req")
            _onRequest(micros, frame);
        else if (tag == "rep" || tag == "drop" || tag == "unheard")
            _onReply(micros, frame, tag != "rep"); // an unheard request gets no reply either
    }
    _partial.remove(0, start);
    return true;
}

void FrameLog::_onRequest(qint64 micros, const QByteArray &frame) {
    // Our master only sends whole requests of eight bytes to one slave.
    if (frame.size() != 8 || byteAt(frame, 0) != _slave || !crcGood(frame))
        return;
    Exchange e;
    e.seq = _nextSeq++;
    e.at = micros;
    e.function = byteAt(frame, 1);
    e.address = wordAt(frame, 2);
    if (e.function == 5 || e.function == 6)
        e.value = wordAt(frame, 4);
    else
        e.count = wordAt(frame, 4);
    _exchanges.push_back(e);
    _waiting.push_back(e.seq);
}

Exchange *FrameLog::_bySeq(qint64 seq) {
    if (_exchanges.empty() || seq < _exchanges.front().seq || seq > _exchanges.back().seq)
        return nullptr;
    return &_exchanges[std::size_t(seq - _exchanges.front().seq)];
}

void FrameLog::_onReply(qint64 micros, const QByteArray &frame, bool dropped) {
    // Replies leave in the order of their requests, but a withheld one (or a request not heard) is
    // logged at once while a late one ahead of it is logged when it is written: a withheld reply
    // belongs to the newest request, a written one to the oldest still waiting.
    while (!_waiting.empty()) {
        const Exchange *oldest = _bySeq(_waiting.front());
        if (!oldest || micros - oldest->at <= replyHorizon)
            break;
        _waiting.pop_front();
    }
    if (_waiting.empty())
        return;
    Exchange *e = nullptr;
    if (dropped) {
        e = _bySeq(_waiting.back());
        _waiting.pop_back();
    } else {
        e = _bySeq(_waiting.front());
        _waiting.pop_front();
    }
    if (!e)
        return;
    e->replyAt = micros;
    e->outcome = Exchange::Outcome::lost;
    if (dropped || !crcGood(frame) || byteAt(frame, 0) != _slave)
        return;
    const qint64 delay = micros - e->at;
    if (delay > (e->isWrite() ? writeAnswerLimit : readAnswerLimit))
        return;
    const int f = byteAt(frame, 1);
    if (f == (e->function | 0x80) && frame.size() == 5) {
        e->outcome = Exchange::Outcome::refused;
        return;
    }
    if (f != e->function)
        return;
    if (e->function == 3 || e->function == 4) {
        if (frame.size() != 5 + 2 * e->count || byteAt(frame, 2) != 2 * e->count)
            return;
        for (int i = 0; i < e->count; ++i)
            e->words.append(quint16(wordAt(frame, 3 + 2 * i)));
    } else if (e->function == 1) {
        const int bytes = (e->count + 7) / 8;
        if (frame.size() != 5 + bytes || byteAt(frame, 2) != bytes)
            return;
    } else if (frame.size() != 8 || wordAt(frame, 2) != e->address || wordAt(frame, 4) != e->value) {
        return; // a write's reply echoes the request
    }
    e->outcome = Exchange::Outcome::answered;
}

void FrameLog::forgetBefore(qint64 before) {
    // A request that long ago gets no reply any more.
    while (!_exchanges.empty() && _exchanges.front().at < before)
        _exchanges.pop_front();
    while (!_waiting.empty() && (_exchanges.empty() || _waiting.front() < _exchanges.front().seq))
        _waiting.pop_front();
}

void FrameLog::forEachWithin(qint64 from, qint64 to, const std::function<void(const Exchange &)> &visit) const {
    const auto first = std::lower_bound(_exchanges.begin(), _exchanges.end(), from,
                                        [](const Exchange &e, qint64 t) { return e.at < t; });
    for (auto it = first; it != _exchanges.end() && it->at <= to; ++it)
        visit(*it);
}

std::optional<qint64> FrameLog::lastAnswerBefore(const QList<Cell> &cells, qint64 at) const {
    const auto end = std::upper_bound(_exchanges.begin(), _exchanges.end(), at,
                                      [](qint64 t, const Exchange &e) { return t < e.at; });
    for (auto it = std::make_reverse_iterator(end); it != _exchanges.rend(); ++it) {
        if (it->outcome != Exchange::Outcome::answered || it->isWrite())
            continue;
        if (std::any_of(cells.cbegin(), cells.cend(), [&](const Cell &cell) { return it->covers(cell, _inputShift); }))
            return it->at;
    }
    return std::nullopt;
}

bool FrameLog::readFailed(const Cell &cell, qint64 from, qint64 to) const {
    bool failed = false;
    const Exchange *previous = nullptr;
    const auto endOfRun = [&](const Exchange *last) {
        if (last && !last->isWrite() && last->covers(cell, _inputShift) && last->outcome != Exchange::Outcome::answered)
            failed = true;
    };
    forEachWithin(from, to, [&](const Exchange &e) {
        const bool sameRequest = previous && previous->function == e.function && previous->address == e.address &&
                                 previous->count == e.count && previous->value == e.value;
        if (previous && !sameRequest)
            endOfRun(previous);
        previous = &e;
    });
    endOfRun(previous);
    return failed;
}

} // namespace keldra::soak
