// Finding the controllers of a bus from the connection page: two simulated devices on one line,
// the result rows, connecting to one of them with its address, the line after a stop or a
// failure, the port that the search and the connection refuse each other, and the adapters'
// stable names.
#include "bus_join.h"
#include "bus/modbus_service.h"
#include "coro_test.h"
#include "pages/connection/bus_scan_card.h"
#include "pages/connection/connection_page.h"
#include "site/site_file.h"
#include "site/site_monitor.h"
#include "sim_process.h"
#include "ui_fixture.h"
#include "widgets/device_entry.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinUntil;

namespace {

TEST(BusScanText, ResultLinesAndBaudLists) {
    // The result line reorders the hit: its fields are slave, baud, code, model and revision,
    // while the text puts the revision before the code, so 5002 ends the line and 17 stands before
    // it.
    EXPECT_EQ(busScanHitText({3, 9600, 5002, u"RCX 3050"_s, 17}),
              u"Slave 3 · 9600 baud · RCX 3050 · revision 17 (code 5002)"_s);
    // A code that matches no model is still shown, since the number is what a person can look up.
    // A missing revision drops its part of the line altogether.
    EXPECT_EQ(busScanHitText({9, 19200, 4242, QString(), std::nullopt}), u"Slave 9 · 19200 baud · unknown model (code 4242)"_s);
    // A slave that refuses the code request has still answered, so it counts as a hit; with no
    // code there is neither model nor number to print.
    EXPECT_EQ(busScanHitText({4, 9600, std::nullopt, QString(), std::nullopt}),
              u"Slave 4 · 9600 baud · answers, but refuses the controller code"_s);
    // Spaces around a number are ignored and a repeated rate is dropped with the order kept: three
    // entries give two, so no rate is searched twice.
    EXPECT_EQ(parseBaudList(u"9600, 19200,9600"_s), (QList<int>{9600, 19200}));
    // Being a number is not enough: 9601 is refused as a rate, and the whole list with it. Empty
    // text is refused too and does not become an empty list.
    EXPECT_FALSE(parseBaudList(u"9601"_s));
    EXPECT_FALSE(parseBaudList(u""_s));
}

class BusScanCardTest : public keldra::test::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        // The null takes the place of the Bluetooth central, which these tests have no need of.
        page = std::make_unique<ConnectionPage>(*service, *bridges, nullptr);
        page->resize(760, 1400);
        page->show();
    }
    void TearDown() override {
        UiFixture::TearDown();
        page.reset();
    }
    std::unique_ptr<ConnectionPage> page;
};

TEST_F(BusScanCardTest, FindsBothDevicesAndConnectsToTheChosenOneWithItsAddress) {
    keldra::test::SimProcess rcx, scanner;
    ASSERT_TRUE(rcx.start({u"--model"_s, u"RCX 3050"_s, u"--slave"_s, u"3"_s}));
    ASSERT_TRUE(scanner.start({u"--model"_s, u"KD-SCU-08"_s, u"--slave"_s, u"7"_s}));
    // The join offers the two simulators under one path, so the page sees a single port on which
    // slaves 3 and 7 both answer.
    keldra::test::BusJoin bus({rcx.linkPath(), scanner.linkPath()});
    ASSERT_TRUE(bus.isReady());

    BusScanCard *card = page->busScanCard();
    // With no listed adapters, the typed path is the only thing that can fill the port box, hence
    // the count of 1 below.
    page->setPorts({});
    page->pathField()->setText(bus.path());
    ASSERT_EQ(card->portBox()->count(), 1);
    EXPECT_TRUE(card->findButton()->isEnabled());
    card->slavesField()->setText(u"1-8"_s);
    card->findButton()->click();
    // Checked with no pass of the event loop since the click: the search counts as running at
    // once, and the same button now stops it.
    EXPECT_TRUE(card->isScanning());
    EXPECT_EQ(card->findButton()->text(), u"Stop"_s);
    // Six of the eight addresses stay silent and each has to be waited out, so this allows more
    // than the default time.
    ASSERT_TRUE(spinUntil([&] { return !card->isScanning(); }, std::chrono::seconds(15)));

    // The hits come in address order, 3 before 7, and the connect buttons share their index.
    ASSERT_EQ(card->hits().size(), 2);
    EXPECT_EQ(card->hits()[0].model, u"RCX 3050"_s);
    EXPECT_EQ(card->hits()[1].model, u"KD-SCU-08"_s);
    EXPECT_EQ(card->progressLine()->text(), u"2 devices answered (8 addresses asked)"_s);
    ASSERT_EQ(card->connectButtons().size(), 2);
    // For a person to look at: the card with its results.
    const QString shots = qEnvironmentVariable("KELDRA_SCREENSHOT_DIR",
                                               qEnvironmentVariable("KELDRA_BUILD_DIR", QDir::tempPath()) + u"/ui-screenshots"_s);
    // A set KELDRA_SCREENSHOT_DIR is used as it is; only the fallback, the build folder or else
    // the temporary one, gets /ui-screenshots added. The folder has to exist before the save,
    // which does not create it.
    QDir().mkpath(shots);
    EXPECT_TRUE(card->grab().save(shots + u"/bus-scan-results.png"_s));
    EXPECT_EQ(card->connectButtons()[1]->accessibleName(), u"Connect to slave 7 at 9600 baud"_s);

    // Index 1 is slave 7, which is not the page's starting address, so the checks below pass only
    // if the button hands its address over. Waiting for the first dashboard update matters because
    // the model is read from there.
    card->connectButtons()[1]->click();
    ASSERT_TRUE(spinUntil([&] { return service->dashboard().lastUpdate.has_value(); }, std::chrono::seconds(8)));
    EXPECT_EQ(service->slaveId(), 7);
    EXPECT_EQ(service->dashboard().model, u"KD-SCU-08"_s);
    EXPECT_EQ(page->slaveField()->text(), u"7"_s);
    // While connected the search would fight the service for the port.
    EXPECT_FALSE(card->findButton()->isEnabled());
    EXPECT_FALSE(card->connectButtons()[0]->isEnabled());
}

