// The configuration sheet against keldra-sim on a real pseudo-terminal: export, import and compare
// as the technician starts them, the failures they can meet, a sheet closed mid-action, the
// keyboard and the screen reader.
#include "configuration_fixture.h"

#include "config/config_file.h"
#include "shell/theme.h"

#include <QAccessible>
#include <QFileInfo>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinFor;
using keldra::test::spinUntil;

namespace {

// Drives the configuration sheet from outside, as a user would: a test connects to the simulated
// controller, opens the sheet, clicks or keys its controls, and waits for busy() to end before it
// reads the outcome. What the outside world answers is set through fixture state, so nextFile has
// to be set before an import or compare is started, while chooserCalls and opened tell afterwards
// what was asked for. Outcomes are read in three places: the sheet's own message, the files in
// exportDir, and the pages stacked on the home window.
class ConfigurationSheetTest : public keldra::test::ConfigurationFixture {};

// Follows one export through its three states: idle with nothing shown, busy with the tiles
// disabled and progress counting, then idle again with the message and the two open buttons. The
// files are read back at the end, so a message that claims success is not enough to pass.
TEST_F(ConfigurationSheetTest, exportWritesBothFilesShowsTheirNamesAndOffersToOpenThem) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    ConfigurationSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->busy());
    EXPECT_FALSE(sheet->message());
    EXPECT_FALSE(sheet->progressBar()->isVisible());
    EXPECT_FALSE(sheet->messageLabel()->isVisible());

    sheet->exportTile()->click();
    EXPECT_TRUE(sheet->busy());
    for (QAbstractButton *tile : {sheet->exportTile(), sheet->importTile(), sheet->compareTile()})
        EXPECT_FALSE(tile->isEnabled()) << tile->text().toStdString();
    EXPECT_TRUE(sheet->progressBar()->isVisible());
    int largestTotal = 0;
    QString progressText;
    // The progress exists only while the capture runs, so it is sampled inside the wait, at each
    // poll. The values kept outside the lambda are the last text and the largest total seen before
    // busy() turned false.
    ASSERT_TRUE(spinUntil([&] {
        if (sheet->total() > 0) {
            largestTotal = qMax(largestTotal, sheet->total());
            progressText = sheet->progressLabel()->text();
            EXPECT_EQ(sheet->progressBar()->maximum(), sheet->total());
        }
        return !sheet->busy();
    }, std::chrono::seconds(20)));
    // Shows that at least one poll met a running capture. Without that, progressText would still
    // be empty and the next check would fail for a less clear reason.
    EXPECT_GT(largestTotal, 0);
    EXPECT_TRUE(progressText.startsWith(u"Reading "_s)) << progressText.toStdString();

    const QStringList files = QDir(exportDir).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2) << files.join(u", "_s).toStdString();
    // value(0) gives an empty string when no name matches, so a missing file is caught by the
    // assertions below and not by an index out of range.
    const QString json = files.filter(u".json"_s).value(0);
    const QString pdf = files.filter(u".pdf"_s).value(0);
    ASSERT_FALSE(json.isEmpty());
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_TRUE(pdf.startsWith(u"ZOVIZIRU_Keldra4410_"_s)) << pdf.toStdString();
    // completeBaseName() drops only the last suffix, so the two names must agree in everything but
    // .pdf and .json, even if they contain other dots.
    EXPECT_EQ(QFileInfo(pdf).completeBaseName(), QFileInfo(json).completeBaseName());
    ASSERT_TRUE(sheet->message());
    EXPECT_EQ(*sheet->message(), u"Saved to\n"_s + QDir(exportDir).absolutePath() + u'\n' + pdf + u'\n' + json);
    EXPECT_EQ(sheet->messageLabel()->text(), *sheet->message());
    for (QAbstractButton *tile : {sheet->exportTile(), sheet->importTile(), sheet->compareTile()})
        EXPECT_TRUE(tile->isEnabled());

    // Both files carry the device's configuration, and the PDF is a sound PDF.
    const ConfigSnapshot fromJson = ConfigService::read(QDir(exportDir).filePath(json));
    const ConfigSnapshot fromPdf = ConfigService::read(QDir(exportDir).filePath(pdf));
    EXPECT_EQ(fromJson.model, u"Keldra 4410"_s);
    EXPECT_EQ(fromJson.entries, fromPdf.entries);
    // Two empty lists would also be equal, so the comparison above proves something only together
    // with this lower bound.
    EXPECT_GT(fromJson.entries.size(), 40);
    QString qpdf;
    // Needs the qpdf program on the machine that runs the test; its output goes into the failure
    // text.
    EXPECT_EQ(runTool(u"qpdf"_s, {u"--check"_s, QDir(exportDir).filePath(pdf)}, &qpdf), 0) << qpdf.toStdString();

    // The folder and the PDF open with the desktop's handler; nothing launched when it cannot.
    ASSERT_TRUE(sheet->openFolderButton()->isVisible());
    ASSERT_TRUE(sheet->openPdfButton()->isVisible());
    sheet->openFolderButton()->click();
    sheet->openPdfButton()->click();
    // Stops the test before opened is indexed. The order matters as well: the folder was clicked
    // first, so it is entry 0.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QDir(exportDir).absolutePath()));
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(QDir(exportDir).filePath(pdf)));
    // From here on the desktop hook reports failure. Only the end of the message is compared, so
    // text that stands before the reason does not matter.
    openSucceeds = false;
    sheet->openPdfButton()->click();
    EXPECT_TRUE(sheet->message()->endsWith(u"Nothing on this computer could open "_s + QDir(exportDir).filePath(pdf)))
        << sheet->message()->toStdString();
}

