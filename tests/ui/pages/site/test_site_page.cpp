// The Site page against keldra-sim with several devices on one link: it is offered only for a
// site of several slaves, its tiles carry each device's model and values and change in place, an
// alarm on a slave not shown moves its tile first within a round, choosing a tile shows that slave
// (click, Enter or a screen reader's press) and nothing composed for the old one reaches the line,
// and the top bar says which slave is shown and how many are in alarm.
#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"
#include "pages/controller/controller_set_page.h"
#include "pages/meter/meter_home_page.h"
#include "pages/site/site_editor.h"
#include "shell/theme.h"
#include "site_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::runTask;
using keldra::test::spinUntil;

namespace {

const QStringList mixed{u"RCX 3050@1"_s, u"VM 140@2"_s, u"KD-SCU-08@3"_s, u"EMT-610@4"_s};
const QList<SiteSlave> mixedSite{{1, u"Cold room 1"_s}, {2, u"Chiller"_s}, {3, u"Scanner hall"_s}, {4, u"Meter room"_s}};

class SitePageTest : public keldra::test::SiteFixture {};

QString labelText(QWidget *root, const char *name) {
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label && label->isVisible() ? label->text() : QString();
}

TEST_F(SitePageTest, OfferedOnlyForASiteOfSeveralSlavesAndKeepsThePageChosenWhenItComes) {
    ASSERT_TRUE(startSite(mixed, {}));
    ASSERT_TRUE(openAndConnect());
    ASSERT_TRUE(spinUntil([&] { return service->dashboard().lastUpdate.has_value(); }, std::chrono::seconds(8)));
    // Only the device connected to: its family's tabs, Home on screen, no site line.
    EXPECT_FALSE(home->siteOffered());
    EXPECT_EQ(home->tabs(), tabsForModel(u"RCX 3050"_s));
    EXPECT_EQ(home->currentPage(), home->tabPage(PageKind::home));
    EXPECT_EQ(labelText(home.get(), "topSiteAlarms"), QString());
    EXPECT_EQ(labelText(home.get(), "topSlave"), u"Slave 1 · 9600 8N1"_s);

    // A second slave from the page's editor: the Site entry comes first, Home stays on screen.
    sitePage()->editor()->addressBox()->setValue(2);
    sitePage()->editor()->labelField()->setText(u"Chiller"_s);
    sitePage()->editor()->addButton()->click();
    ASSERT_TRUE(home->siteOffered());
    ASSERT_EQ(home->tabs().size(), tabsForModel(u"RCX 3050"_s).size() + 1);
    EXPECT_EQ(home->tabs().first().label, u"Site"_s);
    EXPECT_EQ(home->tabs()[home->effectiveTab()].page, PageKind::home);
    EXPECT_EQ(home->currentPage(), home->tabPage(PageKind::home));
    EXPECT_EQ(labelText(home.get(), "topSiteAlarms"), u"0 of 2 in alarm"_s);
    // Saved for the adapter, and read again by another session.
    EXPECT_EQ(files->load(key()).slaves, (QList<SiteSlave>{{1, QString()}, {2, u"Chiller"_s}}));

    // Back to one slave: the entry goes, the page chosen stays.
    sitePage()->editor()->removeButton()->click();
    EXPECT_FALSE(home->siteOffered());
    EXPECT_EQ(home->tabs(), tabsForModel(u"RCX 3050"_s));
    EXPECT_EQ(home->currentPage(), home->tabPage(PageKind::home));
    // The device shown cannot be removed: the editor says so instead.
    sitePage()->editor()->addressBox()->setValue(1);
    EXPECT_FALSE(sitePage()->editor()->removeButton()->isEnabled());
}

TEST_F(SitePageTest, TilesShowEveryDeviceAndAnAlarmOnASlaveNotShownComesFirstWithinARound) {
    ASSERT_TRUE(startSite(mixed, mixedSite));
    ASSERT_TRUE(openAndConnect());
    ASSERT_TRUE(waitUntilRead()) << service->status().toStdString();
    // Connecting to a site of several slaves opens the Site page.
    EXPECT_EQ(home->currentPage(), sitePage());
    EXPECT_EQ(home->tabs()[home->effectiveTab()].page, PageKind::site);
    ASSERT_TRUE(spinUntil([&] { return sitePage()->tiles().size() == 4; }));

    struct Expect {
        int slave;
        QString title, model, figureEnd;
        bool setpoint;
    };
    const QList<Expect> expected{{1, u"Cold room 1"_s, u"RCX 3050"_s, u"°C"_s, true},
                                 {2, u"Chiller"_s, u"VM 140"_s, u"°C"_s, true},
                                 {3, u"Scanner hall"_s, u"KD-SCU-08"_s, u"°C"_s, false},
                                 {4, u"Meter room"_s, u"EMT-610"_s, u" kW"_s, false}};
    ASSERT_TRUE(spinUntil([&] {
        for (const Expect &e : expected) {
            if (!sitePage()->tile(e.slave)->texts().figure.endsWith(e.figureEnd))
                return false;
        }
        return true;
    }, std::chrono::seconds(10)));
    for (const Expect &e : expected) {
        SiteTile *tile = sitePage()->tile(e.slave);
        const SiteTileTexts &t = tile->texts();
        SCOPED_TRACE(e.model.toStdString());
        EXPECT_EQ(t.title, e.title);
        EXPECT_EQ(t.address, u"Slave %1 · %2"_s.arg(e.slave).arg(e.model));
        EXPECT_EQ(t.setpoint.startsWith(u"Set "_s), e.setpoint);
        EXPECT_FALSE(t.setpoint.contains(u"--"_s));
        EXPECT_TRUE(t.alarms.isEmpty()) << t.alarms.toStdString();
        // A screen reader hears the whole tile.
        for (const QString &part : {t.title, u"slave %1"_s.arg(e.slave), e.model, t.figure, t.state})
            EXPECT_TRUE(tile->accessibleName().contains(part)) << tile->accessibleName().toStdString();
        // Typed labels are never read as markup.
        EXPECT_EQ(tile->findChild<QLabel *>(u"siteTileTitle"_s)->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(tileOrder(), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(labelText(home.get(), "topSlave"), u"Slave 1 · Cold room 1"_s);
    EXPECT_EQ(labelText(home.get(), "topSiteAlarms"), u"0 of 4 in alarm"_s);

    // A fault on the chiller, which the pages do not show.
    const QList<SiteTile *> before = sitePage()->tiles();
    const int made = sitePage()->tilesMade();
    // The rounds finished when the tile first shows the fault (the page hears the monitor first).
    std::optional<int> seenAfter;
    QObject::connect(monitor.get(), &SiteMonitor::slaveChanged, sitePage(), [&](int slave) {
        if (slave == 2 && !seenAfter && !sitePage()->tile(2)->texts().alarms.isEmpty())
            seenAfter = monitor->rounds();
    });
    const int round = monitor->rounds();
    ASSERT_EQ(sim.command(u"@2 raise 21 9"_s), u"ok"_s);
    ASSERT_TRUE(spinUntil([&] { return seenAfter.has_value(); }, std::chrono::seconds(10)));
    // Seen by the round under way or, when it had asked the chiller already, by the next one.
    EXPECT_LE(*seenAfter, round + 1);
    EXPECT_EQ(tileOrder(), (QList<int>{2, 1, 3, 4}));
    SiteTile *chiller = sitePage()->tile(2);
    EXPECT_EQ(chiller->texts().state, u"Alarm"_s);
    EXPECT_EQ(chiller->texts().stateColour, colors::alarmRed());
    EXPECT_EQ(chiller->texts().alarms, monitor->slave(2)->alarmCodes.join(u" · "_s));
    EXPECT_TRUE(chiller->accessibleName().contains(u"alarms "_s + monitor->slave(2)->alarmCodes.first()));
    // The same tiles, moved: none made again.
    EXPECT_EQ(sitePage()->tilesMade(), made);
    for (SiteTile *tile : before)
        EXPECT_TRUE(sitePage()->tiles().contains(tile));
    EXPECT_EQ(labelText(home.get(), "topSiteAlarms"), u"1 of 4 in alarm"_s);

    // Cleared: the tile goes back to address order.
    ASSERT_EQ(sim.command(u"@2 clear 21 9"_s), u"ok"_s);
    ASSERT_TRUE(spinUntil([&] { return tileOrder() == QList<int>{1, 2, 3, 4}; }, std::chrono::seconds(10)));
    EXPECT_TRUE(sitePage()->tile(2)->texts().alarms.isEmpty());
}

TEST_F(SitePageTest, ADefrostOnASlaveNotShownIsItsTilesStateUntilItEnds) {
    ASSERT_TRUE(startSite({u"RCX 3050@1"_s, u"Keldra 4410@2"_s, u"RCX 1800T@3"_s},
                          {{1, u"Cold room 1"_s}, {2, u"Cold room 2"_s}, {3, u"Blast freezer"_s}}));
    ASSERT_TRUE(openAndConnect());
    ASSERT_TRUE(waitUntilRead()) << service->status().toStdString();
    // Each family says it in its own words: a relay bit, a state word.
    for (int slave : {2, 3}) {
        SCOPED_TRACE(slave);
        SiteTile *tile = sitePage()->tile(slave);
        ASSERT_NE(tile->texts().state, u"Defrost"_s);
        ASSERT_EQ(sim.command(u"@%1 defrost on"_s.arg(slave)), u"ok"_s);
        ASSERT_TRUE(spinUntil([&] { return tile->texts().state == u"Defrost"_s; }, std::chrono::seconds(10)));
        EXPECT_EQ(tile->texts().stateColour, colors::warmAmber());
        EXPECT_TRUE(tile->accessibleName().contains(u"Defrost"_s)) << tile->accessibleName().toStdString();
        EXPECT_EQ(monitor->slave(slave)->state, SlaveState::defrost);
        EXPECT_EQ(monitor->alarmCount(), 0);
        ASSERT_EQ(sim.command(u"@%1 defrost off"_s.arg(slave)), u"ok"_s);
        ASSERT_TRUE(spinUntil([&] { return tile->texts().state != u"Defrost"_s; }, std::chrono::seconds(10)));
    }
    EXPECT_TRUE(sim.command(u"@2 defrost maybe"_s).startsWith(u"error"_s));
}

TEST_F(SitePageTest, ChoosingATileShowsThatSlaveAndItsHomeWithItsModelsTabs) {
    ASSERT_TRUE(startSite(mixed, mixedSite));
    ASSERT_TRUE(openAndConnect());
    ASSERT_TRUE(waitUntilRead()) << service->status().toStdString();

    // Tab reaches every tile in the order shown; Enter chooses the one with the keyboard.
    SiteTile *first = sitePage()->tiles().first();
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(first->hasFocus());
    for (SiteTile *next : sitePage()->tiles().mid(1)) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(next->hasFocus()) << next->slave();
    }
    SiteTile *scanner = sitePage()->tile(3);
    scanner->setFocus(Qt::TabFocusReason);
    QTest::keyClick(scanner, Qt::Key_Return);
    EXPECT_TRUE(scanner->isBusy());
    EXPECT_TRUE(scanner->accessibleName().endsWith(u", connecting"_s));
    // The Site page stays while the window switches: the tile shows how it goes.
    EXPECT_EQ(home->currentPage(), sitePage());
    const auto shown = [&](int slave, const QString &model) {
        return service->state() == LinkState::connected && service->slaveId() == slave &&
               service->dashboard().model == model && home->currentPage() == home->tabPage(PageKind::home);
    };
    ASSERT_TRUE(spinUntil([&] { return shown(3, u"KD-SCU-08"_s); }, std::chrono::seconds(10)))
        << service->status().toStdString();
    EXPECT_EQ(service->dashboard().model, u"KD-SCU-08"_s);
    EXPECT_FALSE(scanner->isBusy());
    EXPECT_EQ(home->tabs().mid(1), tabsForModel(u"KD-SCU-08"_s));
    ASSERT_TRUE(spinUntil([&] { return labelText(home.get(), "topSlave") == u"Slave 3 · Scanner hall"_s; }));

    // A screen reader's press does what a click does.
    home->selectTab(0);
    ASSERT_EQ(home->currentPage(), sitePage());
    SiteTile *meter = sitePage()->tile(4);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(meter);
    ASSERT_TRUE(iface && iface->actionInterface());
    EXPECT_TRUE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(spinUntil([&] { return shown(4, u"EMT-610"_s); }, std::chrono::seconds(10)));
    EXPECT_NE(qobject_cast<MeterHomePage *>(home->currentPage()), nullptr);
    EXPECT_EQ(home->tabs().mid(1), tabsForModel(u"EMT-610"_s));
    ASSERT_TRUE(spinUntil([&] { return sitePage()->tile(4)->isActiveSlave() && !sitePage()->tile(3)->isActiveSlave(); }));

    // The tile of the slave shown opens its Home at once.
    home->selectTab(0);
    sitePage()->tile(4)->click();
    EXPECT_EQ(home->currentPage(), home->tabPage(PageKind::home));
}

TEST_F(SitePageTest, AValueComposedForTheOldSlaveNeverReachesTheNewOne) {
    // Two controllers of one family: the same Set page serves both.
    ASSERT_TRUE(startSite({u"RCX 3050@1"_s, u"RCX 3050@5"_s}, {{1, u"Cold room 1"_s}, {5, u"Cold room 5"_s}}));
    ASSERT_TRUE(openAndConnect());
    ASSERT_TRUE(waitUntilRead()) << service->status().toStdString();
    ASSERT_TRUE(spinUntil([&] { return service->dashboard().setpoint.has_value(); }, std::chrono::seconds(8)));
    home->selectTab(2); // Site, Home, Set
    auto *set = qobject_cast<ControllerSetPage *>(home->currentPage());
    ASSERT_NE(set, nullptr);
    set->step(1);
    ASSERT_TRUE(set->pending().has_value());
    const DeviceIdentity composedFor = service->identity();
    const auto def = registry->param(service->dashboard().model, service->profile().setpointReg);
    ASSERT_TRUE(def.has_value());
    const double value = *set->pending();

    ASSERT_TRUE(sim.logFrames());
    home->selectTab(0);
    sitePage()->tile(5)->click();
    ASSERT_TRUE(spinUntil([&] { return service->state() == LinkState::connected && service->slaveId() == 5 &&
                                       service->dashboard().lastUpdate.has_value(); },
                          std::chrono::seconds(10)));
    // The page dropped what it composed; pressing Apply now sends nothing.
    home->selectTab(2);
    EXPECT_FALSE(set->pending().has_value());
    set->apply();
    // Nor does the composed value through the service's one path.
    EXPECT_THROW(runTask(service->writeParam(composedFor, *def, value)), ModbusException);
    keldra::test::spinFor(std::chrono::milliseconds(400));
    EXPECT_TRUE(sim.loggedWrites().isEmpty()) << sim.loggedWrites().join(u'\n').toStdString();
}

TEST_F(SitePageTest, ASilentSlaveSaysSoAndASwitchThatFailsIsSaid) {
    ASSERT_TRUE(startSite({u"RCX 3050@1"_s, u"VM 140@2"_s}, {{1, QString()}, {2, u"Chiller"_s}, {9, u"Nobody"_s}}));
    ASSERT_TRUE(openAndConnect());
    ASSERT_TRUE(waitUntilRead({9})) << service->status().toStdString();
    ASSERT_TRUE(spinUntil([&] { return monitor->slave(9)->state == SlaveState::noAnswer; }, std::chrono::seconds(10)));
    SiteTile *nobody = sitePage()->tile(9);
    EXPECT_EQ(nobody->texts().state, u"No answer"_s);
    EXPECT_EQ(nobody->texts().stateColour, colors::grey());
    EXPECT_EQ(nobody->texts().figure, u"--"_s);
    // Not answering sorts after alarms, before the rest.
    EXPECT_EQ(tileOrder(), (QList<int>{9, 1, 2}));

    // Chosen, it is asked as a connection asks; silent, it is said as a connection says it, and
    // the window stays on the slave shown, with the site watched on.
    nobody->click();
    EXPECT_TRUE(nobody->isBusy());
    ASSERT_TRUE(spinUntil([&] { return !sitePage()->switching(); }, std::chrono::seconds(15)));
    const QString said = home->transientMessage();
    EXPECT_TRUE(said.startsWith(ModbusService::noResponseMessage(service->device()->transport(), 9)) &&
                said.endsWith(u"; slave 1 is still shown"_s))
        << said.toStdString();
    EXPECT_EQ(service->state(), LinkState::connected);
    EXPECT_EQ(service->slaveId(), 1);
    EXPECT_EQ(service->dashboard().model, u"RCX 3050"_s);
    EXPECT_EQ(home->currentPage(), sitePage());
    EXPECT_TRUE(sitePage()->tile(1)->isActiveSlave());
    EXPECT_FALSE(nobody->isActiveSlave());
    ASSERT_TRUE(spinUntil([&] { return labelText(home.get(), "topSlave").startsWith(u"Slave 1"_s); }));
    const int answered = monitor->slave(2)->answers;
    ASSERT_TRUE(spinUntil([&] { return monitor->slave(2)->answers > answered; }, std::chrono::seconds(10)));

    // The adapter goes away: choosing the chiller cannot connect to it.
    ASSERT_EQ(sim.stop(), 0);
    SiteTile *chiller = sitePage()->tile(2);
    chiller->click();
    EXPECT_TRUE(chiller->isBusy());
    // A second choice while the first runs is not taken.
    sitePage()->choose(1);
    EXPECT_FALSE(sitePage()->tile(1)->isBusy());
    ASSERT_TRUE(spinUntil([&] { return !sitePage()->switching(); }, std::chrono::seconds(15)));
    EXPECT_FALSE(chiller->isBusy());
    EXPECT_FALSE(home->transientMessage().isEmpty());
    EXPECT_NE(service->state(), LinkState::connected);
}

TEST_F(SitePageTest, ADamagedSiteFileIsSaidOnceAndSetAside) {
    ASSERT_TRUE(startSite(mixed, {}));
    QDir().mkpath(QFileInfo(files->pathFor(key())).path());
    QFile file(files->pathFor(key()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"kind\": \"not a site\", <b>broken</b>");
    file.close();
    ASSERT_TRUE(openAndConnect());
    ASSERT_TRUE(spinUntil([&] { return service->dashboard().lastUpdate.has_value(); }, std::chrono::seconds(8)));
    ASSERT_FALSE(monitor->loadError().isEmpty());
    // Only the device connected is on the site: the window says it, once.
    EXPECT_EQ(home->transientMessage(), monitor->loadError());
    EXPECT_EQ(sitePage()->problemLine()->text(), monitor->loadError());
    EXPECT_EQ(sitePage()->problemLine()->textFormat(), Qt::PlainText);
    // Growing the site again saves a good file: the message is gone from the page.
    monitor->addSlave(2, u"Chiller"_s);
    EXPECT_TRUE(monitor->loadError().isEmpty());
    EXPECT_FALSE(sitePage()->problemLine()->isVisibleTo(sitePage()));
    EXPECT_EQ(files->load(key()).slaves.size(), 2);
}

TEST_F(SitePageTest, NarrowIsOneColumnAndALongLabelWrapsWithoutWideningThePage) {
    ASSERT_TRUE(startSite(mixed, mixedSite));
    ASSERT_TRUE(openAndConnect());
    ASSERT_TRUE(waitUntilRead()) << service->status().toStdString();
    EXPECT_EQ(sitePage()->columns(), 3); // 1280 less the sidebar
    monitor->setLabel(3, u"Freezer corridor behind the loading bay 3"_s.left(int(maxSiteLabelLength)));
    monitor->setLabel(4, QString(int(maxSiteLabelLength), u'W'));
    for (const int width : {360, 420}) {
        home->resize(width, 800);
        home->resize(width, 800);
        keldra::test::spinFor(std::chrono::milliseconds(50));
        SCOPED_TRACE(width);
        EXPECT_EQ(sitePage()->columns(), 1);
        auto *scroll = sitePage()->findChild<QScrollArea *>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        for (const int slave : {3, 4}) {
            SiteTile *tile = sitePage()->tile(slave);
            EXPECT_LE(tile->geometry().right(), scroll->viewport()->width());
            auto *title = tile->findChild<QLabel *>(u"siteTileTitle"_s);
            const QFontMetrics metrics(title->font());
            // Wrapped onto more lines, inside the tile.
            EXPECT_GT(title->height(), metrics.height() * 3 / 2) << slave;
            EXPECT_LE(title->geometry().right(), tile->width());
        }
    }
    // The edges of the arrangement: one column below 900, a grid from there.
    for (const auto &[width, columns] : QList<QPair<int, int>>{{899, 1}, {900, 2}, {1800, 4}}) {
        home->resize(width, 800);
        home->resize(width, 800);
        keldra::test::spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(sitePage()->columns(), columns) << width;
    }
}

} // namespace
