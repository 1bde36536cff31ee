// The Settings tab and the about page: parameter groups per model, the configuration entry
// that needs a connection, the read-only switch, the entries below it, keyboard order, and the
// about page's statements.
#include "param_page_fixture.h"

#include "pages/settings/about_page.h"
#include "pages/parameters/all_params_page.h"
#include "pages/parameters/param_group_page.h"
#include "pages/settings/settings_page.h"
#include "shell/theme.h"

#include <QLabel>
#include <QTest>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinFor;
using keldra::test::spinUntil;

namespace {

// Each test begins unconnected with the inherited fixture's home, service, registry and bridges.
// Only a test that calls connectTo has a link, so the others check what the page shows without
// one.
class SettingsPageTest : public keldra::test::ParamPageFixture {
protected:
    // Brings the Settings tab to the front on every call, so it changes what is on screen as well
    // as returning the page. A fatal ASSERT needs a void function; a failed cast is therefore
    // recorded as a failure and null is returned.
    SettingsPage *page() {
        auto *settings = qobject_cast<SettingsPage *>(keldra::test::showTab(*home, PageKind::settings));
        EXPECT_TRUE(settings);
        return settings;
    }

    // Finds sheets by exact class name, with the namespace, among all descendants of home. The
    // QByteArray makes == compare text rather than pointers. If the class were renamed or moved,
    // this would count 0: the check that nothing opened would still pass, and only the wait for
    // one open sheet would fail.
    int sheetsOpen() const {
        int open = 0;
        for (QWidget *widget : home->findChildren<QWidget *>())
            if (QByteArray(widget->metaObject()->className()) == "keldra::ConfigurationSheet" && widget->isVisible())
                ++open;
        return open;
    }

