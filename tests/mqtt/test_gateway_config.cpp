// The gateway's configuration: a good file read whole with its defaults, every refusal with its
// line and reason, and the files it names checked as a service would meet them.
#include "gateway_config.h"
#include "gateway_credentials.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace keldra::mqtt;

namespace {

const QByteArray good = "# cold store, east wing\n"
                        "site = east-wing\n"
                        "port = /dev/serial/by-id/usb-rs485\n"
                        "baud = 19200\n"
                        "parity = even\n"
                        "slaves = 7, 1-3\n"
                        "label.2 = Freezer 2\n"
                        "broker = 127.0.0.1\n"
                        "allow-writes = yes\n";

QString issues(const ConfigCheck &check) {
    QStringList out;
    for (const ConfigIssue &i : check.issues)
        out.append(QStringLiteral("%1: %2").arg(i.line).arg(i.message));
    return out.join(u'\n');
}

// The mode is set last, after the text is written, so that a file can end up read-only (0400) and
// still have its content. Truncating lets a test reuse one name for several texts.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text, QFile::Permissions mode) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    file.close();
    file.setPermissions(mode);
    return path;
}

} // namespace

TEST(GatewayConfig, aGoodFileIsReadWithItsDefaults) {
    const ConfigCheck check = parseGatewayConfig(good);
    ASSERT_TRUE(check.config) << issues(check).toStdString();
    const GatewayConfig &c = *check.config;
    EXPECT_EQ(c.site, QStringLiteral("east-wing"));
    EXPECT_EQ(c.port, QStringLiteral("/dev/serial/by-id/usb-rs485"));
    EXPECT_EQ(c.baud, 19200);
    EXPECT_EQ(c.parity, 2);
    // The file says "7, 1-3": the range is expanded and the result sorted, whatever order the
    // addresses were written in.
    EXPECT_EQ(c.slaves, (QList<int>{1, 2, 3, 7}));
    EXPECT_EQ(c.labels.value(2), QStringLiteral("Freezer 2"));
    // The good file sets none of the broker port, client id, discovery prefix, plain writes or
    // history, so these are defaults. The client id is derived from the site: "east-wing" gives
    // "keldra-east-wing".
    EXPECT_EQ(c.brokerPort, 1883);
    EXPECT_EQ(c.clientId, QStringLiteral("keldra-east-wing"));
    EXPECT_EQ(c.discoveryPrefix, QStringLiteral("homeassistant"));
    EXPECT_TRUE(c.allowWrites);
    EXPECT_FALSE(c.allowPlainWrites);
    EXPECT_TRUE(c.history);
    EXPECT_FALSE(c.tls());

    // TLS changes the broker's default port; Windows line ends are read as well.
    QByteArray tls = good + "tls-ca = /etc/keldra/ca.pem\r\n";
    tls.replace('\n', "\r\n");
    const ConfigCheck withTls = parseGatewayConfig(tls);
    ASSERT_TRUE(withTls.config) << issues(withTls).toStdString();
    EXPECT_EQ(withTls.config->brokerPort, 8883);
    EXPECT_TRUE(withTls.config->tls());
}

