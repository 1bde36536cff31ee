// The main screen: tabs per model family, the mode chip, and how the screen follows the link.
#include "pages/connection/connection_page.h"
#include "coro_test.h"
#include "shell/home_screen.h"
#include "shell/keldra_app.h"
#include "pages/connection/bus_scan_card.h"
#include "pages/connection/controller_packs_card.h"
#include "pages/connection/device_identity_card.h"
#include "pages/connection/device_picker_card.h"
#include "pages/controller/controller_home_page.h"
#include "pages/controller/controller_set_page.h"
#include "pages/controller/cryo_hero.h"
#include "pages/controller/cryo_overview.h"
#include "pages/scanner/channel_tile.h"
#include "pages/scanner/scanner_home_page.h"
#include "modbus_test_slave.h"
#include "shell/navigation.h"
#include "sim_process.h"
#include "shell/stacked_page.h"
#include "widgets/components.h"
#include "widgets/transient_message.h"

#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QTest>
#include <QToolButton>
#include "shell/theme.h"
#include "ui_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinUntil;

namespace {

QStringList labelsOf(const QList<Tab> &tabs) {
    QStringList labels;
    for (const Tab &tab : tabs)
        labels << tab.label;
    return labels;
}

TEST(TabsForModel, followTheModelFamily) {
    const QStringList controller{u"Home"_s, u"Set"_s, u"Defrost"_s, u"Alarms"_s, u"History"_s, u"Settings"_s};
    const QStringList tiq{u"Home"_s, u"Set"_s, u"Alarms"_s, u"History"_s, u"Settings"_s};
    const QStringList scanner{u"Home"_s, u"Channels"_s, u"Alarms"_s, u"History"_s, u"Settings"_s};
    const QStringList meter{u"Home"_s, u"Setup"_s, u"History"_s, u"Settings"_s};
    const QList<QPair<QString, QStringList>> cases{
        {u"Keldra 4410"_s, controller}, {u"RCX 3050"_s, controller}, {u"RCX 1800T"_s, controller},
        {u"Zeta 9"_s, controller},      {u"TiQ 260"_s, tiq},         {u"VM 140"_s, tiq},
        {u"KD-SCU-08"_s, scanner},      {u"KD-SCV-08"_s, scanner},   {u"EMT-610"_s, meter},
        {u"emt-610"_s, controller},
    };
    for (const auto &[model, labels] : cases)
        EXPECT_EQ(labelsOf(tabsForModel(model)), labels) << model.toStdString();
    EXPECT_EQ(tabsForModel(u"EMT-610"_s)[1].page, PageKind::set);
    EXPECT_EQ(tabsForModel(u"KD-SCU-08"_s)[1].icon, Glyph::tune);
}

// One row of the chip table. The rows are filled by position, so a field added or moved here
// shifts the values of every row below.
struct ChipCase {
    const char *name;
    QString model;
    bool connected = true;
    bool polled = true;
    bool cooling = false, defrosting = false, alarm = false;
    std::optional<int> stateWord;
    QString text;
    QColor colour;
};

// Most rows set several conditions at once, so that only the order of the rules decides the text.
// With defrosting on, state word 0x0C gives Drip On and not Defrost; with alarm and cooling both
// on, Alarm wins. The state word counts only for some models: 0x02 on a Keldra 4410 leaves the
// chip at Cooling.
TEST(ModeChipRules, firstMatchingRuleDecides) {
    const QString k = u"Keldra 4410"_s, r = u"RCX 1800T"_s;
    const QList<ChipCase> cases{
        {"disconnected", k, false, true, true, false, false, {}, u"Offline"_s, colors::grey()},
        {"connectedButNotPolled", k, true, false, true, false, false, {}, u"Offline"_s, colors::grey()},
        {"scannerAlarm", u"KD-SCU-08"_s, true, true, false, false, true, {}, u"Alarm"_s, colors::alarmRed()},
        {"scannerQuiet", u"KD-SCV-08"_s, true, true, true, true, false, {}, u"Scanning"_s, colors::accent()},
        {"meter", u"EMT-610"_s, true, true, false, true, true, {}, u"Metering"_s, colors::accent()},
        {"quickFreezeBeatsDefrost", r, true, true, false, true, false, 0x06, u"Quick Freeze"_s, colors::accent()},
        {"dripOnTestedBeforeDefrost", r, true, true, false, true, false, 0x0C, u"Drip On"_s, colors::warmAmber()},
        {"rcxDefrostWithoutWord", r, true, true, false, true, false, {}, u"Defrost"_s, colors::warmAmber()},
        {"energySavingFollowsAlarm", r, true, true, true, false, true, 0x20, u"Alarm"_s, colors::alarmRed()},
        {"energySavingFollowsCooling", r, true, true, true, false, false, 0x20, u"Cooling"_s, colors::accent()},
        {"quickFreezeBitOnOtherModel", k, true, true, true, false, false, 0x02, u"Cooling"_s, colors::accent()},
        {"defrostBeatsAlarm", k, true, true, true, true, true, {}, u"Defrost"_s, colors::warmAmber()},
        {"alarmBeatsCooling", k, true, true, true, false, true, {}, u"Alarm"_s, colors::alarmRed()},
        {"idle", k, true, true, false, false, false, {}, u"Idle"_s, colors::blueGrey()},
    };
    for (const ChipCase &c : cases) {
        DashboardData d;
        d.setModel(c.model);
        d.cooling = c.cooling;
        d.defrosting = c.defrosting;
        d.alarmActive = c.alarm;
        d.stateWord = c.stateWord;
        // Without a poll lastUpdate stays empty, and that alone turns "connectedButNotPolled" into
        // Offline although the link is up and cooling is set.
        if (c.polled)
            d.lastUpdate = QDateTime::currentDateTime();
        const ModeChip chip = modeChip(d, c.connected);
        EXPECT_EQ(chip.text, c.text) << c.name;
        EXPECT_EQ(chip.colour, c.colour) << c.name;
    }
}

// Puts a real main window on the fixture's service and bridge store. It starts 1280 wide, which is
// the wide layout with the sidebar; tests that need the narrow one resize it below 900.
class HomeScreenTest : public keldra::test::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        home = std::make_unique<HomeScreen>(*service, *bridges, nullptr);
        home->resize(1280, 800);
        home->show();
    }
    // The base class goes first, so the link is closed while the window still exists to follow the
    // change. The window is then destroyed before the service and the bridges it was built with.
    void TearDown() override {
        UiFixture::TearDown();
        home.reset();
    }

    // Looks the name up among the labels, then among the pills. An absent widget yields
    // "<missing>", so the comparison fails with a readable value instead of a null pointer
    // crashing the run.
    QString text(const char *name) const {
        if (auto *label = home->findChild<QLabel *>(QString::fromUtf8(name)))
            return label->text();
        if (auto *pill = home->findChild<Pill *>(QString::fromUtf8(name)))
            return pill->text();
        return u"<missing>"_s;
    }

    // Connects the way a user does, by typing a path and clicking. The blanks around the path must
    // be dropped on the way or no port would open. It waits for both the connected state and the
    // hidden connection page, because a test that goes on after only one of them could read the
    // screen half changed.
    bool connectThroughPath(const QString &path) {
        ConnectionPage *page = home->connectionPage();
        page->pathField()->setText(u"  "_s + path + u" "_s);
        page->pathConnectButton()->click();
        return spinUntil([&] { return service->state() == LinkState::connected && !home->connectionPageShown(); },
                         std::chrono::seconds(8));
    }

    std::unique_ptr<HomeScreen> home;
};

