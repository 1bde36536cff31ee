// Keldra Console: start the toolkit, load the controller packs and the remembered bridges,
// then open the window. The site monitor follows the bus service (made after it, gone before it);
// each adapter's site is kept in the data folder. Nothing is saved at exit; bridges and packs are written as they change.
#include "catalogue/controller_registry.h"
#include "history/history_recorder.h"
#include "recording/history_recording.h"
#include "shell/home_screen.h"
#include "shell/keldra_app.h"
#include "link/known_bridges.h"
#include "bus/modbus_service.h"
#include "link/system_ble_central.h"
#include "shell/theme.h"
#include "widgets/accessible_controls.h"
#include "site/site_file.h"
#include "site/site_monitor.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

#include <qcoro/qcorotask.h>

namespace {

// KELDRA_STARTUP_PROBE (the start-up benchmark): "painted" on stdout at the window's first paint.
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            std::printf("painted\n");
            std::fflush(stdout);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

// The link must be closed before the service goes away; a stuck close gives up after a while.
void closeLink(keldra::ModbusService &service) {
    QEventLoop loop;
    bool done = false;
    auto closing = [&]() -> QCoro::Task<void> {
        co_await service.disconnect();
        done = true;
        loop.quit();
    };
    auto task = closing();
    if (!done) {
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    // The command-line tool uses the same names, so both share the application-support folder.
    QApplication::setOrganizationName(QStringLiteral("Keldra"));
    QApplication::setApplicationName(QStringLiteral("Keldra Console"));
    keldra::applyTheme(app);
    keldra::installAccessibleControls();

    keldra::ControllerRegistry registry;
    registry.load();
    keldra::KnownBridges bridges;
    bridges.load();

    keldra::SystemBleCentral ble;
    keldra::ModbusService service(registry, &ble);
    const keldra::SiteFile sites;
    keldra::SiteMonitor site(service, &sites);
    // Every poll, alarm, lost link and write of the run goes into the user's history, the other
    // slaves of the site included. Both go after the service has disconnected (so that what its
    // disconnect ends is recorded) and before the monitor and the service; the recorder commits
    // what is still queued as it goes.
    keldra::HistoryRecorder recorder(keldra::HistoryRecorder::Options{});
    keldra::HistoryRecording recording(service, recorder, QStringLiteral("window"));
    recording.watchSite(site);
    int code = 0;
    {
        keldra::KeldraApp window(service, bridges, &ble, &site);
        window.homeScreen()->setHistory(&recorder);
        FirstPaint probe;
        if (qEnvironmentVariableIsSet("KELDRA_STARTUP_PROBE"))
            window.installEventFilter(&probe);
        window.show();
        code = QApplication::exec();
    }
    closeLink(service);
    return code;
}