TEST_F(BusScanCardTest, WrongFieldsSayWhatIsExpectedAndSendNothing) {
    page->setPorts({}); // the machine's own serial ports stay out of it
    page->pathField()->setText(u"/nonexistent/tty"_s);
    BusScanCard *card = page->busScanCard();
    // Both ends are outside 1 to 247. The slave addresses are checked before anything is opened,
    // so the missing port is not mentioned yet.
    card->slavesField()->setText(u"0-300"_s);
    card->findButton()->click();
    EXPECT_FALSE(card->isScanning());
    auto *error = card->findChild<QLabel *>(u"busScanError"_s);
    EXPECT_EQ(error->text(), u"Slave addresses are numbers from 1 to 247, as in 1-247 or 1,3,10-20"_s);
    card->slavesField()->setText(u"1-3"_s);
    card->baudsField()->setText(u"fast"_s);
    // With the addresses now valid the check gets as far as the baud rates, and their message
    // replaces the earlier one in the same label.
    card->findButton()->click();
    EXPECT_EQ(error->text(), u"Baud rates are a list such as 9600, 19200"_s);
    // A port that cannot be opened ends the search with its reason.
    card->baudsField()->setText(u"9600"_s);
    // A refused field leaves the button usable, so that a corrected entry can be tried straight
    // away.
    ASSERT_TRUE(card->findButton()->isEnabled()) << card->findChild<QLabel *>(u"busScanPort"_s)->text().toStdString();
    card->findButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !card->isScanning(); }));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), u"Could not open /nonexistent/tty"_s);
    // The line counts addresses really asked. The port failed before the first one, so it says so
    // in words instead of reporting 0.
    EXPECT_EQ(card->progressLine()->text(), u"No address was asked"_s);
}

TEST_F(BusScanCardTest, AStoppedSearchSaysHowFarItGot) {
    keldra::test::SimProcess sim;
    ASSERT_TRUE(sim.start({u"--model"_s, u"Keldra 4410"_s}));
    BusScanCard *card = page->busScanCard();
    page->setPorts({});
    page->pathField()->setText(sim.linkPath());
    // The slaves field keeps its default, the full 1 to 247, which leaves plenty of time to stop
    // partway.
    card->findButton()->click();
    ASSERT_TRUE(card->isScanning());
    auto *bar = card->findChild<QProgressBar *>(u"busScanProgress"_s);
    // Three addresses done are enough for the simulator, started without an address of its own
    // choosing, to have been found before the stop.
    ASSERT_TRUE(spinUntil([&] { return bar->value() >= 3; }));
    card->findButton()->click(); // Stop
    ASSERT_TRUE(spinUntil([&] { return !card->isScanning(); }));
    ASSERT_EQ(card->hits().size(), 1);
    // How far the search gets depends on timing, so only bounds are checked, and the expected text
    // is built from the bar itself: a value of 5 gives "Stopped after 5 of 247 addresses · 1
    // found".
    EXPECT_GE(bar->value(), 3);
    EXPECT_LT(bar->value(), 247);
    EXPECT_EQ(card->progressLine()->text(), u"Stopped after %1 of 247 addresses · 1 found"_s.arg(bar->value()));
}

