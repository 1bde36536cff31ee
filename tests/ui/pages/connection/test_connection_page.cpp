// The connection page and its cards, on real widgets: slave address entry, Bluetooth rows,
// scan failures, the identity card, the controller picker and the packs sync against a real
// HTTP server.
#include "pages/connection/connection_page.h"
#include "pages/connection/bus_scan_card.h"
#include "pages/connection/controller_packs_card.h"
#include "coro_test.h"
#include "widgets/busy_spinner.h"
#include "widgets/device_entry.h"
#include "pages/connection/device_identity_card.h"
#include "pages/connection/device_picker_card.h"
#include "http_test_server.h"
#include "modbus_test_slave.h"
#include "scripted_ble_central.h"
#include "shell/theme.h"
#include "ui_fixture.h"

#include <QAccessible>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinUntil;

namespace {

// Each case is the typed text, the address in use and the expected result. A number out of range
// goes to the nearer end, so 300 gives 247 and -4 gives 1; text that is no number keeps the
// current address. Twenty digits do not fit an integer and count as no number: the result is 7,
// not 247.
TEST(SlaveAddress, parsesAndClamps) {
    const QList<std::tuple<QString, int, int>> cases{
        {u"300"_s, 5, 247}, {u"0"_s, 5, 1},  {u"abc"_s, 5, 5}, {u" 12 "_s, 5, 12},
        {u"-4"_s, 5, 1},    {u""_s, 9, 9},   {u"247"_s, 1, 247}, {u"99999999999999999999"_s, 7, 7},
    };
    for (const auto &[text, current, expected] : cases)
        EXPECT_EQ(parseSlaveAddress(text, current), expected) << text.toStdString();
}

// Runs the page on the fixture's service with a scripted Bluetooth central, so that a test can
// decide how a scan ends without any radio.
class ConnectionPageTest : public keldra::test::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        page = std::make_unique<ConnectionPage>(*service, *bridges, &ble);
        page->resize(760, 900);
        page->show();
    }
    void TearDown() override {
        UiFixture::TearDown();
        page.reset();
    }

    // Enters an address as a person would, with key events. Selecting the old text first makes the
    // typing replace it, and Return submits it; setting the text from code would not trigger the
    // submit.
    void typeSlave(const QString &text) {
        QLineEdit *field = page->slaveField();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Declared before the page, which holds a pointer to it, so it also outlives the page if the
    // members are destroyed in their usual reverse order.
    keldra::test::ScriptedBleCentral ble;
    std::unique_ptr<ConnectionPage> page;
};

// Asked for while the page is on screen, the lower cards are built and laid out at the column's
// new height at once: none is squeezed below its own height until the next pass of the loop.
TEST_F(ConnectionPageTest, cardsAskedForWhileShownAreLaidOutAtOnce) {
    // Showing the page does not build the lower cards. The accessors in the next statement do,
    // which is why this has to be checked first.
    ASSERT_FALSE(page->lowerCardsBuilt());
    const QList<QWidget *> cards{page->packsCard(), page->busScanCard(), page->pathField(), page->slaveField()};
    for (QWidget *card : cards) {
        EXPECT_TRUE(card->isVisible()) << card->metaObject()->className();
        // No event loop runs between the accessors and this check, so a layout left for a later
        // pass would show up here as a card that is too low.
        EXPECT_GE(card->height(), card->minimumSizeHint().height()) << card->metaObject()->className();
    }
}

TEST_F(ConnectionPageTest, theSlaveFieldClampsOnSubmitAndKeepsOnNonsense) {
    EXPECT_EQ(page->slaveField()->text(), u"1"_s);
    // The order of the steps matters: each one starts from the address the step before left
    // behind. "abc" follows 17 and has to keep 17, which falling back to 1 or to a limit would not
    // satisfy.
    const QList<QPair<QString, int>> steps{{u"300"_s, 247}, {u"0"_s, 1}, {u"17"_s, 17}, {u"abc"_s, 17}};
    for (const auto &[typed, expected] : steps) {
        typeSlave(typed);
        // For "abc" this holds at once, as the address is 17 already. The field check below is
        // what proves the step: the nonsense is replaced by the address in use.
        EXPECT_TRUE(spinUntil([&] { return service->slaveId() == expected; })) << typed.toStdString();
        EXPECT_EQ(page->slaveField()->text(), QString::number(expected)) << typed.toStdString();
    }
}

