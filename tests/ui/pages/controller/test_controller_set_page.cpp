// The controller Set tab and its switches, and the Defrost tab, against keldra-sim: stepping
// inside the limits, the read-only guard, a verified apply, the coil rows and their actions.
#include "coro_test.h"
#include "pages/controller/controller_display.h"
#include "pages/controller/controller_set_page.h"
#include "pages/controller/controller_widgets.h"
#include "pages/controller/defrost_page.h"
#include "pages/parameters/param_group_page.h"
#include "pages/parameters/param_row.h"
#include "pages/controller/switches_card.h"
#include "shell/home_screen.h"
#include "shell/theme.h"
#include "sim_process.h"
#include "ui_fixture.h"
#include "widgets/components.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinFor;
using keldra::test::spinUntil;

namespace {

// The tests compare the whole message, with "Write failed: " before it on the set point and the
// coil's label before it on a switch, so a change of wording in the service shows up here.
const QString readOnlyRefusal = u"Read-only mode is on — enable writes in Settings first"_s;

// Runs the real main window and service against a simulator process. A test calls start() first;
// quietBus() is for tests that count requests or need an old reading to stay on screen.
class ControllerPagesTest : public keldra::test::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        home = std::make_unique<HomeScreen>(*service, *bridges, nullptr);
        home->resize(1280, 800);
        home->show();
    }
    void TearDown() override {
        UiFixture::TearDown();
        home.reset();
    }

    // The commands run before the connection, so the first poll already meets the changed
    // registers. It returns true once the dashboard has been updated, which lets the tests read
    // the set point and limits straight away.
    bool start(const QString &model, const QStringList &commands = {}) {
        if (!sim.start({u"--model"_s, model}))
            return false;
        for (const QString &command : commands)
            if (sim.command(command) != u"ok")
                return false;
        if (!keldra::test::runTask(service->connect(SerialDeviceInfo::desktop(sim.linkPath()))))
            return false;
        return spinUntil([&] { return service->dashboard().lastUpdate.has_value(); }, std::chrono::seconds(8));
    }

    // Counts the polls that end from now on. The first may have begun before the call and have
    // read a register before the test changed it, so tests that change a value wait for two
    // cycles.
    bool cycles(int n) {
        int seen = 0;
        const auto c = QObject::connect(service.get(), &ModbusService::pollCycleFinished, [&seen] { ++seen; });
        const bool ok = spinUntil([&] { return seen >= n; }, std::chrono::seconds(10));
        // The handler refers to the local counter, so it must be gone before the function returns.
        QObject::disconnect(c);
        return ok;
    }

    // Requests the simulator has answered so far.
    int requests() {
        // The reply is text: the number starts 9 characters after the start of "requests=" and
        // ends at the next space, so "requests=57 " gives 57.
        const QString stats = sim.command(u"stats"_s);
        const auto at = stats.indexOf(u"requests="_s);
        return stats.mid(at + 9).section(u' ', 0, 0).toInt();
    }

    // Stops polling and lets the cycle under way end, so that only the test talks to the bus.
    void quietBus() {
        service->setContinuousRead(false);
        ASSERT_TRUE(spinUntil([&] { return !service->pollBusy(); }, std::chrono::seconds(5)));
    }

    ControllerSetPage *setPage() { return qobject_cast<ControllerSetPage *>(keldra::test::showTab(*home, PageKind::set)); }

    keldra::test::SimProcess sim;
    std::unique_ptr<HomeScreen> home;
};

// --- Set point -------------------------------------------------------------------------------

