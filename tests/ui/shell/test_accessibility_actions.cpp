// What a screen reader and a keyboard can do on the window, page by page, against keldra-sim: every
// control the accessibility tree offers has a name, is reached by Tab, and its action does what a
// click does (the read-only switch, parameter rows, controller tiles, navigation, coil switches,
// channel copy targets).
#include "accessibility_walk.h"
#include "param_page_fixture.h"

#include "catalogue/controller_registry.h"
#include "pages/connection/connection_page.h"
#include "pages/connection/device_picker_card.h"
#include "pages/controller/controller_set_page.h"
#include "pages/controller/controller_widgets.h"
#include "pages/controller/switches_card.h"
#include "pages/parameters/all_params_page.h"
#include "pages/parameters/param_group_page.h"
#include "pages/parameters/param_row.h"
#include "pages/scanner/channel_copy_card.h"
#include "pages/scanner/channel_tile.h"
#include "pages/scanner/scanner_home_page.h"
#include "pages/scanner/scanner_set_page.h"
#include "pages/settings/settings_page.h"
#include "shell/navigation.h"

#include <QAccessible>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <cctype>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinFor;
using keldra::test::spinUntil;

namespace {

using keldra::test::Control;
using keldra::test::controlNamed;
using keldra::test::controlsOf;
using keldra::test::focusOn;

bool has(QAccessibleInterface *iface, const QString &action) { return keldra::test::hasAction(iface, action); }
bool takesTab(QWidget *widget) { return keldra::test::tabTarget(widget) != nullptr; }

// Switches that only show what the device confirmed, and the read-only switch, have their own
// checks below.
bool ownToggleCheck(const Control &c) {
    // Each cast gives null for a widget of another class, so the result is true for just these two
    // kinds. The shared page check gets this function as its filter. A coil switch could not pass
    // a plain toggle check, because it keeps its old state until the device has answered.
    return qobject_cast<CoilSwitch *>(c.widget) || qobject_cast<ReadOnlySwitch *>(c.widget);
}

// The helpers below act on the fixture's one window, so what a test leaves open (a tab, a stacked
// page, a dialog) is what its next step starts from.
class AccessibilityActionsTest : public keldra::test::ParamPageFixture {
protected:
    // The generic checks on one page or dialog: names, Tab and its order, toggles.
    void checkPage(QWidget *top, const QString &page) { keldra::test::checkPage(top, page, ownToggleCheck); }

    // The connection page stands in place of the tab page while it is shown, so it is put away as
    // well as the tab chosen. The short run of the event loop lets work posted by the switch
    // finish before a caller looks at the page.
    void showTab(int i) {
        home->setConnectionPageShown(false);
        home->selectTab(i);
        spinFor(std::chrono::milliseconds(30));
    }