TEST_F(ConfigurationSheetTest, cancellingTheChooserLeavesTheSheetOpenIdleAndSilent) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    ConfigurationSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    // An empty nextFile plays the part of a chooser that was cancelled.
    nextFile.reset();
    for (QAbstractButton *tile : {sheet->importTile(), sheet->compareTile()}) {
        tile->click();
        EXPECT_EQ(openedSheet(), sheet);
        EXPECT_FALSE(sheet->busy());
        EXPECT_FALSE(sheet->message());
        EXPECT_FALSE(sheet->messageLabel()->isVisible());
        EXPECT_TRUE(tile->isEnabled());
    }
    // One call for each of the two tiles. Without this count the test would also pass if a click
    // did nothing at all.
    EXPECT_EQ(chooserCalls, 2);
    EXPECT_EQ(home->stackDepth(), 0);
}

// Runs four unusable files through both import and compare, eight sheets in all, and expects the
// same words either way. A refusal must leave the sheet open, idle and showing the reason, with no
// page opened.
TEST_F(ConfigurationSheetTest, filesThatCannotBeUsedAreRefusedInTheSheetWithTheirReason) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    const QString exported = exportThroughSheet();
    ASSERT_FALSE(exported.isEmpty());
    openedSheet()->dismiss();
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();

    // Only the model is replaced; the entries stay those of the connected controller, so the model
    // alone has to cause the refusal.
    ConfigSnapshot otherModel = ConfigService::read(exported);
    otherModel.model = u"RCX 3050"_s;
    QByteArray tampered = original;
    // The search text is seven characters long, including the blank after the colon, so at + 7 is
    // where the number starts: "raw": 25 would become "raw": 125. The result is still well-formed
    // JSON, which keeps this case apart from the "not JSON" one.
    const qsizetype at = tampered.indexOf("\"raw\": ");
    ASSERT_GT(at, 0);
    tampered.insert(at + 7, "1"); // one digit more in one value, the checksum left as it was

    struct Case {
        const char *what;
        QString path;
        QString message;
    };
    // The files are written while this list is built, so every path exists before the first sheet
    // opens.
    const QList<Case> cases{
        {"another model", saveSnapshot(u"rcx.json"_s, otherModel),
         u"That file is from a RCX 3050; this controller is a Keldra 4410"_s},
        {"edited after export", writeFile(u"tampered.json"_s, tampered),
         u"This file has been modified since it was exported, so it will not be applied"_s},
        {"not JSON", writeFile(u"notes.json"_s, "compressor notes, not a configuration"),
         u"That file is not a configuration export"_s},
        {"a PDF without the data", writeFile(u"manual.pdf"_s, "%PDF-1.4\n%%EOF\n"),
         u"This PDF has no configuration data in it - is it an export from this app?"_s},
    };
    for (const Case &c : cases) {
        for (const bool allowApply : {true, false}) {
            ConfigurationSheet *sheet = openSheet();
            ASSERT_TRUE(sheet) << c.what;
            nextFile = c.path;
            (allowApply ? sheet->importTile() : sheet->compareTile())->click();
            // The file is read after the click has returned, so the message is final only once the
            // sheet is idle.
            ASSERT_TRUE(waitIdle(sheet)) << c.what;
            EXPECT_EQ(openedSheet(), sheet) << c.what;
            EXPECT_EQ(sheet->message().value_or(QString()), c.message) << c.what;
            EXPECT_EQ(sheet->messageLabel()->text(), c.message) << c.what;
            EXPECT_TRUE(sheet->messageLabel()->isVisible()) << c.what;
            EXPECT_EQ(home->stackDepth(), 0) << c.what;
            // A second sheet cannot be opened over an open one, so each round closes its own to
            // let the next start without an old message.
            sheet->dismiss();
        }
    }
    // A file that went away between choosing and reading is a message too.
    ConfigurationSheet *sheet = openSheet();
    // This path is never written. Only the start of the message is compared, which leaves the path
    // and the reason that may follow it open.
    nextFile = dir.filePath(u"gone.json"_s);
    sheet->importTile()->click();
    ASSERT_TRUE(waitIdle(sheet));
    EXPECT_TRUE(sheet->message().value_or(QString()).startsWith(u"Cannot read "_s));
}

