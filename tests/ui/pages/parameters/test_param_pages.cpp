// The group page and the all-parameters page against keldra-sim through a real pseudo-terminal:
// titles, rows read one after the other, search, "Read All" with its progress, values held as
// status words, the rows a scanner channel leaves out, and pages closed while they read.
#include "param_page_fixture.h"

#include "catalogue/scanner.h"
#include "pages/parameters/all_params_page.h"
#include "pages/parameters/param_group_page.h"
#include "pages/parameters/param_row.h"
#include "pages/settings/settings_page.h"
#include "shell/theme.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinFor;
using keldra::test::spinUntil;

namespace {

// Takes the badge the row shows and not the code in its definition, because the two can differ:
// one register may appear as AU3 or as PrS1. The order is that of the rows.
QStringList codesOf(const QList<ParamRow *> &rows) {
    QStringList codes;
    for (ParamRow *row : rows)
        codes << row->content().badge;
    return codes;
}

// Groups are opened in two ways: through the entries on the settings page, as a user does, or
// straight from a list of addresses for combinations that no entry offers.
class ParamPages : public keldra::test::ParamPageFixture {
protected:
    SettingsPage *settings() { return qobject_cast<SettingsPage *>(home->tabPage(PageKind::settings)); }

    // Gives null if the settings page is absent or has too few entries, so callers assert the
    // result before using it. The index counts from 0 in the order the entries are shown.
    ParamGroupPage *openGroupFromSettings(int index) {
        SettingsPage *page = settings();
        if (!page || page->groupEntries().size() <= index)
            return nullptr;
        page->groupEntries()[index]->click();
        return top<ParamGroupPage>();
    }

    // The addresses are passed on unchecked, so a test can ask for registers the model does not
    // have. With the default empty code the page shows its title alone.
    ParamGroupPage *openGroup(QList<int> addrs, const QString &code = u""_s, const QString &title = u"Test"_s) {
        openParamGroup(ctx(), ParamGroup{addrs, code, Glyph::tune, u""_s, title});
        return top<ParamGroupPage>();
    }

    // Both conditions are needed: the reading is over and the refresh button has come back in
    // place of the progress indicator. Gives false after ten seconds.
    static bool finished(ParamGroupPage *page) {
        return spinUntil([&] { return !page->isLoading() && page->refreshButton()->isVisible(); },
                         std::chrono::seconds(10));
    }
};

TEST_F(ParamPages, aKeldraGroupIsTitledByItsCodeAndReadRowByRow) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    ParamGroupPage *page = openGroupFromSettings(0);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), u"P1 — Cooling"_s);
    // The refresh button gives way to the progress indicator while the group is read.
    EXPECT_TRUE(page->isLoading());
    // Checked before the event loop is given time to finish the reads; after finished() the button
    // would be visible again.
    EXPECT_FALSE(page->refreshButton()->isVisible());
    ASSERT_TRUE(finished(page));

    EXPECT_EQ(codesOf(page->visibleRows()),
              (QStringList{u"SP"_s, u"HS"_s, u"LS"_s, u"P4"_s, u"P5"_s, u"P6"_s, u"Ot"_s, u"E1"_s, u"Cn"_s, u"Cy"_s}));
    for (ParamRow *row : page->rows())
        EXPECT_TRUE(row->content().valueKnown) << row->content().badge.toStdString();
    const ParamRowContent sp = page->rows()[0]->content();
    EXPECT_EQ(sp.title, u"Compressor ON Set Point"_s);
    EXPECT_EQ(sp.subtitle, u"Reg 40031 · -50.0–150.0 °C"_s);
    // Compared with the service's own formatting of its cached value, so the test does not depend
    // on what the simulator happens to hold at the start.
    EXPECT_EQ(sp.value, service->fmtParam(page->rows()[0]->def(), service->cachedValue(page->rows()[0]->def())));
    EXPECT_FALSE(sp.chip);
    const ParamRowContent e1 = page->rows()[7]->content();
    EXPECT_TRUE(e1.chip); // a choice shows its label
    EXPECT_EQ(e1.subtitle, u"Reg 40040"_s);
    EXPECT_TRUE(page->emptyText().isEmpty());
    EXPECT_TRUE(page->hiddenNote().isEmpty());

    // A value changed on the device shows after a refresh, in the same row widget.
    ParamRow *first = page->rows()[0];
    // Raw -123 in tenths is expected as -12.3, which also covers the sign of a 16-bit register.
    EXPECT_EQ(sim.command(u"set holding 30 -123"_s), u"ok"_s);
    page->refreshButton()->click();
    // Waits for the value itself: right after the click the row may still show the old one.
    ASSERT_TRUE(spinUntil([&] { return first->content().value == u"-12.3"_s; }, std::chrono::seconds(10)));
    EXPECT_EQ(page->rows()[0], first);

    // An address the model does not have gets no row.
    home->pop();
    ParamGroupPage *security = openGroupFromSettings(6);
    ASSERT_TRUE(security);
    // The whole list of rows is compared, not just the visible ones, so a missing address cannot
    // pass as a hidden row.
    EXPECT_EQ(codesOf(security->rows()), (QStringList{u"did"_s, u"bd"_s, u"LP"_s, u"FS"_s}));
}

