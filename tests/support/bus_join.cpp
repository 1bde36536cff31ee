/*
 * Joins one master and several devices into a shared line made of terminals: bytes from the master
 * go to every device, and bytes from a device go to the master alone. The constructor opens all
 * ends before it watches any, and reports ready only when everything succeeded. Forwarding is
 * driven by socket notifiers, so it needs a running Qt event loop in the thread that created the
 * object.
 */
#include "bus_join.h"

#include "pty_io.h"

#include <unistd.h>

namespace keldra::test {

BusJoin::BusJoin(const QStringList &devicePaths) {
    if (!_pair.isReady())
        return;
    _master.fd = openRawTerminal(_pair.right());
    if (_master.fd < 0)
        return;
    // A device that fails to open leaves the join not ready; the ends opened so far are closed by
    // the destructor.
    for (const QString &path : devicePaths) {
        auto end = std::make_shared<End>();
        end->fd = openRawTerminal(path);
        if (end->fd < 0)
            return;
        _devices.append(end);
    }
    _master.notifier = std::make_unique<QSocketNotifier>(_master.fd, QSocketNotifier::Read);
    QObject::connect(_master.notifier.get(), &QSocketNotifier::activated, _master.notifier.get(),
                     [this] { _forward(_master.fd); });
    for (const auto &end : _devices) {
        end->notifier = std::make_unique<QSocketNotifier>(end->fd, QSocketNotifier::Read);
        const int fd = end->fd;
        QObject::connect(end->notifier.get(), &QSocketNotifier::activated, end->notifier.get(),
                         [this, fd] { _forward(fd); });
    }
    _ready = true;
}

BusJoin::~BusJoin() {
    // Each notifier goes before its descriptor is closed, so that none watches a closed or reused
    // number.
    _master.notifier.reset();
    for (const auto &end : _devices) {
        end->notifier.reset();
        if (end->fd >= 0)
            ::close(end->fd);
    }
    if (_master.fd >= 0)
        ::close(_master.fd);
}

void BusJoin::_forward(int from) {
    const QByteArray bytes = drainFd(from);
    if (bytes.isEmpty())
        return;
    if (from == _master.fd) {
        for (const auto &end : _devices)
            writeAllFd(end->fd, bytes);
    } else {
        // The other devices do not hear this reply.
        writeAllFd(_master.fd, bytes);
    }
}

} // namespace keldra::test
