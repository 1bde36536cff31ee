// The meter's home and setup tabs on real widgets against keldra-sim through a real
// pseudo-terminal: card columns by window width, values and their decimals, the run hour, how
// the meter is being read (input offset, float order, raw counter words) and the reset group.
#include "catalogue/meter.h"
#include "coro_test.h"
#include "pages/meter/meter_home_page.h"
#include "pages/meter/meter_set_page.h"
#include "pages/parameters/param_choices.h"
#include "pages/parameters/param_dialog.h"
#include "pages/parameters/param_group_page.h"
#include "pages/parameters/param_row.h"
#include "pages/scanner/scanner_read_control.h"
#include "pages/scanner/scanner_set_page.h"
#include "shell/home_screen.h"
#include "shell/stacked_page.h"
#include "shell/theme.h"
#include "sim_process.h"
#include "ui_fixture.h"
#include "pages/meter/meter_display.h"
#include "widgets/components.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinUntil;

namespace {

// Shared ground for the meter tests: a simulator process of its own for each test, the service
// from the base fixture, and a count of finished poll cycles by which a test knows that new
// register values have reached the pages.
class MeterPagesTest : public keldra::test::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        // Hooked up before any test connects, so the count covers every cycle of the connection.
        QObject::connect(service.get(), &ModbusService::pollCycleFinished, [this] { ++cycles; });
    }
    // Starts the simulator as an EMT-610 with extra options and connects the service to its link.
    // It returns void because the fatal gtest assertions require that.
    void connectTo(QStringList extra = {}, bool polling = true) {
        ASSERT_TRUE(sim.start(QStringList{u"--model"_s, u"EMT-610"_s} + extra)) << sim.errorText().toStdString();
        // Set before connecting: with polling off, no cycle can slip in between the connect and a
        // test's checks of the unread state.
        service->setContinuousRead(polling);
        ASSERT_TRUE(keldra::test::runTask(service->connect(SerialDeviceInfo::desktop(sim.linkPath()))))
            << service->status().toStdString();
        ASSERT_EQ(service->dashboard().model, u"EMT-610"_s);
    }
    bool freshCycle() {
        // Two cycles, because one may already be under way when a test changes a register, and may
        // have read it before the change. With 5 counted, the wait is for 7; the seventh began
        // after the sixth had ended, so it sees the new value.
        const int target = cycles + 2;
        return spinUntil([&] { return cycles >= target; }, std::chrono::seconds(8));
    }
    // Runs one simulator command that must answer plain "ok". A mistyped command thus fails here
    // and not later as a puzzling value on the page.
    void set(const QString &command) { ASSERT_EQ(sim.command(command), u"ok"_s) << command.toStdString(); }
    // Takes the row's last label as the one that shows the value, so it depends on the order in
    // which the row creates its labels.
    static QColor valueColour(KvRow *row) {
        return row->findChildren<QLabel *>().last()->palette().color(QPalette::WindowText);
    }

    keldra::test::SimProcess sim;
    int cycles = 0;
};

