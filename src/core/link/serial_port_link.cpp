/*
 * Opens a path through libserialport and carries bytes over it, handing back a file link when the
 * port cannot be found, opened or configured. Calls on the event loop write straight to the port
 * without blocking, while one reader thread waits for input and posts chunks and errors back to
 * the loop. The two sides share the port handle and an atomic stop flag, and the reader must be
 * joined before the handle is closed and freed.
 */
#include "link/serial_port_link.h"

#include "base/diagnostics.h"
#include "link/file_link.h"

#include "base/completion.h"

#include <libserialport.h>

#include <atomic>
#include <thread>

namespace keldra {
namespace {

using namespace std::chrono_literals;

// The library allocates the text, so it is copied into the QString before it is freed.
QString lastPortError() {
    char *text = sp_last_error_message();
    QString message = text ? QString::fromLocal8Bit(text).trimmed() : QStringLiteral("serial port error");
    sp_free_error_message(text);
    return message;
}

enum sp_parity parityOf(int parity) {
    switch (parity) {
    case 1: return SP_PARITY_ODD;
    case 2: return SP_PARITY_EVEN;
    default: return SP_PARITY_NONE;
    }
}

// Fixes 8 data bits, 1 stop bit and no flow control; only speed and parity vary. The && chain ends
// at the first refusal, so the port itself is touched only once each setting has gone into the
// config.
bool configure(struct sp_port *port, int baud, int parity) {
    struct sp_port_config *config = nullptr;
    if (sp_new_config(&config) != SP_OK)
        return false;
    const bool ok = sp_set_config_baudrate(config, baud) == SP_OK && sp_set_config_bits(config, 8) == SP_OK &&
                    sp_set_config_stopbits(config, 1) == SP_OK &&
                    sp_set_config_parity(config, parityOf(parity)) == SP_OK &&
                    sp_set_config_flowcontrol(config, SP_FLOWCONTROL_NONE) == SP_OK &&
                    sp_set_config(port, config) == SP_OK;
    sp_free_config(config);
    return ok;
}

class DesktopLink final : public SerialLink {
public:
    // The thread starts in the constructor body, not the initialiser list, because _stop is
    // declared after _reader: by now it is initialised, and the loop reads it first.
    explicit DesktopLink(struct sp_port *port) : _port(port) {
        // The only thread besides the event loop: it waits for bytes (50 ms at most per
        // wait, so a stop is noticed quickly) and posts whatever arrived to the loop at once.
        _reader = std::thread([this] { _readLoop(); });
    }

    ~DesktopLink() override {
        _stop = true;
        if (_reader.joinable())
            _reader.join();
        _closePort();
    }

    QCoro::Task<void> write(QByteArray bytes) override {
        if (_closed)
            throw std::runtime_error("port is closed");
        qsizetype done = 0;
        int stalls = 0;
        while (done < bytes.size()) {
            const int n = sp_nonblocking_write(_port, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0) {
                // A port that cannot be written (adapter pulled) is lost: say so now, not after
                // the reader's next wait.
                const QString message = lastPortError();
                deliverError(message);
                throw std::runtime_error(message.toStdString());
            }
            done += n;
            if (done < bytes.size()) {
                // Counts incomplete passes over the whole write and is not reset by progress: with
                // a 1 ms sleep after each, the 1001st gives up after at least a second.
                if (++stalls > 1000)
                    throw std::runtime_error("write timed out");
                co_await keldra::sleepFor(1ms);
                // close() may have run during the sleep, and the port must not be used after it.
                if (_closed)
                    throw std::runtime_error("port is closed");
            }
        }
    }

    QCoro::Task<void> drain(std::chrono::milliseconds limit) override {
        // Reports 0 once closed, so the port handle, possibly null by then, is not queried.
        co_await waitForEmptyQueue([this] { return _closed ? 0 : sp_output_waiting(_port); }, limit);
    }

    QCoro::Task<void> close() override {
        if (_closed)
            co_return;
        // Set before the first suspension, so that a second close() returns at once and a write
        // resuming from its sleep sees it.
        _closed = true;
        _stop = true;
        endInput();
        // The reader notices the stop within one 50 ms wait; give it the time before closing the port.
        co_await keldra::sleepFor(120ms);
        if (_reader.joinable())
            _reader.join();
        _closePort();
    }

    QCoro::Task<void> setParameters(int baud, int, int parity) override {
        if (_closed)
            throw std::runtime_error("port is closed");
        if (!configure(_port, baud, parity))
            throw std::runtime_error(lastPortError().toStdString());
        co_return;
    }

    bool isClosed() const override { return _closed; }

private:
    void _readLoop() {
        char buffer[1024];
        while (!_stop) {
            const int n = sp_blocking_read_next(_port, buffer, sizeof buffer, 50);
            if (_stop)
                return;
            if (n > 0) {
                QByteArray chunk(buffer, n);
                QMetaObject::invokeMethod(this, [this, chunk] { deliverChunk(chunk); }, Qt::QueuedConnection);
            } else if (n < 0) {
                const QString message = lastPortError();
                QMetaObject::invokeMethod(this, [this, message] { deliverError(message); }, Qt::QueuedConnection);
                return;
            }
        }
    }

    // Requires the reader to be joined, since it uses the port without a lock. The null check lets
    // the destructor follow close() without freeing twice.
    void _closePort() {
        if (!_port)
            return;
        sp_close(_port);
        sp_free_port(_port);
        _port = nullptr;
    }

    struct sp_port *_port;
    std::thread _reader;
    std::atomic<bool> _stop{false};
    bool _closed = false;
};

} // namespace

QCoro::Task<std::unique_ptr<SerialLink>> openSerialPortLink(QString path, int baud, int parity) {
    struct sp_port *port = nullptr;
    const QByteArray name = path.toLocal8Bit();
    if (sp_get_port_by_name(name.constData(), &port) != SP_OK || !port)
        co_return openFileLink(path, baud, parity);
    if (sp_open(port, SP_MODE_READ_WRITE) != SP_OK) {
        qCDebug(lcLink).noquote() << "serial open" << path << "failed:" << lastPortError() << "- trying the file route";
        sp_free_port(port);
        co_return openFileLink(path, baud, parity);
    }
    if (!configure(port, baud, parity)) {
        qCDebug(lcLink).noquote() << "serial configure" << path << "failed:" << lastPortError();
        sp_close(port);
        sp_free_port(port);
        co_return openFileLink(path, baud, parity);
    }
    qCDebug(lcLink).noquote() << "opened" << path << "as a serial port";
    // From here the link owns the port; the failure paths above release it before they turn to the
    // file route.
    co_return std::make_unique<DesktopLink>(port);
}

} // namespace keldra
