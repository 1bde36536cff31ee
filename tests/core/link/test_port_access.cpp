// Why a serial port could not be opened, said so a technician can fix it, and the stable by-id
// names of adapters. The explanation is a table over the facts; the system reading is checked on
// a real node that a non-root user may not open, where the machine lets us switch user.
#include "coro_test.h"
#include "link/link_types.h"
#include "link/port_access.h"
#include "link/serial_link.h"
#include "pty_pair.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace keldra;
using namespace keldra::test;

namespace {

TEST(PortAccessHelp, SaysWhyAndHowToFixIt) {
    // The facts hold, in order, the node, its group, whether that group has access, the user,
    // whether the user is listed in the group, and whether this session already carries it.
    struct Case {
        const char *name;
        PortAccessFacts facts;
        QString expected;
    };
    const QString node = QStringLiteral("/dev/ttyUSB0");
    const QString dialout = QStringLiteral("dialout");
    const QString tech = QStringLiteral("tech");
    // The rows differ in the remedy. Joining the group helps only if the group has access, and a
    // new login only if the user has already joined. In the third row the advice names dialout
    // although the node belongs to root. The last row expects an empty text, which means there is
    // nothing to explain.
    const Case cases[] = {
        {"not in the group", {node, dialout, true, tech, false, false},
         QStringLiteral("/dev/ttyUSB0 belongs to the group \"dialout\", and your user (tech) is not in it. Add "
                        "yourself with: sudo usermod -aG dialout $USER — then log out and in again.")},
        {"joined but this session is older", {node, dialout, true, tech, true, false},
         QStringLiteral("Your user (tech) is in the group \"dialout\" of /dev/ttyUSB0, but this session started "
                        "before that: log out and in again (or start the program from a shell after: newgrp dialout).")},
        {"the group has no access", {node, QStringLiteral("root"), false, tech, false, false},
         QStringLiteral("/dev/ttyUSB0 cannot be opened for reading and writing by your user (tech), and its group "
                        "\"root\" has no access to it either. Ask the administrator for a udev rule that gives the "
                        "group \"dialout\" read and write access to the adapter.")},
        {"group unknown", {node, QString(), false, QString(), false, false},
         QStringLiteral("/dev/ttyUSB0 cannot be opened for reading and writing by your user. Check its permissions.")},
        {"nothing wrong", {node, dialout, true, tech, true, true}, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(portAccessHelp(c.facts), c.expected) << c.name;
}

TEST(PortAccessHelp, ANodeThatOpensOrIsAbsentNeedsNoHelp) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("port"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // This overload takes a path and reads the facts from the system itself. The test has just
    // created the file, so it may open it.
    EXPECT_EQ(portAccessHelp(file), QString());
    // A missing node is not a matter of permissions, so the answer is empty here as well.
    EXPECT_EQ(portAccessHelp(dir.filePath(QStringLiteral("missing"))), QString());
}

TEST(SerialByIdNames, MapsEachDeviceToItsStableName) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("dev/serial/by-id"))));
    const QString usb0 = dir.filePath(QStringLiteral("dev/ttyUSB0"));
    const QString usb1 = dir.filePath(QStringLiteral("dev/ttyUSB1"));
    for (const QString &node : {usb0, usb1}) {
        QFile f(node);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString byId = dir.filePath(QStringLiteral("dev/serial/by-id"));
    const QString a = byId + QStringLiteral("/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    const QString b = byId + QStringLiteral("/usb-1a86_USB_Serial-if00-port0");
    // A relative target counts from the folder of the link: two steps up from dev/serial/by-id is
    // dev, which gives dev/ttyUSB0. The other adapter uses an absolute target, so both forms are
    // covered.
    ASSERT_TRUE(QFile::link(QStringLiteral("../../ttyUSB0"), a));
    ASSERT_TRUE(QFile::link(usb1, b));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("dev/gone")), byId + QStringLiteral("/usb-dangling"))); // unplugged
    // A regular file in the folder is not a stable name for anything and must be left out.
    QFile plain(byId + QStringLiteral("/not-a-link"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));

    const QMap<QString, QString> names = serialByIdNames(byId);
    // Two of the four entries count; the dangling link and the plain file do not.
    EXPECT_EQ(names.size(), 2);
    // Keys are canonical paths, so they match even when the temporary folder is itself reached
    // through a link. The value stays the path of the link, unresolved.
    EXPECT_EQ(names.value(QFileInfo(usb0).canonicalFilePath()), a);
    EXPECT_EQ(names.value(QFileInfo(usb1).canonicalFilePath()), b);
    // A folder that does not exist gives an empty map, not an error.
    EXPECT_TRUE(serialByIdNames(dir.filePath(QStringLiteral("none"))).isEmpty());
}

