/*
 * Creates a pseudo-terminal pair and puts it into raw mode, so that bytes cross it unchanged. open
 * has to come first, because it records the slave path that holdSlaveOpen later opens. A step that
 * fails puts its reason in error and ends the call with nothing or false.
 */
#include "pty.h"

#include <cstdlib>
#include <fcntl.h>
#include <termios.h>

namespace keldra::sim {
namespace {

// Call this straight after the step that failed, because another system call in between could
// replace errno.
QString failure(const char *what) { return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(errnoText()); }

bool makeRaw(int fd) {
    termios tios{};
    if (::tcgetattr(fd, &tios) != 0)
        return false;
    ::cfmakeraw(&tios);
    return ::tcsetattr(fd, TCSANOW, &tios) == 0;
}

} // namespace

std::optional<Pty> Pty::open(QString *error) {
    Pty pty;
    pty._master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!pty._master.valid()) {
        *error = failure("posix_openpt");
        return std::nullopt;
    }
    // The slave side cannot be opened until both calls have succeeded.
    if (::grantpt(pty.master()) != 0 || ::unlockpt(pty.master()) != 0) {
        *error = failure("grantpt/unlockpt");
        return std::nullopt;
    }
    // ptsname may reuse its buffer on the next call, so the name is copied into _slavePath below.
    const char *name = ::ptsname(pty.master());
    if (!name) {
        *error = failure("ptsname");
        return std::nullopt;
    }
    pty._slavePath = QString::fromLocal8Bit(name);
    // Settings made through the master apply to the slave side: no echo, no line editing, no
    // translation of CR/LF, all eight bits through.
    if (!makeRaw(pty.master())) {
        *error = failure("raw mode");
        return std::nullopt;
    }
    return pty;
}

bool Pty::holdSlaveOpen(QString *error) {
    const QByteArray path = _slavePath.toLocal8Bit();
    _heldSlave.reset(::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!_heldSlave.valid()) {
        *error = failure("open pty slave");
        return false;
    }
    if (!makeRaw(_heldSlave.get())) {
        *error = failure("raw mode");
        return false;
    }
    return true;
}

} // namespace keldra::sim
