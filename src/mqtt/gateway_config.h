#pragma once
// The gateway's configuration file: `key = value` lines, `#` comments, one setting per key. Every
// refusal names its line, so that a bad file is refused at start with the line and the reason.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace keldra::mqtt {

struct ConfigIssue {
    int line = 0; // 0: the file as a whole (a setting that is missing)
    QString message;
};

struct GatewayConfig {
    QString site;            // a topic level: keldra/<site>/...
    QString port;            // the bus adapter (a serial port or a path that behaves like one)
    int baud = 9600;
    int parity = 0;          // 0 none, 1 odd, 2 even
    QList<int> slaves;       // in ascending order, each once
    QMap<int, QString> labels; // optional names of slaves
    QString broker;          // host name or address
    int brokerPort = 0;      // 0 before defaults: 1883, or 8883 with TLS
    QString tlsCa, tlsCert, tlsKey; // empty: not used; a CA file turns TLS on
    QString credentials;     // a file with the user name and password; empty: anonymous
    QString clientId;        // default "keldra-" + site
    QString discoveryPrefix = QStringLiteral("homeassistant");
    int keepAlive = 30;      // seconds
    int silentRetry = 60;    // seconds: a slave that does not answer is asked again this often
    bool allowWrites = false;
    bool allowPlainWrites = false; // consent to writes over a connection without TLS to another host
    bool history = true;

    bool tls() const { return !tlsCa.isEmpty(); }
    // The line each key was given on, for the checks that need the file system (checkConfigFiles).
    QHash<QString, int> lines;
};

struct ConfigCheck {
    std::optional<GatewayConfig> config; // only when there is no issue
    QList<ConfigIssue> issues;           // in line order, the missing settings last
};

// Reads a configuration's text. Unknown keys, repeated keys, bad values and missing settings are
// issues; nothing is guessed.
ConfigCheck parseGatewayConfig(const QByteArray &text);

// Reads the file; a file that cannot be read is one issue at line 0.
ConfigCheck readGatewayConfig(const QString &path);

// What the file system says of the files a configuration names: the TLS files readable, the
// credentials and the client key readable by their owner only (credentialFileProblem).
QList<ConfigIssue> checkConfigFiles(const GatewayConfig &config);

// A valid site name: 1 to 64 letters, digits, '-' or '_' (it names the topics and the Home
// Assistant ids, which allow no more). The reason when it is not.
std::optional<QString> siteNameProblem(const QString &site);

// "FILE:LINE: message" (or "FILE: message" for line 0), one per issue.
QString issueText(const QString &path, const ConfigIssue &issue);

} // namespace keldra::mqtt
