#pragma once
// The control socket: a Unix stream socket that takes one command per line and answers each with
// one line. Several clients may be connected at once; the poll loop drives it.

#include "fd.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <list>
#include <poll.h>
#include <vector>

namespace keldra::sim {

class ControlServer {
public:
    using Handler = std::function<QString(const QString &line)>;

    explicit ControlServer(Handler handler);
    ~ControlServer();
    ControlServer(const ControlServer &) = delete;
    ControlServer &operator=(const ControlServer &) = delete;

    // Listens at path (a stale socket file there is replaced); false with the reason.
    bool listen(const QString &path, QString *error);
    QString path() const { return _path; }

    // The descriptors to poll, and the handling of what poll reported for them.
    void addPollFds(std::vector<pollfd> &fds) const;
    void handle(const std::vector<pollfd> &fds);

private:
    struct Client {
        Fd fd;
        QByteArray input;
    };

    void accept();
    // False when the client has gone or misbehaved and is to be dropped.
    bool readFrom(Client &client);

    Handler _handler;
    Fd _listener;
    QString _path;
    std::list<Client> _clients;
};

} // namespace keldra::sim