TEST_F(HomeScreenTest, startsOnTheConnectionPageOffline) {
    EXPECT_TRUE(home->connectionPageShown());
    EXPECT_EQ(home->currentPage(), home->connectionPage());
    EXPECT_EQ(home->selectedTab(), 0);
    EXPECT_EQ(labelsOf(home->tabs()),
              (QStringList{u"Home"_s, u"Set"_s, u"Defrost"_s, u"Alarms"_s, u"History"_s, u"Settings"_s}));
    EXPECT_EQ(text("topTitle"), u"Not connected"_s);
    EXPECT_EQ(text("linkPill"), u"OFFLINE"_s);
    EXPECT_FALSE(home->findChild<Pill *>(u"topChip"_s)->isVisible());

    home->resize(420, 860);
    EXPECT_FALSE(home->isWide());
    EXPECT_EQ(text("narrowTitle"), u"Keldra"_s);
    EXPECT_EQ(text("narrowChip"), u"Offline"_s);
}

TEST_F(HomeScreenTest, aConnectShowsHomeAndALostLinkBringsTheConnectionPageBack) {
    auto slave = slaveFor(u"Keldra 4410"_s);
    ASSERT_TRUE(slave->isReady());
    home->selectTab(3);
    home->setConnectionPageShown(true);

    ASSERT_TRUE(connectThroughPath(slave->path())) << service->status().toStdString();
    EXPECT_EQ(home->selectedTab(), 0);
    EXPECT_EQ(text("linkPill"), u"CONNECTED"_s);
    EXPECT_EQ(text("topTitle"), service->registry().displayName(u"Keldra 4410"_s));
    EXPECT_EQ(text("topSlave"), u"Slave 1 · 9600 8N1"_s);
    EXPECT_TRUE(home->findChild<Pill *>(u"topChip"_s)->isVisible());

    // A forced model of another family: the selected tab beyond its end shows the last tab.
    home->selectTab(5);
    service->setModelOverride(u"EMT-610"_s);
    ASSERT_TRUE(spinUntil([&] { return service->dashboard().model == u"EMT-610"; }));
    EXPECT_EQ(home->selectedTab(), 5);
    EXPECT_EQ(home->effectiveTab(), 3);
    EXPECT_EQ(home->tabs()[home->effectiveTab()].label, u"Settings"_s);

    slave->vanish();
    ASSERT_TRUE(spinUntil([&] { return home->connectionPageShown(); }, std::chrono::seconds(10)));
    EXPECT_EQ(home->connectionPage()->statusLabel()->text(), u"ADAPTER DISCONNECTED"_s);
    EXPECT_EQ(text("linkPill"), u"OFFLINE"_s);
}

