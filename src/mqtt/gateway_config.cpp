/*
 * Turns the gateway's "key = value" text into a GatewayConfig, or into a list of issues with their
 * line numbers. parseGatewayConfig() works in passes: it splits the text into entries, hands each
 * entry to the setter of its key, checks the settings against one another, and fills in defaults
 * last. Problems are collected so that one run reports as many as possible, and a config is handed
 * out only when there are none. The line of each key is kept in config.lines, which lets
 * checkConfigFiles() point at the right line later, when it looks at the named files on the disk.
 */
#include "gateway_config.h"

#include "gateway_credentials.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <climits>
#include <functional>

namespace keldra::mqtt {
namespace {

constexpr qsizetype maxFileBytes = 256 * 1024; // a configuration is a few dozen lines
constexpr int maxSlaves = 247;                 // the Modbus slave addresses 1..247

// Letter case does not matter, so "Yes" and "ON" are taken. Anything else, "1" and "0" included,
// gives no value and not a silent false.
std::optional<bool> yesNo(const QString &value) {
    const QString v = value.toLower();
    if (v == QLatin1String("yes") || v == QLatin1String("true") || v == QLatin1String("on"))
        return true;
    if (v == QLatin1String("no") || v == QLatin1String("false") || v == QLatin1String("off"))
        return false;
    return std::nullopt;
}

// Both limits are included. Empty text, trailing letters and numbers too large for an int clear ok
// and give no value; base 10 is fixed, so "010" is ten and "0x10" is refused.
std::optional<int> wholeNumber(const QString &value, int low, int high) {
    bool ok = false;
    const int n = value.toInt(&ok, 10);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

// "1-4, 7, 9": ranges and single addresses, each address once.
std::optional<QString> readSlaves(const QString &value, QList<int> &out) {
    // Returns the problem, or nothing on success. "7, 1-3" appends 7, 1, 2, 3 and is sorted to 1,
    // 2, 3, 7 at the end; "1-4, 3" stops with slave 3 named twice.
    QSet<int> seen;
    const QStringList parts = value.split(QLatin1Char(','));
    for (const QString &raw : parts) {
        const QString part = raw.trimmed();
        const qsizetype dash = part.indexOf(QLatin1Char('-'));
        // Only the first dash splits. "-4" leaves an empty first half and "1-2-3" leaves "2-3" as
        // the second, and neither is a whole number, so both are refused. An empty part, as after
        // a trailing comma, fails in the same way.
        const auto first = wholeNumber(dash < 0 ? part : part.left(dash).trimmed(), 1, maxSlaves);
        const auto last = dash < 0 ? first : wholeNumber(part.mid(dash + 1).trimmed(), 1, maxSlaves);
        if (!first || !last)
            return QStringLiteral("\"%1\" is not a slave address (1 to 247) or a range of them (1-4)").arg(part);
        if (*last < *first)
            return QStringLiteral("the range \"%1\" runs backwards").arg(part);
        for (int s = *first; s <= *last; ++s) {
            if (seen.contains(s))
                return QStringLiteral("slave %1 is named twice").arg(s);
            seen.insert(s);
            out.append(s);
        }
    }
    std::sort(out.begin(), out.end());
    return std::nullopt;
}

// Format characters count too: zero-width and direction marks cannot be seen in an editor, yet
// would make two values that look alike differ. A tab is a control character, so one inside a
// value is caught here.
bool hasControl(const QString &text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
    }
    return false;
}

// A client id as brokers take it: printable ASCII without spaces.
std::optional<QString> clientIdProblem(const QString &id) {
    if (id.isEmpty() || id.size() > 64)
        return QStringLiteral("client-id must be 1 to 64 characters");
    for (const QChar c : id) {
        // Leaves 0x21 to 0x7E: the space below and the delete character above are both shut out.
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return QStringLiteral("client-id \"%1\" may hold only printable ASCII without spaces").arg(id);
    }
    return std::nullopt;
}

// A host name or an address: no spaces, no control characters, no scheme.
std::optional<QString> hostProblem(const QString &host) {
    if (host.isEmpty() || host.size() > 253)
        return QStringLiteral("broker must be a host name or an address");
    // Asked before the character loop, which would refuse the slashes as well but with a message
    // that does not tell the user to drop the scheme.
    if (host.contains(QLatin1String("://")))
        return QStringLiteral("broker is a host name or an address, not an address with a scheme (\"%1\")").arg(host);
    for (const QChar c : host) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == QLatin1Char('/'))
            return QStringLiteral("broker \"%1\" is not a host name or an address").arg(host);
    }
    return std::nullopt;
}

