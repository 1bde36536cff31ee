#include "coro_test.h"
#include "pty_pair.h"
#include "scripted_link.h"
#include "link/ble_central.h"
#include "link/serial_link.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace keldra;
using namespace std::chrono_literals;
using keldra::test::runTask;
using keldra::test::spinUntil;

namespace {

struct Received {
    QByteArray bytes;
    QStringList errors;
    int chunks = 0;
};

// The callbacks hold `into` by reference, so it must stay alive for as long as the link may still
// deliver to it.
void listenInto(SerialLink &link, Received &into) {
    link.listen(
        [&into](const QByteArray &chunk) {
            into.bytes += chunk;
            ++into.chunks;
        },
        [&into](const QString &error) { into.errors << error; });
}

// Gives null, not an exception, when the path cannot be opened, so callers assert the pointer
// before using it.
std::unique_ptr<SerialLink> openPath(const QString &path) {
    return runTask(SerialLink::open(SerialDeviceInfo::desktop(path), 9600, 0));
}

class PtyLinkTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test tries to open paths
    // that do not exist.
    void SetUp() override { ASSERT_TRUE(pair.isReady()) << "socat could not make a pty pair"; }
    keldra::test::PtyPair pair;
};

TEST_F(PtyLinkTest, FramesTravelByteForByteBothWays) {
    auto ours = openPath(pair.left());
    auto peer = openPath(pair.right());
    ASSERT_TRUE(ours);
    ASSERT_TRUE(peer);
    Received atPeer, atOurs;
    listenInto(*peer, atPeer);
    listenInto(*ours, atOurs);

    // Every byte value, including the ones a terminal in its default mode would translate.
    QByteArray frame;
    // The counter is an int because a char could not reach 256. The frame thus holds 0 to 255 once
    // each, with line feed, carriage return and the flow control bytes among them.
    for (int i = 0; i < 256; ++i)
        frame.append(char(i));
    runTask(ours->write(frame));
    // The frame may arrive in several chunks, so the wait is on the total size. Surplus bytes also
    // end the wait and then fail the comparison.
    ASSERT_TRUE(spinUntil([&] { return atPeer.bytes.size() >= frame.size(); }));
    EXPECT_EQ(atPeer.bytes, frame);

    // The fourth byte is zero: code that treated the reply as terminated text would deliver three
    // bytes of the seven.
    const QByteArray reply = QByteArray::fromHex("01030200723861");
    runTask(peer->write(reply));
    ASSERT_TRUE(spinUntil([&] { return atOurs.bytes.size() >= reply.size(); }));
    EXPECT_EQ(atOurs.bytes, reply);
    EXPECT_TRUE(atOurs.errors.isEmpty());
    runTask(ours->close());
    runTask(peer->close());
}

// What the terminal behind a path is set to, read through a descriptor of its own.
std::optional<termios> lineSettings(const QString &path) {
    // Terminal settings belong to the terminal, not to a descriptor, so a second one sees what the
    // link has set. O_NOCTTY keeps the test process from adopting it as its controlling terminal,
    // and O_NONBLOCK keeps the open from waiting for a carrier.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    termios settings{};
    const bool read = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    return read ? std::optional(settings) : std::nullopt;
}

TEST_F(PtyLinkTest, TheTerminalTakesTheChosenRateAndParityAtOpenAndWhenChanged) {
    // Parity as the serial library numbers it: 0 none, 1 odd, 2 even. A device at the far end of
    // a real line hears nothing but noise at another rate or parity. (A pseudo-terminal keeps no
    // parity-enable bit, the kernel clears it: odd shows as its odd bit, even and none as neither.)
    struct Case {
        int baud;
        int parity;
        speed_t speed;
        bool odd;
    };
    const Case cases[] = {
        {9600, 0, B9600, false},
        {19200, 1, B19200, true},
        {1200, 2, B1200, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.baud << " baud, parity " << c.parity);
        auto opened = runTask(SerialLink::open(SerialDeviceInfo::desktop(pair.left()), c.baud, c.parity));
        ASSERT_TRUE(opened);
        auto atOpen = lineSettings(pair.left());
        ASSERT_TRUE(atOpen);
        EXPECT_EQ(::cfgetospeed(&*atOpen), c.speed);
        EXPECT_EQ((atOpen->c_cflag & PARODD) != 0, c.odd);
        runTask(opened->close());

        // Starting from other settings shows that setParameters did the work: for 19200 and odd
        // parity, a call without effect would leave B9600 with the odd bit clear.
        auto changed = openPath(pair.left()); // 9600 baud, no parity
        ASSERT_TRUE(changed);
        runTask(changed->setParameters(c.baud, 1, c.parity));
        auto afterChange = lineSettings(pair.left());
        ASSERT_TRUE(afterChange);
        EXPECT_EQ(::cfgetospeed(&*afterChange), c.speed);
        EXPECT_EQ((afterChange->c_cflag & PARODD) != 0, c.odd);
        runTask(changed->close());
    }
}

TEST_F(PtyLinkTest, ChunksArrivingBeforeListenAreKept) {
    auto ours = openPath(pair.left());
    auto peer = openPath(pair.right());
    ASSERT_TRUE(ours && peer);
    runTask(peer->write(QByteArray("early")));
    // Gives the bytes time to reach our end while nobody listens. Without the pause they could
    // arrive after listen and the test would show nothing about keeping them.
    keldra::test::spinFor(100ms);
    Received got;
    listenInto(*ours, got);
    EXPECT_TRUE(spinUntil([&] { return got.bytes == "early"; }));
}