TEST_F(HomeScreenTest, pullingTheCableWhileASlowControllerAnswersLeavesTheWindowRunning) {
    // The technician's case: the controller is slow to answer and the adapter is pulled while a
    // poll read waits for its reply. The window goes back to the connection page and lives on.
    keldra::test::SimProcess sim;
    ASSERT_TRUE(sim.start({u"--model"_s, u"Keldra 4410"_s})) << sim.errorText().toStdString();
    ASSERT_TRUE(connectThroughPath(sim.linkPath())) << service->status().toStdString();
    // Waits for one complete poll at normal speed, so the link is known to work before the
    // simulator is slowed down.
    ASSERT_TRUE(spinUntil([&] { return service->dashboard().lastUpdate.has_value(); }, std::chrono::seconds(8)));

    EXPECT_EQ(sim.command(u"delay 1500"_s), u"ok"_s);
    // Each answer now takes 1500 ms. Once a poll is busy, 300 ms more is well inside that wait, so
    // stopping the simulator hits a read whose reply is still due.
    ASSERT_TRUE(spinUntil([&] { return service->pollBusy(); }, std::chrono::seconds(5)));
    keldra::test::spinFor(std::chrono::milliseconds(300)); // a read is on the wire now
    sim.stop();

    ASSERT_TRUE(spinUntil([&] { return home->connectionPageShown(); }, std::chrono::seconds(10)));
    EXPECT_EQ(home->connectionPage()->statusLabel()->text(), u"ADAPTER DISCONNECTED"_s);
    // Whatever of the cycle was still under way has its time to end, and the window is still here.
    keldra::test::spinFor(std::chrono::seconds(3));
    EXPECT_TRUE(home->isVisible());
    EXPECT_EQ(service->queuedJobs(), 0);
    EXPECT_EQ(service->jobsWithoutLink(), 0);

    // A fresh simulator on a new path shows that the same service and window can connect again
    // after the loss, with nothing of the old link in the way.
    keldra::test::SimProcess again;
    ASSERT_TRUE(again.start({u"--model"_s, u"Keldra 4410"_s}));
    ASSERT_TRUE(connectThroughPath(again.linkPath())) << service->status().toStdString();
    EXPECT_EQ(text("linkPill"), u"CONNECTED"_s);
}

