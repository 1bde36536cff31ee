// Writes pictures of the main states for a person to look at: the connection page before and
// after connecting, wide and narrow. Folder: $KELDRA_SCREENSHOT_DIR, else <build>/ui-screenshots.
#include "coro_test.h"
#include "shell/home_screen.h"
#include "pages/connection/connection_page.h"
#include "modbus_test_slave.h"
#include "ui_fixture.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinUntil;

namespace {

QString screenshotDir() {
    QString dir = qEnvironmentVariable("KELDRA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = qEnvironmentVariable("KELDRA_BUILD_DIR", QDir::tempPath()) + u"/ui-screenshots"_s;
    QDir().mkpath(dir);
    return dir;
}

class Screenshots : public keldra::test::UiFixture {};

TEST_F(Screenshots, mainStatesWideAndNarrow) {
    HomeScreen home(*service, *bridges, nullptr);
    home.show();
    const QString folder = screenshotDir();
    auto shoot = [&](const QString &name, int w, int h) {
        // Twice: the first resize may be held at the minimum of the arrangement it leaves.
        home.resize(w, h);
        home.resize(w, h);
        keldra::test::spinFor(std::chrono::milliseconds(30));
        EXPECT_EQ(home.size(), QSize(w, h)) << name.toStdString();
        const QString path = folder + u'/' + name + u".png"_s;
        EXPECT_TRUE(home.grab().save(path)) << path.toStdString();
    };
    shoot(u"connection-wide"_s, 1280, 800);
    shoot(u"connection-narrow"_s, 420, 860);

    auto slave = slaveFor(u"Keldra 4410"_s);
    ASSERT_TRUE(slave->isReady());
    home.connectionPage()->pathField()->setText(slave->path());
    home.connectionPage()->pathConnectButton()->click();
    ASSERT_TRUE(spinUntil([&] { return service->state() == LinkState::connected && service->dashboard().lastUpdate; },
                          std::chrono::seconds(8)));
    shoot(u"home-wide"_s, 1280, 800);
    shoot(u"home-narrow"_s, 420, 860);
    home.setConnectionPageShown(true);
    shoot(u"connected-wide"_s, 1280, 800);
    shoot(u"connected-narrow"_s, 420, 860);
}

} // namespace
