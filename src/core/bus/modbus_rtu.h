#pragma once
// Modbus RTU request frames and reply recognition. Stateless: the receive buffer
// belongs to the caller, which appends every chunk and asks tryParse for a reply.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace keldra {

enum class ModbusFault { refused, timedOut, transport };

// The one error type of the Modbus layer. Its text is the user-facing message alone.
class ModbusException : public std::exception {
public:
    ModbusException(QString message, ModbusFault fault, std::optional<int> code = std::nullopt);

    const QString &message() const noexcept { return _message; }
    ModbusFault fault() const noexcept { return _fault; }
    std::optional<int> code() const noexcept { return _code; }
    // A refusal of the request itself (an illegal function, address or quantity): the device has
    // no such registers. A busy or failing device's exception says nothing of what it has.
    bool refusedAsAsked() const noexcept { return _fault == ModbusFault::refused && _code >= 1 && _code <= 3; }
    const char *what() const noexcept override { return _utf8.c_str(); }

private:
    QString _message;
    ModbusFault _fault;
    std::optional<int> _code;
    std::string _utf8;
};

struct ModbusResponse {
    QList<quint16> words;
    QList<bool> bits;
};

namespace ModbusRtu {

inline constexpr quint8 fnReadCoils = 0x01;
inline constexpr quint8 fnReadHoldingRegisters = 0x03;
inline constexpr quint8 fnReadInputRegisters = 0x04;
inline constexpr quint8 fnWriteSingleCoil = 0x05;
inline constexpr quint8 fnWriteSingleRegister = 0x06;
inline constexpr quint16 defaultCoilOnValue = 0xFF00;

quint16 crc16(const char *data, qsizetype length);
inline quint16 crc16(const QByteArray &bytes) { return crc16(bytes.constData(), bytes.size()); }

QByteArray readCoils(int slave, int address, int count);
QByteArray readHoldingRegisters(int slave, int address, int count);
QByteArray readInputRegisters(int slave, int address, int count);
QByteArray writeSingleCoil(int slave, int address, bool on, int onValue = defaultCoilOnValue);
QByteArray writeSingleRegister(int slave, int address, int value);

// Stores the CRC of all bytes but the last two into those two, low byte first.
QByteArray &withCrc(QByteArray &frame);

// Text of a slave exception code: "Slave exception: Illegal data address", "Slave exception: code 9".
QString exceptionMessage(int code);

// Consumes one complete, valid reply for (slave, function) from the front of buffer.
// Returns nothing when more bytes are needed; throws ModbusException on a CRC mismatch
// (buffer emptied) or an exception reply (its 5 bytes consumed).
std::optional<ModbusResponse> tryParse(QByteArray &buffer, int slave, int function);

// Verifies the CRC of the first length bytes; on mismatch empties buffer and throws.
void checkCrc(QByteArray &buffer, qsizetype length);

} // namespace ModbusRtu
} // namespace keldra
