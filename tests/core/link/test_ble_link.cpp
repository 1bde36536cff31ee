/*
 * Tests a serial link that runs over a Bluetooth LE bridge, mostly against a scripted central that
 * records its calls, fails a chosen operation on request and sends notifications when told to.
 * Opening goes through initialise, connect, service discovery, characteristic discovery and
 * subscribe; after that, writes go to one characteristic and notifications from the other reach
 * the listener as chunks. Scanning uses the same central and turns adverts into device records.
 * runTask drives each coroutine to its end and lets its exception through to the test. The last
 * tests use the real central, which loads its Bluetooth code from a module, and check just its
 * errors and waiting times.
 */
#include "link/ble_central.h"
#include "link/ble_link.h"
#include "coro_test.h"
#include "link/system_ble_central.h"
#include "scripted_ble_central.h"
#include "link/serial_link.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <stdexcept>

// GoogleTest finds PrintTo by argument-dependent lookup, in the namespace of the printed type. The
// Qt types live in the global namespace, so these overloads must stay outside the anonymous
// namespace below; without them a failed comparison would not show readable text.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
void PrintTo(const QStringList &list, std::ostream *os) {
    *os << "[" << list.join(QStringLiteral(" | ")).toStdString() << "]";
}

using namespace keldra;
using keldra::test::runTask;
using keldra::test::ScriptedBleCentral;
using Op = ScriptedBleCentral::Op;
using namespace std::chrono_literals;

namespace {

const QString bridge = QStringLiteral("AA:BB:CC:DD:EE:01");
// Lower case without braces is the form normalisedBleUuid() produces, so these constants can be
// compared directly with what the link passes to the central.
const QString nus = QStringLiteral("6e400001-b5a3-f393-e0a9-e50e24dcca9e");
// rx and tx are named from the bridge's side: the link writes to rx and is notified on tx.
const QString rx = QStringLiteral("6e400002-b5a3-f393-e0a9-e50e24dcca9e");
const QString tx = QStringLiteral("6e400003-b5a3-f393-e0a9-e50e24dcca9e");
const QByteArray frame = QByteArray::fromHex("01030002000125ca");

// The flags after the UUID are, in order, write, write without response, notify and indicate. Each
// helper sets one of them, and readOnly() none.
BleCharacteristic writable(const QString &uuid) { return {uuid, true, false, false, false}; }
BleCharacteristic writableWithoutResponse(const QString &uuid) { return {uuid, false, true, false, false}; }
BleCharacteristic notifying(const QString &uuid) { return {uuid, false, false, true, false}; }
BleCharacteristic indicating(const QString &uuid) { return {uuid, false, false, false, true}; }
BleCharacteristic readOnly(const QString &uuid) { return {uuid, false, false, false, false}; }

// What a link does on the input, in order: "chunk <hex>" or "error <text>".
struct InputLog {
    QStringList events;
    // Both callbacks hold this, so the log must not be moved and must outlive the link's use of
    // it. The tests close the link before their log goes out of scope.
    void attach(SerialLink &link) {
        link.listen(
            [this](const QByteArray &chunk) {
                events.append(QStringLiteral("chunk ") + QString::fromLatin1(chunk.toHex()));
            },
            [this](const QString &message) { events.append(QStringLiteral("error ") + message); });
    }
};

class BleLink : public ::testing::Test {
protected:
    void SetUp() override {
        // Every operation of the central really suspends, as a Bluetooth stack does.
        central.setLatency(1ms);
    }
    void addNusBridge(const QString &address = bridge) {
        central.addDevice(address, {{nus, {writable(rx), notifying(tx)}}});
    }
    // Gives nullptr when the bridge offers no suitable service and throws when an operation of the
    // central fails; callers have to tell the two apart.
    std::unique_ptr<SerialLink> open(const QString &address = bridge) { return runTask(openBleLink(central, address)); }