// The notice is on the sheet only for the time the device is being read, after which the sheet
// closes and the comparison page takes over. The test therefore catches it in passing and then
// checks that the page repeats the same text.
TEST_F(ConfigurationSheetTest, aForeignFileIsNamedWhileTheDeviceIsRead) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    const QByteArray foreign = R"({"controllerCode": 5002, "softwareRevision": 3, "parameters": [
        {"addr": 38, "raw": 7, "regType": 3, "varType": 1, "label": "sp38", "parameter": "P6"}]})";
    ConfigurationSheet *sheet = openSheet();
    nextFile = writeFile(u"older.json"_s, foreign);
    // The sheet may be deleted while the wait below is still polling. The QPointer turns null
    // then, where the plain pointer would dangle.
    QPointer<ConfigurationSheet> watch(sheet);
    sheet->importTile()->click();
    QString noticeSeen;
    spinUntil([&] {
        // watch is tested first in each poll, because the sheet may have gone since the last one.
        // The text is copied out, so it outlives the sheet.
        if (watch && watch->busy() && watch->message())
            noticeSeen = *watch->message();
        return !watch || watch->isClosed();
    }, std::chrono::seconds(20));
    EXPECT_EQ(noticeSeen, u"Read from an ZO-VIZIRU export - values are shown as raw register counts, and this file "
                          u"carries no checksum"_s);
    ComparisonPage *page = comparisonPage();
    ASSERT_TRUE(page);
    // The file's value is its raw count: register 38 counted from 1 is address 37.
    const auto line = std::find_if(page->lines().begin(), page->lines().end(),
                                   [](const ComparisonLine *l) { return l->diff().label == u"sp38"; });
    ASSERT_NE(line, page->lines().end());
    EXPECT_EQ((*line)->fileText(), u"7"_s);
    auto *note = page->findChild<QLabel *>(u"foreignNote"_s);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), noticeSeen);
}

