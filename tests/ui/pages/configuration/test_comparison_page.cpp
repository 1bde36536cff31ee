// The comparison page against keldra-sim on a real pseudo-terminal: the lines a file and the
// device disagree on, choosing what to write, the one confirmation, the outcome sentence, the
// comparison report, the keyboard and the screen reader.
#include "configuration_fixture.h"

#include "bus/modbus_service.h"
#include "shell/navigation.h"

#include <QAccessible>
#include <QFileInfo>
#include <QTest>
#include <QToolButton>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinFor;
using keldra::test::spinUntil;

namespace {

// Works on a difference made on purpose: the export holds the old values, the device is changed
// afterwards, and the page is opened on the export. What the page calls "file" is thus the earlier
// state of the same device, and writing means putting it back.
class ComparisonPageTest : public keldra::test::ConfigurationFixture {
protected:
    // Export, change these holding registers on the device, then import the export.
    ComparisonPage *importAfterChanging(const QList<QPair<int, int>> &changes) {
        // An empty path means that the export failed. The null returned then is what each caller
        // asserts on.
        const QString exported = exportThroughSheet();
        if (exported.isEmpty())
            return nullptr;
        openedSheet()->dismiss();
        for (const auto &[addr, delta] : changes) {
            // Kept before the change, so this is also the value in the file. Tests compare the
            // device with it, or with it plus the delta, to tell a written register from an
            // untouched one.
            original[addr] = simHolding(addr);
            EXPECT_EQ(simSet(addr, original[addr] + delta), u"ok"_s) << addr;
        }
        return openComparison(exported, true);
    }

    // Needs the read-only switch off, since otherwise the page asks no question and this returns
    // false. True means that the write ended with a message, not that every line was written; the
    // caller checks the wording.
    bool confirmWrite(ComparisonPage *page) {
        page->writeButton()->click();
        QMessageBox *box = confirmation(page);
        if (!box)
            return false;
        buttonNamed(box, u"Write"_s)->click();
        // The page is busy from the moment the question is answered, so this wait cannot end
        // before the write has begun.
        return spinUntil([&] { return !page->busy() && page->message(); }, std::chrono::seconds(20));
    }

    // Holding register address to the value it had at export.
    QMap<int, quint16> original;
};

// Follows one setting the whole way: difference, preselection, write, and report. In this model
// the label number is the address plus one, so address 37 appears as sp38.
TEST_F(ComparisonPageTest, aSettingChangedOnTheDeviceIsTheOneLineToWriteBackAndWritingRestoresIt) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    // P6 (time delay restart) at address 37: label sp38.
    ComparisonPage *page = importAfterChanging({{37, 3}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), u"Comparison"_s);
    EXPECT_EQ(applicableLabels(page), QStringList{u"sp38"_s});
    // A line that can be written starts out ticked, without a click from the user.
    EXPECT_EQ(page->selected(), QSet<QString>{u"sp38"_s});
    EXPECT_EQ(page->writeButton()->text(), u"Write 1 of 1 to controller"_s);
    EXPECT_TRUE(page->writeButton()->isEnabled());

    const ComparisonLine *p6 = nullptr;
    for (const ComparisonLine *line : page->lines())
        if (line->diff().label == u"sp38")
            p6 = line;
    ASSERT_TRUE(p6);
    EXPECT_EQ(p6->statusText(), u"CHANGED"_s);
    // The two columns must not be swapped: had the export held 5, the device would now show "8
    // Min" and the file "5 Min".
    EXPECT_EQ(p6->currentText(), QString::number(original[37] + 3) + u" Min"_s);
    EXPECT_EQ(p6->fileText(), QString::number(original[37]) + u" Min"_s);
    ASSERT_TRUE(p6->checkBox());
    EXPECT_TRUE(p6->checkBox()->isChecked());
    EXPECT_TRUE(p6->checkBox()->isEnabled());
    // Lines that cannot be written have a box that cannot be ticked.
    for (const ComparisonLine *line : page->lines()) {
        ASSERT_TRUE(line->checkBox());
        // Checked over all lines, so that an enabled box on a line that cannot be written fails
        // with its label.
        EXPECT_EQ(line->checkBox()->isEnabled(), line->diff().applicable()) << line->diff().label.toStdString();
    }

