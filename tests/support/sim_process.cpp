/*
 * Runs the simulator as a child process and talks to it over two channels: its standard output
 * announces the paths of the link and the control socket, and the socket then carries one text
 * line each way per command. start() succeeds only once both are in place, so command() and
 * logFrames() come after it. stop() closes the socket and ends the process. The frame log goes
 * through the private folder: the simulator writes it, loggedWrites() reads it back.
 */
#include "sim_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace keldra::test {

SimProcess::SimProcess() = default;

SimProcess::~SimProcess() {
    if (isRunning())
        stop();
    if (_control >= 0)
        ::close(_control);
}

QString SimProcess::binaryPath() {
    QString buildDir = qEnvironmentVariable("KELDRA_BUILD_DIR");
    if (buildDir.isEmpty()) {
        // Run without the variable (by hand, or by a runner that dropped it): test programs sit
        // in <build>/tests, the simulator in <build>/tools/sim.
        buildDir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).dir().filePath(QStringLiteral(".."));
    }
    return QDir::cleanPath(QDir(buildDir).filePath(QStringLiteral("tools/sim/keldra-sim")));
}

bool SimProcess::start(const QStringList &arguments, int timeoutMs) {
    QStringList args = arguments;
    if (!args.contains(QStringLiteral("--link")))
        args << QStringLiteral("--link") << _dir.filePath(QStringLiteral("sim"));
    _process.setProgram(binaryPath());
    _process.setArguments(args);
    _process.start();
    if (!_process.waitForStarted(timeoutMs)) {
        _error = QStringLiteral("cannot start ") + binaryPath() + QStringLiteral(": ") + _process.errorString();
        return false;
    }
    // The limit starts afresh here; the time spent waiting for the process to start is not
    // deducted from it.
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray out;
    while (!deadline.hasExpired()) {
        // Buffered lines are looked for first, because waiting for new output would miss a line
        // that has already arrived. The floor of 1 ms keeps the wait from being given a zero or
        // negative time.
        if (!_process.canReadLine() && !_process.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
            // A failed wait means either that time ran out or that the process ended; only the
            // second ends the loop here.
            if (!isRunning())
                break;
            continue;
        }
        while (_process.canReadLine()) {
            const QString line = QString::fromLocal8Bit(_process.readLine()).trimmed();
            // This line has to come before READY, because connecting needs the path it carries.
            // The 8 is the length of "CONTROL " with its space.
            if (line.startsWith(QStringLiteral("CONTROL ")))
                _controlPath = line.mid(8);
            if (line.startsWith(QStringLiteral("READY "))) {
                _linkPath = line.mid(6);
                if (connectControl())
                    return true;
                stop();
                return false;
            }
        }
    }
    // Composed before stop(), since whether the process still runs decides which reason is given.
    _error = isRunning() ? QStringLiteral("no READY within the time limit")
                         : QStringLiteral("keldra-sim ended before READY: ") + standardError();
    if (isRunning())
        stop();
    return false;
}

bool SimProcess::startSite(const QStringList &devices, const QStringList &extra, int timeoutMs) {
    QStringList arguments;
    for (const QString &device : devices)
        arguments << QStringLiteral("--device") << device;
    return start(arguments + extra, timeoutMs);
}

bool SimProcess::connectControl() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = _controlPath.toLocal8Bit();
    // A path as long as sun_path is refused too: the last byte must stay zero, from the
    // initialisation above, to end the string.
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path) {
        _error = QStringLiteral("no usable control socket path: ") + _controlPath;
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    _control = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_control < 0 || ::connect(_control, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        _error = QStringLiteral("cannot connect to ") + _controlPath + QStringLiteral(": ") +
                 QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

QString SimProcess::command(const QString &line, int timeoutMs) {
    if (_control < 0)
        return {};
    const QByteArray request = line.toUtf8() + '\n';
    // MSG_NOSIGNAL turns a vanished simulator into an error return instead of a SIGPIPE that would
    // end the test program. A partly sent request counts as no reply.
    if (::send(_control, request.constData(), static_cast<std::size_t>(request.size()), MSG_NOSIGNAL) != request.size())
        return {};
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray reply;
    // A reply may come in several pieces, so they are gathered up to the newline. The limit covers
    // the whole reply, not each piece.
    while (!reply.contains('\n')) {
        pollfd p{_control, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0))) <= 0)
            return {};
        char chunk[512];
        const ssize_t n = ::recv(_control, chunk, sizeof chunk, 0);
        if (n <= 0)
            return {};
        reply.append(chunk, static_cast<qsizetype>(n));
    }
    return QString::fromUtf8(reply.left(reply.indexOf('\n')));
}

int SimProcess::stop(int timeoutMs) {
    if (_control >= 0) {
        ::close(_control);
        _control = -1;
    }
    if (!isRunning())
        return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
    // Asks first, so that a clean exit code can be told from a forced end, which gives -1.
    _process.terminate(); // SIGTERM
    if (!_process.waitForFinished(timeoutMs)) {
        _process.kill();
        _process.waitForFinished(timeoutMs);
        return -1;
    }
    return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
}

QString SimProcess::standardError() {
    // Reading empties the process's buffer, so the text is gathered in a member and each call
    // returns all of it.
    _stderr += _process.readAllStandardError();
    return QString::fromLocal8Bit(_stderr);
}

bool SimProcess::logFrames() {
    return command(QStringLiteral("log ") + filePath(QStringLiteral("frames.log"))) == QStringLiteral("ok");
}

QStringList SimProcess::loggedWrites() const {
    QFile log(filePath(QStringLiteral("frames.log")));
    QStringList frames;
    if (!log.open(QIODevice::ReadOnly))
        return frames;
    // Matches the slave byte and then function 05 or 06, as in " req 01 06 "; reads and replies do
    // not match.
    static const QRegularExpression write(QStringLiteral(" req [0-9A-F]{2} 0[56] "));
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QString text = QString::fromLatin1(line);
        // Skips the 5 characters of " req ", so the text starts at the slave byte.
        if (write.match(text).hasMatch())
            frames.append(text.mid(text.indexOf(QStringLiteral(" req ")) + 5));
    }
    return frames;
}

} // namespace keldra::test
