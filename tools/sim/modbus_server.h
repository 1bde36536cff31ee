#pragma once
// The slave side of the protocol: libmodbus's RTU server on the inner pseudo-terminal. Each
// request is checked against the simulated map first (gaps, read-only registers, ranges, the
// coil-on value the device accepts) and then answered by libmodbus from the bank's mapping or
// refused with modbus_reply_exception.

#include "device_model.h"
#include "register_bank.h"

#include <QString>

#include <cstdint>

struct _modbus;

namespace keldra::sim {

class ModbusServer {
public:
    ModbusServer(RegisterBank &bank, DeviceModel &model, int slave);
    ~ModbusServer();
    ModbusServer(const ModbusServer &) = delete;
    ModbusServer &operator=(const ModbusServer &) = delete;

    // Opens libmodbus on the terminal at path; false with the reason.
    bool open(const QString &path, int baud, QString *error);
    int fd() const;
    // Reads one request (the relay hands over whole frames) and answers it.
    void serveOne();

    // The value a write-single-coil must carry to switch on: 0xFF00 as the protocol says, or
    // 0x0001 for devices that refuse 0xFF00 with exception 3.
    void setCoilOnValue(quint16 value) { _coilOnValue = value; }
    quint16 coilOnValue() const { return _coilOnValue; }

private:
    void answer(const std::uint8_t *request, int length);
    void refuse(const std::uint8_t *request, int code);
    void reply(const std::uint8_t *request, int length);

    RegisterBank &_bank;
    DeviceModel &_model;
    int _slave;
    quint16 _coilOnValue = 0xFF00;
    struct _modbus *_ctx = nullptr;
};

} // namespace keldra::sim