    service->setReadOnly(false);
    ASSERT_TRUE(confirmWrite(page));
    EXPECT_EQ(*page->message(), u"Wrote 1 of 1"_s);
    EXPECT_EQ(page->messageLabel()->text(), u"Wrote 1 of 1"_s);
    // Read from the simulator itself rather than from the page, so a success message without a
    // changed register would fail here.
    EXPECT_EQ(simHolding(37), original[37]);
    // The page keeps what it showed: a new comparison shows the new state.
    EXPECT_EQ(p6->statusText(), u"CHANGED"_s);
    EXPECT_EQ(page->selected(), QSet<QString>{u"sp38"_s});

    // The comparison report: written, named and a sound PDF.
    page->pdfButton()->click();
    // The report is laid out and written on the background thread.
    ASSERT_TRUE(spinUntil([&] { return page->message().has_value(); }));
    // The wait above accepts any message, so this also shows that the click cleared the earlier
    // "Wrote 1 of 1"; left standing, it would have ended the wait at once.
    ASSERT_TRUE(page->message()->startsWith(u"Saved "_s)) << page->message()->toStdString();
    // Drops the 6 characters of "Saved ", leaving the path.
    const QString report = page->message()->mid(6);
    EXPECT_TRUE(QFileInfo(report).fileName().startsWith(u"ZOVIZIRU_COMPARE_Keldra4410_"_s)) << report.toStdString();
    EXPECT_EQ(QFileInfo(report).absolutePath(), QDir(exportDir).absolutePath());
    QString output;
    // qpdf checks the structure of the file and pdfinfo below reads its title data, so the report
    // is judged by programs other than the one that wrote it.
    EXPECT_EQ(runTool(u"qpdf"_s, {u"--check"_s, report}, &output), 0) << output.toStdString();
    EXPECT_EQ(runTool(u"pdfinfo"_s, {report}, &output), 0);
    EXPECT_TRUE(output.contains(u"Parameter Comparison Report"_s)) << output.toStdString();
    ASSERT_TRUE(page->openReportButton()->isVisible());
    page->openReportButton()->click();
    // Comparing the whole list shows that one click opened one file, and that nothing was opened
    // before it.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(report)});
}

// The same page opened with `false` is for looking only. The controls for writing must be absent,
// not merely disabled, hence the null button and the searches through the page's children.
TEST_F(ComparisonPageTest, compareShowsNoCheckBoxesAndNoWriteButton) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    const QString exported = exportThroughSheet();
    openedSheet()->dismiss();
    simSet(37, simHolding(37) + 2);
    ComparisonPage *page = openComparison(exported, false);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->allowApply());
    EXPECT_FALSE(page->writeButton());
    EXPECT_TRUE(page->findChildren<QCheckBox *>().isEmpty());
    EXPECT_TRUE(page->findChildren<QPushButton *>(u"writeButton"_s).isEmpty());
    // The filter keeps labels that contain "sp". A difference in a line of another kind, such as
    // cs2, does not disturb the test.
    EXPECT_EQ(changedLabels(page).filter(u"sp"_s), QStringList{u"sp38"_s});
    EXPECT_TRUE(page->pdfButton()->isEnabled());
}