TEST_F(ControllerPagesTest, stepsStayInsideTheLimits) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    ControllerSetPage *page = setPage();
    ASSERT_TRUE(page);
    const DashboardData &d = service->dashboard();
    ASSERT_TRUE(d.setpoint && d.minSetpoint && d.maxSetpoint);
    EXPECT_EQ(page->minText(), u"Min: "_s + service->fmtTemp(d.minSetpoint));
    EXPECT_EQ(page->maxText(), u"Max: "_s + service->fmtTemp(d.maxSetpoint));
    EXPECT_EQ(page->figureText(), service->fmtTemp(d.setpoint));
    EXPECT_FALSE(page->applyButton()->isVisibleTo(page));

    page->plusButton()->click();
    // The pending value is a double, so the tenth is compared with a tolerance. At the limits
    // further down the comparison is exact, because the value has to be the limit itself.
    EXPECT_NEAR(*page->pending(), *d.setpoint + 0.1, 1e-9);
    EXPECT_EQ(page->figureColour(), colors::warmAmber());
    EXPECT_TRUE(page->applyButton()->isVisibleTo(page));
    EXPECT_EQ(page->applyButton()->text(), u"Apply "_s + service->fmtTemp(page->pending()));

    // 400 steps of a tenth cover 40 degrees, enough to run into the limit, and further clicks must
    // leave the value there. The second loop climbs back from the minimum through step() instead
    // of the button.
    for (int i = 0; i < 400; ++i)
        page->minusButton()->click();
    EXPECT_EQ(page->pending(), d.minSetpoint);
    for (int i = 0; i < 400; ++i)
        page->step(1);
    EXPECT_EQ(page->pending(), d.maxSetpoint);
    // Tenths do not drift on the way: every stop is a whole tenth.
    EXPECT_EQ(page->figureText(), service->fmtTemp(d.maxSetpoint));
}

TEST_F(ControllerPagesTest, atWholeDegreesItStepsByOneAndHidesApplyWithinHalfADegree) {
    ASSERT_TRUE(start(u"Keldra 4410"_s, {u"set holding 4 1"_s})); // resolution: whole degrees
    // The scale arrives with a poll. The extra cycle after it lets the set point be read again
    // with whole degrees in force before it becomes the base of the test.
    ASSERT_TRUE(spinUntil([&] { return service->dashboard().tempScale == 1.0; }));
    ASSERT_TRUE(cycles(1));
    ControllerSetPage *page = setPage();
    const auto sp = service->dashboard().setpoint;
    ASSERT_TRUE(sp);
    page->plusButton()->click();
    EXPECT_EQ(page->pending(), std::optional<double>(*sp + 1));
    EXPECT_TRUE(page->isDirty());
    EXPECT_EQ(page->figureText(), service->fmtTemp(*sp + 1));
    EXPECT_TRUE(page->applyButton()->isVisibleTo(page));
    // One step back lands on the controller's own value, so nothing is left to write: not dirty,
    // no Apply button, normal colour.
    page->minusButton()->click();
    EXPECT_EQ(page->pending(), sp);
    EXPECT_FALSE(page->isDirty());
    EXPECT_FALSE(page->applyButton()->isVisibleTo(page));
    EXPECT_EQ(page->figureColour(), colors::accent());
}

// Read-only mode is on unless a test turns it off. Apply still takes the click; the refusal
// appears on the page and in the main window, and the value stays pending so that the user need
// not step to it again.
TEST_F(ControllerPagesTest, aReadOnlyRefusalKeepsThePendingValue) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    ControllerSetPage *page = setPage();
    page->plusButton()->click();
    const auto pending = page->pending();
    page->applyButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !page->isBusy(); }));
    EXPECT_EQ(page->lastMessage(), u"Write failed: "_s + readOnlyRefusal);
    EXPECT_EQ(home->transientMessage(), u"Write failed: "_s + readOnlyRefusal);
    EXPECT_EQ(page->pending(), pending);
    EXPECT_TRUE(page->applyButton()->isVisibleTo(page));
    EXPECT_EQ(page->figureColour(), colors::warmAmber());
}

TEST_F(ControllerPagesTest, applyWritesReadsBackAndShowsTheValueAtOnce) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    service->setReadOnly(false);
    ControllerSetPage *page = setPage();
    const double sp = *service->dashboard().setpoint;
    page->setFocus();
    // From the keyboard: "+" twice, Enter applies.
    QTest::keyClick(page, Qt::Key_Plus);
    QTest::keyClick(page, Qt::Key_Plus);
    EXPECT_NEAR(*page->pending(), sp + 0.2, 1e-9);
    QTest::keyClick(page, Qt::Key_Return);
    // Checked without running the event loop: the page must go busy within the key press itself,
    // hiding Apply and showing the progress.
    EXPECT_TRUE(page->isBusy());
    EXPECT_FALSE(page->applyButton()->isVisibleTo(page));
    EXPECT_TRUE(page->applyProgress()->isVisibleTo(page));
    ASSERT_TRUE(spinUntil([&] { return !page->isBusy(); }, std::chrono::seconds(8)));
    const QString written = service->fmtTemp(sp + 0.2);
    EXPECT_EQ(page->lastMessage(), u"Setpoint written: "_s + written);
    EXPECT_EQ(page->lastMessageColour(), colors::okGreen());
    // The write is confirmed, so the pending value is dropped, and the figure and the row must
    // both show the new value without waiting for a poll.
    EXPECT_FALSE(page->pending());
    EXPECT_EQ(page->figureText(), written);
    EXPECT_EQ(page->currentRow()->value(), written);
    // The register holds tenths: 5.2 degrees is stored as 52. qRound absorbs the error of the
    // floating point product.
    EXPECT_EQ(sim.command(u"get holding 30"_s), u"ok %1"_s.arg(qRound((sp + 0.2) * 10)));
    // The poll takes over with the same value.
    ASSERT_TRUE(cycles(2));
    EXPECT_EQ(page->figureText(), written);
}