TEST_F(ParamPages, anRcxCategoryGroupWithoutCodeIsTitledAlone) {
    ASSERT_TRUE(connectTo(u"RCX 1800T"_s));
    ParamGroupPage *page = openGroupFromSettings(0);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), u"Process"_s);
    ASSERT_TRUE(finished(page));
    EXPECT_FALSE(page->rows().isEmpty());
    for (ParamRow *row : page->rows())
        EXPECT_TRUE(row->content().valueKnown) << row->content().badge.toStdString();
}

TEST_F(ParamPages, emptyGroupsSayWhy) {
    ASSERT_TRUE(connectTo(u"TiQ 260"_s));
    // The code and the title are the same word here, and the page shows it once instead of
    // "Defrost — Defrost". The title appears in lower case inside the empty text.
    ParamGroupPage *none = openGroup({}, u"Defrost"_s, u"Defrost"_s);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->title(), u"Defrost"_s);
    EXPECT_EQ(none->emptyText(), u"No defrost parameters are defined for TiQ 260."_s);
    // With no addresses there is nothing to read, so the page is idle at once and needs no wait.
    EXPECT_FALSE(none->isLoading());
    home->pop();
    // Here addresses are given but none exists on the model, which calls for a different
    // explanation than a group that was empty from the start.
    ParamGroupPage *missing = openGroup({2000, 2001}, u""_s, u"Defrost"_s);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->emptyText(), u"None of these registers exist on TiQ 260."_s);
}

TEST_F(ParamPages, tiqStatusWordsShowAsWordsAndOtherValuesAsNumbers) {
    ASSERT_TRUE(connectTo(u"TiQ 260"_s));
    // As a plain number in tenths, 1003 would read 100.3; it is a status word and must show as
    // "Disabled". The nearby 1008 is not one and shows as 100.8, so closeness to a status word
    // must not matter.
    ASSERT_EQ(sim.command(u"set holding 10 1003"_s), u"ok"_s); // Pb4, a temperature
    ParamGroupPage *page = openGroup({10});
    ASSERT_TRUE(page);
    ASSERT_TRUE(finished(page));
    ASSERT_EQ(page->rows().size(), 1);
    EXPECT_EQ(page->rows()[0]->content().value, u"Disabled"_s);

    ASSERT_EQ(sim.command(u"set holding 10 1008"_s), u"ok"_s);
    page->refresh();
    ASSERT_TRUE(finished(page));
    EXPECT_EQ(page->rows()[0]->content().value, u"100.8"_s);
}