    // A member of the fixture, so it outlives the links that the test bodies hold as locals and
    // that go on using it.
    ScriptedBleCentral central;
};

struct SelectionCase {
    const char *label;
    QList<ScriptedBleCentral::Service> services;
    // service, write characteristic, notify characteristic; nothing when the bridge is refused
    std::optional<std::array<const char *, 3>> chosen;
};

// Both characteristics must come from the same service, and the order in which the stack reports
// them decides between several candidates. The table covers that order, the ways of writing and
// notifying that count, and the bridges that are refused.
TEST_F(BleLink, PicksTheFirstServiceWithBothAWritableAndANotifyingCharacteristic) {
    const QString a = QStringLiteral("0000aaaa-0000-1000-8000-00805f9b34fb");
    const QString b = QStringLiteral("0000bbbb-0000-1000-8000-00805f9b34fb");
    const QString c1 = QStringLiteral("c1"), c2 = QStringLiteral("c2"), c3 = QStringLiteral("c3");
    // In "one characteristic both writes and notifies" c1 takes both roles although c2 could
    // notify too, as c1 comes first. In "the first writable and first notifying" case the
    // indicating c3 stands before the notifying c1 and is taken, so indicate and notify rank the
    // same and position alone decides.
    const SelectionCase cases[] = {
        {"write and notify in one service", {{a, {writable(c1), notifying(c2)}}}, {{"a", "c1", "c2"}}},
        {"write in one service, notify in another: refused",
         {{a, {writable(c1), readOnly(c2)}}, {b, {notifying(c3)}}},
         std::nullopt},
        {"first service lacks a notifier, second qualifies",
         {{a, {writable(c1)}}, {b, {notifying(c2), writable(c3)}}},
         {{"b", "c3", "c2"}}},
        {"write without response only is accepted",
         {{a, {writableWithoutResponse(c1), notifying(c2)}}},
         {{"a", "c1", "c2"}}},
        {"indicate counts as notifying", {{a, {indicating(c1), writable(c2)}}}, {{"a", "c2", "c1"}}},
        {"one characteristic both writes and notifies",
         {{a, {{c1, true, false, true, false}, notifying(c2)}}},
         {{"a", "c1", "c1"}}},
        {"two qualifying services: the first reported wins",
         {{b, {writable(c1), notifying(c2)}}, {a, {writable(c3), notifying(c3)}}},
         {{"b", "c1", "c2"}}},
        {"the first writable and first notifying characteristic are taken",
         {{a, {readOnly(c1), writable(c2), writableWithoutResponse(c3), indicating(c3), notifying(c1)}}},
         {{"a", "c2", "c3"}}},
        {"no services at all: refused", {}, std::nullopt},
        {"only read-only characteristics: refused", {{a, {readOnly(c1), readOnly(c2)}}}, std::nullopt},
    };
    // The table says "a" and "b" for the two long service UUIDs. Other names, such as c1, are the
    // real identifiers in the script and pass through unchanged.
    const auto name = [&](const char *shortName) {
        const QString text = QString::fromLatin1(shortName);
        return text == QLatin1String("a") ? a : text == QLatin1String("b") ? b : text;
    };
    for (const SelectionCase &c : cases) {
        SCOPED_TRACE(c.label);
        // A new central for each case, so its lists of calls and writes start empty and no
        // connection is left from the case before.
        ScriptedBleCentral scripted;
        scripted.addDevice(bridge, c.services);
        std::unique_ptr<SerialLink> link = runTask(openBleLink(scripted, bridge));
        // A refused bridge is already connected by then, because its services can be read only
        // over a connection. Opening must therefore disconnect before it returns nullptr, or the
        // bridge would stay occupied with no link to release it.
        if (!c.chosen) {
            EXPECT_EQ(link, nullptr);
            EXPECT_EQ(scripted.calls().last(), QStringLiteral("disconnect ") + bridge);
            EXPECT_FALSE(scripted.isConnected(bridge));
            continue;
        }
        ASSERT_NE(link, nullptr);
        const auto &[service, writeChar, notifyChar] = *c.chosen;
        EXPECT_EQ(scripted.calls().last(),
                  QStringLiteral("subscribe %1 %2 %3").arg(bridge, name(service), name(notifyChar)));
        // The subscribe call shows which notifier was picked; a write is needed to show which
        // characteristic was picked for sending.
        runTask(link->write(frame));
        ASSERT_EQ(scripted.writes().size(), 1);
        EXPECT_EQ(scripted.writes()[0].service, name(service));
        EXPECT_EQ(scripted.writes()[0].characteristic, name(writeChar));
        EXPECT_EQ(scripted.writes()[0].bytes, frame);
        runTask(link->close());
    }
}

// The exact list fixes the order of the steps: discovery needs the connection, and subscribing
// needs the characteristic that discovery found. A second open and a scan on the same central then
// have to reuse the first initialisation.
TEST_F(BleLink, OpensStepByStepAndInitialisesTheCentralOnlyOnce) {
    addNusBridge();
    auto first = open();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(central.calls(), (QStringList{QStringLiteral("initialise"), QStringLiteral("connect ") + bridge,
                                            QStringLiteral("services ") + bridge,
                                            QStringLiteral("characteristics %1 %2").arg(bridge, nus),
                                            QStringLiteral("subscribe %1 %2 %3").arg(bridge, nus, tx)}));
    // Closed first, so that the second open makes a connection of its own.
    runTask(first->close());
    auto second = open();
    ASSERT_NE(second, nullptr);
    runTask(SerialLink::scanBle(central, 1ms));
    EXPECT_EQ(central.initialiseCount(), 1);
    runTask(second->close());
}

// Goes through the general SerialLink::open() with a device record instead of calling
// openBleLink(). The frame arriving at rx proves that a record with a Bluetooth address is routed
// to the central passed as the last argument.
TEST_F(BleLink, SerialLinkOpenReachesTheBridgeForARecordWithAnAddress) {
    addNusBridge();
    auto link = runTask(
        SerialLink::open(SerialDeviceInfo::knownWinBluetooth(bridge, QStringLiteral("Cold room")), 9600, 0, &central));
    ASSERT_NE(link, nullptr);
    runTask(link->write(frame));
    ASSERT_EQ(central.writes().size(), 1);
    EXPECT_EQ(central.writes()[0].characteristic, rx);
    runTask(link->close());
}

TEST_F(BleLink, FailuresWhileOpeningPropagateAndLeaveTheBridgeDisconnected) {
    struct Case {
        const char *label;
        Op op;
        // Tells whether there is a connection to undo. Failures in initialise and connect come
        // before it exists, so no disconnect is expected; the later steps must give the connection
        // back.
        bool connectedBeforeFailure;
    };
    const Case cases[] = {
        {"initialise", Op::initialise, false},
        {"connect", Op::connect, false},
        {"service discovery", Op::discoverServices, true},
        {"characteristic discovery", Op::discoverCharacteristics, true},
        {"subscribe", Op::subscribe, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedBleCentral scripted;
        scripted.addDevice(bridge, {{nus, {writable(rx), notifying(tx)}}});
        scripted.failOn(c.op, QStringLiteral("stack says no"));
        try {
            runTask(openBleLink(scripted, bridge));
            // ADD_FAILURE records the failure and carries on, so the remaining cases still run;
            // FAIL would leave the test at once.
            ADD_FAILURE() << "open succeeded";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "stack says no");
        }
        EXPECT_FALSE(scripted.isConnected(bridge));
        // Checks both directions: a disconnect must be there after a late failure and must be
        // absent after an early one.
        EXPECT_EQ(scripted.calls().contains(QStringLiteral("disconnect ") + bridge), c.connectedBeforeFailure);
        // A failed initialisation is tried again by the next open.
        scripted.clearFailure(c.op);
        auto link = runTask(openBleLink(scripted, bridge));
        EXPECT_NE(link, nullptr);
        // Both opens of this case are counted. Success is remembered, so a failure in a later step
        // leaves the count at 1; a failed initialisation is not, so the second open asks again and
        // the count is 2.
        EXPECT_EQ(scripted.calls().count(QStringLiteral("initialise")), c.op == Op::initialise ? 2 : 1);
    }
}

// An address that cannot be connected is an error, unlike a bridge that connects but has no
// suitable service, for which opening returns nullptr.
TEST_F(BleLink, UnknownDeviceFailsToConnect) {
    EXPECT_THROW(open(QStringLiteral("00:00:00:00:00:00")), std::runtime_error);
}

TEST_F(BleLink, ForwardsNotificationsOfOurCharacteristicAsChunksInOrder) {
    addNusBridge();
    // A notification sent as soon as the subscription stands must not be lost.
    central.onCall([this](const QString &call) {
        // The hook runs on the subscribe call, while open() is still under way and the test has no
        // link to listen on yet. The link must therefore be receiving before it subscribes.
        if (call.startsWith(QStringLiteral("subscribe")))
            central.notify(bridge, tx, QByteArray::fromHex("01"));
    });
    auto link = open();
    ASSERT_NE(link, nullptr);
    // Removes the hook, so the notifications from here on are just the ones the test sends itself.
    central.onCall(nullptr);
    // Chunks that arrive before the service listens are kept for it.
    central.notify(bridge, tx, QByteArray::fromHex("0302"));

    InputLog input;
    input.attach(*link);
    // The same device and characteristic in another spelling: lower-case address, upper-case UUID
    // in braces. Stacks differ in this, so the link must compare without regard to case or braces.
    central.notify(bridge.toLower(), QStringLiteral("{6E400003-B5A3-F393-E0A9-E50E24DCCA9E}"),
                   QByteArray::fromHex("00"));
    central.notify(QStringLiteral("AA:BB:CC:DD:EE:02"), tx, QByteArray::fromHex("ff")); // another device
    central.notify(bridge, rx, QByteArray::fromHex("ee"));                              // another characteristic
    central.notify(bridge, tx, QByteArray::fromHex("0bb8cd"));

    // The two chunks kept from before listening come first, in order of arrival, and then the live
    // ones. Chunks are passed on one by one and not joined, and ff and ee are missing because they
    // came from another device and another characteristic.
    EXPECT_EQ(input.events, (QStringList{QStringLiteral("chunk 01"), QStringLiteral("chunk 0302"),
                                         QStringLiteral("chunk 00"), QStringLiteral("chunk 0bb8cd")}));
    runTask(link->close());
}

TEST_F(BleLink, ReportsLossOnlyWhenOurBridgeDisconnects) {
    addNusBridge();
    auto link = open();
    ASSERT_NE(link, nullptr);
    InputLog input;
    input.attach(*link);

    // Neither event is a loss: one concerns another device, and the other says that our bridge is
    // connected.
    central.setConnected(QStringLiteral("AA:BB:CC:DD:EE:02"), false);
    central.setConnected(bridge, true);
    EXPECT_TRUE(input.events.isEmpty());

    central.setConnected(bridge, false);
    // A stack may report the same disconnection twice; the listener must hear of it once, or the
    // loss would be handled twice.
    central.setConnected(bridge, false);
    EXPECT_EQ(input.events, QStringList{QStringLiteral("error BLE disconnected")});
    runTask(link->close());
}

// After close() the link must let nothing through in either direction, even though the central
// goes on sending events. A second close() does nothing, so the bridge is not released twice.
TEST_F(BleLink, ClosingActsOnceAndSilencesTheLink) {
    addNusBridge();
    auto link = open();
    ASSERT_NE(link, nullptr);
    InputLog input;
    input.attach(*link);

    runTask(link->close());
    runTask(link->close());
    EXPECT_TRUE(link->isClosed());
    EXPECT_EQ(central.calls().count(QStringLiteral("unsubscribe %1 %2 %3").arg(bridge, nus, tx)), 1);
    EXPECT_EQ(central.calls().count(QStringLiteral("disconnect ") + bridge), 1);

    central.notify(bridge, tx, QByteArray::fromHex("01"));
    // The disconnection that follows our own close is expected and must not reach the listener as
    // an error.
    central.setConnected(bridge, false);
    EXPECT_TRUE(input.events.isEmpty());

    try {
        runTask(link->write(frame));
        ADD_FAILURE() << "write after close succeeded";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "link is closed");
    }
    // The write was stopped in the link itself; the closed connection's central was not asked.
    EXPECT_TRUE(central.writes().isEmpty());
}