    // Gives null unless the list of all parameters is the page on top, so callers open it first
    // and assert the result.
    QListView *allParamsList() {
        auto *page = top<AllParamsPage>();
        return page ? page->view() : nullptr;
    }
};

// One model of each family and kind of page.
class EveryPageTest : public AccessibilityActionsTest, public ::testing::WithParamInterface<const char *> {};

// Walks the window in the order a user could: connection page, each tab, the full parameter list,
// one group, one dialog. Every page is opened from the one before it, so a step that fails to open
// ends the test by its ASSERT instead of checking the wrong page.
TEST_P(EveryPageTest, everyControlIsNamedReachedByTabAndTogglesWhenToggled) {
    const QString model = QString::fromUtf8(GetParam());
    ASSERT_TRUE(connectTo(model));
    home->setConnectionPageShown(true);
    spinFor(std::chrono::milliseconds(30));
    checkPage(home->currentPage(), model + u" connection"_s);
    // The number of tabs follows the model: tabsForModel gives six for Keldra 4410, five for VM
    // 140 and KD-SCU-08 and four for EMT-610. The bound is therefore read from the window after
    // the connect.
    for (int i = 0; i < home->tabs().size(); ++i) {
        showTab(i);
        checkPage(home->currentPage(), model + u" "_s + home->tabs()[i].label);
    }
    // Asked for by kind, not by index, because the place of Settings differs between models. The
    // loop has just left it on screen, as it is the last tab of each family.
    auto *settings = qobject_cast<SettingsPage *>(home->tabPage(PageKind::settings));
    ASSERT_TRUE(settings);
    settings->allParamsEntry()->click();
    ASSERT_TRUE(top<AllParamsPage>());
    checkPage(top<AllParamsPage>(), model + u" all parameters"_s);
    // Closes the parameter list again, so that the group page is opened from Settings and not on
    // top of the list.
    home->popAll();
    // A model without parameter groups has nothing more to open, and its test ends here as passed.
    if (settings->groupEntries().isEmpty())
        return;
    settings->groupEntries().first()->click();
    ASSERT_TRUE(top<ParamGroupPage>());
    checkPage(top<ParamGroupPage>(), model + u" parameter group"_s);
    top<ParamGroupPage>()->rows().first()->click();
    ParamDialog *dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    checkPage(dialog, model + u" dialog"_s);
    dialog->reject();
}

// Applies to each TEST_P of EveryPageTest, also the one on painted widgets near the end, so a
// model added here runs through both.
INSTANTIATE_TEST_SUITE_P(Families, EveryPageTest, ::testing::Values("Keldra 4410", "VM 140", "KD-SCU-08", "EMT-610"),
                         [](const ::testing::TestParamInfo<const char *> &entry) {
                             // GoogleTest does not take spaces or hyphens in these names, so only
                             // letters and digits are kept: "KD-SCU-08" becomes "KDSCU08". The
                             // names must also differ, so two models that differ in punctuation
                             // alone could not both be listed. The cast is needed because isalnum
                             // is undefined for negative char values.
                             std::string name;
                             for (char c : std::string(entry.param))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

// Needs no device: the switch belongs to the service, which starts out read-only. Ticked means
// that writes are blocked, so the first toggle unticks it and allows them.
TEST_F(AccessibilityActionsTest, theReadOnlySwitchTurnsWritesOnAndOffByItsToggleAction) {
    showTab(int(home->tabs().size()) - 1);
    auto *settings = qobject_cast<SettingsPage *>(home->currentPage());
    ASSERT_TRUE(settings);
    const auto control = controlNamed(controlsOf(settings, u"settings"_s), u"Read-only mode"_s);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->iface->role(), QAccessible::CheckBox);
    ASSERT_TRUE(has(control->iface, QAccessibleActionInterface::toggleAction()));
    ASSERT_TRUE(service->readOnly());
    EXPECT_TRUE(control->iface->state().checked);

    // The event loop does not run between the action and the checks, so the service, the ticked
    // state and the description must all have changed by the time doAction returns.
    control->iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(service->readOnly()) << "the switch's action did not turn writes on";
    EXPECT_FALSE(control->iface->state().checked);
    EXPECT_EQ(control->iface->text(QAccessible::Description), u"Writes ENABLED — changes affect the live controller"_s);

    control->iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(service->readOnly());
    EXPECT_TRUE(control->iface->state().checked);
    EXPECT_EQ(control->iface->text(QAccessible::Description), u"Writes to the controller are blocked"_s);
}

TEST_F(AccessibilityActionsTest, aParameterRowOpensItsDialogByItsPressActionAndByKeys) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    auto *settings = qobject_cast<SettingsPage *>(home->tabPage(PageKind::settings));
    ASSERT_TRUE(settings);

    // A row of a group page.
    settings->groupEntries().first()->click();
    auto *group = top<ParamGroupPage>();
    ASSERT_TRUE(group);
    // Kept to compare addresses: the dialog has to be for the parameter of the row that was
    // pressed, not just any dialog.
    const ParamDef first = group->rows().first()->def();
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(group->rows().first());
    ASSERT_TRUE(has(row, QAccessibleActionInterface::pressAction()));
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ParamDialog *dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->def().addr, first.addr);
    dialog->reject();
    spinUntil([&] { return !openDialog(); });
    home->popAll();