// The device is left as exported, so every line matches. This is the edge case in which the filter
// hides the whole list and a text has to take its place.
TEST_F(ComparisonPageTest, withNothingToWriteTheButtonSaysSoAndChangedOnlyShowsAnEmptyList) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    const QString exported = exportThroughSheet();
    openedSheet()->dismiss();
    ComparisonPage *page = openComparison(exported, true);
    ASSERT_TRUE(page);
    EXPECT_TRUE(applicableLabels(page).isEmpty());
    EXPECT_TRUE(page->selected().isEmpty());
    EXPECT_EQ(page->writeButton()->text(), u"Nothing selected to write"_s);
    EXPECT_FALSE(page->writeButton()->isEnabled());

    // On failure the labels that differ are printed, which tells which value moved between the
    // export and the comparison.
    ASSERT_EQ(changedLabels(page), QStringList{}) << changedLabels(page).join(u", "_s).toStdString();
    const int total = int(page->lines().size());
    EXPECT_EQ(page->matchChip()->text(), QString::number(total) + u" Match"_s);
    EXPECT_EQ(page->changedChip()->text(), u"0 Changed"_s);
    EXPECT_EQ(page->totalChip()->text(), QString::number(total) + u" Total"_s);
    EXPECT_EQ(page->changedOnlyButton()->text(), u"Changed only"_s);
    page->changedOnlyButton()->click();
    EXPECT_TRUE(page->changedOnly());
    // The button names what the next click does, not the present state, so its text turns over
    // with each click.
    EXPECT_EQ(page->changedOnlyButton()->text(), u"Show all"_s);
    for (const ComparisonLine *line : page->lines())
        EXPECT_FALSE(line->isVisible());
    EXPECT_TRUE(page->emptyLabel()->isVisible());
    // The counts describe the whole comparison and not the filtered view, so they stay while the
    // list is empty.
    for (Pill *chip : {page->matchChip(), page->changedChip(), page->totalChip()})
        EXPECT_TRUE(chip->isVisible());
    page->changedOnlyButton()->click();
    EXPECT_EQ(page->changedOnlyButton()->text(), u"Changed only"_s);
    EXPECT_FALSE(page->emptyLabel()->isVisible());
    EXPECT_TRUE(page->lines().first()->isVisible());
}

// Addresses 37, 38 and 44 give sp38, sp39 and sp45. Three lines are enough to tell the first, a
// middle and the last apart when a single one is chosen.
TEST_F(ComparisonPageTest, clearingEveryBoxDisablesTheButtonAndTickingOneCountsOne) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    ComparisonPage *page = importAfterChanging({{37, 3}, {38, 2}, {44, 1}});
    ASSERT_TRUE(page);
    ASSERT_EQ(applicableLabels(page), (QStringList{u"sp38"_s, u"sp39"_s, u"sp45"_s}));
    EXPECT_EQ(page->writeButton()->text(), u"Write 3 of 3 to controller"_s);

    QList<QCheckBox *> boxes;
    // Gathered in list order, so boxes[1] below is the box of sp39.
    for (const ComparisonLine *line : page->lines())
        if (line->diff().applicable())
            boxes << line->checkBox();
    // All of them start ticked, so one click each clears the choice.
    for (QCheckBox *box : boxes)
        box->click();
    EXPECT_TRUE(page->selected().isEmpty());
    EXPECT_EQ(page->writeButton()->text(), u"Nothing selected to write"_s);
    EXPECT_FALSE(page->writeButton()->isEnabled());

    // "Changed only" hides the matching lines and keeps the choice.
    page->changedOnlyButton()->click();
    boxes[1]->click();
    EXPECT_EQ(page->selected(), QSet<QString>{u"sp39"_s});
    // The second number counts the lines that could be written, not those ticked: 1 of 3.
    EXPECT_EQ(page->writeButton()->text(), u"Write 1 of 3 to controller"_s);
    EXPECT_TRUE(page->writeButton()->isEnabled());

    // Only the ticked line is written.
    service->setReadOnly(false);
    ASSERT_TRUE(confirmWrite(page));
    // The outcome counts against what was chosen, so the same write that the button called "1 of
    // 3" ends as "1 of 1".
    EXPECT_EQ(*page->message(), u"Wrote 1 of 1"_s);
    EXPECT_EQ(simHolding(38), original[38]);
    // The two lines left unticked keep the changed value, which shows that nothing beyond the
    // choice reached the device.
    EXPECT_EQ(simHolding(37), original[37] + 3);
    EXPECT_EQ(simHolding(44), original[44] + 1);
}