// Each bad line of an otherwise good file: refused at that line, with a reason a person can act on.
TEST(GatewayConfig, aBadSettingIsRefusedWithItsLineAndTheReason) {
    struct Case {
        QByteArray line;
        const char *reason;
    };
    // The numbers sit just outside their ranges: ports 0 and 65536, keepalive 4 against a minimum
    // of 5. The two labels fail for different reasons: 0 can never be a slave address, while 9
    // could be one but is not in the list 1, 2, 3, 7.
    const Case cases[] = {
        {"sight = north", "unknown setting \"sight\""},
        {"site", "not a \"key = value\" line"},
        {"= value", "not a \"key = value\" line"},
        {"site = other", "site is given again (first on line 2)"},
        {"baud = 9601", "baud \"9601\" is not one of"},
        {"parity = mark", "parity \"mark\" is not none, odd or even"},
        {"broker-port = 0", "not a port number"},
        {"broker-port = 65536", "not a port number"},
        {"keepalive = 4", "from 5 to 3600"},
        {"allow-plain-writes = maybe", "neither yes nor no"},
        {"tls-ca = ca.pem", "not a full path"},
        {"client-id = two words", "printable ASCII without spaces"},
        {"label.0 = Nowhere", "is not a slave address"},
        {"label.9 = Spare", "label.9: slave 9 is not among the slaves"},
        {"discovery-prefix = home/assistant", "may hold only letters"},
        {"history = \x01", "control characters"},
    };
    // The good file with its line settings left to their defaults (commented out, so the lines count the same).
    QByteArray base = good;
    // A key given twice is itself an error, as the "site = other" case shows. With the original
    // lines still active, "baud = 9601" and "parity = mark" would be repeats, and the check of
    // their values would not be what is tested.
    base.replace("baud = 19200", "# baud").replace("parity = even", "# parity");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const ConfigCheck check = parseGatewayConfig(base + c.line + "\n");
        EXPECT_FALSE(check.config);
        // Exactly one issue: a bad line must not set off follow-on complaints, and a single issue
        // is enough to leave the config empty.
        ASSERT_EQ(check.issues.size(), 1) << issues(check).toStdString();
        EXPECT_EQ(check.issues[0].line, 10);
        EXPECT_TRUE(check.issues[0].message.contains(QString::fromUtf8(c.reason))) << check.issues[0].message.toStdString();
    }
}

// The site becomes part of MQTT topics, where "/" separates levels and "+" and "#" are wildcards,
// so none of the three may appear in it. siteNameProblem gives an empty result when the name is
// fine, hence the negation in the comparison.
TEST(GatewayConfig, aSiteNameMustBeOneTopicLevelAndAnId) {
    const struct {
        const char *site;
        bool ok;
    } cases[] = {
        {"a", true},          {"Plant_7-b", true},  {"", false},       {"with space", false}, {"a/b", false},
        {"a+", false},        {"a#", false},        {"caf\xc3\xa9", false}, {"tab\there", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.site);
        EXPECT_EQ(!siteNameProblem(QString::fromUtf8(c.site)), c.ok);
    }
    // The length limit from both sides: 64 characters pass, 65 do not.
    EXPECT_FALSE(siteNameProblem(QString(64, u'x')));
    EXPECT_TRUE(siteNameProblem(QString(65, u'x')));
}

// Both ends of the address range are covered: 247 is accepted, 0 and 248 are not. A reversed
// range, an empty entry and an address covered twice ("1-3, 2") refuse the setting instead of
// being repaired or merged.
TEST(GatewayConfig, slavesAreAddressesOrRangesEachOnce) {
    const struct {
        const char *slaves;
        QList<int> expected; // empty: refused
    } cases[] = {
        {"5", {5}},
        {"1-3, 9", {1, 2, 3, 9}},
        {"247", {247}},
        {"0", {}},
        {"248", {}},
        {"3-1", {}},
        {"1-3, 2", {}},
        {"1,,2", {}},
        {"x", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slaves);
        QByteArray text = good;
        text.replace("slaves = 7, 1-3", QByteArray("slaves = ") + c.slaves);
        text.replace("label.2 = Freezer 2\n", "");
        const ConfigCheck check = parseGatewayConfig(text);
        if (c.expected.isEmpty()) {
            ASSERT_EQ(check.issues.size(), 1) << issues(check).toStdString();
            EXPECT_EQ(check.issues[0].line, 6);
        } else {
            ASSERT_TRUE(check.config) << issues(check).toStdString();
            EXPECT_EQ(check.config->slaves, c.expected);
        }
    }
}

