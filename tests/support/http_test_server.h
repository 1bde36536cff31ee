#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests that need a real peer for GET requests: it
// serves fixed responses by path, logs every request, and can be told to accept connections
// and then say nothing at all.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

namespace keldra::test {

class HttpTestServer : public QObject {
    Q_OBJECT
public:
    struct Response {
        int status = 200;
        QByteArray body;
        int trickleMs = 0; // > 0: the body goes out one byte per this many milliseconds
    };

    // Listens on a free port of 127.0.0.1 at once; isListening() tells whether that worked.
    explicit HttpTestServer(QObject *parent = nullptr);
    ~HttpTestServer() override;

    bool isListening() const { return _server.isListening(); }
    quint16 port() const { return _server.serverPort(); }
    // "http://127.0.0.1:PORT"
    QString baseUrl() const;

    // Paths start with "/"; unknown paths get 404.
    void setResponse(const QString &path, int status, const QByteArray &body);
    void setResponse(const QString &path, const QByteArray &body) { setResponse(path, 200, body); }
    // Sends the header at once and then the body one byte at a time, every intervalMs.
    void setTrickle(const QString &path, const QByteArray &body, int intervalMs);
    // false: connections are accepted and requests read, but never answered.
    void setAnswering(bool answering) { _answering = answering; }

    // Request targets in arrival order ("/manifest.json").
    QStringList requests() const { return _requests; }
    int connections() const { return _connections; }

private:
    void _accept();
    void _read(QTcpSocket *socket);

    QTcpServer _server;
    QHash<QString, Response> _responses;
    QHash<QTcpSocket *, QByteArray> _pending;
    QStringList _requests;
    int _connections = 0;
    bool _answering = true;
};

} // namespace keldra::test