// Closing is cleanup and often happens when the connection is already gone, so errors of the stack
// are swallowed. Each step is attempted on its own, and the link counts as closed even if both
// fail.
TEST_F(BleLink, ClosingIgnoresAStackThatRefusesToLetGo) {
    addNusBridge();
    auto link = open();
    ASSERT_NE(link, nullptr);
    central.failOn(Op::unsubscribe, QStringLiteral("gone"));
    central.failOn(Op::disconnect, QStringLiteral("gone"));
    EXPECT_NO_THROW(runTask(link->close()));
    EXPECT_TRUE(link->isClosed());
    // Unsubscribing failed, disconnecting was still attempted.
    EXPECT_TRUE(central.calls().contains(QStringLiteral("disconnect ") + bridge));
}

// A failed write is passed to the caller but does not close the link: the same link writes again
// once the failure is cleared. The central records successful writes only, hence one entry after
// two attempts.
TEST_F(BleLink, WriteFailuresReachTheCaller) {
    addNusBridge();
    auto link = open();
    ASSERT_NE(link, nullptr);
    central.failOn(Op::write, QStringLiteral("write refused"));
    EXPECT_THROW(runTask(link->write(frame)), std::runtime_error);
    central.clearFailure(Op::write);
    runTask(link->write(frame));
    EXPECT_EQ(central.writes().size(), 1);
    runTask(link->close());
}