TEST_F(ParamPages, aRegisterWhoseGateSelectsItsAlternativeSaysSoInAmber) {
    ASSERT_TRUE(connectTo(u"TiQ 260"_s));
    ASSERT_EQ(sim.command(u"set holding 149 3"_s), u"ok"_s); // AU1 = 3: AU3 is PrS1
    // The group holds the gate at 149 as well as the register at 151 that depends on it, so the
    // refresh further down reads the gate's new value too.
    ParamGroupPage *page = openGroup({149, 151});
    ASSERT_TRUE(finished(page));
    ASSERT_EQ(page->rows().size(), 2);
    ParamRow *au3 = page->rows()[1];
    EXPECT_EQ(au3->content().badge, u"PrS1"_s);
    EXPECT_TRUE(au3->content().altInForce);
    // The title keeps both names whichever is in force; the badge, its colour and the range tell
    // which one applies.
    EXPECT_EQ(au3->content().title, u"Aux Relay Action / PRSV On Differential"_s);
    EXPECT_EQ(au3->content().subtitle, u"Reg 40152 · -10.0–10.0 °C"_s);
    EXPECT_EQ(paramBadgeColour(true), colors::warmAmber());

    au3->click();
    // The dialog opens after the tap has read the register, so it has to be waited for.
    ParamDialog *dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), u"PrS1"_s);
    auto *alt = dialog->findChild<QLabel *>(u"dialogAlt"_s);
    ASSERT_TRUE(alt);
    EXPECT_EQ(alt->text(), u"AU1 selects PrS1 on this register"_s);
    dialog->reject();

    // With the gate at 0 the row goes back to AU3. The pointer taken earlier is still used, which
    // relies on a refresh updating the row widgets instead of replacing them.
    ASSERT_EQ(sim.command(u"set holding 149 0"_s), u"ok"_s);
    page->refresh();
    ASSERT_TRUE(finished(page));
    EXPECT_EQ(au3->content().badge, u"AU3"_s);
    EXPECT_FALSE(au3->content().altInForce);
}

TEST_F(ParamPages, aScannerChannelLeavesOutRowsItsInputTypeHasNoUseFor) {
    ASSERT_TRUE(connectTo(u"KD-SCU-08"_s));
    // Channel 1 is an RTD 0.1, channel 2 a type K thermocouple, channel 4 a 0-10 V input.
    ASSERT_TRUE(spinUntil([&] { return service->dashboard().channels[3].inputType.has_value(); }));

    // Channel numbers count from 1 here, while the dashboard's list counts from 0: channels[3]
    // above is channel 4.
    ParamGroupPage *rtd = openGroup(scannerChannelAddrs(1), u"CH1"_s, u"Channel 1"_s);
    ASSERT_TRUE(rtd);
    EXPECT_EQ(rtd->title(), u"CH1 — Channel 1"_s);
    ASSERT_TRUE(finished(rtd));
    // Hidden rows stay in rows(), so what the user sees has to be taken from visibleRows().
    QStringList codes = codesOf(rtd->visibleRows());
    EXPECT_FALSE(codes.contains(u"DCL1"_s));
    EXPECT_FALSE(codes.contains(u"DCH1"_s));
    EXPECT_TRUE(codes.contains(u"rS1"_s));
    // A channel has 15 rows, as the 0-10 V channel below shows in full. An RTD leaves out the two
    // DC bounds: 15 - 2 = 13.
    EXPECT_EQ(codes.size(), 13);
    EXPECT_TRUE(rtd->hiddenNote().startsWith(u"DC Signal Low and DC Signal High bound a DC input"_s));
    // The note explains just what is hidden on this page; the RTD keeps its rS1 row, so the
    // thermocouple sentence must not appear.
    EXPECT_FALSE(rtd->hiddenNote().contains(u"thermocouple"_s));

    home->pop();
    ParamGroupPage *tc = openGroup(scannerChannelAddrs(2), u"CH2"_s, u"Channel 2"_s);
    ASSERT_TRUE(finished(tc));
    codes = codesOf(tc->visibleRows());
    EXPECT_FALSE(codes.contains(u"rS2"_s));
    // One fewer than on the RTD channel, as the resolution row goes too: 15 - 3 = 12.
    EXPECT_EQ(codes.size(), 12);
    EXPECT_TRUE(tc->hiddenNote().contains(u"A thermocouple channel is displayed at 1 degree"_s));

    home->pop();
    ParamGroupPage *volts = openGroup(scannerChannelAddrs(4), u"CH4"_s, u"Channel 4"_s);
    ASSERT_TRUE(finished(volts));
    // Nothing is left out for a DC input, so there is no note either.
    EXPECT_EQ(volts->visibleRows().size(), 15);
    EXPECT_TRUE(volts->hiddenNote().isEmpty());
    // The DC bounds of a 0-10 V channel are in volts.
    for (ParamRow *row : volts->visibleRows()) {
        // The row is found by its badge, and just the end of its subtitle is compared, since the
        // register number comes first.
        if (row->content().badge == u"DCH4") {
            EXPECT_TRUE(row->content().subtitle.endsWith(u"0.000–10.000 V"_s)) << row->content().subtitle.toStdString();
        }
    }
}