TEST_F(ControllerPagesTest, tabFollowsTheReadingOrder) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    home->selectTab(1);
    home->activateWindow();
    // Qt reports a focus widget just for an active window, so the Tab walk cannot start before
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(home.get()));
    ControllerSetPage *page = setPage();
    page->plusButton()->click(); // the Apply button shows
    SwitchesCard *card = page->switches();
    const QList<QWidget *> order{page->minusButton(),     page->plusButton(),      page->applyButton(),
                                 card->refreshButton(),   card->control(u"cs2"_s), card->control(u"cs3"_s),
                                 card->control(u"cs4"_s), card->control(u"cs6"_s)};
    order.first()->setFocus(Qt::TabFocusReason);
    for (qsizetype i = 1; i < order.size(); ++i) {
        // The key goes to whichever widget has the focus, as it would for a user, so one wrong
        // stop also shifts the stops after it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << i;
    }
}

// The value was chosen for the device that was connected then. Losing the link disables the step
// buttons, and after the reconnection the value must be gone even though the same port is used.
TEST_F(ControllerPagesTest, aPendingValueNeverGoesToAnotherDevice) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    ControllerSetPage *page = setPage();
    page->plusButton()->click();
    ASSERT_TRUE(page->pending());
    keldra::test::runTask(service->disconnect());
    EXPECT_FALSE(page->plusButton()->isEnabled());
    EXPECT_FALSE(page->minusButton()->isEnabled());
    ASSERT_TRUE(keldra::test::runTask(service->connect(SerialDeviceInfo::desktop(sim.linkPath()))));
    EXPECT_FALSE(page->pending());
    EXPECT_FALSE(page->applyButton()->isVisibleTo(page));
}

// --- Switches ----------------------------------------------------------------------------------

TEST_F(ControllerPagesTest, muteWithReadOnlyOnSendsNothingAndNamesTheCoil) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    SwitchesCard *card = setPage()->switches();
    ASSERT_TRUE(card->isVisibleTo(setPage()));
    QStringList codes;
    for (const CoilDef &coil : card->coils())
        codes << coil.code;
    EXPECT_EQ(codes, (QStringList{u"cs2"_s, u"cs3"_s, u"cs4"_s, u"cs6"_s}));
    // One-shot coils have a push button with a verb, the state coil has a CoilSwitch; the casts
    // fail if a coil changes its kind.
    auto *mute = qobject_cast<QPushButton *>(card->control(u"cs2"_s));
    ASSERT_TRUE(mute);
    EXPECT_EQ(mute->text(), u"MUTE"_s);
    EXPECT_EQ(qobject_cast<QPushButton *>(card->control(u"cs3"_s))->text(), u"RESET"_s);
    EXPECT_EQ(qobject_cast<QPushButton *>(card->control(u"cs4"_s))->text(), u"RESET"_s);
    EXPECT_TRUE(qobject_cast<CoilSwitch *>(card->control(u"cs6"_s)));
    EXPECT_EQ(card->statusText(u"cs4"_s), QString()); // one-shot commands have no state

    // Polling would raise the request count by itself, so it is stopped before the count is taken.
    // The equal count afterwards shows that the refusal comes before anything goes on the bus.
    quietBus();
    const int before = requests();
    mute->click();
    ASSERT_TRUE(spinUntil([&] { return !card->isRunning(u"cs2"_s); }));
    EXPECT_EQ(card->errorText(), u"Buzzer Mute: "_s + readOnlyRefusal);
    EXPECT_EQ(requests(), before);
    // The line stays until the next action.
    card->refreshButton()->click();
    EXPECT_EQ(card->errorText(), QString());
}