BleScanResult advert(const char *address, const char *name, int rssi, QStringList uuids) {
    return {QString::fromLatin1(address), QString::fromLatin1(name), rssi, std::move(uuids)};
}

// Bridge one is seen twice, and its second advert has no name and -55 dBm, so it is listed once,
// in first place, under its address and with the newer signal. "Heart rate" and "Silent" offer no
// bridge service. "Almost" lacks the last digit of the UUID, so a prefix is not enough. "Bridge
// two" names its bridge service second in its list, in braces and capitals.
TEST(BleScan, ListsEachBridgeOnceWhereFirstSeenWithItsLatestAdvert) {
    ScriptedBleCentral central;
    central.setScanResults({
        advert("AA:00:00:00:00:01", "Bridge one", -70, {QStringLiteral("6E400001-B5A3-F393-E0A9-E50E24DCCA9E")}),
        advert("AA:00:00:00:00:02", "Heart rate", -40, {QStringLiteral("0000180d-0000-1000-8000-00805f9b34fb")}),
        advert("AA:00:00:00:00:03", "Bridge two", -80,
               {QStringLiteral("{0000180F-0000-1000-8000-00805F9B34FB}"),
                QStringLiteral("{12345678-1234-1234-1234-1234567890AB}")}),
        advert("AA:00:00:00:00:04", "Silent", -50, {}),
        advert("AA:00:00:00:00:01", "", -55, {QStringLiteral("{6e400001-b5a3-f393-e0a9-e50e24dcca9e}")}),
        advert("AA:00:00:00:00:05", "Almost", -60, {QStringLiteral("6e400001-b5a3-f393-e0a9-e50e24dcca9")}),
    });
    // The scan has to keep collecting for the time it was given and must not stop at the first
    // bridge it finds.
    QElapsedTimer clock;
    clock.start();
    const QList<SerialDeviceInfo> found = runTask(SerialLink::scanBle(central, 80ms));
    // Timers may fire a little early (coarse timers allow 5%).
    EXPECT_GE(clock.elapsed(), 70);

    ASSERT_EQ(found.size(), 2);
    // The first bridge keeps its place and takes the last advert's name (none: the address) and signal.
    EXPECT_EQ(found[0].id(), QStringLiteral("ble:AA:00:00:00:00:01"));
    EXPECT_EQ(found[0].name(), QStringLiteral("AA:00:00:00:00:01"));
    EXPECT_EQ(found[0].description(), QStringLiteral("BLE bridge · -55 dBm · AA:00:00:00:00:01"));
    EXPECT_EQ(found[1].id(), QStringLiteral("ble:AA:00:00:00:00:03"));
    EXPECT_EQ(found[1].name(), QStringLiteral("Bridge two"));
    EXPECT_EQ(found[1].bleAddress(), QStringLiteral("AA:00:00:00:00:03"));

    // The whole list is compared, so scanning connects to no device: the records are made from the
    // adverts alone.
    EXPECT_EQ(central.calls(),
              (QStringList{QStringLiteral("initialise"), QStringLiteral("startScan"), QStringLiteral("stopScan")}));
    EXPECT_FALSE(central.isScanning());
    // Adverts after the scan reach nobody.
    EXPECT_NO_THROW(Q_EMIT central.scanResult(advert("AA:00:00:00:00:09", "Late", -1, {nus})));
}