// One accepted "key = value" row, with the key in lower case and the number counted from 1 as
// editors do.
struct Line {
    int number = 0;
    QString key;
    QString value;
};

} // namespace

std::optional<QString> siteNameProblem(const QString &site) {
    if (site.isEmpty())
        return QStringLiteral("site is empty");
    if (site.size() > 64)
        return QStringLiteral("site is longer than 64 characters");
    // The ranges are compared by hand because QChar's own letter test would let in letters beyond
    // ASCII. '/', '+' and '#' must stay out: they separate levels or act as wildcards in MQTT
    // topics.
    for (const QChar c : site) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
        // A name with control characters is not echoed, so that they do not reach the terminal or
        // log that shows the message.
        if (!ok)
            return QStringLiteral("site \"%1\" may hold only letters, digits, '-' and '_': it names the MQTT topics "
                                  "and the Home Assistant ids")
                .arg(hasControl(site) ? QStringLiteral("(control characters)") : site);
    }
    return std::nullopt;
}

ConfigCheck parseGatewayConfig(const QByteArray &text) {
    ConfigCheck check;
    GatewayConfig config;
    // A reference into config, so the line numbers travel with it when it is moved out at the end;
    // lines must not be used after that move.
    QHash<QString, int> &lines = config.lines;
    auto issue = [&check](int line, QString message) { check.issues.append({line, std::move(message)}); };

    // This and the encoding test return at once, unlike the later checks: in a file that is not a
    // configuration, issues line by line would be noise.
    if (text.size() > maxFileBytes) {
        issue(0, QStringLiteral("the file is larger than %1 KiB: not a configuration").arg(maxFileBytes / 1024));
        return check;
    }
    const QString all = QString::fromUtf8(text);
    // fromUtf8() does not fail on bad bytes but puts replacement characters in their place, so the
    // damage shows only when the text is encoded again and compared.
    if (all.toUtf8() != text) {
        issue(0, QStringLiteral("the file is not UTF-8 text"));
        return check;
    }

    QList<Line> entries;
    const QStringList rows = all.split(QLatin1Char('\n'));
    for (int i = 0; i < rows.size(); ++i) {
        const int number = i + 1;
        QString row = rows[i];
        // Files with Windows line ends are taken as well.
        if (row.endsWith(QLatin1Char('\r')))
            row.chop(1);
        const QString trimmed = row.trimmed();
        // '#' opens a comment only at the start of a row; further on it belongs to the value, as
        // it may in a label or a path.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        // Covers both a row without '=' (-1) and one without a key (0). Only the first '=' splits,
        // so "port = a=b" has the value "a=b".
        if (eq <= 0) {
            issue(number, QStringLiteral("not a \"key = value\" line"));
            continue;
        }
        // The key is lowered so that "Site" and "site" count as one setting; the value keeps its
        // case, which matters in paths and names.
        Line line{number, trimmed.left(eq).trimmed().toLower(), trimmed.mid(eq + 1).trimmed()};
        if (hasControl(line.value)) {
            issue(number, QStringLiteral("%1: the value holds control characters").arg(line.key));
            continue;
        }
        // The first one stands and the repeat is an issue, so neither quietly overrides the other.
        if (lines.contains(line.key)) {
            issue(number, QStringLiteral("%1 is given again (first on line %2)").arg(line.key).arg(lines[line.key]));
            continue;
        }
        lines.insert(line.key, number);
        entries.append(line);
    }

    using Setter = std::function<std::optional<QString>(const QString &)>;
    // These helpers build a setter bound to one field of config. A setter returns the problem and
    // leaves the field alone, or stores the value and returns nothing.
    auto text_ = [](QString &field) -> Setter {
        return [&field](const QString &v) -> std::optional<QString> {
            if (v.isEmpty())
                return QStringLiteral("the value is empty");
            field = v;
            return std::nullopt;
        };
    };
    // Only the form is judged here; whether the file exists is left to checkConfigFiles(). A
    // relative path would depend on the directory the gateway is started from.
    auto path = [](QString &field) -> Setter {
        return [&field](const QString &v) -> std::optional<QString> {
            if (!v.startsWith(QLatin1Char('/')))
                return QStringLiteral("\"%1\" is not a full path (it must start with /)").arg(v);
            field = v;
            return std::nullopt;
        };
    };
    auto flag = [](bool &field) -> Setter {
        return [&field](const QString &v) -> std::optional<QString> {
            const auto b = yesNo(v);
            if (!b)
                return QStringLiteral("\"%1\" is neither yes nor no").arg(v);
            field = *b;
            return std::nullopt;
        };
    };
    // Built anew on each call, and not static, because the setters hold references to this call's
    // config.
    const QHash<QString, Setter> setters = {
        {QStringLiteral("site"),
         [&config](const QString &v) -> std::optional<QString> {
             if (auto problem = siteNameProblem(v))
                 return problem;
             config.site = v;
             return std::nullopt;
         }},
        {QStringLiteral("port"), text_(config.port)},
        {QStringLiteral("baud"),
         [&config](const QString &v) -> std::optional<QString> {
             static const QList<int> rates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
             // The range only rules out what is no number at all or far off; the list decides, so
             // 9600 passes and 10000 does not.
             const auto n = wholeNumber(v, 1, 115200);
             if (!n || !rates.contains(*n))
                 return QStringLiteral("baud \"%1\" is not one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200").arg(v);
             config.baud = *n;
             return std::nullopt;
         }},
        {QStringLiteral("parity"),
         [&config](const QString &v) -> std::optional<QString> {
             static const QStringList names = {QStringLiteral("none"), QStringLiteral("odd"), QStringLiteral("even")};
             // The position in the list is what gets stored: none is 0, odd is 1, even is 2.
             // Changing the order of the names would change the meaning of config.parity.
             const qsizetype at = names.indexOf(v.toLower());
             if (at < 0)
                 return QStringLiteral("parity \"%1\" is not none, odd or even").arg(v);
             config.parity = int(at);
             return std::nullopt;
         }},
        {QStringLiteral("slaves"), [&config](const QString &v) { return readSlaves(v, config.slaves); }},
        {QStringLiteral("broker"),
         [&config](const QString &v) -> std::optional<QString> {
             if (auto problem = hostProblem(v))
                 return problem;
             config.broker = v;
             return std::nullopt;
         }},
        {QStringLiteral("broker-port"),
         [&config](const QString &v) -> std::optional<QString> {
             const auto n = wholeNumber(v, 1, 65535);
             if (!n)
                 return QStringLiteral("broker-port \"%1\" is not a port number (1 to 65535)").arg(v);
             config.brokerPort = *n;
             return std::nullopt;
         }},
        {QStringLiteral("tls-ca"), path(config.tlsCa)},
        {QStringLiteral("tls-cert"), path(config.tlsCert)},
        {QStringLiteral("tls-key"), path(config.tlsKey)},
        {QStringLiteral("credentials"), path(config.credentials)},
        {QStringLiteral("client-id"),
         [&config](const QString &v) -> std::optional<QString> {
             if (auto problem = clientIdProblem(v))
                 return problem;
             config.clientId = v;
             return std::nullopt;
         }},
        {QStringLiteral("discovery-prefix"),
         [&config](const QString &v) -> std::optional<QString> {
             // The site's rule is reused, its limit of 64 characters included, but its message is
             // dropped because it speaks of the site.
             if (auto problem = siteNameProblem(v))
                 return QStringLiteral("discovery-prefix \"%1\" may hold only letters, digits, '-' and '_'").arg(v);
             config.discoveryPrefix = v;
             return std::nullopt;
         }},
        {QStringLiteral("keepalive"),
         [&config](const QString &v) -> std::optional<QString> {
             const auto n = wholeNumber(v, 5, 3600);
             if (!n)
                 return QStringLiteral("keepalive \"%1\" is not a number of seconds from 5 to 3600").arg(v);
             config.keepAlive = *n;
             return std::nullopt;
         }},
        {QStringLiteral("silent-retry"),
         [&config](const QString &v) -> std::optional<QString> {
             const auto n = wholeNumber(v, 5, 3600);
             if (!n)
                 return QStringLiteral("silent-retry \"%1\" is not a number of seconds from 5 to 3600").arg(v);
             config.silentRetry = *n;
             return std::nullopt;
         }},
        {QStringLiteral("allow-writes"), flag(config.allowWrites)},
        {QStringLiteral("allow-plain-writes"), flag(config.allowPlainWrites)},
        {QStringLiteral("history"), flag(config.history)},
    };

    for (const Line &line : entries) {
        // Labels carry the slave in the key, so they cannot be looked up in setters: "label.3"
        // leaves "3" after the six characters of the prefix. They are handled before the lookup,
        // which would call them unknown.
        if (line.key.startsWith(QLatin1String("label."))) {
            const auto slave = wholeNumber(line.key.mid(6), 1, maxSlaves);
            if (!slave)
                issue(line.number, QStringLiteral("%1: \"%2\" is not a slave address").arg(line.key, line.key.mid(6)));
            else if (line.value.isEmpty() || line.value.size() > 64)
                issue(line.number, QStringLiteral("%1: a label is 1 to 64 characters").arg(line.key));
            else
                config.labels.insert(*slave, line.value);
            continue;
        }
        const auto setter = setters.constFind(line.key);
        if (setter == setters.constEnd()) {
            issue(line.number, QStringLiteral("unknown setting \"%1\"").arg(line.key));
            continue;
        }
        if (const auto problem = (*setter)(line.value))
            issue(line.number, *problem);
    }

    // What the settings mean together.
    for (auto it = config.labels.cbegin(); it != config.labels.cend(); ++it) {
        // With no slaves read, that is an issue already, and repeating it for every label would
        // bury it.
        if (!config.slaves.isEmpty() && !config.slaves.contains(it.key()))
            issue(lines.value(QStringLiteral("label.%1").arg(it.key())),
                  QStringLiteral("label.%1: slave %1 is not among the slaves").arg(it.key()));
    }
    // The two negations make this an exclusive or: true when exactly one of the two is given. The
    // issue is put on the line of the one that is there, since the other has none.
    if (!config.tlsCert.isEmpty() != !config.tlsKey.isEmpty()) {
        const QString given = config.tlsCert.isEmpty() ? QStringLiteral("tls-key") : QStringLiteral("tls-cert");
        issue(lines.value(given), QStringLiteral("%1 needs %2 too (a client certificate and its key)")
                                      .arg(given, config.tlsCert.isEmpty() ? QStringLiteral("tls-cert") : QStringLiteral("tls-key")));
    }
    if (!config.tlsCert.isEmpty() && config.tlsCa.isEmpty())
        issue(lines.value(QStringLiteral("tls-cert")), QStringLiteral("tls-cert needs tls-ca: a client certificate is only sent over TLS"));
    if (config.allowPlainWrites && !config.allowWrites)
        issue(lines.value(QStringLiteral("allow-plain-writes")),
              QStringLiteral("allow-plain-writes = yes needs allow-writes = yes"));
    // Asks whether the key was given, not whether its field is filled: a setting whose setter
    // refused the value is in lines and is not called missing on top of that.
    for (const char *required : {"site", "port", "slaves", "broker"}) {
        if (!lines.contains(QLatin1String(required)))
            issue(0, QStringLiteral("%1 is missing").arg(QLatin1String(required)));
    }

    std::stable_sort(check.issues.begin(), check.issues.end(), [](const ConfigIssue &a, const ConfigIssue &b) {
        return (a.line == 0 ? INT_MAX : a.line) < (b.line == 0 ? INT_MAX : b.line);
    });
    if (!check.issues.isEmpty())
        return check;
    // The setter takes ports from 1 up, so 0 can only mean that none was given. The choice needs
    // the TLS settings and so has to wait until all entries are read: 8883 with TLS, 1883 without.
    if (config.brokerPort == 0)
        config.brokerPort = config.tls() ? 8883 : 1883;
    // The site is certain to be set here, as a missing or refused one has returned above; site
    // "plant1" gives "keldra-plant1".
    if (config.clientId.isEmpty())
        config.clientId = QStringLiteral("keldra-") + config.site;
    check.config = std::move(config);
    return check;
}