TEST(GatewayConfig, settingsThatOnlyMeanSomethingTogetherAreCheckedTogether) {
    const struct {
        QByteArray extra;
        int line;
        const char *reason;
    } cases[] = {
        {"tls-ca = /ca.pem\ntls-cert = /c.pem\n", 11, "tls-cert needs tls-key too"},
        {"tls-key = /k.pem\n", 10, "tls-key needs tls-cert too"},
        {"tls-cert = /c.pem\ntls-key = /k.pem\n", 10, "tls-cert needs tls-ca"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extra.toStdString());
        const ConfigCheck check = parseGatewayConfig(good + c.extra);
        ASSERT_EQ(check.issues.size(), 1) << issues(check).toStdString();
        EXPECT_EQ(check.issues[0].line, c.line);
        EXPECT_TRUE(check.issues[0].message.contains(QLatin1String(c.reason))) << check.issues[0].message.toStdString();
    }
    QByteArray noWrites = good;
    // Swapping the line rather than appending one leaves allow-writes unset, so this also relies
    // on writes being off by default.
    noWrites.replace("allow-writes = yes", "allow-plain-writes = yes");
    const ConfigCheck plain = parseGatewayConfig(noWrites);
    ASSERT_EQ(plain.issues.size(), 1) << issues(plain).toStdString();
    EXPECT_EQ(plain.issues[0].message, QStringLiteral("allow-plain-writes = yes needs allow-writes = yes"));
}

TEST(GatewayConfig, missingSettingsAreNamedAfterTheLinesAndAllIssuesAreTold) {
    const ConfigCheck check = parseGatewayConfig("baud = 7\nport = /dev/ttyUSB0\n");
    EXPECT_FALSE(check.config);
    EXPECT_EQ(issues(check).toStdString(),
              "1: baud \"7\" is not one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200\n"
              "0: site is missing\n0: slaves is missing\n0: broker is missing");
    EXPECT_EQ(issueText(QStringLiteral("/etc/keldra/a.conf"), check.issues[0]),
              QStringLiteral("/etc/keldra/a.conf:1: baud \"7\" is not one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200"));
    EXPECT_EQ(issueText(QStringLiteral("/etc/keldra/a.conf"), check.issues[1]),
              QStringLiteral("/etc/keldra/a.conf: site is missing"));
    // These two bytes are not valid UTF-8 and must yield no config. A file that cannot be read is
    // likewise reported as an issue in the result, not thrown.
    EXPECT_FALSE(parseGatewayConfig("\xff\xfe").config);
    EXPECT_EQ(readGatewayConfig(QStringLiteral("/nonexistent/keldra.conf")).issues.size(), 1);
}

// A file of secrets readable by anyone but its owner is refused, as ssh refuses such a key.
TEST(GatewayCredentials, aSecretFileReadableByOthersIsRefusedAndAGoodOneIsRead) {
    QTemporaryDir dir;
    // The password holds a space and a second "=", so the line must be split at its first "=" only
    // and the rest kept whole.
    const QByteArray text = "# broker account\nuser = gateway\npassword = p4ss word=x\n";
    const auto owner = QFile::ReadOwner | QFile::WriteOwner;
    // The name is the mode in octal digits, used for the file name and for the expected message.
    // The 0620 case shows that write access for the group is refused too, even without read
    // access.
    const struct {
        const char *name;
        QFile::Permissions mode;
        bool ok;
    } cases[] = {
        {"0600", owner, true},
        {"0400", QFile::ReadOwner, true},
        {"0640", owner | QFile::ReadGroup, false},
        {"0604", owner | QFile::ReadOther, false},
        {"0620", owner | QFile::WriteGroup, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir, QStringLiteral("cred-") + QLatin1String(c.name), text, c.mode);
        const auto problem = credentialFileProblem(path);
        EXPECT_EQ(!problem, c.ok);
        if (c.ok) {
            const Credentials read = readCredentials(path);
            EXPECT_EQ(read.user, QStringLiteral("gateway"));
            EXPECT_EQ(read.password, QByteArray("p4ss word=x"));
        } else {
            // Dropping the name's first digit and putting "0" in front gives the mode back: "0640"
            // becomes "640", then "permissions 0640".
            EXPECT_TRUE(problem->contains(QStringLiteral("permissions 0") + QLatin1String(c.name).mid(1) +
                                          QStringLiteral(" for ") + path + QStringLiteral(" are too open")))
                << problem->toStdString();
            // readCredentials enforces the permissions itself, so a caller that never asks
            // credentialFileProblem is refused as well.
            EXPECT_THROW(readCredentials(path), GatewayError);
        }
    }
    EXPECT_TRUE(credentialFileProblem(dir.path())->contains(QLatin1String("not a regular file")));
    EXPECT_TRUE(credentialFileProblem(dir.filePath(QStringLiteral("none")))->contains(QLatin1String("cannot be read")));
}

