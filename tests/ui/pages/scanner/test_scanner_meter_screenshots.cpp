// Pictures of the scanner and meter tabs for a person to look at: every tab of "KD-SCU-08",
// "KD-SCV-08" and "EMT-610", wide (1280×800) and narrow (420×860), connected to keldra-sim.
// Folder: $KELDRA_SCREENSHOT_DIR, else <build>/ui-screenshots.
#include "coro_test.h"
#include "pages/scanner/channel_copy_card.h"
#include "pages/scanner/scanner_set_page.h"
#include "shell/home_screen.h"
#include "sim_process.h"
#include "ui_fixture.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinUntil;

namespace {

// The folder comes from KELDRA_SCREENSHOT_DIR, else from ui-screenshots under KELDRA_BUILD_DIR,
// else under the system's temp path. mkpath also succeeds when the folder exists, so every test
// can call this.
QString screenshotDir() {
    QString dir = qEnvironmentVariable("KELDRA_SCREENSHOT_DIR");
    // An unset variable and one set to nothing both read as an empty string here, so both lead to
    // the fallback.
    if (dir.isEmpty())
        dir = qEnvironmentVariable("KELDRA_BUILD_DIR", QDir::tempPath()) + u"/ui-screenshots"_s;
    QDir().mkpath(dir);
    return dir;
}

// The model is what the simulator is started with. The slug begins each file name, decides whether
// an alarm is set and, without its dashes, names the test instance.
struct ModelCase {
    QString model;
    QString slug;
};

class ScannerMeterScreenshots : public keldra::test::UiFixture, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ScannerMeterScreenshots, everyTabWideAndNarrow) {
    const ModelCase c = GetParam();
    keldra::test::SimProcess sim;
    ASSERT_TRUE(sim.start({u"--model"_s, c.model})) << sim.errorText().toStdString();
    // One channel in alarm, so that the red states show.
    if (c.slug.startsWith(u"kd-"_s)) {
        // 0x05 has bits 0 and 2 set, which puts channels 1 and 3 in alarm 1. It is sent before the
        // service connects, so the first read already finds it.
        ASSERT_EQ(sim.command(u"set holding 125 0x05"_s), u"ok"_s);
    }
    HomeScreen home(*service, *bridges, nullptr);
    home.resize(1280, 800);
    home.show();
    ASSERT_TRUE(keldra::test::runTask(service->connect(SerialDeviceInfo::desktop(sim.linkPath()))));
    // Leaving the connection page is not enough: without a finished read the tabs would be
    // pictured with no values.
    ASSERT_TRUE(spinUntil([&] { return !home.connectionPageShown() && service->dashboard().lastUpdate; },
                          std::chrono::seconds(8)));
    keldra::test::spinFor(std::chrono::milliseconds(700)); // a couple of cycles: the run hour, the alarms

    const QString folder = screenshotDir();
    // A failed save is only an EXPECT, so the remaining pictures are still taken.
    auto shoot = [&](const QString &name, int w, int h) {
        home.resize(w, h);
        // QWidget::resize stops at the widget's minimum size. If the first call makes the content
        // rearrange to a smaller minimum, this one can reach the size asked for; otherwise it
        // changes nothing.
        home.resize(w, h);
        keldra::test::spinFor(std::chrono::milliseconds(60));
        const QString path = folder + u'/' + c.slug + u'-' + name + u".png"_s;
        EXPECT_TRUE(home.grab().save(path)) << path.toStdString();
    };
    for (int tab = 0; tab < home.tabs().size() - 1; ++tab) { // Settings belongs to another page
        home.selectTab(tab);
        const QString name = home.tabs()[tab].label.toLower();
        shoot(name + u"-wide"_s, 1280, 800);
        shoot(name + u"-narrow"_s, 420, 860);
        // The lower half of long pages.
        if (auto *scroll = home.currentPage()->findChild<QScrollArea *>()) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            shoot(name + u"-narrow-end"_s, 420, 860);
            // The scroll range depends on the window size, so the window is widened first and the
            // maximum read again for the new layout.
            home.resize(1280, 800);
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            shoot(name + u"-wide-end"_s, 1280, 800);
            scroll->verticalScrollBar()->setValue(0);
        }
    }
}