TEST(SerialByIdNames, AStableNameOpensTheSamePort) {
    PtyPair pair;
    ASSERT_TRUE(pair.isReady());
    QTemporaryDir dir;
    const QString stable = dir.filePath(QStringLiteral("usb-Keldra_Test_Adapter_0001-if00-port0"));
    // Resolved first, so that the stable name leads straight to the device node.
    ASSERT_TRUE(QFile::link(QFileInfo(pair.left()).canonicalFilePath(), stable));
    auto link = runTask(SerialLink::open(SerialDeviceInfo::desktop(stable), 9600, 0));
    ASSERT_TRUE(link);
    runTask(link->close());
}

// A real refusal: a pseudo-terminal that only its owner may open, opened by another user. Root
// is let in everywhere, so this program runs itself again as "nobody" (setpriv) for the check.
TEST(PortAccess, AnOpenRefusedByTheSystemIsAPermissionFailureWithItsExplanation) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the node to another user";
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        GTEST_SKIP() << "setpriv is not installed";
    PtyPair pair;
    ASSERT_TRUE(pair.isReady());
    const QString node = QFileInfo(pair.left()).canonicalFilePath();
    // Owner and group may read and write, all others nothing. The child must therefore drop root's
    // groups as well as its user id, or a group left over could still open the node.
    ASSERT_EQ(::chmod(node.toLocal8Bit().constData(), 0660), 0);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test in the child runs only if this variable is set, and it learns the node from it.
    env.insert(QStringLiteral("KELDRA_PORT_ACCESS_NODE"), node);
    child.setProcessEnvironment(env);
    // Merged so that the failure messages below show all the child printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The link /proc/self/exe is resolved here, in this process; passed on as it is, it would name
    // setpriv by the time it was followed. The filter picks only the other suite, so the child
    // does not start this test again.
    child.start(setpriv, {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                          QStringLiteral("--clear-groups"), QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                          QStringLiteral("--gtest_filter=PortAccessAsAnotherUser.*")});
    // Also false if the child never started, and the limit of 20 seconds keeps a stuck child from
    // hanging the run.
    ASSERT_TRUE(child.waitForFinished(20000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code is not enough, because a skipped test or a filter that matches nothing also
    // ends with 0. Only a test that really ran is counted as passed.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// Runs only inside the child above, as "nobody".
TEST(PortAccessAsAnotherUser, OpensNothingAndSaysWhy) {
    const QString node = qEnvironmentVariable("KELDRA_PORT_ACCESS_NODE");
    // In an ordinary run the variable is absent and the test steps aside.
    if (node.isEmpty())
        GTEST_SKIP() << "runs as another user only";
    // A refusal arrives as an exception with a failure code, whereas a path that does not exist
    // gives a null link.
    try {
        auto link = runTask(SerialLink::open(SerialDeviceInfo::desktop(node), 9600, 0));
        FAIL() << "opened a node it may not open";
    } catch (const LinkError &e) {
        EXPECT_EQ(e.failure(), LinkFailure::permissionDenied);
    }
    const QString help = portAccessHelp(node);
    // The wording depends on the node's group and its access, so more than one text is accepted,
    // but each must name the user as nobody.
    EXPECT_TRUE(help.contains(QStringLiteral("belongs to the group \"root\", and your user (nobody) is not in it")) ||
                help.contains(QStringLiteral("cannot be opened for reading and writing by your user (nobody)")))
        << help.toStdString();
    // The text must also offer a remedy; "Check its permissions" alone would not pass.
    EXPECT_TRUE(help.contains(QStringLiteral("sudo usermod -aG")) || help.contains(QStringLiteral("administrator")))
        << help.toStdString();
}

} // namespace
