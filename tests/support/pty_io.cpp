/*
 * Opens a terminal and moves bytes through it with plain POSIX calls that do not block.
 */
#include "pty_io.h"

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace keldra::test {

int openRawTerminal(const QString &path) {
    // O_NOCTTY keeps this terminal from becoming the test process's controlling terminal.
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

QByteArray drainFd(int fd) {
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
        // Nothing more to read, end of file and a hang-up all end here, with whatever came before.
        return bytes;
    }
}

void writeAllFd(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    // A full buffer (EAGAIN) is retried without sleeping, so the call lasts until the reader makes
    // room.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            return;
    }
}

} // namespace keldra::test
