// Pictures of the controller pages for a person to look at: Home, Set, Defrost and Alarms of four
// models with alarms raised through the simulator, wide and narrow. Folder: $KELDRA_SCREENSHOT_DIR,
// else <build>/ui-screenshots.
#include "coro_test.h"
#include "shell/home_screen.h"
#include "sim_process.h"
#include "ui_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinUntil;

namespace {

// Takes the first folder that is configured: KELDRA_SCREENSHOT_DIR, then KELDRA_BUILD_DIR, then
// the temporary folder. It is created here because saving a picture does not make missing folders.
QString screenshotDir() {
    QString dir = qEnvironmentVariable("KELDRA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = qEnvironmentVariable("KELDRA_BUILD_DIR", QDir::tempPath()) + u"/ui-screenshots"_s;
    QDir().mkpath(dir);
    return dir;
}

struct Scene {
    QString model;
    QStringList commands; // alarms and values set through the control socket
};

// Joins the service fixture with a parameter, so each Scene runs as a test of its own with its own
// simulator.
class ControllerScreenshots : public keldra::test::UiFixture, public ::testing::WithParamInterface<Scene> {};

TEST_P(ControllerScreenshots, everyPageWideAndNarrow) {
    const Scene scene = GetParam();
    keldra::test::SimProcess sim;
    // Twenty simulated seconds per second: the trend has some shape after a few seconds.
    ASSERT_TRUE(sim.start({u"--model"_s, scene.model, u"--speed"_s, u"20"_s})) << sim.errorText().toStdString();
    // The alarms are raised before the connection is made, so the first poll can already see them.
    for (const QString &command : scene.commands)
        ASSERT_EQ(sim.command(command), u"ok"_s) << command.toStdString();

    HomeScreen home(*service, *bridges, nullptr);
    home.resize(1280, 800);
    home.show();
    ASSERT_TRUE(keldra::test::runTask(service->connect(SerialDeviceInfo::desktop(sim.linkPath()))));
    // The trend needs points before there is a curve to draw, so the test waits up to 30 seconds
    // for 24 samples.
    ASSERT_TRUE(spinUntil([&] { return service->trend().size() >= 24; }, std::chrono::seconds(30)));
    // Enough parameters for the wide dashboard's table (it lists read, writable ones).
    int writable = 0;
    // Stops after ten successful reads. A parameter that cannot be read is passed over and not
    // counted, and it does not fail the test.
    for (const ParamDef &def : service->params()) {
        if (writable >= 10)
            break;
        if (def.writable && keldra::test::runTask(service->readParam(def)))
            ++writable;
    }

    QString slug = scene.model.toLower();
    slug.replace(u' ', u'-');
    const QString folder = screenshotDir();
    // Writes one picture, for example keldra-4410-home-wide.png for a tab labelled Home. The event
    // loop runs for 60 ms after the resize, so that layout and painting can settle before the
    // grab. The picture is not compared with anything; the check is that it can be saved.
    auto shoot = [&](const QString &name, int w, int h) {
        home.resize(w, h);
        home.resize(w, h);
        keldra::test::spinFor(std::chrono::milliseconds(60));
        const QString path = folder + u'/' + slug + u'-' + name + u".png"_s;
        EXPECT_TRUE(home.grab().save(path)) << path.toStdString();
    };
    const QList<Tab> tabs = home.tabs();
    for (int i = 0; i < tabs.size(); ++i) {
        if (tabs[i].page == PageKind::settings)
            continue;
        home.selectTab(i);
        const QString page = tabs[i].label.toLower();
        shoot(page + u"-wide"_s, 1280, 800);
        shoot(page + u"-narrow"_s, 420, 860);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ControllerScreenshots,
                         ::testing::Values(Scene{u"Keldra 4410"_s, {u"raise 21 1"_s, u"raise 21 4"_s}},
                                           Scene{u"RCX 1800T"_s, {u"raise 11 2"_s, u"raise 12 0"_s}},
                                           Scene{u"TiQ 260"_s, {u"raise 21 10"_s, u"raise 27 0"_s}},
                                           Scene{u"VM 140"_s,
                                                 {u"raise 21 9"_s, u"raise 26 0"_s, u"set holding 40 22"_s,
                                                  u"set holding 41 0"_s, u"set holding 42 0"_s, u"set holding 43 53"_s,
                                                  u"set holding 44 0"_s, u"set holding 45 0"_s, u"set holding 46 0"_s,
                                                  u"set holding 47 0"_s, u"set holding 48 0"_s,
                                                  u"set holding 49 0"_s}}),
                         [](const ::testing::TestParamInfo<Scene> &param) {
                             // GoogleTest does not accept spaces in a parameter name, so "Keldra
                             // 4410" becomes "Keldra4410".
                             QString name = param.param.model;
                             name.remove(u' ');
                             return name.toStdString();
                         });

} // namespace