class ScannerStateScreenshots : public keldra::test::UiFixture {};

// States a technician meets on the scanner: before the first read, and the channel copy card
// with its report and with a refusal.
TEST_F(ScannerStateScreenshots, firstReadAndChannelCopy) {
    keldra::test::SimProcess sim;
    ASSERT_TRUE(sim.start({u"--model"_s, u"KD-SCU-08"_s})) << sim.errorText().toStdString();
    HomeScreen home(*service, *bridges, nullptr);
    home.resize(1280, 800);
    home.show();
    // Switched off before connecting, so that no poll fills the tiles before the two unread
    // pictures are taken.
    service->setContinuousRead(false);
    ASSERT_TRUE(keldra::test::runTask(service->connect(SerialDeviceInfo::desktop(sim.linkPath()))));
    // Only the page change is awaited here; waiting for lastUpdate as well would time out with
    // reading off.
    ASSERT_TRUE(spinUntil([&] { return !home.connectionPageShown(); }));
    const QString folder = screenshotDir();
    auto shoot = [&](const QString &name, int w, int h) {
        home.resize(w, h);
        home.resize(w, h);
        keldra::test::spinFor(std::chrono::milliseconds(60));
        EXPECT_TRUE(home.grab().save(folder + u"/kd-scu-08-"_s + name + u".png"_s));
    };
    shoot(u"home-unread-wide"_s, 1280, 800);
    shoot(u"home-unread-narrow"_s, 420, 860);

    service->setContinuousRead(true);
    ASSERT_TRUE(spinUntil([&] { return service->dashboard().lastUpdate.has_value(); }, std::chrono::seconds(8)));
    home.selectTab(1);
    auto *page = qobject_cast<ScannerSetPage *>(home.currentPage());
    ASSERT_NE(page, nullptr);
    ChannelCopyCard *card = page->copyCard();
    auto *scroll = page->findChild<QScrollArea *>();
    // Keeps 200 px above and below the copy button in view where there is room, so the outcome
    // near it has a chance to show.
    auto showCard = [&] { scroll->ensureWidgetVisible(card->copyButton(), 0, 200); };

    card->targetBoxes()[2]->click();
    card->copyButton()->click(); // read-only is on
    // The last picture left the window narrow; it is widened before scrolling, so the scroll
    // position suits the layout that is pictured.
    home.resize(1280, 800);
    showCard();
    shoot(u"copy-refused-wide"_s, 1280, 800);

    service->setReadOnly(false);
    // Channel 3 is still ticked from the refused attempt, so this copy goes from channel 1 to
    // channels 2 and 3.
    card->targetBoxes()[1]->click();
    card->requestCopy();
    ASSERT_TRUE(spinUntil([&] { return card->confirmation() && card->confirmation()->isVisible(); }));
    EXPECT_TRUE(card->confirmation()->grab().save(folder + u"/kd-scu-08-copy-confirmation.png"_s));
    // buttons() is evaluated once, before the loop, so clicking Copy does not make the loop ask
    // for confirmation() again.
    for (QAbstractButton *button : card->confirmation()->buttons())
        if (button->text() == u"Copy"_s)
            button->click();
    ASSERT_TRUE(spinUntil([&] { return !card->isBusy(); }, std::chrono::seconds(20)));
    showCard();
    shoot(u"copy-done-wide"_s, 1280, 800);
    showCard();
    shoot(u"copy-done-narrow"_s, 420, 860);
}

INSTANTIATE_TEST_SUITE_P(Models, ScannerMeterScreenshots,
                         ::testing::Values(ModelCase{u"KD-SCU-08"_s, u"kd-scu-08"_s},
                                           ModelCase{u"KD-SCV-08"_s, u"kd-scv-08"_s},
                                           ModelCase{u"EMT-610"_s, u"emt-610"_s}),
                         [](const auto &param) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so kd-scu-08 becomes kdscu08.
                             std::string name = param.param.slug.toStdString();
                             std::erase(name, '-');
                             return name;
                         });

} // namespace