// Brings together the ways a line can end: written, acknowledged but not kept, left out to protect
// the link, and never offered. The counts in the sentence have to agree with all of them.
TEST_F(ComparisonPageTest, aRefusedLineAndAScannerLinkSettingEndInTheOutcomeSentence) {
    ASSERT_TRUE(startAndConnect(u"KD-SCU-08"_s));
    const QString exported = exportThroughSheet();
    ASSERT_FALSE(exported.isEmpty());
    openedSheet()->dismiss();
    // A file whose channel 7 input type the scanner has no such code for, saved as the program
    // saves files: shown with its reason, never offered for writing.
    ConfigSnapshot file = ConfigService::read(exported);
    ConfigEntry *inputType = entryLabelled(file, u"sp12"_s);
    ASSERT_TRUE(inputType);
    // Number and text are changed together. If they disagreed, the line could be refused for that
    // mismatch instead of for the unknown input type.
    inputType->raw = 300;
    inputType->value = u"300"_s;
    const QString path = saveSnapshot(u"scanner.json"_s, file);
    // On the device: three alarm set points and the baud rate differ from the file.
    for (const auto &[addr, delta] : QList<QPair<int, int>>{{77, 5}, {78, 5}, {85, 5}, {3, 1}}) {
        original[addr] = simHolding(addr);
        // The remainder keeps each new value in range: the baud rate code runs from 0 to 3, so 3
        // becomes 0, and a set point of 9998 becomes 3. The result still differs from the original
        // in every case.
        ASSERT_EQ(simSet(addr, (original[addr] + delta) % (addr == 3 ? 4 : 10000)), u"ok"_s);
    }

    ComparisonPage *page = openComparison(path, true);
    ASSERT_TRUE(page);
    // sp12 is absent although the file differs there: a value that the scanner does not offer is
    // no candidate for writing. sp4 is the baud rate at address 3, which is offered here and held
    // back later.
    ASSERT_EQ(applicableLabels(page), (QStringList{u"sp4"_s, u"sp78"_s, u"sp79"_s, u"sp86"_s}));
    for (const ComparisonLine *line : page->lines()) {
        if (line->diff().label == u"sp12") {
            EXPECT_EQ(line->noteText(), u"300 is not an input type this scanner offers"_s);
        }
    }
    EXPECT_EQ(page->writeButton()->text(), u"Write 4 of 4 to controller"_s);
    // Channel 2's alarm-1 set point acknowledges the write and keeps its value.
    ASSERT_EQ(sim.command(u"keep holding 78"_s), u"ok"_s);
    service->setReadOnly(false);
    page->writeButton()->click();
    QMessageBox *box = confirmation(page);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), u"Write to controller?"_s);
    EXPECT_EQ(box->informativeText(),
              u"4 parameters will be changed on the connected KD-SCU-08. This affects how the plant runs."_s);
    buttonNamed(box, u"Write"_s)->click();
    // Checked without running the event loop in between: the page has to lock itself in the click,
    // so that a second click cannot start another write or a report.
    EXPECT_TRUE(page->busy());
    EXPECT_FALSE(page->writeButton()->isEnabled());
    EXPECT_FALSE(page->pdfButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !page->busy(); }, std::chrono::seconds(20)));
    const QStringList message = page->message().value_or(QString()).split(u'\n');
    // The outcome sentence comes first; each line that needs explaining follows on a line of its
    // own.
    ASSERT_EQ(message.size(), 2);
    // Of the four, addresses 77 and 85 were written, 78 did not keep its value, and the baud rate
    // was skipped, which leaves 2 of 4.
    EXPECT_EQ(message[0], u"Wrote 2 of 4 · not held: sp79 · left alone so the link is not lost: BD"_s);
    EXPECT_TRUE(message[1].startsWith(u"sp79: Written, but the scanner reports "_s)) << message[1].toStdString();
    EXPECT_EQ(page->messageColour(), colors::warmAmber());
    for (const int addr : {77, 85})
        EXPECT_EQ(simHolding(addr), original[addr]) << addr;
    // The simulator acknowledged this write without storing it, so the changed value is still
    // there. Only reading back can reveal that.
    EXPECT_EQ(simHolding(78), (original[78] + 5) % 10000);
    EXPECT_EQ(simHolding(3), (original[3] + 1) % 4);
    // Writing the baud rate would have cut the connection that the remaining writes need.
    EXPECT_EQ(service->state(), LinkState::connected);
}

