#pragma once
// A real mosquitto broker for tests: its own configuration in a private folder, a listener on a
// free port of 127.0.0.1, anonymous or with a password file, optionally TLS with a CA made for the
// test. Started and stopped (and started again on the same port, for outage tests) within limits.
// Also runs mosquitto_sub for the tests that watch the broker from outside.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace keldra::test {

struct BrokerTls {
    QString caFile, caKey;          // the test's CA
    QString serverCert, serverKey;  // for 127.0.0.1 / localhost, signed by the CA
    QString clientCert, clientKey;  // a client certificate signed by the CA
};

class MosquittoBroker {
public:
    MosquittoBroker();
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    // Before start: require this user and password (a password file made with mosquitto_passwd).
    bool requirePassword(const QString &user, const QString &password);
    // Before start: TLS on the listener, with a CA, server and client certificates made by openssl.
    // requireClientCert: the broker refuses a client without a certificate of the CA. names: the
    // subject alternative names of the broker's certificate.
    bool useTls(bool requireClientCert, const QByteArray &names = "IP:127.0.0.1,DNS:localhost");
    const BrokerTls &tls() const { return _tls; }

    // Starts on a free port (the same port again after stop()); true once it accepts connections
    // within the limit, otherwise errorText() says why.
    bool start(int timeoutMs = 10000);
    // SIGTERM, then waits; retained messages and sessions kept in memory are lost with it.
    void stop();
    bool isRunning() const { return _process.state() != QProcess::NotRunning; }

    int port() const { return _port; }
    QString errorText() const { return _error; }
    QString folder() const { return _dir.path(); }
    QString log();

private:
    bool writeConfig();

    QTemporaryDir _dir;
    QProcess _process;
    int _port = 0;
    QString _passwordFile;
    BrokerTls _tls;
    bool _tlsOn = false;
    bool _requireClientCert = false;
    QString _error;
};

// mosquitto_sub -v on a filter of a broker, its lines collected as they come ("topic payload").
class TopicWatch {
public:
    // extra: more mosquitto_sub arguments (credentials, TLS).
    TopicWatch(const MosquittoBroker &broker, const QString &filter, const QStringList &extra = {});
    ~TopicWatch();
    // True once mosquitto_sub is subscribed (it printed nothing wrong and the broker has it).
    bool started(int timeoutMs = 5000);
    QStringList lines();
    // Spins the event loop until a line equal to line arrived, within the limit.
    bool waitFor(const QString &line, int timeoutMs = 5000);

private:
    QProcess _process;
    QByteArray _buffer;
    QStringList _lines;
};

// One message published with mosquitto_pub; true when it exited 0.
bool publishWith(const MosquittoBroker &broker, const QString &topic, const QByteArray &payload, bool retain = false,
                 const QStringList &extra = {});

} // namespace keldra::test
