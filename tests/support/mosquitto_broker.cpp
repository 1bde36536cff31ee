/*
 * Drives the mosquitto programs and openssl as child processes. The password and TLS setup only
 * write files into the broker's temporary folder and remember their paths; start() turns those
 * into a configuration file, launches the broker and probes its port until a connection succeeds.
 * The port is kept once chosen, so a stop followed by a start brings the broker back at the same
 * address. Watching a topic depends on the Qt event loop to collect lines, while publishing blocks
 * until its program ends.
 */
#include "mosquitto_broker.h"

#include "coro_test.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <chrono>

#include <unistd.h>

namespace keldra::test {
namespace {

// Port 0 lets the system pick. The listening socket closes on return, which frees the port for the
// broker; 0 means that none was found.
int freePort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// True only for a normal exit with code 0. With the channels merged, output carries the program's
// error text too, but it stays untouched when the program does not start or overruns the limit.
bool run(const QString &program, const QStringList &args, QString *output = nullptr, int timeoutMs = 20000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The sbin folder is often missing from an ordinary user's PATH, so the usual places are tried
// first; the bare name leaves the search to PATH.
QString mosquittoBinary() {
    for (const char *path : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto"}) {
        if (QFile::exists(QLatin1String(path)))
            return QLatin1String(path);
    }
    return QStringLiteral("mosquitto");
}

} // namespace

MosquittoBroker::MosquittoBroker() = default;

// Runs before the members are destroyed, so the broker has ended by the time _dir removes the
// folder it works in.
MosquittoBroker::~MosquittoBroker() { stop(); }

// The -c option makes a new file each time, so a second call replaces the earlier user rather than
// adding one. A non-empty _passwordFile is also what makes writeConfig() turn anonymous access
// off.
bool MosquittoBroker::requirePassword(const QString &user, const QString &password) {
    _passwordFile = _dir.filePath(QStringLiteral("passwords"));
    QString out;
    // -b: batch mode (the password on the command line is the test's own, on a test broker).
    if (!run(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-c"), QStringLiteral("-b"), _passwordFile, user, password}, &out)) {
        _error = QStringLiteral("mosquitto_passwd failed: ") + out;
        return false;
    }
    return true;
}

bool MosquittoBroker::useTls(bool requireClientCert, const QByteArray &names) {
    _tlsOn = true;
    _requireClientCert = requireClientCert;
    const QString d = _dir.path();
    // The order follows the fields of BrokerTls: certificate before key, for the CA, the server
    // and then the client.
    _tls = {d + QStringLiteral("/ca.pem"),     d + QStringLiteral("/ca.key"),     d + QStringLiteral("/server.pem"),
            d + QStringLiteral("/server.key"), d + QStringLiteral("/client.pem"), d + QStringLiteral("/client.key")};
    QFile ext(d + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=" + names + "\n") < 0)
        return false;
    // Flushes the text to disk before openssl, a separate process, reads it.
    ext.close();
    const QString openssl = QStringLiteral("openssl");
    QString out;
    // Runs one openssl command and keeps its output in _error on failure; the chain of && below
    // then stops at that step.
    auto step = [&](const QStringList &args) {
        if (run(openssl, args, &out))
            return true;
        _error = QStringLiteral("openssl %1 failed: %2").arg(args.join(QLatin1Char(' ')), out);
        return false;
    };
    const QString days = QStringLiteral("2");
    // The order matters: the CA must exist before it can sign, and each request before its
    // certificate. -nodes leaves the keys without a passphrase, so nothing prompts for one. The
    // alternative names are given when the server certificate is signed, because x509 -req does
    // not take extensions over from the request by default.
    return step({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                 QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                 QStringLiteral("-keyout"), _tls.caKey, QStringLiteral("-out"), _tls.caFile, QStringLiteral("-days"), days,
                 QStringLiteral("-subj"), QStringLiteral("/CN=keldra test CA")}) &&
           step({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                 QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                 _tls.serverKey, QStringLiteral("-out"), d + QStringLiteral("/server.csr"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=localhost")}) &&
           step({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), d + QStringLiteral("/server.csr"),
                 QStringLiteral("-CA"), _tls.caFile, QStringLiteral("-CAkey"), _tls.caKey, QStringLiteral("-CAcreateserial"),
                 QStringLiteral("-out"), _tls.serverCert, QStringLiteral("-days"), days, QStringLiteral("-extfile"),
                 d + QStringLiteral("/server.ext")}) &&
           step({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                 QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                 _tls.clientKey, QStringLiteral("-out"), d + QStringLiteral("/client.csr"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=keldra gateway")}) &&
           step({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), d + QStringLiteral("/client.csr"),
                 QStringLiteral("-CA"), _tls.caFile, QStringLiteral("-CAkey"), _tls.caKey, QStringLiteral("-CAcreateserial"),
                 QStringLiteral("-out"), _tls.clientCert, QStringLiteral("-days"), days}) &&
           QFile::setPermissions(_tls.clientKey, QFile::ReadOwner | QFile::WriteOwner);
}

// Written anew by each start that launches a broker, so password or TLS settings made while it is
// stopped take effect then.
bool MosquittoBroker::writeConfig() {
    QFile file(_dir.filePath(QStringLiteral("mosquitto.conf")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Logging to stderr is what fills log() and the error texts of start().
    QByteArray text = "per_listener_settings false\n"
                      "persistence false\n"
                      "log_dest stderr\n"
                      "log_type error\nlog_type warning\nlog_type notice\n";
    // Started as root, mosquitto changes to its own user, who cannot read the test's private folder.
    if (::geteuid() == 0)
        text += "user root\n";
    text += "listener " + QByteArray::number(_port) + " 127.0.0.1\n";
    if (_passwordFile.isEmpty()) {
        text += "allow_anonymous true\n";
    } else {
        text += "allow_anonymous false\npassword_file " + QFile::encodeName(_passwordFile) + "\n";
    }
    // These lines must come after the listener line, since mosquitto applies certificate options
    // to the listener defined last.
    if (_tlsOn) {
        text += "cafile " + QFile::encodeName(_tls.caFile) + "\ncertfile " + QFile::encodeName(_tls.serverCert) +
                "\nkeyfile " + QFile::encodeName(_tls.serverKey) + "\n";
        if (_requireClientCert)
            text += "require_certificate true\n";
    }
    return file.write(text) == text.size();
}

// Returns true at once for a running broker, without rewriting its configuration.
bool MosquittoBroker::start(int timeoutMs) {
    if (isRunning())
        return true;
    // Chosen only the first time; clients that know the port can reconnect after an outage.
    if (_port == 0)
        _port = freePort();
    if (_port == 0 || !writeConfig()) {
        _error = QStringLiteral("no free port or no configuration file");
        return false;
    }
    _process.setProcessChannelMode(QProcess::SeparateChannels);
    _process.start(mosquittoBinary(), {QStringLiteral("-c"), _dir.filePath(QStringLiteral("mosquitto.conf"))});
    if (!_process.waitForStarted(timeoutMs)) {
        _error = QStringLiteral("mosquitto did not start: ") + _process.errorString();
        return false;
    }
    // Accepting connections: a TCP connect succeeds (the same port may still be held a moment by
    // the broker stopped just before).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!isRunning()) {
            _error = QStringLiteral("mosquitto ended: ") + QString::fromLocal8Bit(_process.readAllStandardError());
            return false;
        }
        // A new socket for each attempt. The probe is plain TCP even with TLS on, so success shows
        // that the port accepts connections, not that a handshake would work.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(_port));
        if (probe.waitForConnected(200)) {
            probe.disconnectFromHost();
            return true;
        }
        // A refused connection returns long before the 200 ms are over; the pause keeps the loop
        // from spinning.
        QThread::msleep(20);
    }
    _error = QStringLiteral("mosquitto did not accept connections in time: ") + log();
    stop();
    return false;
}

// Does nothing when the broker is not running. The waits add up to at most about seven seconds,
// five for the polite end and two after the kill.
void MosquittoBroker::stop() {
    if (!isRunning())
        return;
    _process.terminate();
    if (!_process.waitForFinished(5000)) {
        _process.kill();
        _process.waitForFinished(2000);
    }
}

// Reading takes the text out of the process buffer, so each call returns only what came since the
// previous read.
QString MosquittoBroker::log() { return QString::fromLocal8Bit(_process.readAllStandardError()); }

TopicWatch::TopicWatch(const MosquittoBroker &broker, const QString &filter, const QStringList &extra) {
    // Connected before the process starts, so that no output is missed.
    QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] {
        _buffer += _process.readAllStandardOutput();
        qsizetype nl;
        // Output arrives in arbitrary pieces, so an unfinished line waits in _buffer: "a/b 1\na/"
        // yields "a/b 1" and keeps "a/", and a following "b 2\n" completes "a/b 2". A payload that
        // contains a newline becomes several lines.
        while ((nl = _buffer.indexOf('\n')) >= 0) {
            _lines.append(QString::fromUtf8(_buffer.left(nl)));
            _buffer.remove(0, nl + 1);
        }
    });
    QStringList args{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(broker.port()),
                     QStringLiteral("-v"), QStringLiteral("-t"), filter};
    _process.start(QStringLiteral("mosquitto_sub"), args + extra);
}

TopicWatch::~TopicWatch() {
    _process.terminate();
    if (!_process.waitForFinished(2000)) {
        _process.kill();
        _process.waitForFinished(1000);
    }
}

bool TopicWatch::started(int timeoutMs) {
    if (!_process.waitForStarted(timeoutMs))
        return false;
    // mosquitto_sub prints nothing once subscribed: give it a moment, and fail if it ended.
    spinFor(std::chrono::milliseconds(300));
    return _process.state() == QProcess::Running;
}

// The short spin lets output that is already waiting reach _lines, which is filled only while the
// event loop runs.
QStringList TopicWatch::lines() {
    spinFor(std::chrono::milliseconds(1));
    return _lines;
}

// Searches all lines collected so far, so one that came before the call counts as well. The match
// is on the whole line, topic, space and payload.
bool TopicWatch::waitFor(const QString &line, int timeoutMs) {
    return spinUntil([&] { return _lines.contains(line); }, std::chrono::milliseconds(timeoutMs));
}

// With QoS 1 mosquitto_pub waits for the broker's acknowledgement, so true means that the broker
// took the message. The call does not run the event loop; a TopicWatch sees the message only at
// its next spin. The payload passes through UTF-8 text, so it has to be valid UTF-8 to arrive
// unchanged.
bool publishWith(const MosquittoBroker &broker, const QString &topic, const QByteArray &payload, bool retain,
                 const QStringList &extra) {
    QStringList args{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(broker.port()),
                     QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-t"), topic, QStringLiteral("-m"),
                     QString::fromUtf8(payload)};
    if (retain)
        args.append(QStringLiteral("-r"));
    return run(QStringLiteral("mosquitto_pub"), args + extra);
}

} // namespace keldra::test