// The question is the last step before the plant is affected, so each way out of it is tried, on
// the same page and with the same line ticked.
TEST_F(ComparisonPageTest, nothingIsWrittenUnlessTheUserSaysWrite) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    ComparisonPage *page = importAfterChanging({{37, 3}});
    ASSERT_TRUE(page);
    service->setReadOnly(false);
    // Cancel, Escape and closing the question all leave the device alone.
    for (const int way : {0, 1, 2}) {
        page->writeButton()->click();
        QMessageBox *box = confirmation(page);
        ASSERT_TRUE(box) << way;
        // With Cancel as the default, pressing Enter without reading does not write.
        EXPECT_EQ(box->defaultButton(), buttonNamed(box, u"Cancel"_s));
        if (way == 0)
            buttonNamed(box, u"Cancel"_s)->click();
        else if (way == 1)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->reject();
        // Gives the answer time to be handled by the event loop, so that a write started by
        // mistake would show as busy or as a message.
        spinFor(std::chrono::milliseconds(50));
        EXPECT_FALSE(page->busy()) << way;
        EXPECT_FALSE(page->message()) << way;
    }
    // A longer wait before looking at the device, for a write that might go out late.
    spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(simHolding(37), original[37] + 3);

    // With the read-only switch on the page says so and asks nothing.
    service->setReadOnly(true);
    // The box is still ticked and the button still works, so it is the switch alone that stops the
    // write, before any question is asked.
    page->writeButton()->click();
    spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(shownConfirmation(page));
    EXPECT_EQ(page->message().value_or(QString()), ModbusService::readOnlyMessage());
    EXPECT_EQ(simHolding(37), original[37] + 3);
}

// Both lines are pending when the simulator ends. The message has to account for every one of
// them, and the page has to come back from busy without a reply from the device.
TEST_F(ComparisonPageTest, aLinkLostWhileWritingSaysWhatWasNotWritten) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    ComparisonPage *page = importAfterChanging({{37, 3}, {38, 2}});
    ASSERT_TRUE(page);
    service->setReadOnly(false);
    page->writeButton()->click();
    QMessageBox *box = confirmation(page);
    ASSERT_TRUE(box);
    buttonNamed(box, u"Write"_s)->click();
    // Makes sure that the write is under way; if the link went earlier, the test would meet the
    // "Not connected" answer instead.
    ASSERT_TRUE(page->busy());
    sim.stop(); // the cable is pulled as the first write goes out
    ASSERT_TRUE(spinUntil([&] { return !page->busy(); }, std::chrono::seconds(20)));
    // Just the first line is compared; details of the single failures may follow it.
    EXPECT_EQ(page->message().value_or(QString()).section(u'\n', 0, 0),
              u"Wrote 0 of 2 · failed: sp38, sp39 · the connection dropped, so the lines after it were not written"_s);
    // Jobs left behind by the lost link could otherwise reach a device connected later.
    EXPECT_EQ(service->jobsWithoutLink(), 0);

    // Asked again without a link: said at once, nothing queued.
    page->writeButton()->click();
    EXPECT_EQ(page->message().value_or(QString()), u"Not connected to a controller"_s);
    EXPECT_FALSE(shownConfirmation(page));
}

