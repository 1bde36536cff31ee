/*
 * Answers GET requests from a table of canned responses keyed by request target. The bytes of a
 * connection gather in a buffer of its own until the blank line that ends the headers; then the
 * target is logged and looked up. The reply goes out whole or byte by byte on a timer, and the
 * server then closes the connection. All of it runs on the owning thread's event loop, which must
 * be running for requests to be served.
 */
#include "http_test_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace keldra::test {
namespace {

QByteArray reasonFor(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

HttpTestServer::HttpTestServer(QObject *parent) : QObject(parent) {
    connect(&_server, &QTcpServer::newConnection, this, &HttpTestServer::_accept);
    _server.listen(QHostAddress::LocalHost, 0);
}

HttpTestServer::~HttpTestServer() = default;

QString HttpTestServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void HttpTestServer::setResponse(const QString &path, int status, const QByteArray &body) {
    _responses.insert(path, Response{status, body});
}

void HttpTestServer::setTrickle(const QString &path, const QByteArray &body, int intervalMs) {
    _responses.insert(path, Response{200, body, intervalMs});
}

void HttpTestServer::_accept() {
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        ++_connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _read(socket); });
        // The buffer goes with the socket: a later socket at the same address would otherwise
        // start with its leftovers. deleteLater() is needed because this runs inside the socket's
        // own signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void HttpTestServer::_read(QTcpSocket *socket) {
    QByteArray &buffer = _pending[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    // GET requests carry no body: the request line and headers are all there is.
    const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
    buffer.remove(0, headerEnd + 4);
    const QList<QByteArray> parts = requestLine.split(' ');
    const QString target = parts.size() >= 2 ? QString::fromUtf8(parts.at(1)) : QString();
    // Logged before the _answering check, so a silent server still shows what it was asked.
    _requests.append(target);
    if (!_answering)
        return;

    // The whole target is the key, query included: "/a?x=1" does not find a response set for "/a"
    // and gets 404.
    const auto found = _responses.constFind(target);
    const Response response = found != _responses.constEnd() ? *found : Response{404, "not found"};
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonFor(response.status) + "\r\n";
    reply += "Content-Type: application/json\r\n";
    reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    reply += "Connection: close\r\n\r\n";
    if (response.trickleMs > 0) {
        socket->write(reply);
        auto *timer = new QTimer(socket);
        // The count of bytes sent lives in the lambda itself. With 3 bytes at 10 ms, they leave at
        // about 10, 20 and 30 ms, and the tick at 40 closes the connection.
        connect(timer, &QTimer::timeout, socket, [socket, timer, body = response.body, sent = qsizetype(0)]() mutable {
            if (sent == body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid(sent++, 1));
        });
        timer->start(response.trickleMs);
        return;
    }
    reply += response.body;
    socket->write(reply);
    // Closes only after the pending bytes are written, so the reply is not cut short.
    socket->disconnectFromHost();
}

} // namespace keldra::test