TEST(GatewayCredentials, aMalformedFileIsRefusedWithoutRepeatingItsLines) {
    QTemporaryDir dir;
    const auto owner = QFile::ReadOwner | QFile::WriteOwner;
    // In turn: no password, no user, a password given twice, and a line without "=". The last is
    // the delicate one, since quoting the bad line in the error would print a bare password.
    for (const QByteArray &text : {QByteArray("user = a\n"), QByteArray("password = hunter2\n"),
                                   QByteArray("user = a\npassword = hunter2\npassword = hunter2\n"),
                                   QByteArray("user = a\nhunter2\n")}) {
        SCOPED_TRACE(text.toStdString());
        const QString path = writeFile(dir, QStringLiteral("bad"), text, owner);
        try {
            readCredentials(path);
            ADD_FAILURE() << "accepted";
        } catch (const GatewayError &error) {
            EXPECT_FALSE(error.message().contains(QLatin1String("hunter2"))) << error.message().toStdString();
        }
    }
}

TEST(GatewayConfig, theFilesItNamesAreCheckedWithTheirLines) {
    QTemporaryDir dir;
    const auto owner = QFile::ReadOwner | QFile::WriteOwner;
    // The CA and the certificate are public and may be readable by others; the private key may
    // not, so of these files the key alone should be reported. The content "x" is enough because
    // the check does not look for valid PEM.
    const QString ca = writeFile(dir, QStringLiteral("ca.pem"), "x", owner | QFile::ReadOther);
    const QString key = writeFile(dir, QStringLiteral("client.key"), "x", owner | QFile::ReadGroup);
    const QString cert = writeFile(dir, QStringLiteral("client.pem"), "x", owner | QFile::ReadOther);
    const QString cred = writeFile(dir, QStringLiteral("cred"), "user = a\npassword = b\n", owner);
    const QByteArray text = good + "tls-ca = " + ca.toUtf8() + "\ntls-cert = " + cert.toUtf8() + "\ntls-key = " +
                            key.toUtf8() + "\ncredentials = " + cred.toUtf8() + "\n";
    // Parsing succeeds although the key's mode is too open: the files are examined by
    // checkConfigFiles, not by the parser.
    const ConfigCheck check = parseGatewayConfig(text);
    ASSERT_TRUE(check.config) << issues(check).toStdString();
    const QList<ConfigIssue> found = checkConfigFiles(*check.config);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].line, 12);
    EXPECT_TRUE(found[0].message.startsWith(QStringLiteral("tls-key: permissions 0640"))) << found[0].message.toStdString();

    // The same parsed config is checked again after each change on disk, so every call must look
    // at the files afresh.
    QFile::setPermissions(key, owner);
    EXPECT_TRUE(checkConfigFiles(*check.config).isEmpty());
    QFile::remove(ca);
    const QList<ConfigIssue> gone = checkConfigFiles(*check.config);
    ASSERT_EQ(gone.size(), 1);
    EXPECT_EQ(gone[0].line, 10);
    EXPECT_EQ(gone[0].message, QStringLiteral("tls-ca: %1 is not a file").arg(ca));
}
