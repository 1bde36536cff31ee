/*
 * Holds what the transports share: passing input to the listener, choosing a transport for a
 * device, and listing serial ports. A transport reports input through deliverChunk() and
 * deliverError(), which buffer until listen() replays the backlog and then call the handlers
 * directly. stopListening() and endInput() both end delivery for good.
 */
#include "link/serial_link.h"

#include "link/ble_link.h"
#include "base/completion.h"
#include "base/diagnostics.h"
#include "link/file_link.h"
#include "link/serial_port_link.h"

#include <libserialport.h>

namespace keldra {

SerialLink::SerialLink(QObject *parent) : QObject(parent) {}
SerialLink::~SerialLink() = default;

void SerialLink::listen(ChunkHandler onChunk, ErrorHandler onError) {
    _onChunk = std::move(onChunk);
    _onError = std::move(onError);
    _listened = true;
    // Emptied before any handler runs, so a handler that calls back into this object cannot
    // disturb the loop.
    const QList<Event> early = std::exchange(_early, {});
    for (const Event &e : early) {
        // A handler may have called stopListening(); the remaining events are then dropped.
        if (!_listened)
            break;
        if (e.isError) {
            if (_onError)
                _onError(e.message);
        } else if (_onChunk) {
            _onChunk(e.bytes);
        }
    }
}

QCoro::Task<void> SerialLink::drain(std::chrono::milliseconds) { co_return; }

QCoro::Task<void> SerialLink::waitForEmptyQueue(std::function<int()> queued, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // The queue is asked first, so an empty one returns without any wait.
    while (queued() > 0 && std::chrono::steady_clock::now() < until)
        co_await keldra::sleepFor(std::chrono::milliseconds(1));
}

void SerialLink::stopListening() {
    _onChunk = nullptr;
    _onError = nullptr;
    _listened = false;
    // Without this, later input would look like input before listen() and pile up in _early.
    _ended = true;
    _early.clear();
}

void SerialLink::deliverChunk(const QByteArray &chunk) {
    if (_ended)
        return;
    if (!_listened) {
        // Chunks and errors share one list, so the replay keeps their order.
        _early.append({false, chunk, {}});
        return;
    }
    if (_onChunk)
        _onChunk(chunk);
}

void SerialLink::deliverError(const QString &message) {
    if (_ended)
        return;
    if (!_listened) {
        _early.append({true, {}, message});
        return;
    }
    if (_onError)
        _onError(message);
}

void SerialLink::endInput() {
    _ended = true;
    _early.clear();
}

// The record is taken by value because a coroutine may outlive the caller's object while it is
// suspended.
QCoro::Task<std::unique_ptr<SerialLink>> SerialLink::open(SerialDeviceInfo info, int baud, int parity,
                                                          BleCentral *ble) {
    if (info.bleAddress()) {
        if (!ble)
            throw std::runtime_error("Bluetooth LE is not available");
        co_return co_await openBleLink(*ble, *info.bleAddress());
    }
    if (!info.path())
        co_return std::unique_ptr<SerialLink>{};
    co_return co_await openSerialPortLink(*info.path(), baud, parity);
}

QList<SerialDeviceInfo> SerialLink::listDevices() {
    QList<SerialDeviceInfo> devices;
    struct sp_port **ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK || !ports)
        return devices;
    for (int i = 0; ports[i]; ++i) {
        const char *name = sp_get_port_name(ports[i]);
        if (!name)
            continue;
        QString description;
        // Read the description from a fresh port object, as an unplugged port may refuse it.
        struct sp_port *port = nullptr;
        if (sp_get_port_by_name(name, &port) == SP_OK && port) {
            // The text belongs to the port object, so it is copied before that is freed.
            if (const char *text = sp_get_port_description(port))
                description = QString::fromUtf8(text);
            sp_free_port(port);
        }
        devices.append(SerialDeviceInfo::desktop(QString::fromUtf8(name), description));
    }
    sp_free_port_list(ports);
    return devices;
}

} // namespace keldra