TEST_F(ControllerPagesTest, anActiveLowCoilReadsActiveUntilWrittenOff) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    quietBus();
    SwitchesCard *card = setPage()->switches();
    // An alarm gives the buzzer something to mute: the mute coil reads on.
    EXPECT_EQ(sim.command(u"raise 21 1"_s), u"ok"_s);
    // The simulator is asked directly until the coil is on. Polling is stopped and the card was
    // not refreshed, so it must still show the old reading until Refresh is clicked.
    ASSERT_TRUE(spinUntil([&] { return sim.command(u"get coil 2"_s) == u"ok 1"; }));
    EXPECT_EQ(card->statusText(u"cs2"_s), u"--"_s) << "as last read";
    card->refreshButton()->click();
    EXPECT_FALSE(card->refreshButton()->isEnabled());
    EXPECT_TRUE(card->refreshProgress()->isVisibleTo(card)) << "the refresh shows its progress";
    ASSERT_TRUE(spinUntil([&] { return !card->isRefreshing(); }));
    EXPECT_FALSE(card->refreshProgress()->isVisibleTo(card));
    EXPECT_EQ(card->statusText(u"cs2"_s), u"ACTIVE"_s);
    EXPECT_EQ(card->statusColour(u"cs2"_s), colors::alarmRed());

    service->setReadOnly(false);
    EXPECT_EQ(sim.command(u"delay 300"_s), u"ok"_s); // long enough to see the row at work
    card->control(u"cs2"_s)->click();
    EXPECT_TRUE(card->isRunning(u"cs2"_s));
    EXPECT_FALSE(card->control(u"cs2"_s)->isVisibleTo(card));
    EXPECT_TRUE(card->control(u"cs3"_s)->isEnabled()) << "the other rows stay usable";
    ASSERT_TRUE(spinUntil([&] { return !card->isRunning(u"cs2"_s); }, std::chrono::seconds(8)));
    // What the controller reports after the command, read back at once.
    EXPECT_EQ(card->errorText(), u"Buzzer Mute sent · the controller reports Clear"_s);
    // The mute writes the coil off, and the read-back turns ACTIVE into "--" without another click
    // on Refresh; the simulator then confirms the same value.
    EXPECT_EQ(card->statusText(u"cs2"_s), u"--"_s);
    EXPECT_EQ(sim.command(u"get coil 2"_s), u"ok 0"_s);
}

TEST_F(ControllerPagesTest, switchesTheControllerDoesNotHoldAreNotReportedDone) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    quietBus();
    service->setReadOnly(false);
    SwitchesCard *card = setPage()->switches();
    // The defrost switch acknowledges and stays off; a mute of an alarm that persists reads active.
    ASSERT_EQ(sim.command(u"keep coil 6"_s), u"ok"_s);
    ASSERT_EQ(sim.command(u"raise 21 1"_s), u"ok"_s);
    ASSERT_TRUE(spinUntil([&] { return sim.command(u"get coil 2"_s) == u"ok 1"; }));
    ASSERT_EQ(sim.command(u"keep coil 2"_s), u"ok"_s);
    card->refreshButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !card->isRefreshing(); }));
    static_cast<CoilSwitch *>(card->control(u"cs6"_s))->click();
    ASSERT_TRUE(spinUntil([&] { return !card->isRunning(u"cs6"_s); }, std::chrono::seconds(8)));
    // A state switch has an expected result, so a different read-back gives a warning in amber.
    // The mute is a command, and its message simply adds what the coil reads, here Active.
    EXPECT_EQ(card->errorText(), u"Compressor Defrost: Written, but the controller reports OFF"_s);
    EXPECT_EQ(card->messageColour(), colors::warmAmber());
    EXPECT_EQ(card->statusText(u"cs6"_s), u"OFF"_s);
    card->control(u"cs2"_s)->click();
    ASSERT_TRUE(spinUntil([&] { return !card->isRunning(u"cs2"_s); }, std::chrono::seconds(8)));
    EXPECT_EQ(card->errorText(), u"Buzzer Mute sent · the controller reports Active"_s);
    EXPECT_EQ(card->statusText(u"cs2"_s), u"ACTIVE"_s);
}