TEST_F(ParamPages, aTappedRowReadsItsParameterThenOpensTheDialog) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    ParamGroupPage *page = openGroupFromSettings(0);
    ASSERT_TRUE(finished(page));
    // Changed after the group has been read, so the row still holds the older value and the
    // dialog's 4.5 must come from a new read.
    ASSERT_EQ(sim.command(u"set holding 30 45"_s), u"ok"_s);
    ParamRow *sp = page->rows()[0];
    sp->setFocus();
    // Return on a focused row does what a tap does, so the keyboard path is covered here as well.
    QTest::keyClick(sp, Qt::Key_Return);
    ParamDialog *dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    // The dialog starts from the value just read, not from the one shown before the tap.
    EXPECT_EQ(dialog->currentLabel()->text(), u"Current: 4.5"_s);
    // The read made by the tap also updates the row behind the dialog.
    EXPECT_EQ(sp->content().value, u"4.5"_s);
    dialog->reject();
    // Lets the closing of the dialog be processed before the link is dropped.
    spinFor(std::chrono::milliseconds(20));

    // Without a link the rows only show.
    keldra::test::runTask(service->disconnect());
    EXPECT_FALSE(sp->isEnabled());
    sp->click();
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(openDialog(), nullptr);
    // The tap must not even start a read while the link is down; a read that failed quietly would
    // be counted here.
    EXPECT_EQ(service->jobsWithoutLink(), 0);
}

TEST_F(ParamPages, aPageClosedWhileItReadsDropsTheResultQuietly) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    // Answers are slowed to 600 ms, so the page closed 50 ms after opening is certain to have a
    // read under way.
    ASSERT_EQ(sim.command(u"delay 600"_s), u"ok"_s);
    ASSERT_TRUE(openGroupFromSettings(1));
    spinFor(std::chrono::milliseconds(50));
    home->pop();

    openAllParams(ctx());
    AllParamsPage *all = top<AllParamsPage>();
    ASSERT_TRUE(all);
    ASSERT_EQ(sim.command(u"delay 600"_s), u"ok"_s);
    all->readAll();
    // Confirms that the reading has really begun; otherwise the pop below would test an idle page.
    ASSERT_TRUE(all->isBusy());
    spinFor(std::chrono::milliseconds(100));
    home->pop();

    // The reads run on in the service and end; nothing reaches the closed pages.
    ASSERT_TRUE(spinUntil([&] { return service->queuedJobs() == 0 && !service->draining(); }, std::chrono::seconds(20)));
    // Longer than the 600 ms delay, so an answer still on its way arrives within the wait and
    // would reach a page that had not let go.
    spinFor(std::chrono::milliseconds(800));
    EXPECT_EQ(home->stackDepth(), 0);
    // The page must be destroyed and not merely hidden: one kept as a child would still be found
    // here.
    EXPECT_TRUE(home->findChildren<AllParamsPage *>().isEmpty());
    EXPECT_EQ(service->state(), LinkState::connected);
    EXPECT_EQ(service->jobsWithoutLink(), 0);
}

TEST_F(ParamPages, allParametersSearchByRegisterCodeAndName) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    settings()->allParamsEntry()->click();
    AllParamsPage *page = top<AllParamsPage>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), u"All Parameters — Keldra 4410"_s);
    EXPECT_EQ(page->shownRows().size(), service->params().size());
    EXPECT_EQ(page->shownCodes().first(), u"vEr"_s);

    // Ctrl+F takes the keyboard to the search field from anywhere on the page.
    page->view()->setFocus();
    // The shortcut is sent to the list and not to the field, so the page has to handle it while
    // another widget has the focus.
    QTest::keySequence(page->view(), QKeySequence::Find);
    EXPECT_TRUE(page->searchField()->hasFocus());
    // The full register number matches a single row: 40031 is address 30, SP.
    QTest::keyClicks(page->searchField(), u"40031"_s);
    EXPECT_EQ(page->shownCodes(), (QStringList{u"SP"_s}));

    const QStringList sp{u"SP"_s, u"ddF"_s, u"nd"_s, u"dd"_s}; // the code, and "Display" in three names
    // Letter case and blanks around the query make no difference, and matches keep the order of
    // the list.
    for (const QString &query : {u"sp"_s, u"SP"_s, u" sP "_s}) {
        page->setQuery(query);
        EXPECT_EQ(page->shownCodes(), sp) << query.toStdString();
    }
    page->setQuery(u"no such thing"_s);
    EXPECT_TRUE(page->shownCodes().isEmpty());
    page->setQuery(u""_s);
    EXPECT_EQ(page->shownRows().size(), service->params().size());
}