// Two changed lines give two boxes that can be ticked, the least that shows their order under Tab
// and that Space acts on one of them alone.
TEST_F(ComparisonPageTest, everyLineIsReadableAndWorksFromTheKeyboard) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    ComparisonPage *page = importAfterChanging({{37, 3}, {38, 2}});
    ASSERT_TRUE(page);

    // Each line: its code and name, and its label, values and state, by name and description;
    // every text it shows is a label a screen reader reaches.
    for (const ComparisonLine *line : page->lines()) {
        const ConfigDiff &d = line->diff();
        // The query takes a non-const object, while the page hands out const lines; nothing is
        // changed through the cast.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(const_cast<ComparisonLine *>(line));
        ASSERT_TRUE(iface);
        const QString name = iface->text(QAccessible::Name);
        EXPECT_TRUE(name.contains(d.parameter)) << name.toStdString();
        // Some lines may have no code, and then the name is checked for the parameter alone.
        if (!d.code.isEmpty()) {
            EXPECT_TRUE(name.startsWith(d.code)) << name.toStdString();
        }
        const QString description = iface->text(QAccessible::Description);
        EXPECT_TRUE(description.contains(d.label)) << description.toStdString();
        EXPECT_TRUE(description.contains(u"current "_s + line->currentText())) << description.toStdString();
        EXPECT_TRUE(description.contains(u"file "_s + line->fileText())) << description.toStdString();
        EXPECT_TRUE(description.contains(d.changed ? u"changed"_s : u"match"_s)) << description.toStdString();
        // Gathers the names of the direct children, so a text that is merely painted, without a
        // widget of its own, would be missing from the list.
        QStringList shown;
        for (int i = 0; i < iface->childCount(); ++i)
            shown << iface->child(i)->text(QAccessible::Name);
        EXPECT_TRUE(shown.contains(line->statusText())) << shown.join(u" | "_s).toStdString();
        EXPECT_TRUE(shown.contains(d.parameter)) << shown.join(u" | "_s).toStdString();
    }
    const ComparisonLine *p6 = nullptr;
    for (const ComparisonLine *line : page->lines())
        if (line->diff().label == u"sp38")
            p6 = line;
    QAccessibleInterface *check = QAccessible::queryAccessibleInterface(p6->checkBox());
    EXPECT_EQ(check->role(), QAccessible::CheckBox);
    // The box has no text beside it in the name of the line, so its own name has to say what
    // ticking it writes.
    EXPECT_EQ(check->text(QAccessible::Name), u"Write P6 Time Delay Restart (P6)"_s);
    EXPECT_TRUE(check->state().checked);
    QAccessibleInterface *pdf = QAccessible::queryAccessibleInterface(page->pdfButton());
    EXPECT_EQ(pdf->text(QAccessible::Name), u"Export comparison PDF"_s);
    EXPECT_EQ(page->pdfButton()->toolTip(), u"Export comparison PDF"_s);
    EXPECT_EQ(page->matchChip()->accessibleName(), page->matchChip()->text());

    ASSERT_TRUE(p6);
    // Tab goes: "Changed only", the list (it scrolls with the arrow keys), the boxes that can be
    // ticked in list order, then the write button.
    page->changedOnlyButton()->setFocus();
    QStringList order;
    for (int i = 0; i < 4; ++i) {
        // The key goes to whichever widget has the focus at that moment, so each round starts
        // where the previous one ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        // Boxes are told apart by their accessible names, the other widgets by their object names.
        if (auto *box = qobject_cast<QCheckBox *>(focus))
            order << box->accessibleName();
        else
            order << focus->objectName();
    }
    // Four steps suffice although the page has many lines: the boxes of lines that cannot be
    // written are disabled, and Tab passes them by.
    EXPECT_EQ(order, (QStringList{u"comparisonList"_s, u"Write P6 Time Delay Restart (P6)"_s, u"Write Ot Min ON Time (Ot)"_s,
                                  u"writeButton"_s}));
    // Space clears the box that has the keyboard; Escape goes back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // One step back from the write button is the box of the second line, so clearing it leaves
    // sp38 as the sole choice.
    EXPECT_EQ(page->selected(), QSet<QString>{u"sp38"_s});
    EXPECT_EQ(page->writeButton()->text(), u"Write 1 of 2 to controller"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    spinFor(std::chrono::milliseconds(20));
    // Depth 0 means that no page is left above the home page.
    EXPECT_EQ(home->stackDepth(), 0);
}