// The write is acknowledged but register 30 keeps its old value, so it takes the read-back to
// notice. The page must not claim success; the pending value stays for another try while the row
// shows what the controller holds.
TEST_F(ControllerPagesTest, aSetPointTheControllerDoesNotKeepStaysPendingInAmber) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    quietBus();
    service->setReadOnly(false);
    ControllerSetPage *page = setPage();
    const double sp = *service->dashboard().setpoint;
    ASSERT_EQ(sim.command(u"keep holding 30"_s), u"ok"_s);
    page->plusButton()->click();
    const auto pending = page->pending();
    page->applyButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !page->isBusy(); }, std::chrono::seconds(8)));
    EXPECT_EQ(page->lastMessage(), u"Written, but the controller reports "_s + service->fmtTemp(sp));
    EXPECT_EQ(page->lastMessageColour(), colors::warmAmber());
    EXPECT_FALSE(home->transientMessage().startsWith(u"Setpoint written"_s));
    EXPECT_EQ(page->pending(), pending);
    EXPECT_TRUE(page->applyButton()->isVisibleTo(page));
    EXPECT_EQ(page->currentRow()->value(), service->fmtTemp(sp));
}

// A slave address names a device just as a port does. Changing it from 1 to 2 without a disconnect
// must drop the pending value, or the next Apply would write a set point chosen for one controller
// to another.
TEST_F(ControllerPagesTest, aNewSlaveIsANewDeviceForThePendingSetPoint) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    quietBus();
    service->setReadOnly(false);
    ControllerSetPage *page = setPage();
    page->plusButton()->click();
    ASSERT_TRUE(page->pending());
    const QString held = sim.command(u"get holding 30"_s);
    ASSERT_TRUE(sim.logFrames());
    const int before = requests();
    keldra::test::runTask(service->applyPortSettings(service->baud(), service->parity(), 2));
    EXPECT_FALSE(page->pending());
    EXPECT_FALSE(page->applyButton()->isVisibleTo(page));
    // apply() is called directly because its button is hidden; with nothing pending it must send
    // nothing. The 200 ms give a stray write time to reach the log.
    page->apply();
    spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(sim.command(u"get holding 30"_s), held);
    EXPECT_EQ(requests(), before) << "slave 1 was asked something after the slave changed";
    // The log hears every slave: the set point went neither to the old device nor to the new one.
    EXPECT_EQ(sim.loggedWrites(), QStringList{});
}

TEST_F(ControllerPagesTest, aStateCoilSwitchesAndShowsItsState) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    quietBus();
    service->setReadOnly(false);
    SwitchesCard *card = setPage()->switches();
    auto *toggle = qobject_cast<CoilSwitch *>(card->control(u"cs6"_s));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->accessibleName(), u"Compressor Defrost"_s);
    // The starting state is read and not assumed, so the test holds whether the coil is on or off
    // at first.
    const bool was = toggle->state();
    toggle->click();
    EXPECT_EQ(toggle->state(), was) << "the switch waits for the device";
    ASSERT_TRUE(spinUntil([&] { return !card->isRunning(u"cs6"_s); }, std::chrono::seconds(8)));
    EXPECT_EQ(toggle->state(), !was);
    EXPECT_EQ(card->statusText(u"cs6"_s), was ? u"OFF"_s : u"ON"_s);
    EXPECT_EQ(sim.command(u"get coil 6"_s), was ? u"ok 0"_s : u"ok 1"_s);
}

TEST_F(ControllerPagesTest, withoutALinkEveryControlIsDisabled) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    SwitchesCard *card = setPage()->switches();
    keldra::test::runTask(service->disconnect());
    EXPECT_FALSE(card->refreshButton()->isEnabled());
    for (const CoilDef &coil : card->coils())
        EXPECT_FALSE(card->control(coil.code)->isEnabled()) << coil.code.toStdString();
}