TEST_F(ParamPages, readAllShowsItsProgressAndFillsEveryRow) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    openAllParams(ctx());
    AllParamsPage *page = top<AllParamsPage>();
    ASSERT_TRUE(page);
    int unknownBefore = 0;
    // shownRows() gives row numbers in the unfiltered list model, which is what content() and
    // def() take.
    for (int row : page->shownRows())
        unknownBefore += page->listModel()->content(row).valueKnown ? 0 : 1;
    // Makes sure enough values are still unread, or "Read All" could pass without having read
    // anything.
    EXPECT_GT(unknownBefore, 30);

    const int total = int(service->params().size());
    QStringList seen;
    // The button's text is collected at each change of the service, because a count such as the
    // last one may be gone again before a polling wait looks at it.
    const auto watch = QObject::connect(service.get(), &ModbusService::changed, page,
                                        [&] { seen << page->readAllButton()->text(); });
    page->readAllButton()->click();
    EXPECT_TRUE(page->isBusy());
    EXPECT_FALSE(page->readAllButton()->isEnabled());
    // The counter starts at 0 right after the click, before any answer is in.
    EXPECT_EQ(page->readAllButton()->text(), u"0/%1"_s.arg(total));
    // The visible text turns into a counter, but the accessible name stays, so a screen reader
    // still finds the button by what it does.
    EXPECT_EQ(page->readAllButton()->accessibleName(), u"Read All"_s);
    const bool ended = spinUntil([&] { return !page->isBusy(); }, std::chrono::seconds(20));
    // Disconnected before the assertion, which may leave the test early: the lambda refers to the
    // local list and must not run after that is gone.
    QObject::disconnect(watch);
    ASSERT_TRUE(ended);

    EXPECT_EQ(page->done(), total);
    EXPECT_EQ(page->total(), total);
    // One arg() call fills both places, so a total of 40 gives "40/40". The full count must have
    // been shown before the text went back to "Read All".
    EXPECT_TRUE(seen.contains(u"%1/%1"_s.arg(total))) << seen.join(u", "_s).toStdString();
    EXPECT_EQ(page->readAllButton()->text(), u"Read All"_s);
    EXPECT_TRUE(page->readAllButton()->isEnabled());
    for (int row : page->shownRows())
        EXPECT_TRUE(page->listModel()->content(row).valueKnown) << page->listModel()->def(row).code.toStdString();

    // Each painted row is read out by a screen reader with its code, name and value.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(page->view());
    ASSERT_TRUE(list);
    QStringList names;
    // The rows are painted and are not widgets, so their spoken names come from the children of
    // the list's accessible interface.
    for (int i = 0; i < list->childCount(); ++i)
        names << list->child(i)->text(QAccessible::Name);
    // SP is the second parameter of this model, after vEr, hence index 1.
    const QString spText = u"SP, Compressor ON Set Point, "_s +
                           service->fmtParam(service->params()[1], service->cachedValue(service->params()[1]));
    EXPECT_TRUE(names.contains(spText)) << names.join(u" | "_s).toStdString();
}

TEST_F(ParamPages, aScannerListLeavesOutItsControllerCode) {
    ASSERT_TRUE(connectTo(u"KD-SCU-08"_s));
    openAllParams(ctx());
    AllParamsPage *page = top<AllParamsPage>();
    ASSERT_TRUE(page);
    // Exactly one parameter is left out, and the next check shows which.
    EXPECT_EQ(page->shownRows().size(), service->params().size() - 1);
    EXPECT_FALSE(page->shownCodes().contains(u"Code"_s));
    page->setQuery(u"40006"_s);
    EXPECT_EQ(page->shownCodes(), (QStringList{u"InP1"_s}));
    // Enter on a filtered row opens its dialog.
    page->view()->setFocus();
    // Index 0 is taken from the view's own, filtered model, so it means the InP1 row and not the
    // first parameter of the device.
    page->view()->setCurrentIndex(page->view()->model()->index(0, 0));
    QTest::keyClick(page->view(), Qt::Key_Return);
    ParamDialog *dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    // The kind of dialog proves that the filtered row was mapped back to the right parameter: the
    // first one in the full list would not open the input-type chooser.
    EXPECT_EQ(dialog->kind(), ParamDialog::Kind::inputType);
}

} // namespace