// An error in any step of a scan reaches the caller, stopScan included. That differs from closing
// a link, where errors of the stack are ignored, so a broken adapter is not mistaken for a scan
// that found nothing.
TEST(BleScan, FailingScansRaiseToTheCaller) {
    for (const Op op : {Op::initialise, Op::startScan, Op::stopScan}) {
        ScriptedBleCentral central;
        central.failOn(op, QStringLiteral("Bluetooth adapter not found"));
        try {
            runTask(SerialLink::scanBle(central, 1ms));
            ADD_FAILURE() << "scan succeeded";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "Bluetooth adapter not found");
        }
    }
}

// A characteristic's UUID is not taken for a bridge service, although it differs from the
// service's in one digit.
TEST(BleUuid, NormalisesCaseAndBraces) {
    EXPECT_EQ(normalisedBleUuid(QStringLiteral("{6E400001-B5A3-F393-E0A9-E50E24DCCA9E}")), nus);
    EXPECT_TRUE(isBridgeServiceUuid(QStringLiteral("{12345678-1234-1234-1234-1234567890AB}")));
    EXPECT_FALSE(isBridgeServiceUuid(QStringLiteral("6e400002-b5a3-f393-e0a9-e50e24dcca9e")));
    EXPECT_FALSE(isBridgeServiceUuid(QString()));
}