TEST_F(ConnectionPageTest, anEmptyCustomPathDoesNothing) {
    // Spaces alone count as an empty path.
    page->pathField()->setText(u"   "_s);
    page->pathConnectButton()->click();
    // Nothing is expected to happen, so there is no condition to wait for; the short run of the
    // loop gives a wrong attempt the chance to start.
    keldra::test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(service->state(), LinkState::disconnected);
    // The state alone could also mean an attempt that failed quickly. No recorded attempt shows
    // that none was made.
    EXPECT_FALSE(service->lastAttempt());
    EXPECT_EQ(page->statusLabel()->text(), u"NOT CONNECTED"_s);
}

TEST_F(ConnectionPageTest, aPathThatCannotBeOpenedTurnsTheStatusCardRed) {
    // The folder exists and the port in it does not, so opening fails on any machine.
    page->pathField()->setText(dir.filePath(u"no-such-port"_s));
    page->pathConnectButton()->click();
    // Disconnected is also the state before the click, so the wait asks for a recorded attempt as
    // well. The transport fault puts the failure on the adapter's side, which the status card
    // words as ADAPTER DISCONNECTED.
    ASSERT_TRUE(spinUntil([&] { return service->lastAttempt() && service->state() == LinkState::disconnected &&
                                       service->faultTransport(); }));
    EXPECT_EQ(page->statusLabel()->text(), u"ADAPTER DISCONNECTED"_s);
    EXPECT_EQ(page->statusLine()->text(), service->status());
    EXPECT_FALSE(page->identityCard()->isVisible());
}

TEST_F(ConnectionPageTest, aFailedScanShowsATransientMessageAndKeepsTheList) {
    // The list follows the remembered bridges directly: the entry is there on the next line,
    // without a pass of the loop.
    bridges->remember(SerialDeviceInfo::knownWinBluetooth(u"AA:BB:CC:00:11:22"_s, u"Cold room bridge"_s));
    ASSERT_EQ(page->bridgeEntries().size(), 1);
    // The central is told to fail its next start with this reason, which has to reach the message
    // shown to the user.
    ble.failOn(keldra::test::ScriptedBleCentral::Op::startScan, u"adapter off"_s);
    page->scanButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !page->isScanning(); }));
    EXPECT_TRUE(page->transientMessage().startsWith(u"Bluetooth scan failed: "_s)) << page->transientMessage().toStdString();
    EXPECT_TRUE(page->transientMessage().contains(u"adapter off"_s));
    // After a failure the button is back in its resting state, so the scan can be tried again.
    EXPECT_TRUE(page->scanButton()->isEnabled());
    EXPECT_EQ(page->scanButton()->text(), u"Scan"_s);
    // The failed scan found nothing, and that must not empty the list of bridges known from
    // before.
    ASSERT_EQ(page->bridgeEntries().size(), 1);
}

TEST_F(ConnectionPageTest, rememberedBridgesAreListedWithTheirAge) {
    bridges->remember(SerialDeviceInfo::knownWinBluetooth(u"AA:BB:CC:00:11:22"_s, u"Cold room"_s));
    bridges->remember(SerialDeviceInfo::knownWinBluetooth(u"AA:BB:CC:00:11:33"_s, u"Freezer 2"_s));
    // The rows are the data behind the list and the entries are its widgets. Both are in the same
    // order, so index 1 is the bridge remembered first.
    const auto rows = page->bleRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].first.name(), u"Freezer 2"_s); // newest first
    // The identifier is the Bluetooth address behind a "ble:" prefix, which is what tells the two
    // bridges apart whatever they are called.
    EXPECT_EQ(rows[0].first.id(), u"ble:AA:BB:CC:00:11:33"_s);
    EXPECT_EQ(rows[0].second, u"BLE bridge · not connected · last seen just now"_s);
    const auto entries = page->bridgeEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1]->detail(), u"BLE bridge · not connected · last seen just now"_s);
    EXPECT_EQ(entries[1]->button()->text(), u"Connect"_s);
}