TEST_F(MeterPagesTest, theSixCardsTakeOneToThreeColumnsByWindowWidth) {
    HomeScreen home(*service, *bridges, nullptr);
    home.resize(1280, 800);
    home.show();
    connectTo();
    // The window leaves its connection page some time after the connect returns, so the home tab
    // is looked up only once that has happened.
    ASSERT_TRUE(spinUntil([&] { return !home.connectionPageShown(); }));
    auto *page = qobject_cast<MeterHomePage *>(home.tabPage(PageKind::home));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(home.currentPage(), page);
    const auto cards = page->cards();

    const QStringList left{u"Voltage L-N"_s, u"Current"_s, u"Power factor and frequency"_s};
    const QStringList right{u"Voltage L-L"_s, u"Power"_s, u"Energy"_s};
    // 1000 comes twice on purpose. The second time the cards return from a single column, which
    // shows that regrouping depends on the width alone and not on the arrangement before it.
    const QList<std::tuple<int, QList<QStringList>>> cases{
        {1000, {left, right}},
        {1400, {{u"Voltage L-N"_s, u"Power"_s}, {u"Voltage L-L"_s, u"Power factor and frequency"_s},
                {u"Current"_s, u"Energy"_s}}},
        {500, {{u"Voltage L-N"_s, u"Voltage L-L"_s, u"Current"_s, u"Power"_s, u"Power factor and frequency"_s,
                u"Energy"_s}}},
        {1000, {left, right}},
    };
    for (const auto &[width, columns] : cases) {
        home.resize(width, 800);
        home.resize(width, 800);
        // The regrouping is waited for, since it need not be done when resize returns. The
        // expected number of columns is simply the length of the table's list.
        ASSERT_TRUE(spinUntil([&] { return page->columns() == int(columns.size()); })) << width;
        EXPECT_EQ(page->columnTitles(), columns) << width;
        // Compares pointers: a page that rebuilt its cards on a resize would show the same titles
        // and still fail here.
        EXPECT_EQ(page->cards(), cards); // the same cards, moved
        // On screen: the first card of each column side by side, each column top to bottom.
        QApplication::processEvents();
        // Maps each card's corner into page coordinates, because cards in different columns may
        // have different parents. An unknown title gives (-1, -1), which a laid-out card would not
        // have.
        const auto at = [&](const QString &title) {
            for (SectionCard *card : cards)
                if (card->title() == title)
                    return card->mapTo(page, QPoint(0, 0));
            return QPoint(-1, -1);
        };
        for (int c = 0; c < columns.size(); ++c) {
            // Column tops must line up, each further column must start more to the right, and the
            // cards within a column must share their left edge while going down.
            EXPECT_EQ(at(columns[c].first()).y(), at(columns[0].first()).y()) << width;
            if (c > 0) {
                EXPECT_GT(at(columns[c].first()).x(), at(columns[c - 1].first()).x()) << width;
            }
            for (int k = 1; k < columns[c].size(); ++k) {
                EXPECT_GT(at(columns[c][k]).y(), at(columns[c][k - 1]).y()) << width;
                EXPECT_EQ(at(columns[c][k]).x(), at(columns[c][0]).x()) << width;
            }
        }
    }
}