// Closes the sheet in two ways while it is busy, by dismiss() and by its close button. An export
// still has to write its two files, while a compare has to end without opening a page.
TEST_F(ConfigurationSheetTest, aSheetClosedMidActionLetsTheActionFinishUntouched) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    ConfigurationSheet *sheet = openSheet();
    QPointer<ConfigurationSheet> watch(sheet);
    sheet->exportTile()->click();
    ASSERT_TRUE(sheet->busy());
    // The sheet counts as closed at once, though the object itself may live on until events are
    // processed; that is why watch is examined only after the wait.
    sheet->dismiss();
    EXPECT_FALSE(openedSheet());
    ASSERT_TRUE(spinUntil([&] { return QDir(exportDir).entryList(QDir::Files).size() == 2; },
                          std::chrono::seconds(20)));
    EXPECT_FALSE(watch); // gone, and nothing of the export touched it after

    // A compare whose sheet was closed opens no page when it ends.
    const QString json = QDir(exportDir).filePath(QDir(exportDir).entryList({u"*.json"_s}).value(0));
    sheet = openSheet();
    // watch has to point at the new sheet before it is closed, or the wait for its deletion would
    // be met at once by the old, null pointer.
    watch = sheet;
    nextFile = json;
    sheet->compareTile()->click();
    ASSERT_TRUE(sheet->busy());
    sheet->closeButton()->click();
    EXPECT_TRUE(spinUntil([&] { return !watch; }));
    // Something that must not happen gives no signal to wait for, so the test lets a fixed time
    // pass before it looks for a page.
    spinFor(std::chrono::seconds(3)); // longer than the capture takes
    EXPECT_EQ(home->stackDepth(), 0);
    EXPECT_FALSE(openedSheet());
    EXPECT_EQ(service->state(), LinkState::connected);
}

TEST_F(ConfigurationSheetTest, aLinkLostDuringTheCaptureIsReportedAndNothingIsSaved) {
    // Paced at 9600 baud the capture takes long enough to pull the cable in the middle of it.
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s, {u"--pace"_s}));
    ConfigurationSheet *sheet = openSheet();
    sheet->exportTile()->click();
    // Both counts must be above zero, so that the simulator stops after the first answers and not
    // before the capture has begun.
    ASSERT_TRUE(spinUntil([&] { return sheet->total() > 0 && sheet->done() > 0; }, std::chrono::seconds(15)));
    sim.stop();
    ASSERT_TRUE(waitIdle(sheet));
    ASSERT_EQ(openedSheet(), sheet);
    EXPECT_EQ(sheet->message().value_or(QString()), u"The connection dropped while reading, so nothing was captured"_s);
    // A capture that was cut short must not leave a partial file behind, neither PDF nor JSON.
    EXPECT_TRUE(QDir(exportDir).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(service->jobsWithoutLink(), 0);
    // Nothing to capture now: said at once, and the sheet still works.
    sheet->exportTile()->click();
    ASSERT_TRUE(waitIdle(sheet));
    EXPECT_EQ(sheet->message().value_or(QString()), u"Not connected to a controller"_s);
}

TEST_F(ConfigurationSheetTest, opensOnlyWhileConnectedAndOnlyOnce) {
    // Called directly because no sheet is expected here: without a connection the request ends in
    // a transient message on the home window.
    openConfigurationSheet(home->pageContext());
    EXPECT_FALSE(openedSheet());
    EXPECT_EQ(home->transientMessage(), u"Connect to a controller to use this"_s);

    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    ConfigurationSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    openConfigurationSheet(home->pageContext());
    // findChildren also counts hidden sheets, so a second one created behind the first would be
    // noticed.
    EXPECT_EQ(home->findChildren<ConfigurationSheet *>().size(), 1);
    // It covers the window and slides its panel up to the bottom edge.
    spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(sheet->geometry(), home->rect());
    // QRect::bottom() is top + height - 1, so a window 860 high gives 859. Both sides use the same
    // convention, and equal values mean the panel touches the edge without a gap.
    EXPECT_EQ(sheet->panel()->geometry().bottom(), home->rect().bottom());
    home->resize(420, 860);
    home->resize(420, 860); // the first may stop at the wide arrangement's minimum
    spinFor(std::chrono::milliseconds(30));
    // Stops here if the window did not shrink, since the checks of the narrow layout below would
    // otherwise measure the wrong size.
    ASSERT_EQ(home->width(), 420);
    EXPECT_EQ(sheet->geometry(), home->rect());
    EXPECT_EQ(sheet->panel()->width(), 420);
    EXPECT_EQ(sheet->panel()->geometry().bottom(), home->rect().bottom());
}

