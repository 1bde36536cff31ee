#include "link/file_link.h"

#include "base/diagnostics.h"

#include <QFileInfo>
#include <QSocketNotifier>

#include "base/completion.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace keldra {
namespace {

using namespace std::chrono_literals;

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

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

    QCoro::Task<void> close() override {
        _release();
        co_return;
    }

    QCoro::Task<void> setParameters(int, int, int) override { co_return; }

    bool isClosed() const override { return _closed; }

private:
    void _readAvailable() {
        char buffer[4096];
        QByteArray chunk;
        for (;;) {
            const ssize_t n = ::read(_fd, buffer, sizeof buffer);
            if (n > 0) {
                chunk.append(buffer, qsizetype(n));
                continue;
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

std::unique_ptr<SerialLink> openFileLink(const QString &path) {
    if (!QFileInfo::exists(path))
        return nullptr;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qCDebug(lcLink).noquote() << "open" << path << "failed:" << errnoText(errno);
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
    }
    qCDebug(lcLink).noquote() << "opened" << path << "through the file route";
    return std::make_unique<PtyLink>(fd, terminal);
}

} // namespace keldra