    // Reads the palette role a QLabel draws its text with, so the expected colours have to reach
    // the label through its palette.
    static QColor colourOf(QLabel *label) { return label->palette().color(QPalette::WindowText); }
};

TEST_F(SettingsPageTest, withoutALinkTheConfigurationEntryAsksForOneAndIgnoresTaps) {
    SettingsPage *settings = page();
    SettingsEntry *entry = settings->configurationEntry();
    EXPECT_EQ(entry->subtitle(), u"Connect to a controller to use this"_s);
    EXPECT_EQ(colourOf(entry->subtitleLabel()), colors::muted());
    EXPECT_FALSE(entry->isEnabled());
    // Both ways in are tried, the direct call and a mouse event delivered by Qt, because each
    // could get past a disabled entry separately.
    entry->click();
    QTest::mouseClick(entry, Qt::LeftButton);
    // A sheet might open from a queued event, so the count of 0 means something only after the
    // event loop has had time to run.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(sheetsOpen(), 0);
    EXPECT_EQ(home->stackDepth(), 0);
    EXPECT_EQ(home->transientMessage(), u""_s);
    EXPECT_EQ(settings->connectionStatus()->text(), service->status());
}

// The service's flag goes through on, off by Space, on by setReadOnly and off by Return. Both keys
// and both directions between switch and service are covered, and each step relies on the state
// the one before it left.
TEST_F(SettingsPageTest, theReadOnlySwitchShowsWhatWritesWouldDoAndIsOnAtEveryStart) {
    SettingsPage *settings = page();
    ReadOnlySwitch *readOnly = settings->readOnlySwitch();
    EXPECT_TRUE(service->readOnly());
    EXPECT_TRUE(readOnly->isChecked());
    EXPECT_TRUE(readOnly->lockClosed());
    EXPECT_EQ(readOnly->subtitleLabel()->text(), u"Writes to the controller are blocked"_s);
    EXPECT_EQ(colourOf(readOnly->subtitleLabel()), colors::grey());

    readOnly->setFocus();
    QTest::keyClick(readOnly, Qt::Key_Space);
    EXPECT_FALSE(service->readOnly());
    EXPECT_FALSE(readOnly->isChecked());
    EXPECT_FALSE(readOnly->lockClosed());
    EXPECT_EQ(readOnly->subtitleLabel()->text(), u"Writes ENABLED — changes affect the live controller"_s);
    EXPECT_EQ(colourOf(readOnly->subtitleLabel()), colors::warmAmber());
    EXPECT_EQ(readOnly->accessibleDescription(), u"Writes ENABLED — changes affect the live controller"_s);

    // The page follows the service, whoever flips it.
    service->setReadOnly(true);
    EXPECT_TRUE(readOnly->isChecked());
    EXPECT_TRUE(readOnly->lockClosed());
    QTest::keyClick(readOnly, Qt::Key_Return);
    EXPECT_FALSE(service->readOnly());

    // A new run starts read-only, and so does its page.
    ModbusService restarted(*registry);
    // The first service is writable at this point, so a read-only start here cannot be a state
    // carried over from it. The page is declared after its service and is therefore destroyed
    // before it.
    PageContext again{restarted, *registry, *bridges, nullptr, *home};
    SettingsPage fresh(again);
    EXPECT_TRUE(restarted.readOnly());
    EXPECT_TRUE(fresh.readOnlySwitch()->isChecked());
    EXPECT_EQ(fresh.readOnlySwitch()->subtitleLabel()->text(), u"Writes to the controller are blocked"_s);
}

TEST_F(SettingsPageTest, parameterGroupsFollowTheModelWithoutBeingMadeAgainPerNotification) {
    SettingsPage *settings = page();
    // Fatal, because the entries are indexed right below.
    ASSERT_EQ(settings->groupEntries().size(), 7);
    EXPECT_FALSE(settings->parametersCard()->isHidden());
    EXPECT_FALSE(settings->parametersCaption()->isHidden());
    EXPECT_EQ(settings->groupEntries()[0]->accessibleName(), u"P1 Cooling"_s);
    EXPECT_EQ(settings->groupEntries()[0]->subtitle(), u"Compressor relay settings"_s);
    EXPECT_EQ(settings->allParamsEntry()->subtitle(), u"47 registers · Keldra 4410"_s);

    // Keeps the pointers themselves. Entries rebuilt with the same texts would be different
    // objects and fail the comparison after two changes that have nothing to do with the model.
    const QList<SettingsEntry *> entries = settings->groupEntries();
    service->setReadOnly(false);
    service->setReadOnly(true);
    EXPECT_EQ(settings->groupEntries(), entries);

    // A model without groups hides the card and its caption, while the entry for all parameters
    // stays and names the new model. isHidden() reads the widget's own flag, so the result does
    // not depend on whether its parents are on screen.
    service->setModelOverride(u"TiQ 260"_s);
    EXPECT_TRUE(settings->groupEntries().isEmpty());
    EXPECT_TRUE(settings->parametersCard()->isHidden());
    EXPECT_TRUE(settings->parametersCaption()->isHidden());
    EXPECT_TRUE(settings->allParamsEntry()->subtitle().endsWith(u" registers · TiQ 260"_s));

    service->setModelOverride(u"RCX 3050"_s);
    EXPECT_EQ(page(), settings); // the same family keeps its page
    ASSERT_FALSE(settings->groupEntries().isEmpty());
    EXPECT_EQ(settings->groupEntries()[0]->title(), u"Process"_s);
    EXPECT_FALSE(settings->parametersCard()->isHidden());

    // The group page is looked up straight after the click, without spinning, so opening it has to
    // stay synchronous. Entry 0 and groups()[0] describe the same group, and the page shows one
    // row per address in it.
    settings->groupEntries()[0]->click();
    auto *group = top<ParamGroupPage>();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->title(), u"Process"_s);
    EXPECT_EQ(group->rows().size(), settings->groups()[0].addrs.size());
}