TEST_F(PtyLinkTest, FarEndGoingAwayIsAnErrorOnInput) {
    auto ours = openPath(pair.left());
    ASSERT_TRUE(ours);
    Received got;
    listenInto(*ours, got);
    pair.stop();
    EXPECT_TRUE(spinUntil([&] { return !got.errors.isEmpty(); }));
    EXPECT_EQ(got.errors.size(), 1);
}

TEST_F(PtyLinkTest, CloseActsOnceAndLaterWritesFail) {
    auto ours = openPath(pair.left());
    ASSERT_TRUE(ours);
    Received got;
    listenInto(*ours, got);
    runTask(ours->close());
    // A second close has to finish quietly; an exception from it would fail the test here.
    runTask(ours->close());
    EXPECT_TRUE(ours->isClosed());
    try {
        runTask(ours->write(QByteArray("x")));
        FAIL() << "write after close succeeded";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "port is closed");
    }
    // Nothing arrives after close, not even the hang-up of the far end.
    pair.stop();
    // Absence cannot be waited for by a condition, so the test lets a fixed time pass in which a
    // hang-up would have shown.
    keldra::test::spinFor(100ms);
    EXPECT_TRUE(got.errors.isEmpty());
}

// A link lost between open and listen must still be heard: the service would otherwise believe
// itself connected to nothing.
TEST(SerialLinkInput, WhatArrivesBeforeListenIsDeliveredInOrderAndNothingAfterStop) {
    keldra::test::ScriptedLink link;
    link.inject(QByteArray("ab"));
    link.lose(QStringLiteral("gone"));
    link.inject(QByteArray("cd"));
    QStringList events;
    link.listen([&](const QByteArray &chunk) { events << QString::fromLatin1(chunk); },
                [&](const QString &error) { events << QStringLiteral("error: ") + error; });
    // Checked straight after listen with no waiting: what was held back is replayed inside that
    // call, chunks and errors in one common order.
    EXPECT_EQ(events, (QStringList{QStringLiteral("ab"), QStringLiteral("error: gone"), QStringLiteral("cd")}));
    link.inject(QByteArray("ef"));
    EXPECT_EQ(events.size(), 4);
    link.stopListening();
    link.inject(QByteArray("gh"));
    link.lose(QStringLiteral("late"));
    EXPECT_EQ(events.size(), 4);
}

TEST(SerialLinkOpen, RecordsThatCannotBeOpenedGiveNoLink) {
    QTemporaryDir dir;
    EXPECT_EQ(openPath(dir.filePath(QStringLiteral("absent"))), nullptr);
    // Both optional fields are empty, so the record gives nothing to open; its id alone must not
    // lead to a link.
    const SerialDeviceInfo neither(QStringLiteral("port:"), QString(), QString(), std::nullopt, std::nullopt);
    EXPECT_EQ(runTask(SerialLink::open(neither, 9600, 0)), nullptr);
}

TEST(SerialLinkOpen, AnExistingPlainFileOpensAsTheFileRoute) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("capture.bin"));
    {
        // The inner block closes the new, empty file before the link opens the same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto link = openPath(path);
    ASSERT_TRUE(link);
    Received got;
    listenInto(*link, got);
    runTask(link->write(QByteArray::fromHex("01030002000125ca")));
    keldra::test::spinFor(50ms);
    // The end of a plain file is not a link loss.
    EXPECT_TRUE(got.errors.isEmpty());
    runTask(link->close());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toHex(), QByteArray("01030002000125ca"));
}

TEST(SerialDeviceInfoTest, Constructors) {
    const auto port = SerialDeviceInfo::desktop(QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(port.id(), QStringLiteral("port:/dev/ttyUSB0"));
    EXPECT_EQ(port.name(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(port.description(), QStringLiteral("Serial port"));
    EXPECT_EQ(port.transport(), LinkTransport::usbAdapter);
    EXPECT_EQ(SerialDeviceInfo::desktop(QStringLiteral("/dev/ttyS0"), QStringLiteral("FT232R")).description(),
              QStringLiteral("FT232R"));

    // The scan result has no name, so the address has to stand in for it, while the signal
    // strength goes into the description. The known bridge further down has no strength to show,
    // and its description leaves that part out.
    const BleScanResult scan{QStringLiteral("AA:BB"), QString(), -67, {}};
    const auto bridge = SerialDeviceInfo::winBluetooth(scan);
    EXPECT_EQ(bridge.id(), QStringLiteral("ble:AA:BB"));
    EXPECT_EQ(bridge.name(), QStringLiteral("AA:BB"));
    EXPECT_EQ(bridge.description(), QStringLiteral("BLE bridge · -67 dBm · AA:BB"));
    EXPECT_EQ(bridge.transport(), LinkTransport::bleBridge);
    EXPECT_FALSE(bridge.path());

    const auto known = SerialDeviceInfo::knownWinBluetooth(QStringLiteral("AA:BB"), QStringLiteral("Cold room 2"));
    EXPECT_EQ(known.name(), QStringLiteral("Cold room 2"));
    EXPECT_EQ(known.description(), QStringLiteral("BLE bridge · AA:BB"));
    EXPECT_EQ(known.bleAddress(), QStringLiteral("AA:BB"));
}

} // namespace