TEST_F(MeterPagesTest, valuesAreGreyDashesUntilTheFirstReadThenFollowTheMeter) {
    MeterHomePage page(*service);
    page.resize(1000, 1100);
    page.show();
    // Connected but not polling: this holds the page in its state before the first read for as
    // long as the checks below need.
    connectTo({}, false);
    EXPECT_EQ(page.note(), u"Waiting for the first read"_s);
    for (const MeterCardSpec &card : meterCards()) {
        for (const MeterRowSpec &spec : card.rows) {
            // Rows are found by card title and label together, and a null result means that the
            // page lacks a row its specification lists.
            KvRow *row = page.row(card.title, spec.label);
            ASSERT_NE(row, nullptr) << spec.label.toStdString();
            EXPECT_EQ(row->value(), u"--"_s) << spec.label.toStdString();
            EXPECT_EQ(valueColour(row), colors::muted()) << spec.label.toStdString();
        }
    }

    // PF L1 0.95 (0x3F733333, word-swapped on this meter); import energy 0, 0, 1, 44.
    set(u"set input 42 0x3333"_s);
    set(u"set input 43 0x3F73"_s);
    // The energy counter is four words, most significant first: 1 * 65536 + 44 = 65580, which the
    // Import active row must show as kWh without decimals.
    const QList<int> words{0, 0, 1, 44};
    for (int i = 0; i < words.size(); ++i)
        set(u"set input %1 %2"_s.arg(86 + i).arg(words[i]));
    // Polling starts through the page's own button and not through the service, so the button's
    // effect is tested along with the values.
    page.readControl()->button()->click(); // Read Cont
    ASSERT_TRUE(freshCycle());

    EXPECT_EQ(page.note(), u"Measurements read from 30000 upward with function 04. Check one against a known "
                           "supply before trusting the rest."_s);
    KvRow *pf = page.row(u"Power factor and frequency"_s, u"PF L1"_s);
    EXPECT_EQ(pf->value(), u"0.950 "_s);
    EXPECT_NE(valueColour(pf), colors::muted());
    EXPECT_EQ(page.row(u"Energy"_s, u"Import active"_s)->value(), u"65580 kWh"_s);
    const QString frequency = page.row(u"Power factor and frequency"_s, u"Frequency"_s)->value();
    // The simulator's frequency is not pinned to one number, so anything from 49.90 up to just
    // below 51 passes.
    EXPECT_TRUE(frequency.startsWith(u"50."_s) || frequency.startsWith(u"49.9"_s)) << frequency.toStdString();
    EXPECT_TRUE(frequency.endsWith(u" Hz"_s));
    EXPECT_TRUE(page.row(u"Voltage L-N"_s, u"V1 - N"_s)->value().endsWith(u" V"_s));
    const QString runHour = page.row(u"Energy"_s, u"Run hour (HH:MM)"_s)->value();
    // The expected text comes from the same reading the dashboard holds, not from a fixed number.
    // The next check is needed because two missing values would also be equal.
    EXPECT_EQ(runHour, meterRunHour(service->dashboard().meter.runHour()));
    EXPECT_NE(runHour, u"--"_s);

    // What a screen reader hears for a row: its label, then value and unit.
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(pf);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(QAccessible::Name), u"PF L1"_s);
    EXPECT_EQ(node->text(QAccessible::Description), u"0.950 "_s);
}

// Pins the titles, subtitles, addresses and order of the groups. Addresses count from zero while
// the subtitles use register numbers from 40001, so 40006 is address 5 and 40018 to 40023 are 17
// to 22.
TEST(MeterGroups, setupAndResetGroups) {
    const QList<ParamGroup> groups = meterSetupGroups();
    const QList<std::tuple<QString, QString, QList<int>>> expected{
        {u"CT and PT"_s, u"Network, CT and PT ratios, run hour selection"_s, {6, 7, 8, 9, 10, 12}},
        {u"Communications"_s, u"Slave ID, baud rate and parity"_s, {13, 14, 15}},
        {u"Password"_s, u"Front-panel password (40006)"_s, {5}},
        {u"Device"_s, u"PVR key, software revision, device ID"_s, {0, 1, 3, 4, 16}},
    };
    ASSERT_EQ(groups.size(), expected.size());
    for (int i = 0; i < groups.size(); ++i) {
        const auto &[title, subtitle, addrs] = expected[i];
        EXPECT_EQ(groups[i].title, title);
        EXPECT_EQ(groups[i].subtitle, subtitle);
        EXPECT_EQ(groups[i].addrs, addrs) << title.toStdString();
    }
    const ParamGroup reset = meterResetGroup();
    EXPECT_EQ(reset.title, u"Reset and factory default"_s);
    EXPECT_EQ(reset.subtitle, u"40018 to 40023"_s);
    EXPECT_EQ(reset.addrs, (QList<int>{17, 18, 19, 20, 21, 22}));
    // Every address is a holding register of the meter's map.
    const QList<ParamDef> &params = builtinParamsFor(u"EMT-610"_s);
    // The reset group joins a temporary list so that one loop covers it too. The check goes one
    // way: a register of the map that no group lists does not fail here.
    for (const ParamGroup &group : groups + QList<ParamGroup>{reset})
        for (int addr : group.addrs)
            EXPECT_TRUE(std::any_of(params.cbegin(), params.cend(), [&](const ParamDef &d) {
                return d.space == RegSpace::holding && d.addr == addr;
            })) << group.title.toStdString() << " " << addr;
}