    // A row of the long list: the list's rows are its children, each with a press.
    settings->allParamsEntry()->click();
    QListView *list = allParamsList();
    ASSERT_TRUE(list);
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(list);
    // The children stand for the rows the filter lets through, so a child's index is a place in
    // shownRows() and not a row of the model. Place 2 is the third row shown, and its definition
    // is looked up through shownRows()[2].
    ASSERT_EQ(view->childCount(), top<AllParamsPage>()->shownRows().size());
    QAccessibleInterface *third = view->child(2);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->role(), QAccessible::ListItem);
    EXPECT_EQ(view->indexOfChild(third), 2);
    const ParamDef &thirdDef = top<AllParamsPage>()->listModel()->def(top<AllParamsPage>()->shownRows()[2]);
    EXPECT_TRUE(third->text(QAccessible::Name).contains(thirdDef.code)) << third->text(QAccessible::Name).toStdString();
    ASSERT_TRUE(has(third, QAccessibleActionInterface::pressAction())) << "a row of the list offers no press";
    third->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->def().addr, thirdDef.addr);
    dialog->reject();
    // The old dialog must be gone before another row is opened, or the next waitForDialog could
    // find this one and compare the wrong address.
    ASSERT_TRUE(spinUntil([&] { return !openDialog(); }));

    // A search leaves other rows: the places get their new rows.
    top<AllParamsPage>()->setQuery(thirdDef.code);
    // The view's interface was fetched before the search and is used on, so it has to follow the
    // filter by itself. At least one row must be left, since the code searched for belongs to a
    // parameter in the list; further matches are allowed.
    ASSERT_GE(view->childCount(), 1);
    EXPECT_TRUE(view->child(0)->text(QAccessible::Name).contains(thirdDef.code));
    top<AllParamsPage>()->setQuery(QString());

    // Space and Enter open the current row.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        // Set anew in each round, since a dialog has been open in between and the keys must go to
        // the list.
        focusOn(list);
        list->setCurrentIndex(list->model()->index(1, 0));
        // Compares pointers: asking for the focused row and asking for place 1 must give the same
        // interface object.
        EXPECT_EQ(view->focusChild(), view->child(1));
        QTest::keyClick(list, key);
        dialog = waitForDialog();
        ASSERT_TRUE(dialog) << int(key);
        EXPECT_EQ(dialog->def().addr, top<AllParamsPage>()->listModel()->def(top<AllParamsPage>()->shownRows()[1]).addr);
        dialog->reject();
        ASSERT_TRUE(spinUntil([&] { return !openDialog(); }));
    }
}

TEST_F(AccessibilityActionsTest, aControllerTileChoosesItsModelByItsActionAndByKeys) {
    home->setConnectionPageShown(true);
    spinFor(std::chrono::milliseconds(30));
    auto *picker = home->connectionPage()->findChild<DevicePickerCard *>();
    ASSERT_TRUE(picker);
    // Two models are needed: the second is chosen by the action, the first by Space, and the
    // second again by Enter. Each step thus changes the override, and none can pass on a value
    // left by the step before.
    ASSERT_GE(picker->candidates().size(), 2);
    const QString model = picker->candidates()[1];
    const ControllerPack *pack = registry->packFor(model);
    // A model without a pack is looked up under its plain model name, as its tile is expected to
    // show it.
    const QString name = pack ? pack->displayName : model;
    const QList<Control> controls = controlsOf(home->connectionPage(), u"connection"_s);
    // Used again after the press and in the keyboard part, so choosing a model must leave the
    // tiles in place. If the picker rebuilt them, this interface and widget would be stale.
    const auto tile = controlNamed(controls, name);
    ASSERT_TRUE(tile) << "no control named " << name.toStdString();
    EXPECT_FALSE(tile->iface->text(QAccessible::Description).isEmpty());
    EXPECT_TRUE(takesTab(tile->widget));
    ASSERT_TRUE(has(tile->iface, QAccessibleActionInterface::pressAction()));
    tile->iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // At once, as a click: not a moment later, after the screen reader has read the page again.
    EXPECT_EQ(service->modelOverride(), model) << "the tile's press did not choose its model at once";
    EXPECT_TRUE(tile->iface->text(QAccessible::Description).endsWith(u"chosen"_s));

    // From the keyboard: Tab to the first tile, Space chooses it, Tab moves on, Enter chooses.
    const QString firstModel = picker->candidates()[0];
    QWidget *firstTile = nullptr;
    for (QWidget *w : picker->findChildren<QWidget *>(u"deviceTile"_s))
        if (w->accessibleName() == (registry->packFor(firstModel) ? registry->packFor(firstModel)->displayName : firstModel))
            firstTile = w;
    ASSERT_TRUE(firstTile);
    focusOn(firstTile);
    ASSERT_EQ(QApplication::focusWidget(), firstTile);
    QTest::keyClick(firstTile, Qt::Key_Space);
    EXPECT_EQ(service->modelOverride(), firstModel);
    // Tab must lead straight from the first candidate's tile to the second's, so the tiles' focus
    // order has to match the order of candidates().
    QTest::keyClick(firstTile, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tile->widget) << "Tab does not go from one tile to the next";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(service->modelOverride(), model);
}

