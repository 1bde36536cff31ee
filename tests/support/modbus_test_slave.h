#pragma once
// A Modbus RTU slave that we did not write: libmodbus's server on one end of a socat
// pseudo-terminal pair, answering from its own register map on a thread of its own.
// The program connects to the other end as a custom path.

#include "pty_pair.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct _modbus;
struct _modbus_mapping_t;

namespace keldra::test {

class ModbusTestSlave {
public:
    // Holding and input registers [0, registers), coils [1, coils]; everything else is refused
    // with exception 2 by libmodbus itself.
    explicit ModbusTestSlave(int slave = 1, int registers = 128, int coils = 16, int baud = 9600);
    ~ModbusTestSlave();
    ModbusTestSlave(const ModbusTestSlave &) = delete;
    ModbusTestSlave &operator=(const ModbusTestSlave &) = delete;

    bool isReady() const { return _ready; }
    // The end the program opens.
    QString path() const { return _pair.left(); }

    void setHolding(int address, quint16 value);
    quint16 holding(int address);
    void setInput(int address, quint16 value);
    void setCoil(int coil, bool on);
    int requestsServed() const { return _served.load(); }

    // Stops answering and closes the pseudo-terminals: the far end goes away.
    void vanish();

private:
    void _serve();

    PtyPair _pair;
    struct _modbus *_ctx = nullptr;
    struct _modbus_mapping_t *_map = nullptr;
    std::mutex _mutex; // test-side guard for the map shared with the server thread
    std::thread _thread;
    std::atomic<bool> _stop{false};
    std::atomic<int> _served{0};
    bool _ready = false;
};

} // namespace keldra::test