// Adds the whole window to the meter fixture. It is built and shown before the test connects, so
// it goes from its connection page to the tabs as it would for a user.
class MeterSetupTest : public MeterPagesTest {
protected:
    void SetUp() override {
        MeterPagesTest::SetUp();
        home = std::make_unique<HomeScreen>(*service, *bridges, nullptr);
        home->resize(1280, 900);
        home->show();
    }
    void TearDown() override {
        MeterPagesTest::TearDown();
        home.reset();
    }
    // Waits until the tabs are up, then selects the second one. Returns null if the connection
    // page stays or the tab holds another kind of page, so callers check the result.
    MeterSetPage *setupTab() {
        if (!spinUntil([&] { return !home->connectionPageShown(); }))
            return nullptr;
        home->selectTab(1);
        return qobject_cast<MeterSetPage *>(home->currentPage());
    }
    std::unique_ptr<HomeScreen> home;
};

TEST_F(MeterSetupTest, theSetupTabSaysHowThisMeterIsRead) {
    // This meter differs from the default in both respects, its input registers shifted by one and
    // its floats in plain order, so the texts below can only come from detection. Polling is off
    // to show what the connect alone finds.
    connectTo({u"--input-shift"_s, u"1"_s, u"--float-order"_s, u"bigEndian"_s}, false);
    MeterSetPage *page = setupTab();
    ASSERT_NE(page, nullptr);
    // Found at connect, before any poll.
    EXPECT_EQ(page->readingValue(u"Measurements from"_s), u"reg 30001"_s);
    EXPECT_EQ(page->readingValue(u"Float order"_s), u"Plain float, ABCD"_s);
    EXPECT_EQ(page->readingValue(u"Order from"_s), u"its frequency"_s);
    EXPECT_EQ(page->readingValue(u"Run hour from"_s), u"--"_s);
    // Seven energy counters, then the run hour at index 7. The rows exist before anything is read
    // and show dashes until then.
    ASSERT_EQ(page->rawRows().size(), 8);
    for (RawWordsRow *row : page->rawRows())
        EXPECT_EQ(row->text(), u"--"_s) << row->label().toStdString();

    // The addresses are still those of the map despite the input shift: words set from 86 on
    // appear in the row labelled 30086.
    const QList<int> words{0, 0, 1, 44};
    for (int i = 0; i < words.size(); ++i)
        set(u"set input %1 %2"_s.arg(86 + i).arg(words[i]));
    service->setContinuousRead(true);
    ASSERT_TRUE(freshCycle());
    EXPECT_EQ(page->rawRows()[0]->label(), u"IM kWh (30086)"_s);
    EXPECT_EQ(page->rawRows()[0]->text(), u"0000 0000 0001 002C"_s);
    EXPECT_EQ(page->rawRows()[6]->label(), u"Total kVAh (30110)"_s);
    EXPECT_NE(page->rawRows()[6]->text(), u"--"_s);
    EXPECT_EQ(page->readingValue(u"Run hour from"_s), u"reg 30114, counters end"_s);
    EXPECT_EQ(page->rawRows()[7]->label(), u"Run Hour (30114)"_s);
    // Only the length is checked, as the running value is not fixed: four hex digits, a space and
    // four more make nine characters.
    EXPECT_EQ(page->rawRows()[7]->text().size(), 9); // two words

    // 12.81 at 114 is not hours.minutes, and the pairing at 115 reads as NaN (plain float order).
    set(u"set input 114 0x414C"_s);
    set(u"set input 115 0xFFFF"_s);
    set(u"set input 116 0xFFFF"_s);
    // Register 115 belongs to both pairings, as second word of the one at 114 and first word of
    // the one at 115. Its 0xFFFF therefore leaves 0x414CFFFF, about 12.81, whose 81 cannot be
    // minutes, and makes the other a NaN.
    ASSERT_TRUE(freshCycle());
    EXPECT_EQ(page->readingValue(u"Run hour from"_s), u"neither pairing reads as HH:MM"_s);
    // With neither pairing accepted the raw row goes back to 114, so a technician still sees the
    // words that were rejected.
    EXPECT_EQ(page->rawRows()[7]->label(), u"Run Hour (30114)"_s);
    EXPECT_EQ(page->rawRows()[7]->text(), u"414C FFFF"_s);

    // A pairing one register on that does read as hours.minutes: 1234.5 (0x449A5000) at 115.
    set(u"set input 115 0x449A"_s);
    set(u"set input 116 0x5000"_s);
    // The new word at 115 also changes the pairing at 114, to 0x414C449A or about 12.77. Its 77 is
    // no minute count either, so the choice falls to 115, where 1234.5 reads as 1234 hours 50
    // minutes.
    ASSERT_TRUE(freshCycle());
    EXPECT_EQ(page->readingValue(u"Run hour from"_s), u"reg 30115, as mapped"_s);
    EXPECT_EQ(page->rawRows()[7]->label(), u"Run Hour (30115)"_s);
    EXPECT_EQ(page->rawRows()[7]->text(), u"449A 5000"_s);
}