// A page that is not on screen (another tab, the other arrangement of the dashboard) does no
// work on the service's notifications: what it shows stays as it was. The moment it is shown it
// is current, before the loop runs again, so no picture of the old values is ever drawn.
TEST_F(HomeScreenTest, pagesOffScreenWaitAndAreCurrentTheMomentTheyShow) {
    keldra::test::SimProcess sim;
    ASSERT_TRUE(sim.start({u"--model"_s, u"Keldra 4410"_s})) << sim.errorText().toStdString();
    ASSERT_TRUE(connectThroughPath(sim.linkPath())) << service->status().toStdString();
    ASSERT_TRUE(spinUntil([&] { return service->dashboard().roomTemp.has_value(); }, std::chrono::seconds(8)));
    home->selectTab(1);
    auto *set = qobject_cast<ControllerSetPage *>(home->currentPage());
    ASSERT_NE(set, nullptr);
    home->selectTab(0);
    auto *dashboard = qobject_cast<ControllerHomePage *>(home->currentPage());
    ASSERT_NE(dashboard, nullptr);
    ASSERT_TRUE(dashboard->isWide());
    const QString setRoom = set->roomRow()->value();
    const QString narrowRoom = dashboard->narrow()->heroFigure();
    const QString wideRoom = dashboard->overview()->hero()->figure();
    ASSERT_EQ(setRoom, service->fmtTemp(service->dashboard().roomTemp));

    const QString current = [&] { return service->fmtTemp(service->dashboard().roomTemp); }();
    ASSERT_EQ(sim.command(current.startsWith(u"3"_s) ? u"temp room -12"_s : u"temp room 31"_s), u"ok"_s);
    // The page on screen follows; the two off screen keep what they showed.
    ASSERT_TRUE(spinUntil([&] { return dashboard->overview()->hero()->figure() != wideRoom; }, std::chrono::seconds(8)));
    const quint64 cycles = service->trendRevision();
    ASSERT_TRUE(spinUntil([&] { return service->trendRevision() > cycles; }, std::chrono::seconds(8)));
    const QString now = service->fmtTemp(service->dashboard().roomTemp);
    ASSERT_NE(now, setRoom);
    EXPECT_EQ(set->roomRow()->value(), setRoom);
    EXPECT_EQ(dashboard->narrow()->heroFigure(), narrowRoom);

    // Shown, each is current at once.
    home->selectTab(1);
    ASSERT_EQ(home->currentPage(), set);
    EXPECT_EQ(set->roomRow()->value(), service->fmtTemp(service->dashboard().roomTemp));
    home->selectTab(0);
    home->resize(420, 860);
    ASSERT_FALSE(dashboard->isWide());
    EXPECT_NE(dashboard->narrow()->heroFigure(), narrowRoom);
    EXPECT_TRUE(service->fmtTemp(service->dashboard().roomTemp).startsWith(dashboard->narrow()->heroFigure()))
        << dashboard->narrow()->heroFigure().toStdString();
}

// The pages of a family that is not connected hear nothing of the one that is: the scanner's
// tiles keep what they showed while a controller is polled.
TEST_F(HomeScreenTest, thePagesOfAnotherFamilyAreLeftAloneWhileItIsAway) {
    keldra::test::SimProcess scanner;
    ASSERT_TRUE(scanner.start({u"--model"_s, u"KD-SCU-08"_s})) << scanner.errorText().toStdString();
    ASSERT_TRUE(connectThroughPath(scanner.linkPath())) << service->status().toStdString();
    ScannerHomePage *channels = nullptr;
    ASSERT_TRUE(spinUntil([&] { return channels = qobject_cast<ScannerHomePage *>(home->currentPage()); },
                          std::chrono::seconds(8)));
    const auto readings = [&] {
        QStringList texts{channels->findChild<QLabel *>(u"scannerStatusLine"_s)->text()};
        for (const ChannelTile *tile : channels->tiles())
            texts << tile->reading() + u" "_s + tile->caption();
        return texts;
    };
    ASSERT_TRUE(spinUntil([&] { return !service->dashboard().channels.isEmpty(); }, std::chrono::seconds(8)));
    // To the connection page, as the technician does to change devices.
    home->setConnectionPageShown(true);
    keldra::test::runTask(service->disconnect());
    scanner.stop();
    const QStringList shown = readings();

    keldra::test::SimProcess controller;
    ASSERT_TRUE(controller.start({u"--model"_s, u"Keldra 4410"_s})) << controller.errorText().toStdString();
    ASSERT_TRUE(connectThroughPath(controller.linkPath())) << service->status().toStdString();
    const quint64 cycles = service->trendRevision();
    ASSERT_TRUE(spinUntil([&] { return service->trendRevision() > cycles + 1; }, std::chrono::seconds(10)));
    EXPECT_FALSE(channels->isVisible());
    EXPECT_EQ(readings().join(u'\n').toStdString(), shown.join(u'\n').toStdString());
}

