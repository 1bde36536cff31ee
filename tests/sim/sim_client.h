#pragma once
// A Modbus master for the simulator's tests that is not ours: libmodbus's RTU client on the
// simulator's link. Results carry libmodbus's errno, so a test reads which way a request failed
// (EMBXILADD for exception 2, EMBXILVAL for 3, EMBBADCRC, ETIMEDOUT...).

#include <QByteArray>
#include <QString>

#include <modbus.h>

#include <cerrno>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace keldra::test {

struct WordsResult {
    std::vector<quint16> words;
    int error = 0; // 0 on success, else libmodbus's errno
};

struct BitsResult {
    std::vector<bool> bits;
    int error = 0;
};

class SimClient {
public:
    explicit SimClient(const QString &path, int slave = 1, int timeoutMs = 1000) {
        const QByteArray device = path.toLocal8Bit();
        _ctx = modbus_new_rtu(device.constData(), 9600, 'N', 8, 1);
        if (!_ctx)
            return;
        modbus_set_slave(_ctx, slave);
        setTimeout(timeoutMs);
        _open = modbus_connect(_ctx) == 0;
    }
    ~SimClient() {
        if (_ctx) {
            modbus_close(_ctx);
            modbus_free(_ctx);
        }
    }
    SimClient(const SimClient &) = delete;
    SimClient &operator=(const SimClient &) = delete;

    bool isOpen() const { return _open; }
    modbus_t *context() const { return _ctx; }
    void setTimeout(int milliseconds) {
        modbus_set_response_timeout(_ctx, static_cast<uint32_t>(milliseconds / 1000),
                                    static_cast<uint32_t>(milliseconds % 1000 * 1000));
    }
    void setSlave(int slave) { modbus_set_slave(_ctx, slave); }

    WordsResult readHolding(int address, int count = 1) {
        WordsResult result{std::vector<quint16>(static_cast<std::size_t>(count)), 0};
        if (modbus_read_registers(_ctx, address, count, result.words.data()) != count)
            result.error = errno;
        return result;
    }
    WordsResult readInput(int address, int count = 1) {
        WordsResult result{std::vector<quint16>(static_cast<std::size_t>(count)), 0};
        if (modbus_read_input_registers(_ctx, address, count, result.words.data()) != count)
            result.error = errno;
        return result;
    }
    // Coils counted from 0, as on the wire.
    BitsResult readCoils(int address, int count) {
        std::vector<uint8_t> raw(static_cast<std::size_t>(count));
        BitsResult result;
        if (modbus_read_bits(_ctx, address, count, raw.data()) != count) {
            result.error = errno;
            return result;
        }
        for (const uint8_t bit : raw)
            result.bits.push_back(bit != 0);
        return result;
    }
    int writeRegister(int address, quint16 value) {
        return modbus_write_register(_ctx, address, value) == 1 ? 0 : errno;
    }
    int writeCoil(int address, bool on) { return modbus_write_bit(_ctx, address, on ? 1 : 0) == 1 ? 0 : errno; }

    // Sends slave address and PDU (libmodbus adds the CRC) and returns every byte that comes back
    // within the time limit, unparsed.
    QByteArray exchangeRaw(const QByteArray &request, int waitMs) {
        modbus_flush(_ctx);
        if (modbus_send_raw_request(_ctx, reinterpret_cast<const uint8_t *>(request.constData()),
                                    static_cast<int>(request.size())) < 0)
            return {};
        QByteArray reply;
        const int fd = modbus_get_socket(_ctx);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, waitMs) <= 0)
                break;
            char chunk[256];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0)
                break;
            reply.append(chunk, static_cast<qsizetype>(n));
            waitMs = 100; // the rest of a frame follows at once
        }
        return reply;
    }

private:
    modbus_t *_ctx = nullptr;
    bool _open = false;
};

} // namespace keldra::test