TEST_F(AccessibilityActionsTest, aNavigationEntrySwitchesThePageByItsPressActionAndSaysItIsShown) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    // Starts from tab 0, so that entry 1 is not yet selected and the press has something to
    // change.
    showTab(0);
    QList<SidebarItem *> entries;
    // The same label may belong to an item that is hidden at this width, so only visible items
    // count, and exactly one must remain.
    for (SidebarItem *item : home->findChildren<SidebarItem *>())
        if (item->isVisible() && item->text() == home->tabs()[1].label)
            entries.append(item);
    ASSERT_EQ(entries.size(), 1);
    QAccessibleInterface *entry = QAccessible::queryAccessibleInterface(entries.first());
    EXPECT_FALSE(entry->state().selected);
    ASSERT_TRUE(has(entry, QAccessibleActionInterface::pressAction()));
    entry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(spinUntil([&] { return home->selectedTab() == 1; }));
    EXPECT_TRUE(entry->state().selected);
    EXPECT_EQ(home->currentPage(), home->tabPage(home->tabs()[1].page));
}

TEST_F(AccessibilityActionsTest, aCoilSwitchAsksTheDeviceByItsToggleActionAndShowsWhatItHolds) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    // The service starts read-only, and the toggle has to reach the device here.
    service->setReadOnly(false);
    auto *set = qobject_cast<ControllerSetPage *>(home->tabPage(PageKind::set));
    ASSERT_TRUE(set);
    SwitchesCard *card = set->switches();
    auto *coil = qobject_cast<CoilSwitch *>(card->control(u"cs6"_s));
    ASSERT_TRUE(coil);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(coil);
    ASSERT_TRUE(has(iface, QAccessibleActionInterface::toggleAction()));
    const bool was = coil->state();
    // Read from the simulator itself and later only compared for a change, so the check does not
    // depend on how the answer is written or on what the window believes.
    const QString held = sim.command(u"get coil 6"_s);
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // Checked before the event loop runs again, so no answer can have been handled yet. A changed
    // state here would be the switch running ahead of the device.
    EXPECT_EQ(coil->state(), was) << "the switch shows a state before the device confirmed it";
    ASSERT_TRUE(spinUntil([&] { return sim.command(u"get coil 6"_s) != held; }, std::chrono::seconds(8)))
        << "the toggle action sent nothing";
    // The simulator holding the new value does not mean the window has heard of it. The switch is
    // compared only when its job has ended.
    ASSERT_TRUE(spinUntil([&] { return !card->isRunning(u"cs6"_s); }, std::chrono::seconds(8)));
    EXPECT_EQ(coil->state(), !was);
    EXPECT_EQ(iface->state().checked, !was);
}

TEST_F(AccessibilityActionsTest, aChannelCopyTargetFollowsItsToggleAction) {
    ASSERT_TRUE(connectTo(u"KD-SCU-08"_s));
    auto *set = qobject_cast<ScannerSetPage *>(home->tabPage(PageKind::set));
    ASSERT_TRUE(set);
    ChannelCopyCard *card = set->copyCard();
    ASSERT_TRUE(card);
    QCheckBox *box = nullptr;
    // Only an enabled, unticked box will do: on a ticked one the first toggle would remove a
    // target, and the count below would fall by one instead of rising. With several such boxes the
    // last is taken.
    for (QCheckBox *candidate : card->targetBoxes())
        if (candidate->isEnabled() && !candidate->isChecked())
            box = candidate;
    ASSERT_TRUE(box);
    const QList<int> before = card->targets();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(box);
    ASSERT_TRUE(has(iface, QAccessibleActionInterface::toggleAction()));
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(card->targets().size(), before.size() + 1) << "the box is ticked but the copy does not know it";
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // Compares the whole list, not its length, so the second toggle must take out the very target
    // the first one added.
    EXPECT_EQ(card->targets(), before);
}

} // namespace