TEST_F(BusScanCardTest, TheConnectedPortIsNotSearchedAndAnotherOneIs) {
    keldra::test::SimProcess connected, other;
    ASSERT_TRUE(connected.start({u"--model"_s, u"Keldra 4410"_s}));
    ASSERT_TRUE(other.start({u"--model"_s, u"RCX 3050"_s, u"--slave"_s, u"2"_s}));
    // Only the other adapter is listed. The connected one is typed as a custom path and so comes
    // after it in the port box: index 0 is the other, index 1 the connected one.
    page->setPorts({SerialDeviceInfo::desktop(other.linkPath())});
    page->pathField()->setText(connected.linkPath());
    page->connectCustomPath();
    ASSERT_TRUE(spinUntil([&] { return service->state() == LinkState::connected; }, std::chrono::seconds(8)));

    BusScanCard *card = page->busScanCard();
    ASSERT_EQ(card->portBox()->count(), 2);
    card->portBox()->setCurrentIndex(1); // the connected one
    const QString refusal = u"Disconnect first: the search opens %1 itself."_s.arg(connected.linkPath());
    EXPECT_EQ(card->findChild<QLabel *>(u"busScanPort"_s)->text(), refusal);
    EXPECT_FALSE(card->findButton()->isEnabled());
    // Enter in a field asks all the same: it is told why nothing starts.
    card->slavesField()->setText(u"1-3"_s);
    // The Return key does not go through the disabled button, so starting a search has to check
    // the port itself; greying the button out would not be enough.
    QTest::keyClick(card->slavesField(), Qt::Key_Return);
    EXPECT_FALSE(card->isScanning());
    auto *error = card->findChild<QLabel *>(u"busScanError"_s);
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), refusal);

    // The other adapter's bus may be searched while connected.
    card->portBox()->setCurrentIndex(0);
    ASSERT_TRUE(card->findButton()->isEnabled());
    card->findButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !card->isScanning(); }, std::chrono::seconds(10)));
    // A search that is allowed to start clears the refusal left by the earlier attempt.
    EXPECT_TRUE(error->isHidden()) << error->text().toStdString();
    ASSERT_EQ(card->hits().size(), 1);
    EXPECT_EQ(card->hits()[0].slave, 2);
    // The search opened the second port by itself: the service still holds the device it was
    // connected to.
    EXPECT_EQ(service->device()->path(), connected.linkPath());
}

TEST_F(BusScanCardTest, ConnectingToThePortUnderSearchIsRefusedWithAMessage) {
    keldra::test::SimProcess sim;
    // At address 200 the simulator leaves a long run of silent addresses before it, which keeps
    // the search busy while the connection attempts below are made.
    ASSERT_TRUE(sim.start({u"--model"_s, u"Keldra 4410"_s, u"--slave"_s, u"200"_s}));
    const SerialDeviceInfo port = SerialDeviceInfo::desktop(sim.linkPath());
    page->setPorts({port});
    BusScanCard *card = page->busScanCard();
    card->findButton()->click();
    ASSERT_TRUE(card->isScanning());
    auto *bar = card->findChild<QProgressBar *>(u"busScanProgress"_s);
    // One address done shows that the search has got past opening the port and is really using it.
    ASSERT_TRUE(spinUntil([&] { return bar->value() >= 1; }));

    const QString refusal = u"Stop the search first: it is using %1."_s.arg(sim.linkPath());
    // From the adapter's own entry, and through the custom path.
    page->entryAction(port);
    ASSERT_TRUE(spinUntil([&] { return page->transientMessage() == refusal; })) << page->transientMessage().toStdString();
    // The refusal comes before the service is involved: the page is not left busy, and state and
    // status read as if nobody had asked.
    EXPECT_FALSE(page->isBusy());
    EXPECT_EQ(service->state(), LinkState::disconnected);
    EXPECT_EQ(service->status(), u"Disconnected"_s);
    page->pathField()->setText(sim.linkPath());
    page->connectCustomPath();
    // The state is disconnected already, so there is no change to wait for; the pause gives a
    // wrongly started connection time to show itself.
    QTest::qWait(100);
    EXPECT_EQ(service->state(), LinkState::disconnected);
    EXPECT_TRUE(card->isScanning());

    card->findButton()->click(); // Stop
    // The stop has to be complete before the next attempt, which would otherwise meet the same
    // refusal.
    ASSERT_TRUE(spinUntil([&] { return !card->isScanning(); }));
    // The search has let go of the port: the connection takes it.
    page->entryAction(port);
    ASSERT_TRUE(spinUntil([&] { return service->state() == LinkState::connected; }, std::chrono::seconds(8)));
}

