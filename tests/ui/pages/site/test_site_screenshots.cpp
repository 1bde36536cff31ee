// Pictures of the Site page for a person to look at: eight devices of mixed models on one link,
// one in alarm, one defrosting, one taken off the line, at the widths the window allows.
// Folder: $KELDRA_SCREENSHOT_DIR, else <build>/ui-screenshots.
#include "site_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinUntil;

namespace {

class SiteScreenshots : public keldra::test::SiteFixture {};

TEST_F(SiteScreenshots, EightDevicesWideAndNarrow) {
    ASSERT_TRUE(startSite({u"RCX 3050@1"_s, u"Keldra 4410@2"_s, u"VM 140@3"_s, u"TiQ 260@4"_s, u"RCX 1800T@5"_s,
                           u"KD-SCU-08@6"_s, u"EMT-610@7"_s, u"Keldra 4410@8"_s},
                          {{1, u"Cold room 1"_s}, {2, u"Cold room 2"_s}, {3, u"Chiller"_s}, {4, u"Process chiller"_s},
                           {5, u"Blast freezer"_s}, {6, u"Scanner hall"_s}, {7, u"Main meter"_s},
                           {8, u"Freezer corridor behind the loading bay"_s}}));
    ASSERT_EQ(sim.command(u"@2 raise 21 1"_s), u"ok"_s);
    ASSERT_EQ(sim.command(u"@2 raise 21 4"_s), u"ok"_s);
    ASSERT_EQ(sim.command(u"@8 offline"_s), u"ok"_s);
    ASSERT_EQ(sim.command(u"@5 defrost on"_s), u"ok"_s);
    // A warm room: its controller cools.
    ASSERT_EQ(sim.command(u"@1 temp room 6"_s), u"ok"_s);
    ASSERT_TRUE(openAndConnect());
    ASSERT_TRUE(waitUntilRead({8})) << service->status().toStdString();
    ASSERT_TRUE(spinUntil([&] { return monitor->slave(8)->state == SlaveState::noAnswer && monitor->alarmCount() == 1 &&
                                       monitor->slave(5)->state == SlaveState::defrost; },
                          std::chrono::seconds(10)))
        << [&] { std::string out; for (const SlaveOverview &o : monitor->slaves()) out += std::to_string(o.slave) + ":" + slaveStateName(o.state).toStdString() + "[" + o.alarmCodes.join(u',').toStdString() + "] "; return out; }();
    ASSERT_EQ(home->currentPage(), sitePage());

    QString folder = qEnvironmentVariable("KELDRA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = qEnvironmentVariable("KELDRA_BUILD_DIR", QDir::tempPath()) + u"/ui-screenshots"_s;
    QDir().mkpath(folder);
    for (const auto &[name, w, h] : QList<std::tuple<QString, int, int>>{{u"site-1280"_s, 1280, 800},
                                                                         {u"site-900"_s, 900, 800},
                                                                         {u"site-420"_s, 420, 860},
                                                                         {u"site-360"_s, 360, 760}}) {
        // Twice: the first resize may be held at the minimum of the arrangement it leaves.
        home->resize(w, h);
        home->resize(w, h);
        keldra::test::spinFor(std::chrono::milliseconds(60));
        EXPECT_EQ(home->size(), QSize(w, h));
        const QString path = folder + u'/' + name + u".png"_s;
        EXPECT_TRUE(home->grab().save(path)) << path.toStdString();
    }
    // Narrow and long: the whole page, scrolled, as one picture.
    home->resize(420, 860);
    keldra::test::spinFor(std::chrono::milliseconds(60));
    EXPECT_TRUE(sitePage()->findChild<QWidget *>(u"siteTiles"_s)->grab().save(folder + u"/site-420-tiles.png"_s));
}

} // namespace