ConfigCheck readGatewayConfig(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ConfigCheck check;
        check.issues.append({0, QStringLiteral("cannot read the file: %1").arg(file.errorString())});
        return check;
    }
    // One byte more than allowed is enough for the parser to see that the file is too large,
    // without reading all of a huge file into memory.
    const QByteArray text = file.read(maxFileBytes + 1);
    return parseGatewayConfig(text);
}

// Expects a config that came out of the parser, as it takes the line numbers from config.lines. An
// empty list means that nothing was found wrong.
QList<ConfigIssue> checkConfigFiles(const GatewayConfig &config) {
    QList<ConfigIssue> issues;
    auto readable = [&](const QString &key, const QString &file) {
        // An empty path means the setting was not given, which is no issue.
        if (file.isEmpty())
            return;
        const QFileInfo info(file);
        if (!info.isFile())
            issues.append({config.lines.value(key), QStringLiteral("%1: %2 is not a file").arg(key, file)});
        else if (!info.isReadable())
            issues.append({config.lines.value(key), QStringLiteral("%1: %2 cannot be read").arg(key, file)});
    };
    readable(QStringLiteral("tls-ca"), config.tlsCa);
    readable(QStringLiteral("tls-cert"), config.tlsCert);
    // These two hold secrets, so they go through credentialFileProblem() and not through the plain
    // test for a readable file used above.
    for (const auto &[key, file] : {std::pair{QStringLiteral("tls-key"), config.tlsKey},
                                    std::pair{QStringLiteral("credentials"), config.credentials}}) {
        if (file.isEmpty())
            continue;
        if (const auto problem = credentialFileProblem(file))
            issues.append({config.lines.value(key), QStringLiteral("%1: %2").arg(key, *problem)});
    }
    // Read only when the files passed the tests above, so one cause is not reported twice. The
    // contents are thrown away: this merely finds out now whether they can be read and understood,
    // and a GatewayError becomes an issue on the setting's line.
    if (!config.credentials.isEmpty() && issues.isEmpty()) {
        try {
            readCredentials(config.credentials);
        } catch (const GatewayError &error) {
            issues.append({config.lines.value(QStringLiteral("credentials")),
                           QStringLiteral("credentials: %1").arg(error.message())});
        }
    }
    return issues;
}

QString issueText(const QString &path, const ConfigIssue &issue) {
    // An issue of the whole file has no line to show. Others read like "gateway.conf:12: site is
    // empty", a form many editors can jump to.
    if (issue.line == 0)
        return QStringLiteral("%1: %2").arg(path, issue.message);
    return QStringLiteral("%1:%2: %3").arg(path).arg(issue.line).arg(issue.message);
}

} // namespace keldra::mqtt