TEST_F(BusScanCardTest, AdaptersShowTheirStableByIdName) {
    // A temporary folder stands in for the device folder, so the result does not depend on the
    // adapters of the machine.
    QTemporaryDir fake;
    const QString node = fake.filePath(u"ttyUSB0"_s);
    QFile file(node);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QDir().mkpath(fake.filePath(u"by-id"_s)));
    const QString stable = fake.filePath(u"by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"_s);
    // The link is created at the second path and points to the first, as the system's by-id links
    // point to their device nodes.
    ASSERT_TRUE(QFile::link(node, stable));
    // The folder is given before the ports, so it is in place when their entries are made.
    page->setByIdFolder(fake.filePath(u"by-id"_s));
    page->setPorts({SerialDeviceInfo::desktop(node, u"FT232R USB UART"_s),
                    SerialDeviceInfo::desktop(fake.filePath(u"ttyS0"_s), u"Built-in"_s)});
    ASSERT_EQ(page->portEntries().size(), 2);
    // The stable path goes on a second line under the description. The second port has no link
    // pointing to it and shows its description alone.
    EXPECT_EQ(page->portEntries()[0]->detail(), u"FT232R USB UART\n"_s + stable);
    EXPECT_EQ(page->portEntries()[1]->detail(), u"Built-in"_s);
    // The search offers the same ports.
    EXPECT_EQ(page->busScanCard()->portBox()->count(), 2);
}

} // namespace

namespace {

// "Add all found": the slaves a scan found go onto the scanned adapter's site, which connecting
// to that adapter then brings back; a second press adds nothing twice.
TEST_F(BusScanCardTest, AddAllFoundPutsTheSlavesOnTheScannedAdaptersSite) {
    keldra::test::SimProcess sim;
    // One process plays three slaves on one port, each given as model@address: 1, 4 and 6.
    ASSERT_TRUE(sim.start({u"--device"_s, u"RCX 3050@1"_s, u"--device"_s, u"VM 140@4"_s, u"--device"_s, u"EMT-610@6"_s}));
    SiteFile files(dir.filePath(u"sites"_s));
    // The monitor keeps a pointer to the files object, so it is declared after it and destroyed
    // before it.
    SiteMonitor site(*service, &files);
    BusScanCard *card = page->busScanCard();
    // Without a site the action is not offered at all.
    EXPECT_FALSE(card->addAllButton()->isVisibleTo(card));
    card->setSite(&site);
    page->setPorts({});
    page->pathField()->setText(sim.linkPath());
    card->slavesField()->setText(u"1-6"_s);
    card->findButton()->click();
    EXPECT_FALSE(card->addAllButton()->isVisibleTo(card)); // not while searching
    ASSERT_TRUE(spinUntil([&] { return !card->isScanning(); }, std::chrono::seconds(15)));
    ASSERT_EQ(card->hits().size(), 3);
    ASSERT_TRUE(card->addAllButton()->isVisibleTo(card));
    card->addAllButton()->click();
    EXPECT_EQ(card->addAllLine()->text(), u"3 slaves added to the site of %1"_s.arg(sim.linkPath()));
    // The key is derived from the adapter, and the site is loaded back under it: this checks what
    // was stored, not only what the card says. The slaves are stored without a name.
    const QString key = siteAdapterKey(SerialDeviceInfo::desktop(sim.linkPath()));
    EXPECT_EQ(files.load(key).slaves, (QList<SiteSlave>{{1, QString()}, {4, QString()}, {6, QString()}}));
    card->addAllButton()->click();
    // All three addresses are on the site by now, so the second press has nothing to add and says
    // that instead of "0 slaves added".
    EXPECT_EQ(card->addAllLine()->text(), u"Every slave found is on the site already"_s);

    ASSERT_TRUE(keldra::test::runTask(service->connect(SerialDeviceInfo::desktop(sim.linkPath()))));
    // The site was filled through the card while disconnected; connecting to the same adapter is
    // what makes the monitor take up its three slaves, in stored order.
    ASSERT_TRUE(spinUntil([&] { return site.slaves().size() == 3; }));
    EXPECT_EQ(site.slaves()[1].slave, 4);
}

} // namespace