TEST_F(ConnectionPageTest, theIdentityCardAndPickerFollowTheConnectedDevice) {
    auto slave = slaveFor(u"Keldra 4410"_s);
    ASSERT_TRUE(slave->isReady());
    page->pathField()->setText(slave->path());
    page->pathConnectButton()->click();
    // Reads the rows afresh on each call. The card redraws during the test, and a list taken once
    // would go on showing the old rows.
    auto labels = [&] {
        QStringList out;
        for (const auto &row : page->identityCard()->rows())
            out << row.first;
        return out;
    };
    // The card redraws on the notification that ends detection, a moment after the code is read.
    ASSERT_TRUE(spinUntil([&] { return service->state() == LinkState::connected && service->softwareRevision() &&
                                       labels().contains(u"Controller code · 40003"_s); },
                          std::chrono::seconds(8)))
        << service->status().toStdString();
    EXPECT_EQ(page->statusLabel()->text(), u"CONNECTED"_s);
    // The line shows the code in two forms, the one used for detection and the register number
    // 40003 it is read from.
    EXPECT_TRUE(page->identityLine()->text().contains(
        u"Controller Code %1 (40003)"_s.arg(detectionCode(u"Keldra 4410"_s))));
    EXPECT_TRUE(page->identityCard()->isVisible());

    EXPECT_TRUE(labels().contains(u"Resolution · rS"_s));
    EXPECT_TRUE(labels().contains(u"Slave address"_s));
    EXPECT_TRUE(labels().contains(u"Controller code · 40003"_s));
    EXPECT_EQ(labels().first(), u"Model"_s);

    DevicePickerCard *picker = page->pickerCard();
    // Detected and chosen are separate marks: detected comes from the code the device reported,
    // chosen from a model forced by the user. Here nobody has forced one yet.
    EXPECT_TRUE(picker->isDetected(u"Keldra 4410"_s));
    EXPECT_FALSE(picker->isChosen(u"Keldra 4410"_s));

    // A forced model of another family: the tile is chosen, none is detected.
    picker->pick(u"TiQ 260"_s);
    EXPECT_TRUE(picker->isChosen(u"TiQ 260"_s));
    for (const QString &model : picker->candidates())
        EXPECT_FALSE(picker->isDetected(model)) << model.toStdString();
    EXPECT_EQ(page->modelBox()->currentData().toString(), u"TiQ 260"_s);

    // The meter has no resolution row.
    service->setModelOverride(u"EMT-610"_s);
    // The dashboard takes up the forced model a little later, and only then are the rows worth
    // reading. The resolution row goes, while the slave address applies to any model and stays.
    ASSERT_TRUE(spinUntil([&] { return service->dashboard().model == u"EMT-610"; }));
    EXPECT_FALSE(labels().contains(u"Resolution · rS"_s));
    EXPECT_TRUE(labels().contains(u"Slave address"_s));
}

TEST(DevicePicker, columnsFollowTheWidth) {
    // The limits are tested on both sides: 459 still gives one column and 460 two, 719 gives two
    // and 720 three. At 1200 there are still three, so extra width adds no more.
    const QList<QPair<int, int>> cases{{300, 1}, {459, 1}, {460, 2}, {719, 2}, {720, 3}, {1200, 3}};
    for (const auto &[width, columns] : cases)
        EXPECT_EQ(DevicePickerCard::columnsFor(width), columns) << width;
}

// Tests the card alone, without the page, on the fixture's registry and a local HTTP server that
// each test scripts.
class PacksCardTest : public keldra::test::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        // Without a listening server the tests would only report confusing sync failures. A fatal
        // failure here makes the framework skip the test body, which would otherwise use a card
        // that was not created.
        ASSERT_TRUE(server.isListening());
        card = std::make_unique<ControllerPacksCard>(*registry);
        card->show();
    }
    // Returns right after the click, while the sync is still running: the caller can check the
    // busy state first and then has to wait for isSyncing to end.
    void sync(const QString &address) {
        card->addressField()->setText(address);
        card->syncButton()->click();
    }

    keldra::test::HttpTestServer server;
    std::unique_ptr<ControllerPacksCard> card;
};

