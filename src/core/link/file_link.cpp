#include "link/file_link.h"

#include "base/diagnostics.h"

#include <QFileInfo>
#include <QSocketNotifier>

#include "base/completion.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace keldra {
namespace {

using namespace std::chrono_literals;

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

speed_t speedFor(int baud) {
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

// A terminal (a pseudo-terminal, or a serial device reached by path) gets the line settings too,
// so that whatever is at the far end can see the rate and framing it is spoken to with.
void applyLineSettings(int fd, int baud, int stopBits, int parity) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        return;
    if (const speed_t speed = speedFor(baud); speed != B0) {
        ::cfsetispeed(&settings, speed);
        ::cfsetospeed(&settings, speed);
    }
    settings.c_cflag &= ~(PARENB | PARODD | CSTOPB);
    if (parity == 1)
        settings.c_cflag |= PARENB | PARODD;
    else if (parity == 2)
        settings.c_cflag |= PARENB;
    if (stopBits == 2)
        settings.c_cflag |= CSTOPB;
    ::tcsetattr(fd, TCSANOW, &settings);
}

class PtyLink final : public SerialLink {
public:
    PtyLink(int fd, bool terminal) : _fd(fd), _terminal(terminal) {
        _notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(_notifier.get(), &QSocketNotifier::activated, this, [this] { _readAvailable(); });
    }

    ~PtyLink() override { _release(); }

    QCoro::Task<void> write(QByteArray bytes) override {
        if (_closed)
            throw std::runtime_error("port is closed");
        qsizetype done = 0;
        int stalls = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN) {
                const int error = errno;
                // A terminal that cannot be written any more has lost its far end: say so at
                // once, as the input would a moment later, so the write fails as a lost link.
                if (_terminal && (error == EIO || error == ENXIO || error == ENODEV || error == EPIPE))
                    _lost(errnoText(error));
                throw std::runtime_error(errnoText(error).toStdString());
            }
            // The far end is not reading: give it a moment, but never wait without limit.
            if (++stalls > 1000)
                throw std::runtime_error("write timed out");
            co_await keldra::sleepFor(1ms);
            if (_closed)
                throw std::runtime_error("port is closed");
        }
    }

    // A terminal reached by path may be a real serial port: its output queue tells. A
    // pseudo-terminal hands a write to the far end at once, so its queue is always empty.
    QCoro::Task<void> drain(std::chrono::milliseconds limit) override {
        if (!_terminal)
            co_return;
        co_await waitForEmptyQueue(
            [this] {
                int queued = 0;
                return !_closed && ::ioctl(_fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
            },
            limit);
    }

    QCoro::Task<void> close() override {
        _release();
        co_return;
    }

    QCoro::Task<void> setParameters(int baud, int stopBits, int parity) override {
        if (_closed)
            throw std::runtime_error("port is closed");
        if (_terminal)
            applyLineSettings(_fd, baud, stopBits, parity);
        co_return;
    }

    bool isClosed() const override { return _closed; }

private:
    void _readAvailable() {
        char buffer[4096];
        QByteArray chunk;
        for (;;) {
            const ssize_t n = ::read(_fd, buffer, sizeof buffer);
            if (n > 0) {
                chunk.append(buffer, qsizetype(n));
                if (size_t(n) == sizeof buffer)
                    continue;
                // A short read took all there was: bytes that come later wake the notifier again.
                // (Reading on to EAGAIN would cost a system call more for every reply.)
                deliverChunk(chunk);
                return;
            }
            const int error = errno;
            if (n < 0 && error == EINTR)
                continue;
            if (!chunk.isEmpty())
                deliverChunk(chunk);
            if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK))
                return;
            if (n == 0 && !_terminal) {
                _notifier->setEnabled(false);
                return; // a plain file simply ended: that carries no meaning
            }
            // A terminal reads 0 or EIO once the far end has gone: the link is lost.
            _lost(n == 0 ? QStringLiteral("device closed") : errnoText(error));
            return;
        }
    }

    void _lost(const QString &message) {
        if (_notifier)
            _notifier->setEnabled(false);
        deliverError(message);
    }

    void _release() {
        if (_closed)
            return;
        _closed = true;
        // The release may come from inside the notifier's own signal (a loss handled at once):
        // it goes when the loop is back.
        if (_notifier) {
            _notifier->setEnabled(false);
            _notifier.release()->deleteLater();
        }
        endInput();
        ::close(_fd);
    }

    int _fd;
    bool _terminal;
    bool _closed = false;
    std::unique_ptr<QSocketNotifier> _notifier;
};

} // namespace

std::unique_ptr<SerialLink> openFileLink(const QString &path, int baud, int parity) {
    if (!QFileInfo::exists(path))
        return nullptr;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        qCDebug(lcLink).noquote() << "open" << path << "failed:" << errnoText(error);
        // Refused by the system, not absent: the user can be told how to get access.
        if (error == EACCES || error == EPERM)
            throw LinkError(LinkFailure::permissionDenied);
        return nullptr;
    }
    const bool terminal = ::isatty(fd) == 1;
    if (terminal) {
        // A terminal left in its default line discipline would echo and translate bytes.
        termios settings{};
        if (::tcgetattr(fd, &settings) == 0) {
            ::cfmakeraw(&settings);
            ::tcsetattr(fd, TCSANOW, &settings);
        }
        applyLineSettings(fd, baud, 1, parity);
    }
    qCDebug(lcLink).noquote() << "opened" << path << "through the file route";
    return std::make_unique<PtyLink>(fd, terminal);
}

} // namespace keldra
