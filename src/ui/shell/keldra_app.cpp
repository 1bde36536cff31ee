#include "shell/keldra_app.h"

#include "shell/home_screen.h"
#include "shell/theme.h"

namespace keldra {

KeldraApp::KeldraApp(ModbusService &service, KnownBridges &bridges, BleCentral *ble, QWidget *parent)
    : QMainWindow(parent) {
    setWindowTitle(windowTitle.toString());
    const QString icon = assetPath(QStringLiteral("keldra-console.png"));
    if (!icon.isEmpty())
        setWindowIcon(QIcon(icon));
    _home = new HomeScreen(service, bridges, ble, this);
    setCentralWidget(_home);
    setMinimumSize(360, 560);
    resize(1280, 800);
}

} // namespace keldra