namespace {

// Painted widgets that only show: each says what it shows to a screen reader, and offers no
// press that would do nothing.
TEST_P(EveryPageTest, paintedWidgetsCarryTheirTextAndOfferNoPressThatDoesNothing) {
    const QString model = QString::fromUtf8(GetParam());
    ASSERT_TRUE(connectTo(model));
    // Class names as Qt's meta-object reports them, namespace included, and matched exactly. A new
    // painted widget, or a subclass with its own Q_OBJECT, is not checked until its name is added
    // here.
    const QStringList painted{u"keldra::ChannelTile"_s,   u"keldra::CryoRelayTile"_s, u"keldra::AlarmLamp"_s,
                              u"keldra::StatTile"_s,      u"keldra::ChannelStateChip"_s, u"keldra::RelayPill"_s};
    int seen = 0;
    for (int i = 0; i < home->tabs().size(); ++i) {
        showTab(i);
        for (QWidget *w : home->currentPage()->findChildren<QWidget *>()) {
            const bool plot = w->objectName() == u"trendPlot"; // the trend's painted plot
            // Hidden widgets are passed over, such as those of the arrangement not in use at this
            // window width.
            if (!w->isVisible() || !(plot || painted.contains(QString::fromLatin1(w->metaObject()->className()))))
                continue;
            ++seen;
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
            const std::string where = model.toStdString() + " " + home->tabs()[i].label.toStdString() + " / " +
                                      w->metaObject()->className();
            EXPECT_FALSE(iface->text(QAccessible::Name).trimmed().isEmpty()) << where << ": says nothing";
            EXPECT_FALSE(has(iface, QAccessibleActionInterface::pressAction())) << where << ": a press that does nothing";
        }
    }
    if (model != u"EMT-610") { // the meter's pages are texts only
        // Guards against an empty run: if the classes were renamed, the loop would match nothing
        // and every check in it would be skipped without a failure.
        EXPECT_GT(seen, 0) << "no painted widget found on " << model.toStdString();
    }
}

TEST_F(AccessibilityActionsTest, aChannelTilesNewReadingReachesItsAccessibleTextInPlace) {
    ASSERT_TRUE(connectTo(u"KD-SCU-08"_s));
    // The full name is needed, since the fixture's own showTab hides this one inside the class and
    // takes an index instead of a page kind.
    auto *page = qobject_cast<ScannerHomePage *>(keldra::test::showTab(*home, PageKind::home));
    ASSERT_TRUE(page);
    ChannelTile *tile = page->tiles().first();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(tile);
    // Until the first poll has filled the tile it shows a dash or nothing, and any later value
    // would then count as a new reading.
    ASSERT_TRUE(spinUntil([&] { return tile->reading() != u"-"_s && !tile->reading().isEmpty(); }, std::chrono::seconds(8)));
    const QString first = tile->reading();
    EXPECT_TRUE(iface->text(QAccessible::Name).contains(first)) << iface->text(QAccessible::Name).toStdString();
    EXPECT_EQ(iface->text(QAccessible::Description), tile->caption());
    // The simulated probe drifts: the next reading that differs is spoken by the same tile.
    ASSERT_TRUE(spinUntil([&] { return tile->reading() != first; }, std::chrono::seconds(20))) << "the reading never changed";
    // The same interface object must still serve the tile, as a screen reader may hold on to it.
    // Its name therefore has to follow the reading, which cannot change between these checks
    // because the event loop is not running.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tile), iface);
    EXPECT_TRUE(iface->text(QAccessible::Name).contains(tile->reading()))
        << iface->text(QAccessible::Name).toStdString() << " / " << tile->reading().toStdString();
}

} // namespace