TEST_F(SettingsPageTest, connectedTheEntriesLeadToTheirPagesInReadingOrder) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    SettingsPage *settings = page();
    // Picks the last tab by position, which also requires Settings to stay at the end of the tab
    // list once connected.
    home->selectTab(int(home->tabs().size()) - 1);
    ASSERT_EQ(home->currentPage(), settings);
    EXPECT_EQ(settings->configurationEntry()->subtitle(), u"Export, import or compare parameters"_s);
    EXPECT_TRUE(settings->configurationEntry()->isEnabled());
    EXPECT_EQ(settings->connectionStatus()->text(), u"Connected — Keldra 4410 (slave 1)"_s);

    // Tab walks the page from top to bottom; the connection line is information only.
    settings->groupEntries()[0]->setFocus();
    QStringList order;
    QWidget *current = QApplication::focusWidget();
    // Eleven stops are seven groups plus four named entries. The first is recorded before any Tab
    // is sent, and the limit ends the walk before focus can come round again; a null focus widget
    // ends it early and leaves the list short.
    for (int i = 0; i < 11 && current; ++i) {
        // Group entries share one object name, so they are told apart by their accessible names.
        order << (current->objectName() == u"groupEntry" ? current->accessibleName() : current->objectName());
        QTest::keyClick(current, Qt::Key_Tab);
        current = QApplication::focusWidget();
    }
    EXPECT_EQ(order, (QStringList{u"P1 Cooling"_s, u"P2 Defrost"_s, u"P3 Fan"_s, u"P4 Alarms"_s, u"P5 Digital Input"_s,
                                  u"P6 Display"_s, u"P7 Security"_s, u"configurationEntry"_s, u"readOnlySwitch"_s,
                                  u"allParamsEntry"_s, u"aboutEntry"_s}));

    // The walk's last Tab moved focus past the final entry, so it is set afresh here.
    settings->allParamsEntry()->setFocus();
    QTest::keyClick(settings->allParamsEntry(), Qt::Key_Return);
    ASSERT_TRUE(top<AllParamsPage>());
    home->pop();
    spinFor(std::chrono::milliseconds(20));

    settings->configurationEntry()->click();
    // Waits instead of checking at once, as the sheet may appear only after events have run.
    EXPECT_TRUE(spinUntil([&] { return sheetsOpen() == 1; }));
}

TEST_F(SettingsPageTest, theAboutPageSaysWhatTheProgramReallyDoes) {
    page()->aboutEntry()->click();
    auto *about = top<AboutPrivacyPage>();
    ASSERT_TRUE(about);
    EXPECT_EQ(about->title(), u"About & Privacy"_s);
    EXPECT_EQ(page()->aboutEntry()->subtitle(), u"Works offline · no data collected"_s);

    QStringList bullets;
    for (QLabel *label : about->findChildren<QLabel *>(u"bullet"_s))
        bullets << label->text();
    // Equality covers the wording, number and order of the bullets, but both sides come from the
    // page's own lists. The phrases below are what tie those lists to the program's behaviour.
    EXPECT_EQ(bullets, AboutPrivacyPage::dataBullets() + AboutPrivacyPage::protectionBullets());
    // Joined so that a phrase is found whichever bullet holds it.
    const QString all = bullets.join(u' ');
    // The pack sync is network use, and exports, bridges and packs are stored: no claim says otherwise.
    EXPECT_TRUE(all.contains(u"The only network use is the controller-pack sync"_s));
    EXPECT_FALSE(all.contains(u"no network code"_s));
    EXPECT_FALSE(all.contains(u"Nothing is stored."_s));
    EXPECT_TRUE(all.contains(u"Read-only mode is on by default"_s));
    // Each file the window writes when asked is named; readings are not only in exports.
    for (const QString &file : {u"configuration export"_s, u"comparison report"_s, u"trend saved as CSV"_s})
        EXPECT_TRUE(all.contains(file)) << file.toStdString();
    EXPECT_FALSE(all.contains(u"stored only when you export"_s));
    // Writes are promised no more than the write path does: a value that does not read back as sent
    // is not called verified, and commands (mute, resets) are kept out of files.
    EXPECT_TRUE(all.contains(u"a write counts as done only when"_s));
    EXPECT_TRUE(all.contains(u"otherwise you are told what it holds"_s));
    EXPECT_TRUE(all.contains(u"Mute and reset commands are never taken from a file"_s));
    EXPECT_FALSE(all.contains(u"verified by reading the value back"_s));
    // The text must end in exactly this version, so changing the version means changing this line
    // too.
    EXPECT_TRUE(about->findChild<QLabel *>(u"aboutText"_s)->text().endsWith(u"Version 1.0.0"_s));
}

} // namespace