// Leaves pictures and reports for a person to judge; the checks here merely make sure that each
// stage was reached. The wide and narrow sizes show the same state in both layouts.
TEST_F(ComparisonPageTest, screenshotsOfImportAndCompare) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    ComparisonPage *page = importAfterChanging({{37, 3}, {38, 2}, {30, 15}});
    ASSERT_TRUE(page);
    shoot(u"comparison-import-wide"_s, 1280, 800);
    shoot(u"comparison-import-narrow"_s, 420, 860);
    service->setReadOnly(false);
    ASSERT_TRUE(confirmWrite(page));
    page->changedOnlyButton()->click();
    shoot(u"comparison-import-written-narrow"_s, 420, 860);
    // The two reports beside the pictures, for a person to look at.
    page->pdfButton()->click();
    ASSERT_TRUE(spinUntil([&] { return page->message().has_value(); }));
    ASSERT_TRUE(page->message()->startsWith(u"Saved "_s));
    const QString report = page->message()->mid(6);
    // The comparison report begins with "ZOVIZIRU_COMPARE_", so this pattern finds the PDF of the
    // export and not the report.
    const QString exportPdf = QDir(exportDir).filePath(QDir(exportDir).entryList({u"ZOVIZIRU_Keldra*.pdf"_s}).value(0));
    for (const auto &[from, to] : {std::pair{report, u"comparison-report.pdf"_s}, std::pair{exportPdf, u"config-export.pdf"_s}}) {
        // QFile::copy does not overwrite, so a file from an earlier run has to go first.
        QFile::remove(screenshotDir() + u'/' + to);
        EXPECT_TRUE(QFile::copy(from, screenshotDir() + u'/' + to)) << from.toStdString();
    }
    // The import page is closed before the second comparison is opened from the same export.
    home->pop();
    spinFor(std::chrono::milliseconds(20));

    const QString exported = QDir(exportDir).filePath(QDir(exportDir).entryList({u"*.json"_s}).value(0));
    // A further difference made after the write, so that the view for comparing has at least one
    // changed line to show.
    simSet(45, simHolding(45) + 4);
    page = openComparison(exported, false);
    ASSERT_TRUE(page);
    shoot(u"comparison-compare-wide"_s, 1280, 800);
    shoot(u"comparison-compare-narrow"_s, 420, 860);
}

// The refusal concerns the whole file rather than single lines: the page still shows the
// differences, but no box can be ticked.
TEST_F(ComparisonPageTest, aFileOfAnotherControllerCodeIsShownButCannotBeWritten) {
    ASSERT_TRUE(startAndConnect(u"RCX 3050"_s));
    const QString exported = exportThroughSheet();
    openedSheet()->dismiss();
    // P6 (register 80, minutes) now differs on the device: a line the file could otherwise write.
    const int p6 = simHolding(80);
    // Picks a value that differs whatever the device held: 5 becomes 6, anything else becomes 5.
    ASSERT_EQ(simSet(80, p6 == 5 ? 6 : 5), u"ok"_s);
    ConfigSnapshot file = ConfigService::read(exported);
    ASSERT_TRUE(file.controllerCode);
    // Swaps the code for the other of the two, so the file is foreign whichever one the device
    // reported.
    file.controllerCode = *file.controllerCode == 3050 ? 5002 : 3050; // the model's other code
    ComparisonPage *page = openComparison(saveSnapshot(u"other.json"_s, file), true);
    ASSERT_TRUE(page);
    // The reason is there as soon as the page opens, before anything is clicked.
    ASSERT_TRUE(page->message());
    EXPECT_TRUE(page->message()->startsWith(u"That file is from controller code "_s)) << page->message()->toStdString();
    EXPECT_EQ(page->messageColour(), colors::warmAmber());
    EXPECT_FALSE(page->writeButton()->isEnabled());
    EXPECT_EQ(page->writeButton()->text(), u"Nothing selected to write"_s);
    // Address 80 gives sp81. The line taken alone could be written, which shows that the disabled
    // boxes below come from the controller code and not from the lack of a difference.
    ASSERT_EQ(applicableLabels(page), QStringList{u"sp81"_s}) << "no line the refusal holds back";
    for (const ComparisonLine *line : page->lines())
        EXPECT_FALSE(line->checkBox()->isEnabled()) << line->diff().label.toStdString();
}