TEST_F(MeterSetupTest, groupEntriesOpenTheirPagesFromMouseAndKeyboard) {
    connectTo();
    MeterSetPage *page = setupTab();
    ASSERT_NE(page, nullptr);
    QStringList titles;
    for (EntryRow *row : page->groupRows())
        titles << row->title();
    EXPECT_EQ(titles, (QStringList{u"CT and PT"_s, u"Communications"_s, u"Password"_s, u"Device"_s}));
    EXPECT_EQ(page->resetRow()->subtitle(), u"40018 to 40023"_s);
    EXPECT_EQ(page->resetRow()->accessibleName(), u"Reset and factory default"_s);

    // Reading order: the read control, the four groups, then the reset entry.
    QList<QWidget *> chain;
    QWidget *w = page->readControl()->button();
    // The focus chain is a ring through the whole window, so widgets outside the page or without
    // Tab focus are skipped, and the limit of 200 ends the walk if fewer than six are found.
    for (int i = 0; i < 200 && chain.size() < 6; ++i, w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus && page->isAncestorOf(w))
            chain << w;
    ASSERT_EQ(chain.size(), 6);
    EXPECT_EQ(chain[0], page->readControl()->button());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(chain[i + 1], page->groupRows()[i]);
    EXPECT_EQ(chain[5], page->resetRow());

    page->groupRows()[1]->click();
    ASSERT_EQ(home->stackDepth(), 1);
    EXPECT_TRUE(home->topPage()->title().contains(u"Communications"_s)) << home->topPage()->title().toStdString();
    // Back to the bare tab first, so that the depth of 1 checked after the key press can only come
    // from the reset entry.
    home->pop();
    page->resetRow()->setFocus();
    // Space must do what a click does, so that the reset entry can be opened without a mouse.
    QTest::keyClick(page->resetRow(), Qt::Key_Space);
    ASSERT_EQ(home->stackDepth(), 1);
    EXPECT_TRUE(home->topPage()->title().contains(u"Reset and factory default"_s))
        << home->topPage()->title().toStdString();
}