TEST_F(ControllerPagesTest, aPackModelHasNoSwitchesCard) {
    QDir().mkpath(dir.filePath(u"packs"_s));
    QFile pack(dir.filePath(u"packs/zeta-9.json"_s));
    ASSERT_TRUE(pack.open(QIODevice::WriteOnly));
    pack.write(R"({"schemaVersion": 1, "model": "Zeta 9", "version": 1, "detectCodes": [777],
                  "parameters": [{"addr": 30, "short": "SP", "scale": "temp", "min": -50, "max": 50}]})");
    pack.close();
    // The pack must be on disk before load() runs, so that the registry knows Zeta 9 when it is
    // used as an override. The simulator still plays a Keldra 4410; the override alone changes the
    // model.
    registry->load();
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    SwitchesCard *card = setPage()->switches();
    EXPECT_TRUE(card->isVisibleTo(setPage()));
    service->setModelOverride(u"Zeta 9"_s);
    ASSERT_TRUE(spinUntil([&] { return service->dashboard().model == u"Zeta 9"; }));
    // The card follows the model of the dashboard: it is shown for the Keldra 4410 and hides, with
    // an empty coil list, when the pack model takes over.
    EXPECT_FALSE(card->isVisibleTo(setPage()));
    EXPECT_TRUE(card->coils().isEmpty());
}

// --- Defrost -------------------------------------------------------------------------------------

TEST_F(ControllerPagesTest, theDefrostPageShowsStageRelaysAndOpensTheSettings) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    auto *page = qobject_cast<DefrostPage *>(keldra::test::showTab(*home, PageKind::defrost));
    ASSERT_TRUE(page);
    const DashboardData &d = service->dashboard();
    // The page is compared with the same functions that the display tests check with fixed inputs,
    // so this test covers the wiring and not the rules.
    EXPECT_EQ(page->stageRow()->value(), defrostStageLabel(d));
    EXPECT_EQ(page->coilRow()->value(), service->fmtTemp(d.coilTemp));
    const QList<RelayState> relays = relaysFor(d.model, d.relayBits);
    // The sizes must match before the rows are indexed. A row label here is the relay's tag
    // followed by its name.
    ASSERT_EQ(page->relayRows().size(), relays.size());
    EXPECT_EQ(page->relayRows()[0]->label(), u"R1 Compressor"_s);
    EXPECT_EQ(page->relayRows()[1]->label(), u"R2 Defrost"_s);
    for (qsizetype i = 0; i < relays.size(); ++i)
        EXPECT_EQ(page->relayRows()[i]->value(), relays[i].on ? u"ON"_s : u"OFF"_s);

    // Enter on the entry opens the model's defrost settings over the main screen.
    page->settingsEntry()->setFocus();
    QTest::keyClick(page->settingsEntry(), Qt::Key_Return);
    ASSERT_EQ(home->stackDepth(), 1);
    auto *group = qobject_cast<ParamGroupPage *>(home->topPage());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->title(), u"Defrost"_s);
    QList<int> addrs;
    for (ParamRow *row : group->rows())
        addrs << row->def().addr;
    const QList<int> expected = defrostAddrs(u"Keldra 4410"_s);
    // Without this check a page with no rows would pass the loop below. The loop tests one
    // direction: each row shown belongs to the model's list, while a listed address may have no
    // row.
    ASSERT_FALSE(addrs.isEmpty());
    for (int addr : addrs)
        EXPECT_TRUE(expected.contains(addr)) << addr;
    home->pop();
}

TEST_F(ControllerPagesTest, theDefrostStageFollowsTheRcx1800tState) {
    ASSERT_TRUE(start(u"RCX 1800T"_s));
    auto *page = qobject_cast<DefrostPage *>(keldra::test::showTab(*home, PageKind::defrost));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->relayRows().size(), 6);
    // The RCX 1800T relays have no tag, so the label stands alone here, without the R4 that
    // relayTileTag would give.
    EXPECT_EQ(page->relayRows()[3]->label(), u"Heater"_s);
    EXPECT_EQ(sim.command(u"set holding 8 0x0C"_s), u"ok"_s); // drip on (bit 3 before bit 2)
    ASSERT_TRUE(cycles(2));
    EXPECT_EQ(page->stageRow()->value(), u"DRIP ON"_s);
    EXPECT_EQ(sim.command(u"set holding 8 0x02"_s), u"ok"_s);
    ASSERT_TRUE(cycles(2));
    EXPECT_EQ(page->stageRow()->value(), u"QUICK FREEZE"_s);
}

} // namespace