TEST_F(PacksCardTest, anAddressOfSpacesAsksForOneWithoutNetwork) {
    sync(u"   "_s);
    EXPECT_EQ(card->resultMessage(), u"Set the library address first"_s);
    EXPECT_FALSE(card->isSyncing());
    keldra::test::spinFor(std::chrono::milliseconds(50));
    // The server's own count is the proof that the address was refused before any request; the
    // wait above gives a stray connection time to arrive.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(PacksCardTest, aSyncWithNothingNewIsUpToDateInGreen) {
    // The manifest is valid and its list is empty, so the sync succeeds with nothing to fetch.
    server.setResponse(u"/manifest.json"_s, R"({"schemaVersion": 1, "controllers": []})");
    sync(server.baseUrl());
    EXPECT_TRUE(card->isSyncing());
    // The button is disabled while a sync runs, so a second click cannot start another one on top
    // of it.
    EXPECT_FALSE(card->syncButton()->isEnabled());
    EXPECT_EQ(card->syncButton()->text(), u"Syncing…"_s);
    ASSERT_TRUE(spinUntil([&] { return !card->isSyncing(); }));
    EXPECT_EQ(card->resultMessage(), u"Already up to date"_s);
    EXPECT_EQ(card->resultColour(), colors::okGreen());
    EXPECT_TRUE(card->syncButton()->isEnabled());
    EXPECT_EQ(card->syncButton()->text(), u"Sync controllers"_s);
    EXPECT_FALSE(card->syncSpinner()->isVisible());
}