// A line in the file carries both a number and its text. When they disagree, the page shows what
// the number would write, says that the text differs, and offers no box to tick.
TEST_F(ComparisonPageTest, aForgedLineSaysWhyAndWhatItWouldWrite) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    const QString exported = exportThroughSheet();
    openedSheet()->dismiss();
    ConfigSnapshot file = ConfigService::read(exported);
    for (ConfigEntry &e : file.entries) {
        // Register values of this setting carry one decimal, so 3000 stands for 300.0.
        if (e.label == u"sp31") // SP, edited to 300.0 °C with its old text left in place
            e.raw = 3000;
    }
    ComparisonPage *page = openComparison(saveSnapshot(u"forged.json"_s, file), true);
    ASSERT_TRUE(page);
    const ComparisonLine *sp = nullptr;
    for (const ComparisonLine *line : page->lines())
        if (line->diff().label == u"sp31")
            sp = line;
    ASSERT_TRUE(sp);
    // Worked out from the number, not copied from the text in the file, so the user sees what
    // would really be sent.
    EXPECT_EQ(sp->fileText(), u"300.0 °C"_s);
    EXPECT_TRUE(sp->noteText().startsWith(u"The file says "_s)) << sp->noteText().toStdString();
    EXPECT_FALSE(sp->checkBox()->isEnabled());
    EXPECT_FALSE(page->selected().contains(u"sp31"_s));
    // The reason is part of the description too, so a screen reader user learns why the box is
    // disabled.
    EXPECT_TRUE(sp->accessibleDescription().contains(sp->noteText()));
}

// A difference alone must not make a line writable: a coil that acts as a command would do
// something to the plant instead of restoring a setting.
TEST_F(ComparisonPageTest, aCommandSwitchIsShownButNeverOffered) {
    // Exported while healthy; in alarm now, so the mute reads active and the file says "Clear".
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    const QString exported = exportThroughSheet();
    openedSheet()->dismiss();
    ASSERT_EQ(sim.command(u"raise 21 1"_s), u"ok"_s);
    // The alarm takes effect some time after the command is acknowledged. Opening the page earlier
    // could read the coil as still 0, and the line would match.
    ASSERT_TRUE(spinUntil([&] { return sim.command(u"get coil 2"_s) == u"ok 1"; }));
    ComparisonPage *page = openComparison(exported, true);
    ASSERT_TRUE(page);
    const ComparisonLine *mute = nullptr;
    for (const ComparisonLine *line : page->lines())
        if (line->diff().label == u"cs2")
            mute = line;
    ASSERT_TRUE(mute);
    // Without this the test would prove little, since a matching line is not offered for writing
    // either.
    EXPECT_TRUE(mute->diff().changed);
    EXPECT_TRUE(mute->noteText().startsWith(u"A command, not a setting"_s)) << mute->noteText().toStdString();
    EXPECT_FALSE(mute->checkBox()->isEnabled());
    EXPECT_FALSE(page->selected().contains(u"cs2"_s));
    EXPECT_FALSE(page->writeButton()->isEnabled());
    EXPECT_EQ(page->writeButton()->text(), u"Nothing selected to write"_s);
}

// A comparison belongs to the device it was read from. Once another slave is addressed, both the
// page and its open question must go, or the old answer could be applied to the wrong controller.
TEST_F(ComparisonPageTest, anotherSlaveEndsTheComparison) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    // A QPointer turns null when its object is deleted, so the checks below hold whether the page
    // was destroyed or only hidden.
    QPointer<ComparisonPage> page = importAfterChanging({{37, 3}});
    ASSERT_TRUE(page);
    service->setReadOnly(false);
    // The question before writing is on screen when the slave changes.
    page->writeButton()->click();
    QPointer<QMessageBox> question = confirmation(page);
    ASSERT_TRUE(question);
    const int before = simHolding(37);
    // Logging starts before the slave changes, so a write to either address would be recorded.
    ASSERT_TRUE(sim.logFrames());
    // Keeps the speed and parity and changes the slave address to 2; the simulator itself goes on
    // as before.
    keldra::test::runTask(service->applyPortSettings(service->baud(), service->parity(), 2));
    EXPECT_TRUE(spinUntil([&] { return !page || !page->isVisible(); }));
    EXPECT_TRUE(!page || home->topPage() != page.data());
    EXPECT_TRUE(!question || !question->isVisible());
    // Had the question stayed, answering it would write to no device, old or new.
    if (question && question->isVisible()) {
        buttonNamed(question, u"Write"_s)->click();
        spinUntil([&] { return !page || !page->busy(); }, std::chrono::seconds(10));
    }
    EXPECT_EQ(simHolding(37), before);
    // The register alone would not reveal a frame sent to slave 2, so the log has to be empty as
    // well.
    EXPECT_EQ(sim.loggedWrites(), QStringList{});
}

} // namespace