// The real stack cannot run here (no adapter, no Bluetooth daemon); what can be checked is
// that asking it for a scan fails or returns quickly instead of crashing or hanging — through
// the module the program loads, so its errors and waits cross into the program as they should.
TEST(SystemBleCentral, ScanningWithoutAnAdapterNeitherCrashesNorHangs) {
    SystemBleCentral central;
    QElapsedTimer clock;
    clock.start();
    // Both outcomes are accepted, since the scan may end without results or with an error; an
    // error must at least carry a text. The 30 s given to runTask ends a real hang, and the check
    // of the clock below is the stricter limit.
    try {
        runTask(SerialLink::scanBle(central, 50ms), 30s);
    } catch (const std::runtime_error &e) {
        EXPECT_GT(std::string(e.what()).size(), 0u);
    }
    EXPECT_LT(clock.elapsed(), 20000);
    // The stack's own answer: the module was found and loaded.
    try {
        runTask(central.connectDevice(bridge), 30s);
        ADD_FAILURE() << "connected without an adapter";
    } catch (const std::runtime_error &e) {
        // This prefix marks the errors raised when the module itself cannot be used. Any other
        // text must come from the stack behind it, which shows that the module was loaded.
        EXPECT_FALSE(std::string(e.what()).starts_with("Bluetooth is not available:")) << e.what();
    }
    // The clock has been running since before the scan, so the scan and the connection attempt
    // together must stay under 20 s.
    EXPECT_LT(clock.elapsed(), 20000);
    // Nothing is connected at this point, so discovering and writing must raise an error instead
    // of waiting for a device that is not there.
    EXPECT_THROW(runTask(central.discoverServices(bridge)), std::runtime_error);
    EXPECT_THROW(runTask(central.write(bridge, nus, rx, frame)), std::runtime_error);
}

// Without its module every operation says why Bluetooth is unavailable, and asks again next
// time; stopping a scan or disconnecting with nothing loaded has nothing to do.
TEST(SystemBleCentral, aMissingModuleIsAnErrorOfEachOperation) {
    const QStringList missing{QStringLiteral("/nonexistent/keldra-ble.so")};
    // The list given here replaces the usual places where the module is looked for, so the test
    // does not depend on whether a module is installed.
    SystemBleCentral central(missing);
    // Takes the operation as a callable, because startScan() throws directly while the others
    // throw when their task runs. The whole text is compared; it gives the module's file name
    // without the directory.
    const auto expectUnavailable = [](const auto &operation) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()),
                      "Bluetooth is not available: the Bluetooth module (keldra-ble.so) is not installed");
        }
    };
    // Several operations on the same object, each expecting the same error: a failed load is not
    // remembered as done, and a later call does not go on with nothing loaded.
    expectUnavailable([&] { central.startScan(); });
    expectUnavailable([&] { runTask(central.initialise()); });
    expectUnavailable([&] { runTask(central.connectDevice(bridge)); });
    expectUnavailable([&] { runTask(central.write(bridge, nus, rx, frame)); });
    central.stopScan();
    runTask(central.disconnectDevice(bridge));

    // A module of this build that is not the Bluetooth module is refused, not called.
    const QString httpModule = QFileInfo(bleModuleCandidates().last()).absolutePath() + QStringLiteral("/keldra-http.so");
    // This candidate lies beside the Bluetooth module and belongs to the same build, so the
    // refusal depends on what the module is and not on where it lies. The text gives the full
    // path, unlike the one for a missing module, so the user can see which file was turned down.
    SystemBleCentral foreign(QStringList{httpModule});
    try {
        foreign.startScan();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Bluetooth is not available: ") + httpModule +
                                                   QStringLiteral(" is refused: it is not this build's Bluetooth module"));
    }
}

} // namespace