TEST_F(HomeScreenTest, stackedPagesComeAndGoWithTheBackActionTabsAndModels) {
    // The test never deletes the pages it pushes: the window takes them over and disposes of them
    // when they close, as the count of remaining pages further down checks.
    auto *page = new StackedPage(u"P1 — Cooling"_s);
    auto *field = new QLineEdit(page);
    home->push(page);
    EXPECT_EQ(home->stackDepth(), 1);
    EXPECT_EQ(home->currentPage()->objectName(), u"stackedFrame"_s);
    EXPECT_EQ(text("stackedTitle"), u"P1 — Cooling"_s);
    page->setTitle(u"P1 — Cooling (read)"_s);
    EXPECT_EQ(text("stackedTitle"), u"P1 — Cooling (read)"_s);
    auto *back = home->findChild<QToolButton *>(u"backButton"_s);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->accessibleName(), u"Back"_s);

    // Escape from inside the page goes back.
    field->setFocus();
    // The key goes to the line edit and not to the page, so going back has to work while a child
    // widget has the focus.
    QTest::keyClick(field, Qt::Key_Escape);
    keldra::test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(home->stackDepth(), 0);

    // Choosing a tab or a new model closes what was stacked.
    home->push(new StackedPage(u"A"_s));
    home->push(new StackedPage(u"B"_s));
    // Searches only inside the current page: each stacked frame has a label of this name, and a
    // search of the whole window could find the one of page A.
    EXPECT_EQ(home->currentPage()->findChild<QLabel *>(u"stackedTitle"_s)->text(), u"B"_s);
    home->selectTab(1);
    EXPECT_EQ(home->stackDepth(), 0);
    keldra::test::spinFor(std::chrono::milliseconds(20)); // closed frames go when the loop is back
    EXPECT_EQ(home->findChildren<StackedPage *>().size(), 0);
    home->push(new StackedPage(u"C"_s));
    // No link is needed for this: forcing a model changes the dashboard at once, and the stack is
    // expected to be empty without a turn of the event loop.
    service->setModelOverride(u"KD-SCU-08"_s);
    EXPECT_EQ(home->stackDepth(), 0);

    home->showMessage(u"SP set to 4.5 °C (verified)"_s, colors::okGreen());
    EXPECT_EQ(home->transientMessage(), u"SP set to 4.5 °C (verified)"_s);
    EXPECT_EQ(home->findChild<TransientMessage *>()->accessibleName(), u"SP set to 4.5 °C (verified)"_s);
}

TEST_F(HomeScreenTest, aDisconnectAskedForKeepsTheCurrentPage) {
    auto slave = slaveFor(u"Keldra 4410"_s);
    ASSERT_TRUE(slave->isReady());
    ASSERT_TRUE(connectThroughPath(slave->path()));
    home->selectTab(2);
    keldra::test::runTask(service->disconnect());
    EXPECT_FALSE(home->connectionPageShown());
    EXPECT_EQ(home->selectedTab(), 2);
    EXPECT_EQ(text("linkPill"), u"OFFLINE"_s);
    // The connection page, off screen meanwhile, tells it as soon as it is shown.
    home->setConnectionPageShown(true);
    EXPECT_EQ(home->connectionPage()->statusLabel()->text(), u"NOT CONNECTED"_s);
}

