/*
 * Builds eight-byte Modbus RTU requests and recognises the replies in a byte stream that may
 * arrive in pieces or with noise in front. The request builders share one frame layout and end it
 * with a CRC. On the way back, the parser searches the caller's buffer for the expected slave and
 * function, waits until the whole reply is there, checks its CRC and only then decodes it. No
 * state is kept between calls, so unfinished bytes must stay in the caller's buffer.
 */
#include "bus/modbus_rtu.h"

namespace keldra {

// The text is taken from the member, since the parameter has been moved from by then. The UTF-8
// copy lives in the object so that what() can hand out a pointer that stays valid as long as the
// exception.
ModbusException::ModbusException(QString message, ModbusFault fault, std::optional<int> code)
    : _message(std::move(message)), _fault(fault), _code(code), _utf8(_message.toStdString()) {}

namespace ModbusRtu {
namespace {

// Address and value go out high byte first; value is a count for reads and the data for writes.
// Slave 1, function 3, address 69, count 8 gives 01 03 00 45 00 08, then the CRC.
QByteArray request(int slave, int function, int address, int value) {
    QByteArray frame(8, '\0');
    frame[0] = char(slave & 0xFF);
    frame[1] = char(function & 0xFF);
    frame[2] = char((address >> 8) & 0xFF);
    frame[3] = char(address & 0xFF);
    frame[4] = char((value >> 8) & 0xFF);
    frame[5] = char(value & 0xFF);
    return withCrc(frame);
}

// char may be signed: without the cast a byte such as 0x83 would turn negative and spoil
// comparisons and shifts.
quint8 byteAt(const QByteArray &b, qsizetype i) { return quint8(b.at(i)); }

} // namespace

quint16 crc16(const char *data, qsizetype length) {
    quint16 crc = 0xFFFF;
    for (qsizetype i = 0; i < length; ++i) {
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            // The low bit has to be saved before the shift discards it, as it decides whether the
            // polynomial is applied.
            const bool carry = crc & 1;
            crc >>= 1;
            if (carry)
                crc ^= 0xA001;
        }
    }
    return crc;
}

QByteArray &withCrc(QByteArray &frame) {
    // The frame must already contain its two CRC bytes as placeholders; they are left out of the
    // sum.
    const qsizetype n = frame.size() - 2;
    const quint16 crc = crc16(frame.constData(), n);
    frame[n] = char(crc & 0xFF);
    frame[n + 1] = char(crc >> 8);
    return frame;
}

QByteArray readCoils(int slave, int address, int count) { return request(slave, fnReadCoils, address, count); }

QByteArray readHoldingRegisters(int slave, int address, int count) {
    return request(slave, fnReadHoldingRegisters, address, count);
}

QByteArray readInputRegisters(int slave, int address, int count) {
    return request(slave, fnReadInputRegisters, address, count);
}

QByteArray writeSingleCoil(int slave, int address, bool on, int onValue) {
    return request(slave, fnWriteSingleCoil, address, on ? onValue : 0);
}

QByteArray writeSingleRegister(int slave, int address, int value) {
    return request(slave, fnWriteSingleRegister, address, value);
}

QString exceptionMessage(int code) {
    QString text;
    switch (code) {
    case 1: text = QStringLiteral("Illegal function"); break;
    case 2: text = QStringLiteral("Illegal data address"); break;
    case 3: text = QStringLiteral("Illegal data value"); break;
    case 4: text = QStringLiteral("Slave device failure"); break;
    case 5: text = QStringLiteral("Acknowledge"); break;
    case 6: text = QStringLiteral("Slave device busy"); break;
    default: text = QStringLiteral("code %1").arg(code); break;
    }
    return QStringLiteral("Slave exception: ") + text;
}

// The caller makes sure that length bytes are present, as tryParse does before each call.
void checkCrc(QByteArray &buffer, qsizetype length) {
    const quint16 expected = crc16(buffer.constData(), length - 2);
    const quint16 carried = quint16(byteAt(buffer, length - 2) | (byteAt(buffer, length - 1) << 8));
    if (expected != carried) {
        buffer.clear();
        throw ModbusException(QStringLiteral("CRC mismatch"), ModbusFault::transport);
    }
}

std::optional<ModbusResponse> tryParse(QByteArray &buffer, int slave, int function) {
    const quint8 wantSlave = quint8(slave);
    const quint8 wantFunction = quint8(function);
    for (;;) {
        // Five bytes is the length of an exception reply, the shortest one handled here.
        if (buffer.size() < 5)
            return std::nullopt;
        // Noise or another slave's traffic ahead of the reply: drop it byte by byte.
        qsizetype skip = 0;
        while (skip < buffer.size() && byteAt(buffer, skip) != wantSlave)
            ++skip;
        buffer.remove(0, skip);
        if (buffer.size() < 5)
            return std::nullopt;

        const quint8 f = byteAt(buffer, 1);
        // A refusal carries the function with its top bit set, 0x83 for function 3. It is removed
        // before the throw, so the next call does not meet it again.
        if (f == (wantFunction | 0x80)) {
            checkCrc(buffer, 5);
            const int code = byteAt(buffer, 2);
            buffer.remove(0, 5);
            throw ModbusException(exceptionMessage(code), ModbusFault::refused, code);
        }
        // The slave number matched by chance, so only that byte goes: in 01 01 03 the real reply
        // starts at the second 01.
        if (f != wantFunction) {
            buffer.remove(0, 1);
            continue;
        }

        const bool counted = f == fnReadCoils || f == fnReadHoldingRegisters || f == fnReadInputRegisters;
        // Counted replies have three bytes ahead of the data and two of CRC behind it, so two
        // registers make 4 + 5 = 9. Write replies have a fixed 8.
        const qsizetype length = counted ? qsizetype(byteAt(buffer, 2)) + 5 : 8;
        if (buffer.size() < length)
            return std::nullopt;
        checkCrc(buffer, length);

        ModbusResponse response;
        if (f == fnReadCoils) {
            const int count = byteAt(buffer, 2);
            response.bits.reserve(count * 8);
            for (int i = 0; i < count; ++i) {
                const quint8 data = byteAt(buffer, 3 + i);
                // Coils come lowest bit first and in whole bytes: a request for 3 coils yields 8
                // entries, and the caller cuts the rest.
                for (int bit = 0; bit < 8; ++bit)
                    response.bits.append(((data >> bit) & 1) != 0);
            }
        } else if (counted) {
            const int count = byteAt(buffer, 2) / 2;
            response.words.reserve(count);
            for (int i = 0; i < count; ++i)
                response.words.append(quint16((byteAt(buffer, 3 + 2 * i) << 8) | byteAt(buffer, 4 + 2 * i)));
        } else {
            response.words.append(quint16((byteAt(buffer, 4) << 8) | byteAt(buffer, 5)));
        }
        buffer.remove(0, length);
        return response;
    }
}

} // namespace ModbusRtu
} // namespace keldra