// Follows the keyboard focus from the settings entry into the sheet, round its controls, through
// an export and a cancelled compare, and back to the entry after Escape.
TEST_F(ConfigurationSheetTest, keyboardStaysInsideTheSheetAndEscapeCloses) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    // Opened from the settings page's entry, which has the keyboard before and after.
    home->selectTab(int(home->tabs().size()) - 1); // Settings
    auto *before = home->findChild<QAbstractButton *>(u"configurationEntry"_s);
    ASSERT_TRUE(before);
    before->setFocus();
    // The later check that focus returns means something only if the entry really held it before
    // the sheet opened.
    ASSERT_EQ(QApplication::focusWidget(), before);
    before->click();
    ConfigurationSheet *sheet = openedSheet();
    ASSERT_TRUE(sheet);
    // The entry opened this sheet itself, without the fixture's openSheet(), so the export folder
    // and the desktop hooks are set by hand. This must come before the export further down.
    sheet->configService()->setExportDirectory(exportDir);
    sheet->setDesktopHooks(hooks());
    EXPECT_EQ(QApplication::focusWidget(), sheet->exportTile());

    // Tab goes round the sheet's controls in reading order and never reaches the window behind.
    QList<QWidget *> visited;
    // Eight Tabs take two rounds through four controls, so the wrap from the last control to the
    // first is crossed as well.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
        EXPECT_TRUE(sheet->panel()->isAncestorOf(QApplication::focusWidget())) << i;
    }
    EXPECT_EQ(visited.mid(0, 4), (QList<QWidget *>{sheet->importTile(), sheet->compareTile(), sheet->closeButton(),
                                                   sheet->exportTile()}));
    // The eighth Tab ended on the export tile, like the fourth. One step back from there is the
    // close button, which is visited[2].
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), visited[2]);

    // After an action the keyboard is back on the tile that started it.
    sheet->exportTile()->setFocus();
    // Key_Enter is the keypad's key and Key_Return, used further down, the main one; a tile has to
    // react to both.
    QTest::keyClick(sheet->exportTile(), Qt::Key_Enter);
    ASSERT_TRUE(spinUntil([&] { return sheet->busy(); }, std::chrono::seconds(1)));
    // Qt takes the focus from a widget that is disabled, so the sheet has to give it back itself
    // when the export ends.
    EXPECT_NE(QApplication::focusWidget(), sheet->exportTile()); // disabled meanwhile
    ASSERT_TRUE(waitIdle(sheet));
    EXPECT_EQ(QApplication::focusWidget(), sheet->exportTile());

    // Enter on a tile is a click.
    sheet->compareTile()->setFocus();
    // With the chooser cancelled the compare never starts, so the sheet is still open and idle for
    // Escape. The export asked for no file, which makes this the first chooser call of the test.
    nextFile.reset();
    QTest::keyClick(sheet->compareTile(), Qt::Key_Return);
    spinUntil([&] { return chooserCalls == 1; }, std::chrono::seconds(1));
    EXPECT_EQ(chooserCalls, 1);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(openedSheet());
    EXPECT_EQ(QApplication::focusWidget(), before);
}

TEST_F(ConfigurationSheetTest, theHandleDragsTheSheetAwayAndTheBackdropClosesIt) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    // Presses in the middle of the panel, 12 pixels below its top edge, moves by the given
    // distance and lets go. A drag of 30 thus ends at y = 42 and one of 120 at y = 132. The events
    // are sent straight to the panel and are handled before the lambda returns.
    auto drag = [](QWidget *panel, int by) {
        const QPoint start(panel->width() / 2, 12);
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, panel->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(panel, &event);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        send(QEvent::MouseMove, start + QPoint(0, by), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, start + QPoint(0, by), Qt::NoButton);
    };
    ConfigurationSheet *sheet = openSheet();
    spinFor(std::chrono::milliseconds(300));
    // Taken only after the slide-in has had time to end, since a position caught on the way would
    // not match the one the panel springs back to.
    const QRect placed = sheet->panel()->geometry();
    drag(sheet->panel(), 30); // a short drag springs back
    EXPECT_EQ(openedSheet(), sheet);
    EXPECT_EQ(sheet->panel()->geometry(), placed);
    drag(sheet->panel(), 120);
    EXPECT_FALSE(openedSheet());

    // A tap on the dimmed window closes it; a tap on the sheet does not.
    sheet = openSheet();
    spinFor(std::chrono::milliseconds(300));
    QTest::mouseClick(sheet->panel(), Qt::LeftButton, {}, QPoint(sheet->panel()->width() / 2, 60));
    EXPECT_EQ(openedSheet(), sheet);
    // The sheet covers the whole window and its panel sits at the bottom, so a point near the top
    // left corner falls on the dimmed part.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(openedSheet());
}

