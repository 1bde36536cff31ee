// Reply recognition on any bytes: what the service's receive buffer may hold when noise, another
// slave's traffic, a damaged or a late reply comes in.

#include "fuzz_targets.h"

#include "bus/modbus_rtu.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace keldra::fuzz {
namespace {

// What one call of tryParse gave.
struct Outcome {
    enum Kind { response, refused, damaged } kind = response;
    QList<quint16> words;
    QList<bool> bits;
    int code = 0;
    bool operator==(const Outcome &) const = default;
};

[[noreturn]] void broken(const char *promise) { throw FuzzFinding(promise); }

quint8 byteAt(const QByteArray &bytes, qsizetype i) { return quint8(bytes.at(i)); }

// The frame a reply was taken from must be one: the slave and function asked for, a CRC that
// holds, and values that are the frame's own bytes.
void checkFrame(const QByteArray &consumed, const ModbusResponse &reply, int slave, int function) {
    const bool counted = function == ModbusRtu::fnReadCoils || function == ModbusRtu::fnReadHoldingRegisters ||
                         function == ModbusRtu::fnReadInputRegisters;
    // Noise ahead of the reply is dropped, so the frame starts at the first pair of this slave and
    // function and runs to the end of what was consumed.
    qsizetype start = 0;
    while (start + 1 < consumed.size() && !(byteAt(consumed, start) == quint8(slave) &&
                                            byteAt(consumed, start + 1) == quint8(function)))
        ++start;
    if (start + 5 > consumed.size())
        broken("a reply was taken from bytes without a frame of its slave and function");
    const qsizetype length = counted ? qsizetype(byteAt(consumed, start + 2)) + 5 : 8;
    if (start + length != consumed.size())
        broken("more or fewer bytes were consumed than the reply's frame holds");
    const QByteArray frame = consumed.mid(start);
    const quint16 crc = ModbusRtu::crc16(frame.constData(), frame.size() - 2);
    if (byteAt(frame, frame.size() - 2) != (crc & 0xFF) || byteAt(frame, frame.size() - 1) != (crc >> 8))
        broken("a reply with a wrong CRC was taken");
    if (function == ModbusRtu::fnReadCoils) {
        if (reply.bits.size() != byteAt(frame, 2) * 8 || !reply.words.isEmpty())
            broken("the coils of a reply are not its bytes' bits");
        for (qsizetype i = 0; i < reply.bits.size(); ++i) {
            if (reply.bits[i] != (((byteAt(frame, 3 + i / 8) >> (i % 8)) & 1) != 0))
                broken("the coils of a reply are not its bytes' bits");
        }
    } else if (counted) {
        if (reply.words.size() != byteAt(frame, 2) / 2 || !reply.bits.isEmpty())
            broken("the registers of a reply are not its words");
        for (qsizetype i = 0; i < reply.words.size(); ++i) {
            if (reply.words[i] != quint16((byteAt(frame, 3 + 2 * i) << 8) | byteAt(frame, 4 + 2 * i)))
                broken("the registers of a reply are not its words");
        }
    } else if (reply.words != QList<quint16>{quint16((byteAt(frame, 4) << 8) | byteAt(frame, 5))}) {
        broken("the echo of a write is not its value word");
    }
}

// Feeds the line in chunks ending at the given offsets, asking for replies after each chunk as
// the service does, until the first damaged frame (which empties the buffer, so what follows
// depends on how the bytes were cut).
QList<Outcome> outcomes(const QByteArray &line, int slave, int function, const QList<qsizetype> &chunkEnds) {
    QList<Outcome> seen;
    QByteArray buffer;
    qsizetype fed = 0;
    for (const qsizetype end : chunkEnds) {
        buffer += line.mid(fed, end - fed);
        fed = end;
        // Every reply consumes at least one byte, so this many calls always end the loop.
        for (qsizetype round = 0;; ++round) {
            if (round > line.size() + 1)
                broken("tryParse keeps answering without consuming the buffer");
            const QByteArray before = buffer;
            std::optional<ModbusResponse> reply;
            try {
                reply = ModbusRtu::tryParse(buffer, slave, function);
            } catch (const ModbusException &e) {
                if (e.fault() == ModbusFault::refused) {
                    if (before.size() - buffer.size() < 5 || !before.endsWith(buffer) || !e.code())
                        broken("an exception reply did not consume its frame");
                    seen.append({Outcome::refused, {}, {}, *e.code()});
                    continue;
                }
                if (!buffer.isEmpty())
                    broken("a damaged frame left bytes in the buffer");
                seen.append({Outcome::damaged, {}, {}, 0});
                return seen;
            }
            if (!reply) {
                if (!before.endsWith(buffer))
                    broken("tryParse changed bytes it kept");
                break;
            }
            if (buffer.size() >= before.size() || !before.endsWith(buffer))
                broken("a reply was taken without consuming its bytes from the front");
            checkFrame(before.left(before.size() - buffer.size()), *reply, slave, function);
            seen.append({Outcome::response, reply->words, reply->bits, 0});
        }
    }
    return seen;
}

} // namespace

void replyParsing(Input data) {
    if (data.size() < 3)
        return;
    const int slave = data[0];
    const int function = data[1];
    const QByteArray line(reinterpret_cast<const char *>(data.data() + 3), qsizetype(data.size() - 3));
    const qsizetype cut = qsizetype(data[2]) % (line.size() + 1);

    const QList<Outcome> whole = outcomes(line, slave, function, {line.size()});
    const QList<Outcome> split = outcomes(line, slave, function, {cut, line.size()});
    // A reply that arrives in two reads must give what it gives in one.
    if (whole != split)
        throw FuzzFinding("the replies found depend on how the bytes arrived");
}

} // namespace keldra::fuzz