TEST_F(HomeScreenTest, resizingAcross900KeepsTheTabAndTheConnectionFlag) {
    home->selectTab(3);
    for (const bool shown : {false, true}) {
        home->setConnectionPageShown(shown);
        for (const int width : {899, 900, 420, 1280}) {
            home->resize(width, 800);
            const bool wide = width >= 900;
            EXPECT_EQ(home->isWide(), wide) << width;
            EXPECT_EQ(home->findChild<QWidget *>(u"sidebar"_s)->isVisible(), wide) << width;
            EXPECT_EQ(home->findChild<QWidget *>(u"bottomNav"_s)->isVisible(), !wide) << width;
            EXPECT_EQ(home->selectedTab(), 3) << width;
            EXPECT_EQ(home->connectionPageShown(), shown) << width;
        }
    }
    // The bottom navigation selects a tab and hides the connection page.
    home->resize(420, 860);
    const auto items = home->findChildren<BottomNavItem *>(u"bottomTab"_s);
    ASSERT_EQ(items.size(), 6);
    items[1]->click();
    EXPECT_EQ(home->selectedTab(), 1);
    EXPECT_FALSE(home->connectionPageShown());
    EXPECT_TRUE(items[1]->isSelected());
}

} // namespace

namespace {

// The focusable widget after `from` in the Tab order.
QWidget *nextTabStop(QWidget *from) {
    // The focus chain also holds widgets that Tab skips, so those without the Tab policy or hidden
    // within their window are passed over. The chain is a ring: coming back to the start means
    // there is no other stop, and the result is null.
    for (QWidget *w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(w->window()))
            return w;
    }
    return nullptr;
}

} // namespace

// The connection page's lower cards (packs, serial settings, adapters, path, bus scan, bridges)
// come after the first picture, unasked, and stand in the Tab order where they stand on the page:
// after the model box, not after the rest of the window.
TEST_F(HomeScreenTest, theLowerConnectionCardsFollowTheFirstPaintInPageOrder) {
    ConnectionPage *page = home->connectionPage();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(home.get()));
    // The lower cards are built only after the window is exposed, so their widgets are examined
    // once the page reports them ready.
    ASSERT_TRUE(spinUntil([&] { return page->lowerCardsBuilt(); }, std::chrono::seconds(3)));
    EXPECT_TRUE(page->pathField()->isVisible());
    EXPECT_TRUE(page->busScanCard()->isVisible());

    QWidget *afterModel = nextTabStop(page->modelBox());
    ASSERT_NE(afterModel, nullptr);
    EXPECT_TRUE(page->packsCard()->isAncestorOf(afterModel)) << afterModel->metaObject()->className();
    // Forward through the page: serial settings, then the custom path, then the bridges' Scan.
    QList<QWidget *> order;
    // Collects stops until the order leaves the page. The cap of 100 ends the walk even if the
    // ring never leaves it.
    for (QWidget *w = afterModel; w && page->isAncestorOf(w) && order.size() < 100; w = nextTabStop(w))
        order << w;
    const auto at = [&](QWidget *w) { return order.indexOf(w); };
    // indexOf gives -1 for a widget that isn't in the order. With the baud box at 0 or more, each
    // strict comparison below also proves that the later widget was found.
    EXPECT_GE(at(page->baudBox()), 0);
    EXPECT_LT(at(page->baudBox()), at(page->slaveField()));
    EXPECT_LT(at(page->slaveField()), at(page->pathField()));
    EXPECT_LT(at(page->pathField()), at(page->scanButton()));

    // The device card, made when first needed, stands between the status card and the picker.
    QLayout *column = page->pickerCard()->parentWidget()->layout();
    // The card is hidden while no device is identified, yet it already has its place in the layout
    // directly before the picker.
    EXPECT_FALSE(page->identityCard()->isVisible());
    EXPECT_EQ(column->indexOf(page->identityCard()) + 1, column->indexOf(page->pickerCard()));
}

// The window's icon is set once the first picture is up (decoding it would hold that back).
TEST_F(HomeScreenTest, theWindowGetsItsIconAfterItsFirstPicture) {
    // Removes the fixture's window first, so that the one made here is the only window on the
    // service. TearDown's second reset then does nothing.
    home.reset();
    KeldraApp window(*service, *bridges, nullptr);
    // A widget without an icon of its own reports the application's, so an equal cache key also
    // counts as not set yet.
    EXPECT_TRUE(window.windowIcon().isNull() || window.windowIcon().cacheKey() == QApplication::windowIcon().cacheKey());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(spinUntil([&] { return !window.windowIcon().availableSizes().isEmpty(); }, std::chrono::seconds(3)));
    EXPECT_EQ(window.windowIcon().availableSizes().value(0), QSize(256, 256));
}