// While the library does not answer, the button turns a circle that a screen reader names; the
// circle goes with the failure, and the button takes its icon back.
TEST_F(PacksCardTest, aRunningSyncShowsANamedProgressCircleUntilItEnds) {
    // The server takes the request and stays silent, so the sync lasts until the registry's
    // time-out of 600 ms. That leaves time to look at the running state and still ends the test
    // soon.
    server.setAnswering(false);
    registry->setNetworkTimeout(std::chrono::milliseconds(600));
    BusySpinner *spinner = card->syncSpinner();
    ASSERT_NE(spinner, nullptr);
    // The circle exists from the start and is only hidden, so the pointer taken here can be used
    // throughout the test.
    EXPECT_FALSE(spinner->isVisible());
    sync(server.baseUrl());
    ASSERT_TRUE(card->isSyncing());
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(card->syncButton()->text(), u"Syncing…"_s);
    // Inside the button, at its left, where the sync icon was.
    EXPECT_TRUE(card->syncButton()->isAncestorOf(spinner));
    // The geometry is relative to the button, so a right edge below half its width puts the circle
    // in the left half.
    EXPECT_LT(spinner->geometry().right(), card->syncButton()->width() / 2);
    // Collects the names a screen reader would find in the button and everything under it. Nodes
    // marked invisible are left out, which is how a hidden circle falls silent, though their
    // children are still visited.
    const auto spoken = [&] {
        QStringList names;
        // A std::function, because the lambda has to call itself by name.
        std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
            // A child can come back null, so the walk checks each node before using it.
            if (!node)
                return;
            if (!node->state().invisible)
                names << node->text(QAccessible::Name);
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(card->syncButton()));
        return names;
    };
    EXPECT_TRUE(spoken().contains(u"Syncing controllers"_s)) << spoken().join(u", "_s).toStdString();

    ASSERT_TRUE(spinUntil([&] { return !card->isSyncing(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(card->resultMessage().startsWith(u"Sync failed: "_s)) << card->resultMessage().toStdString();
    EXPECT_FALSE(spinner->isVisible());
    // The tree is walked again, and the hidden circle must no longer be named: it should vanish
    // for a screen reader as well as from view.
    EXPECT_FALSE(spoken().contains(u"Syncing controllers"_s));
    EXPECT_FALSE(card->syncButton()->icon().isNull());
    EXPECT_TRUE(card->syncButton()->isEnabled());
}

TEST_F(PacksCardTest, aChecksumMismatchFailsInRedAndFreesTheButton) {
    const QByteArray pack = R"({"schemaVersion": 1, "model": "Zeta 9", "version": 1, "slug": "zeta-9", )"
                            R"("parameters": [{"addr": 30, "short": "SP", "scale": "temp", "min": -50, "max": 50}]})";
    // The hash is taken over the pack and one extra space: a well-formed SHA-256 value that does
    // not fit the bytes served, so the comparison itself has to fail and not the reading of the
    // manifest.
    const QByteArray wrong = QCryptographicHash::hash(pack + " ", QCryptographicHash::Sha256).toHex();
    server.setResponse(u"/manifest.json"_s, R"({"schemaVersion": 1, "controllers": [{"model": "Zeta 9", "version": 1, )"
                                            R"("url": "zeta.json", "sha256": ")" + wrong + R"("}]})");
    // The manifest names the pack by a relative address, zeta.json, which is resolved against the
    // library's own address.
    server.setResponse(u"/zeta.json"_s, pack);
    int synced = 0;
    // Counts the signal that tells the rest of the program to take up new packs. A sync that
    // stored nothing must not send it.
    QObject::connect(card.get(), &ControllerPacksCard::synced, [&] { ++synced; });
    sync(server.baseUrl());
    ASSERT_TRUE(spinUntil([&] { return !card->isSyncing(); }));
    EXPECT_EQ(card->resultMessage(), u"Sync failed: Zeta 9: checksum mismatch"_s);
    EXPECT_EQ(card->resultColour(), colors::alarmRed());
    EXPECT_TRUE(card->syncButton()->isEnabled());
    EXPECT_EQ(synced, 0);
    EXPECT_FALSE(registry->packFor(u"Zeta 9"_s));
}

TEST_F(PacksCardTest, aPackLeftOutIsNamedWithItsReasonInAmberBelowWhatWasStored) {
    // Both packs carry the slug "shared", and the slug names the file a pack is stored in, so the
    // two of them want the same shared.json.
    const auto pack = [](const QByteArray &model, const QByteArray &code) {
        return R"({"schemaVersion": 1, "model": ")" + model + R"(", "version": 1, "slug": "shared", )"
               R"("parameters": [{"addr": 30, "short": ")" + code + R"(", "scale": "temp", "min": -50, "max": 50}]})";
    };
    // Zeta 9 comes first in the manifest and gets the file; Omega then finds it taken. Neither
    // entry has a checksum, and Zeta 9 is stored all the same.
    server.setResponse(u"/manifest.json"_s, R"({"schemaVersion": 1, "controllers": [)"
                                            R"({"model": "Zeta 9", "version": 1, "url": "zeta.json"}, )"
                                            R"({"model": "Omega", "version": 1, "url": "omega.json"}]})");
    server.setResponse(u"/zeta.json"_s, pack("Zeta 9", "ZT"));
    server.setResponse(u"/omega.json"_s, pack("Omega", "OM"));
    int synced = 0;
    QObject::connect(card.get(), &ControllerPacksCard::synced, [&] { ++synced; });
    sync(server.baseUrl());
    ASSERT_TRUE(spinUntil([&] { return !card->isSyncing(); }));
    EXPECT_EQ(card->resultMessage(),
              u"Added or updated: Zeta 9\nNot stored: Omega: its pack file shared.json already holds the pack of Zeta 9"_s);
    // Amber stands between the green of a full success and the red of a failure: part of the
    // library was stored and part was not.
    EXPECT_EQ(card->resultColour(), colors::warmAmber());
    // What was stored is in use: the pages learn of the new model.
    EXPECT_EQ(synced, 1);
    EXPECT_TRUE(registry->packFor(u"Zeta 9"_s));
    EXPECT_FALSE(registry->packFor(u"Omega"_s));
}

TEST_F(PacksCardTest, aSyncEndingAfterTheCardClosedChangesNothing) {
    server.setAnswering(false);
    registry->setNetworkTimeout(std::chrono::milliseconds(300));
    sync(server.baseUrl());
    // The card goes while its request is still open. The registry belongs to the fixture and
    // carries on without it.
    card.reset();
    // The registry finishes (with a time-out) and nobody is called back.
    EXPECT_TRUE(spinUntil([&] { return !registry->isSyncing(); }, std::chrono::seconds(5)));
}

} // namespace
