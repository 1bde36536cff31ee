/*
 * Serves a line-based text protocol on a Unix stream socket without threads. After listen
 * succeeds, the caller's loop collects descriptors with addPollFds, polls them and gives the
 * results to handle, which accepts new clients and reads from known ones. Bytes gather in each
 * client's buffer until a newline completes a line; the handler then runs at once and its answer
 * is sent before the next line is taken. Replies therefore keep the order of the commands.
 */
#include "control_server.h"


#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace keldra::sim {
namespace {

// Longer lines are not commands: the client is dropped rather than buffered without end.
constexpr qsizetype maxLine = 4096;

bool sendAll(int fd, const QByteArray &data) {
    qsizetype sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, so each round continues from sent. MSG_NOSIGNAL
        // turns a vanished client into an error return; otherwise SIGPIPE would by default end the
        // process.
        const ssize_t n = ::send(fd, data.constData() + sent, static_cast<std::size_t>(data.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && errno == EAGAIN)
            ::usleep(1000); // a client that reads slowly; replies are short
        else
            return false;
    }
    return true;
}

} // namespace

ControlServer::ControlServer(Handler handler) : _handler(std::move(handler)) {}

ControlServer::~ControlServer() {
    // The path is empty unless listen succeeded, so a server that never listened removes no file.
    if (!_path.isEmpty()) {
        const QByteArray name = _path.toLocal8Bit();
        ::unlink(name.constData());
    }
}

bool ControlServer::listen(const QString &path, QString *error) {
    const QByteArray name = path.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equality is refused too, because sun_path needs a byte for the closing zero. The zeroed
    // struct supplies that byte after the memcpy.
    if (static_cast<std::size_t>(name.size()) >= sizeof address.sun_path) {
        *error = QStringLiteral("control socket path is too long (at most ") +
                 QString::number(sizeof address.sun_path - 1) + QStringLiteral(" bytes): ") + path;
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    // A socket left by a simulator that was killed is replaced; any other file is not touched.
    struct stat info {};
    // lstat looks at the name itself, so a symbolic link is refused even when it points to a
    // socket.
    if (::lstat(name.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            *error = QStringLiteral("refusing to replace ") + path + QStringLiteral(": it is not a socket");
            return false;
        }
        ::unlink(name.constData());
    }
    // The listener must not block: accept() below calls accept4 until it fails, and on a blocking
    // socket that last call would hang the loop.
    _listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!_listener.valid() || ::bind(_listener.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(_listener.get(), 8) != 0) {
        *error = QStringLiteral("cannot listen on ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(errnoText());
        return false;
    }
    // Set only now, since the destructor removes whatever file this names.
    _path = path;
    return true;
}

void ControlServer::addPollFds(std::vector<pollfd> &fds) const {
    if (_listener.valid())
        fds.push_back({_listener.get(), POLLIN, 0});
    for (const Client &client : _clients)
        fds.push_back({client.fd.get(), POLLIN, 0});
}

// Matches by descriptor number, so entries that belong to other parts of the poll loop may be in
// the list and are passed over.
void ControlServer::handle(const std::vector<pollfd> &fds) {
    for (const pollfd &p : fds) {
        if (p.revents == 0)
            continue;
        if (p.fd == _listener.get()) {
            accept();
            continue;
        }
        for (auto it = _clients.begin(); it != _clients.end(); ++it) {
            if (it->fd.get() != p.fd)
                continue;
            if (!readFrom(*it))
                _clients.erase(it);
            // Leaving the loop is required after erase, which makes the iterator invalid.
            break;
        }
    }
}

void ControlServer::accept() {
    for (;;) {
        const int fd = ::accept4(_listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // A client accepted here is not in the list being handled; it is first read after the next
        // addPollFds.
        _clients.push_back({Fd(fd), {}});
    }
}

bool ControlServer::readFrom(Client &client) {
    char chunk[1024];
    bool open = true;
    for (;;) {
        // Reads until the socket is empty, so one poll event may bring several commands or just
        // part of one. A partial line stays in input for the next call.
        const ssize_t n = ::recv(client.fd.get(), chunk, sizeof chunk, 0);
        if (n > 0) {
            client.input.append(chunk, static_cast<qsizetype>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of input or a broken connection; lines already received are still answered (a client
        // may send its commands and close its side at once).
        open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        break;
    }
    qsizetype end = 0;
    while ((end = client.input.indexOf('\n')) >= 0) {
        // trimmed also removes the carriage return of clients that end lines with CR LF. Blank
        // lines get no answer.
        const QString line = QString::fromUtf8(client.input.left(end)).trimmed();
        client.input.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        if (!sendAll(client.fd.get(), _handler(line).toUtf8() + '\n'))
            return false;
    }
    if (client.input.size() > maxLine) {
        sendAll(client.fd.get(), QByteArrayLiteral("error: line too long\n"));
        return false;
    }
    return open;
}

} // namespace keldra::sim
