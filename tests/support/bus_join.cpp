#include "bus_join.h"

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace keldra::test {

namespace {

int openRaw(const QString &path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

QByteArray drain(int fd) {
    QByteArray bytes;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return bytes;
    }
}

void writeAll(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            return;
    }
}

} // namespace

BusJoin::BusJoin(const QStringList &devicePaths) {
    if (!_pair.isReady())
        return;
    _master.fd = openRaw(_pair.right());
    if (_master.fd < 0)
        return;
    for (const QString &path : devicePaths) {
        auto end = std::make_shared<End>();
        end->fd = openRaw(path);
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
    const QByteArray bytes = drain(from);
    if (bytes.isEmpty())
        return;
    if (from == _master.fd) {
        for (const auto &end : _devices)
            writeAll(end->fd, bytes);
    } else {
        writeAll(_master.fd, bytes);
    }
}

} // namespace keldra::test
