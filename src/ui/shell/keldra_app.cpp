#include "shell/keldra_app.h"

#include "base/background.h"
#include "catalogue/register_metadata.h"
#include "shell/home_screen.h"
#include "shell/theme.h"

#include <QEvent>
#include <QIcon>
#include <QTimer>

namespace keldra {

KeldraApp::KeldraApp(ModbusService &service, KnownBridges &bridges, BleCentral *ble, SiteMonitor *site,
                     QWidget *parent)
    : QMainWindow(parent) {
    setWindowTitle(windowTitle.toString());
    _home = new HomeScreen(service, bridges, ble, site, this);
    setCentralWidget(_home);
    setMinimumSize(360, 560);
    resize(1280, 800);
}

// The icon is set once the window has shown its first picture: decoding it (and the first look
// for image formats) would otherwise hold the first paint back by a few milliseconds. The built-in
// parameter lists, read from their notation on first use (a connection, a configuration), are
// read then too, on the background thread: not needed for the first picture, they would only
// compete with it for the processor.
bool KeldraApp::event(QEvent *event) {
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::Paint && !_iconSet) {
        _iconSet = true;
        backgroundPool().start([] { (void)builtinParamsFor(QString()); });
        QTimer::singleShot(0, this, [this] {
            const QString icon = assetPath(QStringLiteral("keldra-console.png"));
            if (!icon.isEmpty())
                setWindowIcon(QIcon(icon));
        });
    }
    return handled;
}

} // namespace keldra
