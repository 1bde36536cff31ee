// Every page and dialog of every built-in model, filled from keldra-sim, laid out at the widths a
// window takes (the narrow phone-like 360 and 420, both sides of the wide arrangement at 899 and
// 900, and the wide 1000, 1280 and 1600): no page body wider than its viewport, no visible
// siblings on top of each other, no widget out of its parent, no text cut, and a one-line text
// cut with an ellipsis only where its tooltip and accessible name give it whole.
#include "configuration_fixture.h"
#include "coro_test.h"
#include "layout_check.h"
#include "pages/configuration/configuration_sheet.h"
#include "pages/controller/cryo_hero.h"
#include "pages/controller/controller_widgets.h"
#include "pages/meter/meter_set_page.h"
#include "pages/parameters/param_dialog.h"
#include "pages/parameters/param_groups.h"
#include "pages/scanner/scanner_set_page.h"
#include "pages/settings/about_page.h"
#include "shell/home_screen.h"
#include "shell/stacked_page.h"
#include "sim_process.h"
#include "ui_fixture.h"

#include <QDir>
#include <QLayout>
#include <QRegularExpression>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::layoutFaults;
using keldra::test::settleLayout;
using keldra::test::spinUntil;

namespace {

constexpr int widths[] = {360, 420, 899, 900, 1000, 1280, 1600};
constexpr int windowHeight = 800;

struct Scene {
    QString model;
    QStringList commands; // what the simulator is told before the window connects
};

void PrintTo(const Scene &scene, std::ostream *os) { *os << scene.model.toStdString(); }

// The longest texts a model can put on its pages: the long alarm names of the "VM 140" (its
// fault word at register 24 carries the flow switch fault) and its fault log's longest entries.
const QStringList vm140Scene{u"raise 24 0"_s,           u"raise 21 9"_s,         u"raise 27 0"_s,
                             u"set holding 40 16"_s,    u"set holding 41 60"_s,  u"set holding 42 8"_s,
                             u"set holding 43 53"_s,    u"set holding 44 1234"_s};

// The window at one width. Twice: the first resize may be held at the minimum of the
// arrangement it leaves.
void resizeTo(QWidget &window, int width) {
    window.resize(width, windowHeight);
    settleLayout();
    window.resize(width, windowHeight);
    settleLayout();
}

// With KELDRA_LAYOUT_SHOTS naming a folder, what was checked is also saved there as pictures.
void shoot(QWidget &widget, const QString &model, const QString &page, int width) {
    const QString folder = qEnvironmentVariable("KELDRA_LAYOUT_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QString name = model + u'-' + page + u'-' + QString::number(width);
    name.replace(QRegularExpression(u"[^A-Za-z0-9_.-]+"_s), u"_"_s);
    EXPECT_TRUE(widget.grab().save(folder + u'/' + name + u".png"_s)) << name.toStdString();
}

// The window at every width; each finding names model, page, width and widget. A dialog over
// it is as wide as the window where its own limits allow, as on a small screen, and as tall as
// its texts need at that width.
QStringList checkAtWidths(QWidget &window, const QString &model, const QString &page, QWidget *dialog = nullptr) {
    QStringList findings;
    for (int width : widths) {
        resizeTo(window, width);
        QStringList faults = layoutFaults(&window);
        if (window.width() != width)
            faults.append(QStringLiteral("the window stays %1 px wide (its minimum width %2 px)")
                              .arg(window.width())
                              .arg(window.minimumSizeHint().width()));
        shoot(window, model, page, width);
        if (dialog) {
            const int dialogWidth = qBound(dialog->minimumWidth(), width, dialog->maximumWidth());
            QLayout *layout = dialog->layout();
            const int height = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(dialogWidth)
                                                                     : dialog->sizeHint().height();
            dialog->resize(dialogWidth, height);
            settleLayout();
            if (dialog->width() > width)
                faults.append(QStringLiteral("%1 is %2 px wide, wider than the window")
                                  .arg(keldra::test::describeWidget(dialog))
                                  .arg(dialog->width()));
            faults += layoutFaults(dialog);
            shoot(*dialog, model, page + u" alone"_s, width);
        }
        for (const QString &fault : faults)
            findings.append(QStringLiteral("%1 · %2 · %3 px: %4").arg(model, page).arg(width).arg(fault));
    }
    return findings;
}

void reportFindings(const QStringList &findings) {
    constexpr qsizetype shown = 60;
    QStringList head = findings.mid(0, shown);
    if (findings.size() > shown)
        head.append(QStringLiteral("… and %1 more").arg(findings.size() - shown));
    EXPECT_TRUE(findings.isEmpty()) << findings.size() << " layout faults:\n" << head.join(u'\n').toStdString();
}

class LayoutWidths : public keldra::test::UiFixture, public ::testing::WithParamInterface<Scene> {
protected:
    void TearDown() override {
        if (home) {
            for (ParamDialog *dialog : home->findChildren<ParamDialog *>())
                delete dialog;
            home->popAll();
        }
        UiFixture::TearDown();
        home.reset();
        keldra::test::spinFor(std::chrono::milliseconds(10));
    }

    void checkAtEveryWidth(const QString &page, QWidget *dialog = nullptr) {
        findings += checkAtWidths(*home, GetParam().model, page, dialog);
    }

    void checkStacked(StackedPage *page) {
        home->push(page);
        const QString title = page->title();
        settleLayout();
        checkAtEveryWidth(u"stacked page '"_s + title + u'\'');
        home->pop();
        settleLayout();
    }

    // The window connected to keldra-sim playing the scene, every parameter read.
    void connectFilled(const Scene &scene) {
        ASSERT_TRUE(sim.start({u"--model"_s, scene.model})) << sim.errorText().toStdString();
        for (const QString &command : scene.commands)
            ASSERT_EQ(sim.command(command), u"ok"_s) << command.toStdString();
        home = std::make_unique<HomeScreen>(*service, *bridges, nullptr);
        home->resize(1280, windowHeight);
        home->show();
        ASSERT_TRUE(keldra::test::runTask(service->connect(SerialDeviceInfo::desktop(sim.linkPath()))));
        ASSERT_TRUE(spinUntil([&] { return !home->connectionPageShown() && service->dashboard().lastUpdate; },
                              std::chrono::seconds(8)));
        // Every value read, so that the parameter pages and the dashboard's table show real texts.
        keldra::test::runTask(service->readAllParams(), std::chrono::seconds(30));
        // Another poll after the reads, for what depends on them (the compressor tile, the channels).
        const auto polled = *service->dashboard().lastUpdate;
        ASSERT_TRUE(spinUntil([&] { return *service->dashboard().lastUpdate != polled; }, std::chrono::seconds(5)));
    }

    void reportFindings() { ::reportFindings(findings); }

    keldra::test::SimProcess sim;
    std::unique_ptr<HomeScreen> home;
    QStringList findings;
};

TEST_P(LayoutWidths, everyPageAndDialogFits) {
    const Scene scene = GetParam();
    ASSERT_NO_FATAL_FAILURE(connectFilled(scene));

    const QList<Tab> tabs = home->tabs();
    for (int i = 0; i < tabs.size(); ++i) {
        home->selectTab(i);
        settleLayout();
        checkAtEveryWidth(tabs[i].label);
    }
    // The wide dashboard's panel: four equal columns at every wide width, values at a size that reads.
    if (familyOf(scene.model) == Family::controller) {
        home->selectTab(0);
        for (int width : widths) {
            if (width < HomeScreen::wideWidth)
                continue;
            resizeTo(*home, width);
            auto *hero = home->currentPage()->findChild<CryoHero *>();
            ASSERT_NE(hero, nullptr) << width;
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(hero->columnValue(i)->width(), hero->columnValue(0)->width(), 1)
                    << width << " px, column " << i;
                // The row reads as one: captions all at one size, values all at one size.
                EXPECT_EQ(hero->columnCaption(i)->shownPixelSize(), hero->columnCaption(0)->shownPixelSize())
                    << width << " px, caption " << i << " '" << hero->columnCaption(i)->text().toStdString();
                EXPECT_EQ(hero->columnValue(i)->shownPixelSize(), hero->columnValue(0)->shownPixelSize())
                    << width << " px, value " << i << " '" << hero->columnValue(i)->text().toStdString();
                EXPECT_GE(hero->columnValue(i)->shownPixelSize(), 16) << width << " px, column " << i << " '"
                                                                       << hero->columnValue(i)->text().toStdString();
            }
        }
    }
    home->setConnectionPageShown(true);
    settleLayout();
    checkAtEveryWidth(u"Connection"_s);
    home->setConnectionPageShown(false);

    PageContext &ctx = home->pageContext();
    checkStacked(new AboutPrivacyPage);

    // The edit dialog of the first parameter of each kind: a number, a choice list, read-only.
    QSet<ParamDialog::Kind> seen;
    for (const ParamDef &def : service->params()) {
        auto *dialog = new ParamDialog(ctx, def, service->cachedValue(def), home.get());
        if (seen.contains(dialog->kind())) {
            delete dialog;
            continue;
        }
        seen.insert(dialog->kind());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        settleLayout();
        checkAtEveryWidth(u"edit dialog of "_s + def.code, dialog);
        dialog->close();
        settleLayout();
    }

    openConfigurationSheet(ctx);
    ConfigurationSheet *sheet = home->findChild<ConfigurationSheet *>();
    ASSERT_NE(sheet, nullptr);
    settleLayout();
    checkAtEveryWidth(u"Configuration sheet"_s);
    sheet->close();

    reportFindings();
}

// The stacked parameter pages: the long list and every group, whose rows carry the longest names.
TEST_P(LayoutWidths, parameterGroupPagesFit) {
    const Scene scene = GetParam();
    ASSERT_NO_FATAL_FAILURE(connectFilled(scene));
    PageContext &ctx = home->pageContext();
    openAllParams(ctx);
    ASSERT_EQ(home->stackDepth(), 1);
    checkAtEveryWidth(u"All Parameters"_s);
    home->pop();
    settleLayout();
    QList<ParamGroup> groups;
    switch (familyOf(scene.model)) {
    case Family::controller: groups = paramGroupsFor(*service); break; // none for a model without categories
    case Family::scanner:
        groups = {scannerChannelGroup(1), scannerDeviceGroup()};
        break;
    case Family::meter: groups = meterSetupGroups() << meterResetGroup(); break;
    }
    for (const ParamGroup &group : groups) {
        openParamGroup(ctx, group);
        ASSERT_EQ(home->stackDepth(), 1) << group.title.toStdString();
        settleLayout();
        checkAtEveryWidth(u"group '"_s + home->topPage()->title() + u'\'');
        home->pop();
        settleLayout();
    }
    reportFindings();
}

const auto modelName = [](const ::testing::TestParamInfo<Scene> &param) {
    QString name = param.param.model;
    name.remove(u' ');
    name.remove(u'-');
    return name.toStdString();
};

INSTANTIATE_TEST_SUITE_P(Models, LayoutWidths,
                         ::testing::Values(Scene{u"Keldra 4410"_s, {u"raise 21 1"_s, u"raise 21 4"_s}},
                                           Scene{u"RCX 3050"_s, {u"raise 26 5"_s}},
                                           Scene{u"RCX 1800T"_s, {u"raise 11 2"_s, u"raise 12 0"_s}},
                                           Scene{u"TiQ 260"_s, {u"raise 21 10"_s, u"raise 27 0"_s}},
                                           Scene{u"VM 140"_s, vm140Scene},
                                           Scene{u"KD-SCU-08"_s, {u"set holding 125 0x05"_s}},
                                           Scene{u"KD-SCV-08"_s, {u"set holding 125 0x05"_s}},
                                           Scene{u"EMT-610"_s, {}}),
                         modelName);

// The comparison page, reached the way a technician reaches it: export, a setting changed on
// the device, the export imported. All lines, then the changed ones only.
class ComparisonLayout : public keldra::test::ConfigurationFixture, public ::testing::WithParamInterface<Scene> {};

TEST_P(ComparisonLayout, comparisonPageFits) {
    const QString model = GetParam().model;
    ASSERT_TRUE(startAndConnect(model));
    const QString exported = exportThroughSheet();
    ASSERT_FALSE(exported.isEmpty());
    openedSheet()->dismiss();
    ASSERT_EQ(simSet(1, simHolding(1) + 1), u"ok"_s);
    ComparisonPage *page = openComparison(exported, true);
    ASSERT_NE(page, nullptr);
    settleLayout();
    QStringList findings = checkAtWidths(*home, model, u"Comparison"_s);
    page->changedOnlyButton()->click();
    settleLayout();
    findings += checkAtWidths(*home, model, u"Comparison, changed only"_s);
    reportFindings(findings);
}

INSTANTIATE_TEST_SUITE_P(Models, ComparisonLayout,
                         ::testing::Values(Scene{u"RCX 1800T"_s, {}}, Scene{u"KD-SCU-08"_s, {}}), modelName);

} // namespace
