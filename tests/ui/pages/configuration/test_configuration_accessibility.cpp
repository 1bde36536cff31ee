// The configuration sheet and the comparison page as a screen reader and a keyboard use them,
// against keldra-sim: every control named, reached by Tab in reading order, and its action doing
// what a click does (the three tiles, the folder and PDF buttons, "Changed only", a line's box,
// the write button, the question before writing and its answers, the report).
#include "accessibility_walk.h"
#include "configuration_fixture.h"

#include "bus/modbus_service.h"

#include <QAccessible>
#include <QToolButton>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::Control;
using keldra::test::controlNamed;
using keldra::test::controlsOf;
using keldra::test::doAction;
using keldra::test::spinFor;
using keldra::test::spinUntil;

namespace {

const QString press = QAccessibleActionInterface::pressAction();
const QString toggle = QAccessibleActionInterface::toggleAction();

QAccessibleInterface *accessible(QWidget *widget) { return QAccessible::queryAccessibleInterface(widget); }

class ConfigurationAccessibilityTest : public keldra::test::ConfigurationFixture {
protected:
    // Export, change P6 (address 37, line sp38) on the device, then import or compare the export.
    ComparisonPage *comparisonAfterAChange(bool allowApply) {
        const QString exported = exportThroughSheet();
        if (exported.isEmpty())
            return nullptr;
        openedSheet()->dismiss();
        before = simHolding(37);
        EXPECT_EQ(simSet(37, before + 3), u"ok"_s);
        return openComparison(exported, allowApply);
    }

    quint16 before = 0;
};

TEST_F(ConfigurationAccessibilityTest, theSheetsTilesAndButtonsDoByTheirActionsWhatAClickDoes) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    ConfigurationSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    spinFor(std::chrono::milliseconds(300)); // the slide in
    keldra::test::checkPage(sheet, u"configuration sheet"_s);

    // Export by its press: the files are written, and the folder opens by the button's press.
    const QList<Control> controls = controlsOf(sheet, u"sheet"_s);
    const auto exportTile = controlNamed(controls, sheet->exportTile()->text());
    ASSERT_TRUE(exportTile);
    EXPECT_FALSE(exportTile->iface->text(QAccessible::Description).isEmpty());
    ASSERT_TRUE(doAction(exportTile->iface, press));
    EXPECT_TRUE(sheet->busy()) << "the export tile's press started nothing at once";
    ASSERT_TRUE(waitIdle(sheet));
    EXPECT_EQ(QDir(exportDir).entryList(QDir::Files).size(), 2);
    ASSERT_TRUE(sheet->openFolderButton()->isVisible());
    keldra::test::checkPage(sheet, u"configuration sheet after an export"_s);
    ASSERT_TRUE(doAction(accessible(sheet->openFolderButton()), press));
    ASSERT_TRUE(doAction(accessible(sheet->openPdfButton()), press));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QDir(exportDir).absolutePath()));
    EXPECT_TRUE(opened[1].toLocalFile().endsWith(u".pdf"_s));

    // Compare and import by their presses: each asks for a file and opens its comparison.
    const QString json = QDir(exportDir).filePath(QDir(exportDir).entryList({u"*.json"_s}).value(0));
    for (const bool import : {false, true}) {
        ConfigurationSheet *again = openSheet();
        ASSERT_TRUE(again);
        nextFile = json;
        const int asked = chooserCalls;
        ASSERT_TRUE(doAction(accessible(import ? again->importTile() : again->compareTile()), press));
        EXPECT_EQ(chooserCalls, asked + 1) << import;
        waitIdle(again);
        ComparisonPage *page = comparisonPage();
        ASSERT_TRUE(page) << import;
        EXPECT_EQ(page->allowApply(), import);
        home->popAll();
        spinFor(std::chrono::milliseconds(20));
    }

    // The close button's press closes the sheet.
    ConfigurationSheet *last = openSheet();
    ASSERT_TRUE(last);
    ASSERT_TRUE(doAction(accessible(last->closeButton()), press));
    EXPECT_TRUE(last->isClosed());
}

