#pragma once
// A site of several simulated devices on one link, the real bus service and site monitor, and the
// main screen offscreen. The site file of the link is written before connecting, as a technician's
// earlier session would have left it.

#include "coro_test.h"
#include "shell/home_screen.h"
#include "pages/site/site_page.h"
#include "pages/site/site_tile.h"
#include "sim_process.h"
#include "site/site_file.h"
#include "site/site_monitor.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace keldra::test {

class SiteFixture : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        files = std::make_unique<SiteFile>(dir.filePath(QStringLiteral("sites")));
        timings.backOff = std::chrono::milliseconds(1500);
        timings.idle = std::chrono::milliseconds(20);
    }
    void TearDown() override {
        UiFixture::TearDown(); // disconnects while the monitor and the screen still follow
        home.reset();
        monitor.reset();
    }

    // Starts the devices ("RCX 3050@1", …) on one link and saves their site with these labels.
    bool startSite(const QStringList &devices, const QList<SiteSlave> &site) {
        QStringList arguments;
        for (const QString &device : devices)
            arguments << QStringLiteral("--device") << device;
        if (!sim.start(arguments)) {
            ADD_FAILURE() << sim.errorText().toStdString();
            return false;
        }
        if (!site.isEmpty())
            files->save(key(), site);
        return true;
    }
    QString key() const { return siteAdapterKey(SerialDeviceInfo::desktop(sim.linkPath())); }

    // The monitor and the screen, then the connection to the link's slave 1.
    bool openAndConnect(int width = 1280, int height = 800) {
        monitor = std::make_unique<SiteMonitor>(*service, files.get(), timings);
        home = std::make_unique<HomeScreen>(*service, *bridges, nullptr, monitor.get());
        home->resize(width, height);
        home->show();
        return runTask(service->connect(SerialDeviceInfo::desktop(sim.linkPath())));
    }

    // Until every slave but those named has answered an overview (or a full poll).
    bool waitUntilRead(const QList<int> &silent = {}, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        return spinUntil(
            [&] {
                for (const SlaveOverview &s : monitor->slaves()) {
                    if (!silent.contains(s.slave) && (s.model.isEmpty() || !s.lastAnswer))
                        return false;
                }
                return monitor->slaves().size() > 1;
            },
            limit);
    }

    SitePage *sitePage() const { return home->sitePage(); }
    QList<int> tileOrder() const {
        QList<int> order;
        for (SiteTile *tile : sitePage()->tiles())
            order << tile->slave();
        return order;
    }

    SimProcess sim;
    SiteTimings timings;
    std::unique_ptr<SiteFile> files;
    std::unique_ptr<SiteMonitor> monitor;
    std::unique_ptr<HomeScreen> home;
};

} // namespace keldra::test