TEST_F(ConfigurationSheetTest, everyTextIsReadableByScreenReaders) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s));
    ConfigurationSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    // One control with what a screen reader should be told about it; an empty description means
    // that none is checked.
    struct Expect {
        QWidget *widget;
        QAccessible::Role role;
        QString name;
        QString description;
    };
    const QList<Expect> expected{
        {sheet->exportTile(), QAccessible::Button, u"Export Configuration"_s,
         u"Save the current parameter settings as a PDF and JSON"_s},
        {sheet->importTile(), QAccessible::Button, u"Import Configuration"_s,
         u"Load a saved file and apply the differences you approve"_s},
        {sheet->compareTile(), QAccessible::Button, u"Compare Configuration"_s,
         u"Check this controller against a saved file"_s},
        {sheet->closeButton(), QAccessible::Button, u"Close"_s, QString()},
    };
    for (const Expect &e : expected) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(e.widget);
        ASSERT_TRUE(iface);
        EXPECT_EQ(iface->role(), e.role) << e.name.toStdString();
        EXPECT_EQ(iface->text(QAccessible::Name), e.name);
        if (!e.description.isEmpty()) {
            EXPECT_EQ(iface->text(QAccessible::Description), e.description);
        }
    }
    EXPECT_EQ(sheet->closeButton()->toolTip(), u"Close"_s);
    // The title, the subtitle and a message are labels a screen reader finds by their text.
    QStringList texts;
    // Collects the names of all labels in the sheet, hidden ones included. The checks below ask
    // only whether a text is among them, so further labels do no harm.
    for (QLabel *label : sheet->findChildren<QLabel *>())
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(label))
            texts << iface->text(QAccessible::Name);
    EXPECT_TRUE(texts.contains(u"Configuration"_s));
    EXPECT_TRUE(texts.contains(u"Export or import controller parameters"_s));

    sheet->exportTile()->click();
    ASSERT_TRUE(waitIdle(sheet));
    QAccessibleInterface *message = QAccessible::queryAccessibleInterface(sheet->messageLabel());
    // The label's accessible name has to follow its text, which changed during the export, or a
    // screen reader would announce something old.
    EXPECT_EQ(message->text(QAccessible::Name), *sheet->message());
}

// Takes pictures of the sheet in three states, each in a wide and a narrow window. No picture is
// compared here; the checks only make sure that the sheet was in the state the picture's name
// claims.
TEST_F(ConfigurationSheetTest, screenshotsIdleBusyAndAfterExport) {
    ASSERT_TRUE(startAndConnect(u"Keldra 4410"_s, {u"--pace"_s}));
    home->selectTab(int(home->tabs().size()) - 1); // Settings
    ConfigurationSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    shoot(u"config-sheet-idle-wide"_s, 1280, 800);
    shoot(u"config-sheet-idle-narrow"_s, 420, 860);
    sheet->exportTile()->click();
    ASSERT_TRUE(spinUntil([&] { return sheet->total() > 0 && sheet->done() > 0; }, std::chrono::seconds(15)));
    // The device takes its time over the next answer (within the read limit), so the capture
    // is still running when each picture is taken.
    for (const auto &[name, w, h] : {std::tuple{u"config-sheet-busy-narrow"_s, 420, 860},
                                     std::tuple{u"config-sheet-busy-wide"_s, 1280, 800}}) {
        // Set anew for each picture, because the delay holds back only the next answer.
        EXPECT_EQ(sim.command(u"delay 600"_s), u"ok"_s);
        shoot(name, w, h, std::chrono::milliseconds(120));
        // Checked after the picture: a sheet that is still busy now was also busy while it was
        // taken.
        EXPECT_TRUE(sheet->busy()) << name.toStdString();
    }
    // Waits up to 40 seconds, because the paced link and the two added delays stretch this
    // capture.
    ASSERT_TRUE(waitIdle(sheet, std::chrono::seconds(40)));
    shoot(u"config-sheet-exported-wide"_s, 1280, 800);
    shoot(u"config-sheet-exported-narrow"_s, 420, 860);
}

} // namespace
