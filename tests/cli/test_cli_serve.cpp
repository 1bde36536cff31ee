// `keldra serve --check`: a good configuration is OK with what the gateway would do about writes;
// a bad one is refused line by line, as the gateway refuses it at start.
#include "cli_run.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

using keldra::test::CliRun;
using keldra::test::runKeldra;

// Writes small configuration files into a temporary directory, has the tool check them and
// compares exit code and messages with what the file's text calls for. The tests set up neither a
// serial port nor a broker. An accepted file ends with 0 and a refused or missing one with 1,
// while a command line without a file ends with 2.
class ServeCli : public ::testing::Test {
protected:
    // The mode defaults to 0600, which a credentials file needs to be accepted. It is set after
    // writing and set outright, so the umask of the test run has no say in it.
    QString write(const QString &name, const QByteArray &text, QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner) {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
        file.close();
        file.setPermissions(mode);
        return path;
    }
    CliRun check(const QString &path) {
        return runKeldra({QStringLiteral("serve"), QStringLiteral("--check"), path},
                         {{QStringLiteral("XDG_DATA_HOME"), dir.path()}});
    }
    QTemporaryDir dir;
};

TEST_F(ServeCli, aGoodConfigurationIsOkAndSaysWhetherWritesWouldBeCarriedOut) {
    const QString path = write(QStringLiteral("site.conf"), "site = north\nport = /dev/ttyUSB0\nslaves = 1-3\n"
                                                            "broker = 10.0.0.5\nallow-writes = yes\n");
    const CliRun run = check(path);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // "1-3" is written out as three addresses and the port not given becomes 1883. The writes stay
    // off although the file allows them, and that is a note and not an error: the exit code is 0.
    EXPECT_EQ(run.out.toStdString(),
              "OK: site north, 3 slaves (1, 2, 3) on /dev/ttyUSB0, broker 10.0.0.5 port 1883\n"
              "writes are off: the broker 10.0.0.5 is reached without TLS on an address that is not this machine's; "
              "set tls-ca, or allow-plain-writes = yes to accept that\n");
}

TEST_F(ServeCli, aBadConfigurationIsRefusedWithEachLineAndReason) {
    const QString path = write(QStringLiteral("bad.conf"), "site = no/slash\nport = /dev/ttyUSB0\nslaves = 1\n"
                                                           "broker = 127.0.0.1\nbrokr-port = 1884\n");
    const CliRun run = check(path);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(run.err, path + QStringLiteral(":1: site \"no/slash\" may hold only letters, digits, '-' and '_': it "
                                             "names the MQTT topics and the Home Assistant ids\n") +
                           path + QStringLiteral(":5: unknown setting \"brokr-port\"\n"));
}

TEST_F(ServeCli, aCredentialsFileOthersCanReadIsRefusedWithItsLine) {
    const QString credentials = write(QStringLiteral("cred"), "user = gw\npassword = Secret-77\n",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString path = write(QStringLiteral("site.conf"), "site = north\nport = /dev/ttyUSB0\nslaves = 1\n"
                                                            "broker = localhost\ncredentials = " +
                                                                credentials.toUtf8() + "\n");
    CliRun run = check(path);
    EXPECT_EQ(run.exitCode, 1);
    // 0644 is the mode set above: 6 for the owner, 4 for group and others. The line named is 5 of
    // site.conf, where the credentials file is given, not a line within that file.
    EXPECT_TRUE(run.err.startsWith(path + QStringLiteral(":5: credentials: permissions 0644 for ") + credentials +
                                   QStringLiteral(" are too open")))
        << run.err.toStdString();
    // The password must not show in the message, neither here nor in the accepted run below.
    EXPECT_FALSE(run.err.contains(QLatin1String("Secret-77")));

    // Only the mode changes, so the 0 that follows shows that the mode was the sole ground for the
    // refusal.
    QFile::setPermissions(credentials, QFile::ReadOwner | QFile::WriteOwner);
    run = check(path);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE((run.out + run.err).contains(QLatin1String("Secret-77")));
}

TEST_F(ServeCli, withoutAFileToCheckItIsAUsageError) {
    const CliRun run = runKeldra({QStringLiteral("serve")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(QLatin1String("--check FILE"))) << run.err.toStdString();
    // Naming a file that does not exist is correct usage, hence 1 and not 2.
    EXPECT_EQ(check(dir.filePath(QStringLiteral("missing.conf"))).exitCode, 1);
}

} // namespace