TEST_F(ConfigurationAccessibilityTest, theComparisonPageIsUsedToTheEndByItsActions) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    ComparisonPage *page = comparisonAfterAChange(true);
    ASSERT_TRUE(page);
    keldra::test::checkPage(page, u"comparison (import)"_s);

    // "Changed only" by its press: the unchanged lines leave and come back.
    ASSERT_TRUE(doAction(accessible(page->changedOnlyButton()), press));
    EXPECT_TRUE(page->changedOnly());
    int shown = 0;
    for (const ComparisonLine *line : page->lines())
        shown += line->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 1);
    keldra::test::checkPage(page, u"comparison, changed only"_s);
    ASSERT_TRUE(doAction(accessible(page->changedOnlyButton()), press));
    EXPECT_FALSE(page->changedOnly());

    // The changed line's box by its toggle: it leaves the lines to write and comes back.
    const ComparisonLine *changed = nullptr;
    for (const ComparisonLine *line : page->lines())
        if (line->diff().label == u"sp38")
            changed = line;
    ASSERT_TRUE(changed && changed->checkBox());
    QAccessibleInterface *box = accessible(changed->checkBox());
    EXPECT_FALSE(box->text(QAccessible::Name).isEmpty());
    ASSERT_TRUE(doAction(box, toggle));
    EXPECT_TRUE(page->selected().isEmpty());
    EXPECT_FALSE(page->writeButton()->isEnabled());
    EXPECT_TRUE(accessible(page->writeButton())->state().disabled);
    ASSERT_TRUE(doAction(box, toggle));
    EXPECT_EQ(page->selected(), QSet<QString>{u"sp38"_s});

    // The write button's press asks first; Cancel's press writes nothing, Write's press writes.
    service->setReadOnly(false);
    ASSERT_TRUE(doAction(accessible(page->writeButton()), press));
    QMessageBox *question = confirmation(page);
    ASSERT_TRUE(question) << "the write button's press asked nothing";
    keldra::test::checkPage(question, u"the question before writing"_s);
    ASSERT_TRUE(doAction(accessible(buttonNamed(question, u"Cancel"_s)), press));
    spinFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(shownConfirmation(page));
    EXPECT_FALSE(page->busy());
    EXPECT_EQ(simHolding(37), before + 3);
    ASSERT_TRUE(doAction(accessible(page->writeButton()), press));
    question = confirmation(page);
    ASSERT_TRUE(question);
    ASSERT_TRUE(doAction(accessible(buttonNamed(question, u"Write"_s)), press));
    ASSERT_TRUE(spinUntil([&] { return !page->busy() && page->message(); }, std::chrono::seconds(20)));
    EXPECT_EQ(page->message().value_or(QString()), u"Wrote 1 of 1"_s);
    EXPECT_EQ(simHolding(37), before);

    // The report by the PDF button's press, opened by its own button's press.
    ASSERT_TRUE(doAction(accessible(page->pdfButton()), press));
    ASSERT_TRUE(spinUntil([&] { return page->message() && page->message()->startsWith(u"Saved "_s); }));
    ASSERT_TRUE(page->openReportButton()->isVisible());
    keldra::test::checkPage(page, u"comparison after the report"_s);
    opened.clear();
    ASSERT_TRUE(doAction(accessible(page->openReportButton()), press));
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(page->message()->mid(6))});
}

TEST_F(ConfigurationAccessibilityTest, aComparisonOpenedByCompareIsWalkedToo) {
    ASSERT_TRUE(startAndConnect(u"VM 140"_s));
    ComparisonPage *page = comparisonAfterAChange(false);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->writeButton());
    keldra::test::checkPage(page, u"comparison (compare)"_s);
}

} // namespace