// The reset registers destroy what a bill is raised from: from the RESET entry, a write of 1 asks
// first, and cancelling sends nothing; confirming does reset the counter (so the test can see a
// write when there is one).
TEST_F(MeterSetupTest, aResetWriteFromTheResetGroupAsksFirstAndCancellingSendsNothing) {
    connectTo();
    // Writes are off by default; they are enabled here so that a quiet line after cancelling is
    // due to the confirmation and not to read-only mode.
    service->setReadOnly(false);
    MeterSetPage *page = setupTab();
    ASSERT_NE(page, nullptr);
    page->resetRow()->click();
    auto *group = qobject_cast<ParamGroupPage *>(home->topPage());
    ASSERT_NE(group, nullptr);
    // The group reads its registers when it opens, so the rows are used only after that loading
    // has ended.
    ASSERT_TRUE(spinUntil([&] { return !group->isLoading(); }, std::chrono::seconds(10)));
    QList<int> addrs;
    ParamRow *resetKwh = nullptr;
    for (ParamRow *row : group->rows()) {
        addrs << row->def().addr;
        if (row->def().addr == 18)
            resetKwh = row;
    }
    EXPECT_EQ(addrs, (QList<int>{17, 18, 19, 20, 21, 22}));
    ASSERT_NE(resetKwh, nullptr);

    // The counter is running and the register reads 0 before anything happens.
    const auto counter = [&] {
        // Reads the total active energy straight from the simulator, registers 94 to 97 with the
        // most significant word first. mid(3) drops the "ok " before each number; words 0, 0, 1,
        // 44 would give 65580.
        qint64 total = 0;
        for (int a = 94; a < 98; ++a)
            total = (total << 16) | sim.command(u"get input %1"_s.arg(a)).mid(3).toLongLong();
        return total;
    };
    ASSERT_GT(counter(), 0);
    ASSERT_EQ(sim.command(u"get holding 18"_s), u"ok 0"_s);

    // Clicks the register's row and lets the event loop run until the dialog exists and is
    // visible. It is reused through the returned pointer for both attempts.
    const auto openDialog = [&]() -> ParamDialog * {
        resetKwh->click();
        ParamDialog *dialog = nullptr;
        spinUntil([&] {
            dialog = home->window()->findChild<ParamDialog *>();
            return dialog && dialog->isVisible();
        });
        return dialog;
    };
    // Looks the box up by object name and waits for it to be visible, so that the second attempt
    // does not pick up a box that has already been dismissed.
    const auto confirmation = [&]() -> QMessageBox * {
        QMessageBox *box = nullptr;
        spinUntil([&] {
            box = home->window()->findChild<QMessageBox *>(u"resetConfirmation"_s);
            return box && box->isVisible();
        });
        return box;
    };

    ParamDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->choices(), nullptr);
    service->setContinuousRead(false); // from here on, every request would be the dialog's
    // A request already on its way when polling stops still has time to finish, so that it lands
    // in the baseline taken next and not in the comparison.
    keldra::test::spinFor(std::chrono::milliseconds(400));
    const QString before = sim.command(u"stats"_s);
    dialog->choices()->select(1);
    // The call returns with the question still open and nothing sent, which is why the test can
    // look for the box afterwards.
    dialog->write();
    QMessageBox *box = confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), u"This wipes the total active energy counter. It cannot be undone."_s);
    // Cancel is the default button, so pressing Enter without reading does not wipe the counter.
    EXPECT_EQ(box->defaultButton()->text(), u"Cancel"_s);
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !dialog->isConfirming(); }));
    // Half a second for a wrongly sent request to show up. Comparing at once could pass before it
    // had reached the simulator.
    keldra::test::spinFor(std::chrono::milliseconds(500));
    EXPECT_EQ(sim.command(u"stats"_s), before); // not one frame went out
    EXPECT_EQ(sim.command(u"get holding 18"_s), u"ok 0"_s);
    EXPECT_FALSE(dialog->isWriting());
    EXPECT_GT(counter(), 0);

    // Confirmed, the same write goes out and the meter clears the counter.
    dialog->write();
    box = confirmation();
    ASSERT_NE(box, nullptr);
    auto *reset = box->findChild<QPushButton *>(u"confirmReset"_s);
    ASSERT_NE(reset, nullptr);
    reset->click();
    // With polling off, a change in the statistics means that the write's own traffic has gone
    // out. The counter is checked separately, because traffic alone does not prove that the meter
    // has acted on the write.
    ASSERT_TRUE(spinUntil([&] { return sim.command(u"stats"_s) != before; }, std::chrono::seconds(5)));
    ASSERT_TRUE(spinUntil([&] { return counter() == 0; }, std::chrono::seconds(5)));
}

} // namespace
